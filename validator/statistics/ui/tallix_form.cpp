/*
 * Builds the main window and turns its buttons into calls on a StatisticsReader, whose
 * DisplayModel holds the readings; the widgets show copies of it. The builders register value
 * labels and grids by object name in values_ and grids_, and ShowModel finds them again by the
 * same names, so a name has to change in both places together. Commands run on the UI thread and
 * block the window until they return. While one runs, the reader reports errors and asks for file
 * names through PromptAdapter. The constructor creates the reader before the widgets, because
 * sizing and filling the grids already needs the model.
 */
#include "validator/statistics/ui/tallix_form.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include "validator/common/ui/layout_marks.h"

namespace zav::statistics::ui {
namespace {

// Maps each byte to the character with the same code, so no byte value fails to decode. The
// explicit length keeps zero bytes inside the text.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets two roles because labels and box titles draw with WindowText, while table cells draw with
// Text. Child widgets inherit the palette, so graying a group box also grays the table inside it.
void SetGray(QWidget* widget, bool gray) {
  QPalette palette = widget->palette();
  const QColor color = gray ? QColor(Qt::gray) : QColor(Qt::black);
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

// The core's prompt on the suite's prompt: boxes captioned "ERROR", the two file dialogs.
class TTallixForm::PromptAdapter final : public StatisticsPrompt {
 public:
  // Keeps a reference and a pointer without owning either: the prompt has to outlive the form. The
  // window may still be under construction here, as it is merely stored.
  PromptAdapter(zav::ui::Prompt& prompt, QWidget* window) : prompt_(prompt), window_(window) {}

  void ShowError(const std::string& text) override { prompt_.ShowMessage(window_, Latin1(text), "ERROR"); }
  std::optional<std::string> ChooseTextFile() override {
    // Both letter cases are listed so that files match on case-sensitive file systems too.
    return Choose(false, {"*.txt *.TXT", "*.txt;*.TXT"}, "Save As");
  }
  std::optional<std::string> ChooseDatFile() override {
    return Choose(true, {"*.dat *.DAT", "*.dat;*.DAT"}, "Open");
  }

 private:
  // Serves both dialogs: with open set, the file has to exist and the open dialog is used,
  // otherwise the save dialog. A cancelled dialog and an empty path both come back as nullopt, so
  // callers have a single "no file" case to handle.
  std::optional<std::string> Choose(bool open, zav::ui::FileFilter filter, const QString& title) {
    zav::ui::FileDialogRequest request;
    request.title = title;
    request.filters = {std::move(filter)};
    request.must_exist = open;
    const zav::ui::FileDialogResult result =
        open ? prompt_.OpenFile(window_, request) : prompt_.SaveFile(window_, request);
    if (!result.accepted || result.path.isEmpty()) return std::nullopt;
    // The path leaves as UTF-8, whereas texts coming from the reader are taken as Latin-1.
    return result.path.toStdString();
  }

  zav::ui::Prompt& prompt_;
  QWidget* window_;
};

TTallixForm::TTallixForm(platform::SerialOpener opener, DateSource today, zav::ui::Prompt& prompt,
                         std::function<void(int)> exit_program, QWidget* parent)
    : QMainWindow(parent),
      prompt_adapter_(std::make_unique<PromptAdapter>(prompt, this)),
      exit_program_(std::move(exit_program)),
      run_dialog_([](TFormInitiale& dialog) { return dialog.exec() == QDialog::Accepted; }) {
  // Has to be called before the next statement moves the date source into the reader.
  const CivilDate start_date = today();
  // The adapter is passed by reference and already exists, having been made in the initializer
  // list.
  reader_ = std::make_unique<StatisticsReader>(std::move(opener), std::move(today), *prompt_adapter_);
  form_initiale_ = new TFormInitiale(this);
  SetupForm(start_date);
}

// Defined here because PromptAdapter is a complete type in this file, and the unique_ptr that owns
// it needs the complete type to delete it.
TTallixForm::~TTallixForm() = default;

// Creates the widgets first and touches the model last: the two closing calls size the grids and
// fill them, and they expect every label, grid and edit to be registered by then.
void TTallixForm::SetupForm(const CivilDate& today) {
  setObjectName("TallixForm");
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* title = new QLabel("BV Acceptance Data", central);
  title->setObjectName("TitleLabel");
  QFont title_font = title->font();
  title_font.setPointSize(title_font.pointSize() + 6);
  title_font.setBold(true);
  title->setFont(title_font);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);

  auto* pages = new QTabWidget(central);
  pages->setObjectName("PageControl1");
  pages->addTab(BuildStatisticsSheet(), "Statistics");
  // A null name marks a box with a single value instead of a grid. BuildSheet then chooses the
  // widget by caption, so renaming "Unknown" here alone would produce a value label and leave
  // unknown_edit_ unset for ShowModel.
  pages->addTab(BuildSheet({{"Denomination Data", "DenomiGrid"},
                            {"Direction Data", "DirctionGrid"},
                            {"Rejected Note Error Data", "RejectedGrid"},
                            {"Unknown", nullptr}}),
                "Sheet 2");
  pages->addTab(BuildSheet({{"FA", "FAGrid"}, {"FB", "FBGrid"}, {"BA", "BAGrid"}, {"BB", "BBGrid"}}),
                "Sheet 3");
  pages->addTab(BuildSheet({{"Last meter", "LastGrid"},
                            {"Reject Data", "Rej2Grid"},
                            {"Abnormal Data", "ABNGrid"},
                            {"Power UP Counter", nullptr},
                            {"Bar Code Reject Counter (with Index Mark)", "StringGrid1"},
                            {"Bar Code Reject Counter (without Index Mark)", "StringGrid2"}}),
                "Sheet 4");
  pages->addTab(BuildSheet({{"First Reject", "FRejectGrid"}, {"First Bar Code Reject", "FBarRejectGrid"}}),
                "Sheet5");
  pages->addTab(BuildSheet({{"Second Reject", "SRejectGrid"}, {"Second Bar Code Reject", "SBarRejectGrid"}}),
                "Sheet6");
  QWidget* sheet7 =
      BuildSheet({{"Currency Assign Table", "StringGrid3"}, {"Model Type", nullptr}, {"Revision", nullptr}});
  pages->addTab(sheet7, "Sheet7");
  // Starts without rows; AddSummaryRows appends them. Column 0 holds the row's label and columns 1
  // to 9 hold values.
  summary_ = new QTableWidget(0, 10, pages);
  summary_->setObjectName("SummaryGrid1");
  summary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  summary_->verticalHeader()->hide();
  summary_->horizontalHeader()->setSectionsMovable(true);
  pages->addTab(summary_, "Data Summary");
  pages->setCurrentIndex(0);
  layout->addWidget(pages, 1);

  auto* bottom = new QHBoxLayout;
  QPushButton* read = Button("ReadBtn", "Read", central);
  QPushButton* initialize = Button("InitializeBtn", "Initialize", central);
  QPushButton* save = Button("FSaveBtn", "File Save", central);
  QPushButton* load = Button("FReadBtn", "File Read", central);
  QPushButton* exit = Button("ExitBtn", "EXIT", central);
  connect(read, &QPushButton::clicked, this, &TTallixForm::ReadBtnClick);
  connect(initialize, &QPushButton::clicked, this, &TTallixForm::InitializeBtnClick);
  connect(save, &QPushButton::clicked, this, &TTallixForm::FSaveBtnClick);
  connect(load, &QPushButton::clicked, this, &TTallixForm::FReadBtnClick);
  connect(exit, &QPushButton::clicked, this, &TTallixForm::ExitBtnClick);
  status_text_ = new QLabel(central);
  status_text_->setObjectName("lblStatus");
  QFont status_font = status_text_->font();
  status_font.setPointSize(status_font.pointSize() + 8);
  status_font.setBold(true);
  status_text_->setFont(status_font);
  status_text_->setStyleSheet("color: blue;");
  status_text_->hide();
  for (QPushButton* button : {read, initialize, save, load}) bottom->addWidget(button);
  bottom->addWidget(status_text_, 1);
  bottom->addWidget(exit);
  layout->addLayout(bottom);
  setCentralWidget(central);

  // Design sizes are for 96 dots per inch. At 144 the scale is 1.5, so the 940 by 714 window
  // becomes 1410 by 1071 and the 600-wide status panel becomes 900.
  const double scale = screen() != nullptr ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
  const int widths[] = {static_cast<int>(600 * scale), static_cast<int>(100 * scale)};
  // Date and time are taken once, while the window is built, and do not advance afterwards. The
  // date is zero-padded: year 2000, month 1, day 5 gives 2000/01/05.
  const QString panel_texts[] = {QString(),
                                 QString::asprintf("%04d/%02d/%02d", today.year, today.month, today.day),
                                 QTime::currentTime().toString("hh:mm")};
  // The last panel takes what the window has left, so that none runs past its edge.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(panel_texts[i], statusBar());
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    // The widths array has two entries, so the third panel must not index it; it gets the stretch
    // factor instead.
    if (i < 2) panel->setMinimumWidth(widths[i]);
    statusBar()->addWidget(panel, i < 2 ? 0 : 1);
  }
  resize(static_cast<int>(940 * scale), static_cast<int>(714 * scale));
  // Comes after resize() because rect() has to have its final size. With an available area of 1920
  // by 1040 at the origin and a 940 by 714 window, the centers are (959, 519) and (469, 356),
  // which puts the window at (490, 163).
  if (screen() != nullptr) move(screen()->availableGeometry().center() - rect().center());
  setWindowTitle("New TALLIX V1.15 for ZAV Tool Suite");
  // Cells have to exist before ShowModel can put items into them, so the row and column counts are
  // set first.
  SetupGridHeaders();
  ShowModel();
}

// A figure or text of the record. What a screen reader announces is the value shown (the label's
// own text); the caption it stands beside is its description. A long text (the 64-character model
// and version texts padded with blanks) never widens the window: it is cut at the edge with an
// ellipsis, and its hint holds all of it.
class TTallixForm::FieldLabel final : public QLabel {
 public:
  explicit FieldLabel(QWidget* parent) : QLabel(parent) {
    // With the Ignored policy the layout disregards the text's width, so a long value cannot push
    // the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    zav::ui::MarkElidesOnPurpose(this);
  }

 protected:
  // Replaces QLabel's own drawing completely, because QLabel would clip a long text without an
  // ellipsis. text() keeps the full value, padding included; what is cut is the drawn copy.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const QString shown = Shown();
    const QString elided = fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
    painter.drawText(area, static_cast<int>(alignment()), elided);
    const QString hint = elided == shown ? QString() : shown;
    // Set on a change only, so that repaints with the same text do not send a tooltip change event
    // each time.
    if (toolTip() != hint) setToolTip(hint);
  }

 private:
  // Drops trailing blanks so that padding alone never causes an ellipsis or a hint: "AB" followed
  // by 62 blanks is measured as "AB". Leading blanks stay, and a text of blanks becomes empty.
  QString Shown() const {
    QString shown = text();
    while (shown.endsWith(' ')) shown.chop(1);
    return shown;
  }
};

// Creates the label and enters it in values_, where ShowModel looks it up. Names have to be
// unique: a second label with the same name would take over the entry and the first would no
// longer be updated. The form is its parent only until a layout places it inside a box.
QLabel* TTallixForm::ValueLabel(const char* name, const QString& caption) {
  auto* label = new FieldLabel(this);
  label->setObjectName(name);
  label->setAccessibleDescription(caption);
  values_[name] = label;
  return label;
}

QWidget* TTallixForm::BuildStatisticsSheet() {
  // The unit's texts across the sheet, the note and ticket figures side by side below them.
  auto* sheet = new QWidget(this);
  auto* sheet_rows = new QVBoxLayout(sheet);
  auto* layout = new QHBoxLayout;

  auto* unit = new QGroupBox("Unit Information", sheet);
  auto* unit_form = new QFormLayout(unit);
  const std::pair<const char*, const char*> unit_rows[] = {{"M/C #:", "MachineNumberValue"},
                                                           {"Start Date:", "StartDateValue"},
                                                           {"Download Date:", "DownloadDateValue"},
                                                           {"BV Model Infomation:", "ModelInfoValue"},
                                                           {"BV Software Version:", "SoftwareVersionValue"}};
  for (const auto& [caption, name] : unit_rows) unit_form->addRow(caption, ValueLabel(name, caption));
  sheet_rows->addWidget(unit);
  sheet_rows->addLayout(layout, 1);

  // Builds three rows whose label names are put together from prefix, number and kind, such as
  // "NoteReject1Count" and "NoteReject1Reason". ShowModel composes the same names. Counts join
  // statistics_numbers_ and can turn gray; the reasons do not.
  auto add_rejects = [this](QFormLayout* form, const char* prefix, const QString& box) {
    form->addRow(new QLabel("Most Common Reject"));
    for (int i = 1; i <= 3; ++i) {
      auto* row = new QHBoxLayout;
      const std::string base = std::string(prefix) + "Reject" + std::to_string(i);
      const QString place = QString("%1, Most Common Reject %2.").arg(box).arg(i);
      QLabel* count = ValueLabel((base + "Count").c_str(), place);
      statistics_numbers_.push_back(count);
      // Undoes the Ignored policy of FieldLabel: beside the stretched reason, a count that asks
      // for no width would be squeezed away.
      count->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      row->addWidget(count);
      QLabel* reason = ValueLabel((base + "Reason").c_str(), place);
      row->addWidget(reason, 1);
      auto* number = new QLabel(QString("%1.").arg(i));
      number->setBuddy(count);
      // Inserted in front although it is created last, because it needs the count label as its
      // buddy.
      row->insertWidget(0, number);
      form->addRow(row);  // across the box: the reason text has its width
    }
  };
  // Adds captioned figures and enters them in statistics_numbers_, so that ShowModel grays them
  // together with the reject counts. The unit texts above are added without this and keep their
  // color.
  auto add_numbers = [this](QFormLayout* form,
                            std::initializer_list<std::pair<const char*, const char*>> rows) {
    form->addRow(new QLabel("Total Insertion Data"));
    for (const auto& [caption, name] : rows) {
      QLabel* value = ValueLabel(name, caption);
      statistics_numbers_.push_back(value);
      form->addRow(caption, value);
    }
  };
  auto* notes = new QGroupBox("Bank Note Information", sheet);
  auto* notes_form = new QFormLayout(notes);
  add_numbers(notes_form, {{"Inserted Notes:", "InsertedNotesValue"},
                           {"Accepted Notes:", "AcceptedNotesValue"},
                           {"Accepted Rate:", "NoteRateValue"},
                           {"Rejected Notes:", "RejectedNotesValue"}});
  add_rejects(notes_form, "Note", notes->title());
  layout->addWidget(notes);

  auto* tickets = new QGroupBox("Ticket Information", sheet);
  auto* tickets_form = new QFormLayout(tickets);
  add_numbers(tickets_form, {{"Inserted Tickets:", "InsertedTicketsValue"},
                             {"Accepted Tickets:", "AcceptedTicketsValue"},
                             {"Accepted Rate:", "TicketRateValue"},
                             {"Rejected Tickets:", "RejectedTicketsValue"},
                             {"Inserted Backside Tickets or Inhibit:", "BacksideTicketsValue"}});
  add_rejects(tickets_form, "Ticket", tickets->title());
  layout->addWidget(tickets);
  return sheet;
}

// Creates an empty table and enters it in grids_ under its name; SetupGridHeaders gives it rows
// and columns later. The name has to be one that the model's grid() knows.
QGroupBox* TTallixForm::GridBox(const char* caption, const char* grid_name) {
  auto* box = new QGroupBox(caption, this);
  auto* box_layout = new QVBoxLayout(box);
  auto* grid = new QTableWidget(box);
  grid->setObjectName(grid_name);
  grid->setAccessibleName(caption);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Qt's own headers stay hidden because headings are ordinary cells here, in the fixed rows and
  // columns that ShowModel colors.
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  // Rows and columns share the space there is, so the table does not scroll while it is large
  // enough; the minimum height set in SetupGridHeaders keeps the rows legible.
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  box_layout->addWidget(grid);
  grids_[grid_name] = grid;
  return box;
}

// Stacks the boxes from top to bottom in the order given. Grids take the spare height through
// their stretch factor, while single-value boxes keep their natural height.
QWidget* TTallixForm::BuildSheet(std::initializer_list<std::pair<const char*, const char*>> boxes) {
  auto* sheet = new QWidget(this);
  auto* layout = new QVBoxLayout(sheet);
  for (const auto& [caption, grid_name] : boxes) {
    if (grid_name != nullptr) {
      QGroupBox* box = GridBox(caption, grid_name);
      layout->addWidget(box, 1);
      const std::string name = grid_name;
      if (name == "FRejectGrid" || name == "FBarRejectGrid" || name == "SRejectGrid" ||
          name == "SBarRejectGrid") {
        // The whole box is stored, not just the table, so that graying it covers the caption as
        // well as the cells.
        history_widgets_.push_back(box);
      }
      continue;
    }
    auto* box = new QGroupBox(caption, sheet);
    auto* box_layout = new QHBoxLayout(box);
    const std::string text = caption;
    // These two captions get read-only edits, which ShowModel reaches through member pointers.
    // Other captions without a grid become value labels, and anything but "Model Type" is
    // registered as "RevisionValue", so a further single-value box needs a branch of its own.
    if (text == "Unknown" || text == "Power UP Counter") {
      auto* edit = new QLineEdit(box);
      edit->setObjectName(text == "Unknown" ? "UnknownEdit" : "PowerUpEdit");
      edit->setReadOnly(true);
      edit->setAccessibleName(caption);
      (text == "Unknown" ? unknown_edit_ : power_up_edit_) = edit;
      box_layout->addWidget(edit);
    } else {
      box_layout->addWidget(ValueLabel(text == "Model Type" ? "ModelTypeValue" : "RevisionValue", caption));
    }
    layout->addWidget(box);
  }
  return sheet;
}

// Brings each table to the dimensions of its model grid. It is called again on resizing, which
// does no harm: setting an unchanged count keeps the items already in the table.
void TTallixForm::SetupGridHeaders() {
  const DisplayModel& model = reader_->Display();
  for (const auto& [name, table] : grids_) {
    const Grid& grid = model.grid(name);
    table->setRowCount(grid.rows);
    table->setColumnCount(grid.columns);
    table->clearSelection();
    // As high as its rows need, so that the sheets fit the window's design height.
    table->setMinimumHeight(grid.rows * (table->fontMetrics().height() + 4) + 2 * table->frameWidth());
  }
  // The first header is blank because column 0 holds row labels. AddSummaryRows matches the other
  // headers by their text, so they have to come from kSummaryNames unchanged.
  QStringList names{QString()};
  for (const char* name : kSummaryNames) names << name;
  summary_->setHorizontalHeaderLabels(names);
}

void TTallixForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SetupGridHeaders();  // FormResize
}

// Copies the whole model into the widgets without tracking what changed, so it can be called after
// any command and repeating it alters nothing. The dimensions have to be set already by
// SetupGridHeaders.
void TTallixForm::ShowModel() {
  const DisplayModel& model = reader_->Display();
  for (const auto& [name, table] : grids_) {
    const Grid& grid = model.grid(name);
    for (int r = 0; r < grid.rows; ++r) {
      for (int c = 0; c < grid.columns; ++c) {
        QTableWidgetItem* item = table->item(r, c);
        // An item is created the first time its cell is filled and is then reused with a new text,
        // so the background needs setting just once.
        if (item == nullptr) {
          item = new QTableWidgetItem;
          // A cell counts as a heading if it lies in a fixed row or a fixed column: with one of
          // each, that is all of row 0 and all of column 0.
          const bool fixed = r < grid.fixed_rows || c < grid.fixed_columns;
          if (fixed) item->setBackground(table->palette().button());
          table->setItem(r, c, item);
        }
        item->setText(Latin1(grid.At(r, c)));
      }
    }
  }
  // Holds pointers into the model, so no strings are copied; they stay valid because nothing here
  // changes the model.
  const std::pair<const char*, const std::string*> texts[] = {
      {"MachineNumberValue", &model.machine_number},
      {"StartDateValue", &model.start_date},
      {"DownloadDateValue", &model.download_date},
      {"ModelInfoValue", &model.model_text},
      {"SoftwareVersionValue", &model.version_text},
      {"InsertedNotesValue", &model.inserted_notes},
      {"AcceptedNotesValue", &model.accepted_notes},
      {"NoteRateValue", &model.note_rate},
      {"RejectedNotesValue", &model.rejected_notes},
      {"InsertedTicketsValue", &model.inserted_tickets},
      {"AcceptedTicketsValue", &model.accepted_tickets},
      {"TicketRateValue", &model.ticket_rate},
      {"RejectedTicketsValue", &model.rejected_tickets},
      {"BacksideTicketsValue", &model.backside_tickets},
      {"ModelTypeValue", &model.model_type},
      {"RevisionValue", &model.revision}};
  // at() throws for a name that no sheet registered. As the constructor already runs this, a
  // mismatched name shows up at startup and not as a null label later.
  for (const auto& [name, text] : texts) values_.at(name)->setText(Latin1(*text));
  for (int i = 0; i < 3; ++i) {
    // Label names count from 1, the model's arrays from 0: note_rejects[0] goes to
    // "NoteReject1Count" and "NoteReject1Reason".
    const std::string n = std::to_string(i + 1);
    values_.at("NoteReject" + n + "Count")->setText(Latin1(model.note_rejects[i].count));
    values_.at("NoteReject" + n + "Reason")->setText(Latin1(model.note_rejects[i].reason));
    values_.at("TicketReject" + n + "Count")->setText(Latin1(model.ticket_rejects[i].count));
    values_.at("TicketReject" + n + "Reason")->setText(Latin1(model.ticket_rejects[i].reason));
  }
  unknown_edit_->setText(Latin1(model.unknown));
  power_up_edit_->setText(Latin1(model.power_up));
  // The two flags are independent: one grays the figures on the first sheet, the other the four
  // reject history boxes.
  for (QWidget* widget : statistics_numbers_) SetGray(widget, model.numbers_gray);
  for (QWidget* widget : history_widgets_) SetGray(widget, model.history_gray);
  AddSummaryRows();
}

// Appends the rows the table does not have yet. With two rows shown and three in the model, the
// loop runs for row 2 alone. Rows already shown are neither rewritten nor removed, so this relies
// on the model's summary growing at its end.
void TTallixForm::AddSummaryRows() {
  const std::vector<SummaryRow>& rows = reader_->Display().summary;
  for (int row = summary_->rowCount(); row < static_cast<int>(rows.size()); ++row) {
    const SummaryRow& shown = rows[static_cast<std::size_t>(row)];
    // The row has to exist before setItem can place anything in it.
    summary_->setRowCount(row + 1);
    summary_->setItem(row, 0, new QTableWidgetItem(Latin1(shown.label)));
    // The user may have dragged the columns: each value goes under the header that names it.
    for (std::size_t i = 0; i < kSummaryNames.size(); ++i) {
      // Starts at 1 to leave out the label column. A value whose name matches no header is not
      // shown.
      for (int column = 1; column < summary_->columnCount(); ++column) {
        const QTableWidgetItem* header = summary_->horizontalHeaderItem(column);
        if (header != nullptr && header->text() == kSummaryNames[i]) {
          summary_->setItem(row, column, new QTableWidgetItem(Latin1(shown.values[i])));
        }
      }
    }
  }
}

// Common ending of the commands that can end the program. The model is shown first, so the window
// reflects what the command did even when the outcome then asks for exit status 1.
void TTallixForm::Finish(CommandOutcome outcome) {
  ShowModel();
  if (outcome == CommandOutcome::kExitProgram) exit_program_(1);
}

void TTallixForm::ReadBtnClick() {
  status_text_->setText("Reading Data");
  status_text_->show();
  status_text_->repaint();  // the read blocks the window: show the text before it starts
  const CommandOutcome outcome = reader_->RunRead();
  status_text_->hide();
  Finish(outcome);
}

void TTallixForm::InitializeBtnClick() {
  // Cancelling leaves the reader and the display untouched.
  if (!run_dialog_(*form_initiale_)) return;
  // The edit admits just ASCII, so each character becomes one byte and at most 20 are passed on.
  // An empty edit passes an empty string.
  Finish(reader_->RunInitialize(form_initiale_->Edit1()->text().toLatin1().toStdString()));
}

// Unlike the other reader commands, this one is not followed by a refresh of the widgets.
void TTallixForm::FSaveBtnClick() { reader_->SaveFiles(); }

// Loading yields no outcome to act on, so it refreshes the display directly and bypasses Finish.
void TTallixForm::FReadBtnClick() {
  reader_->LoadFile();
  ShowModel();
}

// Closes the window instead of calling exit_program_, so the program ends through Qt's last-window
// rule with status 0.
void TTallixForm::ExitBtnClick() { close(); }

}  // namespace zav::statistics::ui
