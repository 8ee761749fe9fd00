/*
 * Builds a tabbed dialog whose controls edit one in-memory record, setup_. The constructor creates
 * the pages, and each Show event runs Activate, which resets part of the record and refills the
 * printer and driver lists. Arrow and paper handlers write straight to setup_ and redraw both
 * previews. Control strings and page limits take two steps: Apply on their page stores them in
 * setup_.edited, and OK copies them to setup_.current, so text that was typed but not applied does
 * not reach current. The build page only composes strings for the control page's fields.
 */
#include "printer/core/ui/printer_dll_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "validator/common/ui/layout_marks.h"

namespace zav::printer {

namespace {

// The order is that of setup_.margins, since one index serves the label, the arrows, the text
// field and the record. Entries from kHeader on are placed in the From Edge box.
constexpr std::array<const char*, kMarginCount> kMarginLabels = {
    "Top:", "Bottom:", "Left:", "Right:", "Gutter:", "Header", "Footer"};
// Object names of limits_, in the order in which ApplyControl hands the four texts to
// ApplyPageLimits.
constexpr std::array<const char*, 4> kLimitNames = {"WidthMin", "WidthMax", "HeightMin", "HeightMax"};
// Must keep the order of the ControlString values: strings_ is created by this index but read with
// kSendBlock, kBeginDoc and kEndDoc.
constexpr std::array<const char*, kControlStringCount> kStringLabels = {
    "Select Resolution", "Begin Graphics", "End Graphics", "End Block",
    "Send Block",        "Begin Doc.",     "Begin Page",   "End Doc."};

// The spin box starts at 0 and holds any later setValue within 0 to high, so a caller with a
// larger number has to store that number itself, as ChoosePaper does.
QSpinBox* Arrows(QWidget* parent, const QString& name, int high) {
  auto* arrows = new QSpinBox(parent);
  arrows->setObjectName(name);
  arrows->setRange(0, high);
  return arrows;
}

// The length limit also cuts text set from code. Read-only stops typing alone; setText still
// works, which is how the margin and size fields are updated.
QLineEdit* Field(QWidget* parent, const QString& name, int length, bool read_only = false) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setMaxLength(length);
  field->setReadOnly(read_only);
  return field;
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

// Boxes appear in the order of the calls, because each one is appended to the layout at once.
QCheckBox* Box(QWidget* parent, QBoxLayout* layout, const QString& text, bool ticked = false) {
  auto* box = new QCheckBox(text, parent);
  box->setChecked(ticked);
  layout->addWidget(box);
  return box;
}

// The exception lines of the seven margin arrows' handlers.
constexpr const char* kMarginArrowRoutines[] = {
    "%s - PrinterDLLForm::UpDown1Click", "%s - PrinterDLLForm::UpDown2Click", "%s - PrinterDLLForm::UpDown3Click",
    "%s - PrinterDLLForm::UpDown4Click", "%s - PrinterDLLForm::UpDown5Click", "%s - PrinterDLLForm::UpDown6Click",
    "%s - PrinterDLLForm::UpDown7Click"};

}  // namespace

// The four references are kept for the life of the window, so their objects must outlive it.
// MarginsPage has to run before PaperPage, which puts the preview frames into the boxes of both
// pages.
PrinterDllWindow::PrinterDllWindow(UiContext& context, platform::Spooler& spooler, PassThrough& pass_through,
                                   PortView& view, QWidget* parent)
    : QDialog(parent), context_(context), spooler_(spooler), pass_through_(pass_through), view_(view) {
  setObjectName("PrinterDLLForm");
  setWindowTitle("XKV Printer Setup");
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("PageControl1");
  tabs->addTab(MarginsPage(), "Margins");
  tabs->addTab(PaperPage(), "Paper Size");
  tabs->addTab(ControlPage(), "Printer Control");
  tabs->addTab(BuildPage(), "Build Control Strings");
  tabs->addTab(new QWidget(tabs), "Printer Status");
  layout->addWidget(tabs);
  system_text_ = new QLabel(this);
  system_text_->setObjectName("SystemText");
  layout->addWidget(system_text_);
  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  auto* ok = Button(this, "OKButton", "OK");
  // OK is the one place where the applied limits and strings become current; Cancel closes and
  // leaves setup_.current as it was. The next Show event clears current again, so a caller has to
  // read Setup() before the window is shown anew.
  connect(ok, &QPushButton::clicked, this, [this] {
    Guarded(context_.shell.exceptions, "%s - UpdatePrinterInformation", [this] { UpdatePrinterInformation(); });
    accept();
  });
  auto* cancel = Button(this, "CancelButton", "Cancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* defaults = Button(this, "DefaultButton", "Default");
  for (QPushButton* button : {ok, cancel, defaults}) buttons->addWidget(button);
  resize(760, 560);
}

QWidget* PrinterDllWindow::MarginsPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  auto* margins = new QGridLayout;
  layout->addLayout(margins);
  auto* edge = new QGroupBox("From Edge", page);
  auto* edge_layout = new QGridLayout(edge);
  for (std::size_t i = 0; i < kMarginCount; ++i) {
    // Margins before kHeader fill rows 0 to kHeader - 1 of the page's grid, and the rest restart
    // at row 0 inside the From Edge box: i == kHeader + 1 lands in row 1 there.
    const bool from_edge = i >= kHeader;
    QWidget* owner = from_edge ? static_cast<QWidget*>(edge) : page;
    QGridLayout* grid = from_edge ? edge_layout : margins;
    const int row = static_cast<int>(from_edge ? i - kHeader : i);
    auto* label = new QLabel(kMarginLabels[i], owner);
    margin_fields_[i] = Field(owner, QString("MarginEdit%1").arg(i + 1), 8, true);
    // Arrows count in tenths, so the starting maximum of 40 stands for 4.0. ChoosePaper replaces
    // this maximum with the paper's own size.
    margin_arrows_[i] = Arrows(owner, QString("UpDown%1").arg(i + 1), 40);
    label->setBuddy(margin_arrows_[i]);
    grid->addWidget(label, row, 0);
    grid->addWidget(margin_fields_[i], row, 1);
    grid->addWidget(margin_arrows_[i], row, 2);
    // The signal comes only when the number really changes, but then for setValue and for a
    // lowered maximum as well as for the user, so record and field follow the arrows in each case.
    // The header and footer distances do not lead to a redraw.
    connect(margin_arrows_[i], &QSpinBox::valueChanged, this, [this, i](int value) {
      Guarded(context_.shell.exceptions, kMarginArrowRoutines[i], [&] {
        setup_.margins[i] = value;
        margin_fields_[i]->setText(Qs(MarginText(value)));
        if (i < kHeader) ReSizePreview();
      });
    });
  }
  // Placed in the first free row under the edge margins, across the label, field and arrow
  // columns.
  margins->addWidget(edge, static_cast<int>(kHeader), 0, 1, 3);
  // The box stays empty here; PaperPage adds its frames, and DrawPreviews skips a box whose frames
  // do not exist yet.
  preview_boxes_[0] = new QGroupBox("Preview", page);
  preview_boxes_[0]->setObjectName("PreviewBox1");
  preview_boxes_[0]->setMinimumSize(330, 330);
  layout->addWidget(preview_boxes_[0]);
  return page;
}

QWidget* PrinterDllWindow::PaperPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  paper_ = new QComboBox(page);
  paper_->setObjectName("ComboBox3");
  for (const auto& text : PaperSizeTexts()) paper_->addItem(Qs(text));
  // Adding the first item selects it, so the selection is taken back to show that no paper has
  // been chosen.
  paper_->setCurrentIndex(-1);
  form->addRow("Select Paper Size", paper_);
  // textActivated reports the user's choices only. Code that sets the combo box, such as
  // ChooseModel, must call ChoosePaper itself.
  connect(paper_, &QComboBox::textActivated, this, [this](const QString& text) {
    Guarded(context_.shell.exceptions, "%s - ComboBox3Change", [&] { ChoosePaper(text); });
  });
  width_field_ = Field(page, "WidthEdit", 8, true);
  height_field_ = Field(page, "HeightEdit", 8, true);
  // In tenths, the arrows reach 4.0 for the width and 200.0 for the height. These limits bind the
  // arrows, not the sizes that ChoosePaper stores.
  width_ = Arrows(page, "UpDown8", 40);
  height_ = Arrows(page, "UpDown9", 2000);
  auto* width_row = new QHBoxLayout;
  width_row->addWidget(width_field_);
  width_row->addWidget(width_);
  auto* height_row = new QHBoxLayout;
  height_row->addWidget(height_field_);
  height_row->addWidget(height_);
  form->addRow("Width:", width_row);
  form->addRow("Height:", height_row);
  connect(width_, &QSpinBox::valueChanged, this, [this](int value) {
    setup_.paper_width = value;
    width_field_->setText(Qs(MarginText(value)));
    ReSizePreview();
  });
  connect(height_, &QSpinBox::valueChanged, this, [this](int value) {
    setup_.paper_height = value;
    height_field_->setText(Qs(MarginText(value)));
    ReSizePreview();
  });
  preview_boxes_[1] = new QGroupBox("Preview", page);
  preview_boxes_[1]->setObjectName("PreviewBox2");
  preview_boxes_[1]->setMinimumSize(330, 330);
  layout->addWidget(preview_boxes_[1]);
  // Fills the boxes of both pages. A box that was still null would leave its frames without a
  // parent, as windows of their own. The text area is created after the paper because later
  // siblings are drawn on top.
  for (std::size_t i = 0; i < 2; ++i) {
    pages_[i] = new QFrame(preview_boxes_[i]);
    pages_[i]->setFrameShape(QFrame::Box);
    pages_[i]->setObjectName(QString("PaperShape%1").arg(i + 1));
    text_areas_[i] = new QFrame(preview_boxes_[i]);
    text_areas_[i]->setFrameShape(QFrame::Panel);
    text_areas_[i]->setObjectName(QString("TextShape%1").arg(i + 1));
    zav::ui::MarkUnderlay(pages_[i]);  // the text area is drawn on the paper
    // Shown once a printer's page is laid out in the box.
    pages_[i]->hide();
    text_areas_[i]->hide();
  }
  return page;
}

QWidget* PrinterDllWindow::ControlPage() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  auto* lists = new QFormLayout;
  layout->addLayout(lists, 0, 0);
  models_ = new QComboBox(page);
  models_->setObjectName("ComboBox4");
  for (const auto& model : PrinterModels()) models_->addItem(Qs(model));
  // As with the paper sizes, no model is preselected; the fields stay as they are until the user
  // picks one.
  models_->setCurrentIndex(-1);
  connect(models_, &QComboBox::textActivated, this, [this](const QString& model) {
    Guarded(context_.shell.exceptions, "%s - PrinterDLLForm::ComboBox4Change", [&] { ChooseModel(model); });
  });
  lists->addRow("Lists Harkon Printers", models_);
  // This list and the driver list are empty until Activate fills them, so they show the system's
  // state at the time the window is shown.
  printers_ = new QComboBox(page);
  printers_->setObjectName("ComboBox1");
  lists->addRow("Select Windows Default Printer", printers_);
  drivers_ = new QComboBox(page);
  drivers_->setObjectName("ComboBox2");
  lists->addRow("List Available Drivers", drivers_);
  // A flat button that serves as a red text line; a click runs the pass-through check again and
  // replaces the text.
  note_ = Button(page, "PassthroughNote", "");
  note_->setFlat(true);
  note_->setStyleSheet("color: red");
  connect(note_, &QPushButton::clicked, this, &PrinterDllWindow::RunPassthroughNote);
  lists->addRow(note_);

  auto* limits = new QGroupBox("Page Size Limits", page);
  auto* limits_layout = new QFormLayout(limits);
  constexpr std::array<const char*, 4> kLimitLabels = {"Width Min", "Width Max", "Height Min", "Height Max"};
  for (std::size_t i = 0; i < limits_.size(); ++i) {
    limits_[i] = Field(limits, kLimitNames[i], 5);
    limits_[i]->setToolTip("Measured in DOT ROWS!!!");
    limits_layout->addRow(kLimitLabels[i], limits_[i]);
  }
  layout->addWidget(limits, 1, 0);

  auto* scaling = new QGroupBox("Scaling", page);
  auto* scaling_layout = new QFormLayout(scaling);
  auto* documents = new QGroupBox("Document Control Strings", page);
  auto* documents_layout = new QFormLayout(documents);
  for (std::size_t i = 0; i < kControlStringCount; ++i) {
    // Strings from kBeginDoc on belong to the document group and the earlier ones to scaling. The
    // object names count from 1, so index 0 is String1.
    const bool document = i >= kBeginDoc;
    strings_[i] = Field(document ? documents : scaling, QString("String%1").arg(i + 1), 255);
    (document ? documents_layout : scaling_layout)->addRow(kStringLabels[i], strings_[i]);
  }
  layout->addWidget(scaling, 0, 1);
  layout->addWidget(documents, 1, 1);
  auto* apply = Button(page, "Button8", "Apply");
  connect(apply, &QPushButton::clicked, this, [this] {
    Guarded(context_.shell.exceptions, "%s - PrinterDLLForm::Button8Click", [this] { ApplyControl(); });
  });
  layout->addWidget(apply, 2, 1);
  return page;
}

// Both groups work alike: the boxes describe a string, View String composes it, and Apply carries
// it to the control page. Nothing here writes to setup_.
QWidget* PrinterDllWindow::BuildPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  // The count can be edited only while its box is ticked. The toggled signal also comes when code
  // unticks the box, so the clear actions disable the count without further work.
  const auto count = [](QWidget* parent, QBoxLayout* box_layout, QCheckBox* box) {
    auto* spin = Arrows(parent, "", 255);
    spin->setEnabled(false);
    box_layout->addWidget(spin);
    QObject::connect(box, &QCheckBox::toggled, spin, &QSpinBox::setEnabled);
    return spin;
  };
  // The result argument must refer to a member of the window: the button handlers keep the
  // reference and use it long after this call, so a local pointer would dangle. The view and clear
  // functions are copied into their handlers.
  const auto actions = [this](QGroupBox* group, QVBoxLayout* group_layout, QLineEdit*& result,
                              const char* prefix, std::function<QString()> view, std::function<void()> clear,
                              ControlString target) {
    result = Field(group, QString("%1Result").arg(prefix), 255);
    group_layout->addWidget(result);
    auto* row = new QHBoxLayout;
    group_layout->addLayout(row);
    auto* view_button = Button(group, QString("%1View").arg(prefix), "View String");
    auto* clear_button = Button(group, QString("%1Clear").arg(prefix), "Clear");
    auto* apply_button = Button(group, QString("%1Apply").arg(prefix), "Apply");
    for (QPushButton* button : {view_button, clear_button, apply_button}) row->addWidget(button);
    connect(view_button, &QPushButton::clicked, this, [&result, view] { result->setText(view()); });
    connect(clear_button, &QPushButton::clicked, this, [&result, clear] {
      clear();
      result->clear();
    });
    // Copies the text as it stands in the result field, including anything typed there, and not
    // the state of the boxes; ticking a box has no effect until View String is pressed. The record
    // changes only with the control page's own Apply.
    connect(apply_button, &QPushButton::clicked, this,
            [this, &result, target] { strings_[target]->setText(result->text()); });
  };

  auto* begin = new QGroupBox("Begin Document", page);
  begin->setObjectName("BeginDocumentGroup");
  auto* begin_layout = new QVBoxLayout(begin);
  begin_reset_ = Box(begin, begin_layout, "Reset Printer");
  begin_unit_ = Box(begin, begin_layout, "Set Unit of Measure", true);
  begin_advance_ = Box(begin, begin_layout, "Advance Paper");
  begin_count_ = count(begin, begin_layout, begin_advance_);
  actions(
      begin, begin_layout, begin_result_, "Begin",
      [this] {
        return Qs(BeginDocumentString({begin_reset_->isChecked(), begin_unit_->isChecked(),
                                       begin_advance_->isChecked(), begin_count_->value()}));
      },
      [this] {
        // The count must be reset before its box is unticked, because unticking disables the spin
        // box and this test would then skip it. A count whose box is already off keeps its number.
        // The unit box is left as the user set it.
        if (begin_count_->isEnabled()) begin_count_->setValue(0);
        begin_reset_->setChecked(false);
        begin_advance_->setChecked(false);
      },
      kBeginDoc);
  layout->addWidget(begin);

  auto* end = new QGroupBox("End Document", page);
  end->setObjectName("EndDocumentGroup");
  auto* end_layout = new QVBoxLayout(end);
  // Called between the other boxes so that each advance box and its count appear at the right
  // place in the column. The references to locals are harmless as the lambda is not used after
  // BuildPage returns.
  const auto advance = [&](std::size_t i) {
    end_advance_[i] = Box(end, end_layout, "Advance Paper");
    end_counts_[i] = count(end, end_layout, end_advance_[i]);
  };
  advance(0);
  end_boxes_[0] = Box(end, end_layout, "Carriage Return");
  end_boxes_[1] = Box(end, end_layout, "Line Feed");
  end_boxes_[2] = Box(end, end_layout, "Form Feed");
  advance(1);
  end_boxes_[3] = Box(end, end_layout, "Full Cut");
  end_boxes_[4] = Box(end, end_layout, "Partial Cut");
  advance(2);
  end_boxes_[5] = Box(end, end_layout, "Form Feed");
  end_boxes_[6] = Box(end, end_layout, "Reset Printer");
  actions(
      end, end_layout, end_result_, "End",
      [this] {
        EndDocumentChoice choice;
        for (std::size_t i = 0; i < 3; ++i) {
          choice.advance_paper[i] = end_advance_[i]->isChecked();
          choice.advance_count[i] = end_counts_[i]->value();
        }
        // The indexes follow the order in which the boxes were created above. Index 2 is the form
        // feed before the cuts and index 5 the one after them, so moving a box means changing both
        // places.
        choice.carriage_return = end_boxes_[0]->isChecked();
        choice.line_feed = end_boxes_[1]->isChecked();
        choice.form_feed = end_boxes_[2]->isChecked();
        choice.full_cut = end_boxes_[3]->isChecked();
        choice.partial_cut = end_boxes_[4]->isChecked();
        choice.last_form_feed = end_boxes_[5]->isChecked();
        choice.reset_printer = end_boxes_[6]->isChecked();
        return Qs(EndDocumentString(choice));
      },
      [this] {
        for (std::size_t i = 0; i < 3; ++i) {
          // Same order as in the begin group: reset the count while it is still enabled, then
          // untick its box.
          if (end_counts_[i]->isEnabled()) end_counts_[i]->setValue(0);
          end_advance_[i]->setChecked(false);
        }
        for (QCheckBox* box : end_boxes_) box->setChecked(false);
      },
      kEndDoc);
  layout->addWidget(end);
  return page;
}

// Takes the texts from the record and not from the arrows, so it also restores the recorded
// margins after Activate has written 0.0 into the fields.
void PrinterDllWindow::InitMarginMemos() {
  Guarded(context_.shell.exceptions, "%s - InitMarginMemos", [this] {
    for (std::size_t i = 0; i < kMarginCount; ++i)
      margin_fields_[i]->setText(Qs(MarginText(setup_.margins[i])));
  });
}

// Resets the edited and current control data and the paper name, while margins, paper width and
// height and the printer model stay in setup_. Each step has its own guard, so a failure is logged
// under the name of its step.
void PrinterDllWindow::Activate() {
  auto& log = context_.shell.exceptions;
  Guarded(log, "%s - InitDataStructures", [this] {
    setup_.edited = {};
    setup_.current = {};
    setup_.paper_name.clear();
  });
  Guarded(log, "%s - ListWindowsPrinters", [this] {
    const PrinterLists lists = ListWindowsPrinters(spooler_, view_);
    // Emptied first, since the window can be shown repeatedly and the names would otherwise pile
    // up.
    printers_->clear();
    for (const auto& printer : lists.printers) printers_->addItem(Qs(printer));
    // Uses setup_.current, which is why the reset above has to come first.
    RunPassthroughNote();
    drivers_->clear();
    for (const auto& driver : lists.drivers) drivers_->addItem(Qs(driver));
  });
  setup_.system_text = SystemText(kThisSystemVersion);
  system_text_->setText(Qs(setup_.system_text));
  // Changes the shown text only; setup_.margins and the arrows keep their values.
  for (QLineEdit* field : margin_fields_) field->setText("0.0");
}

void PrinterDllWindow::RunPassthroughNote() {
  Guarded(context_.shell.exceptions, "%s - DllPassthroughSupport",
          [this] { note_->setText(Qs(DllPassthroughSupport(pass_through_, setup_.current))); });
}

void PrinterDllWindow::ChoosePaper(const QString& text) {
  // A text that yields no size leaves the record, the arrows and the preview untouched. Otherwise
  // the pair holds width, then height, in tenths.
  const auto tenths = PaperSizeTenths(text.toStdString());
  if (!tenths) return;
  setup_.paper_name = text.toStdString();
  // The arrows show the new size; their handlers keep the record and the fields.
  width_->setValue(tenths->first);
  height_->setValue(tenths->second);
  // Written again because the handlers may not have stored the full size: setValue sends no signal
  // for an unchanged number and is held to the arrows' maximum. A width of 85 would stop at 40 in
  // the arrows, and these lines put 85 into the record.
  setup_.paper_width = tenths->first;
  setup_.paper_height = tenths->second;
  width_field_->setText(Qs(MarginText(tenths->first)));
  height_field_->setText(Qs(MarginText(tenths->second)));
  for (std::size_t i = 0; i < kMarginCount; ++i) {
    // Left and right margins may be as large as the paper is wide, the others as large as it is
    // high. On paper of 30 by 60 tenths a left margin of 35 drops to 30, and its handler updates
    // the record.
    const bool across = i == kLeftMargin || i == kRightMargin;
    margin_arrows_[i]->setMaximum(across ? tenths->first : tenths->second);
  }
  ReSizePreview();
}

// Loads a model's defaults into the control page and selects its paper. The values shown are not
// stored in setup_.edited until Apply.
void PrinterDllWindow::ChooseModel(const QString& model) {
  std::optional<ModelTexts> texts;
  Guarded(context_.shell.exceptions, "%s - SetupPaperSize", [&] { texts = SetupPaperSize(model.toStdString()); });
  // Without texts for the model, the previous model and all fields stay.
  if (!texts) return;
  setup_.printer_model = model.toStdString();
  strings_[kSendBlock]->setText(Qs(texts->send_block));
  // All four limit fields get the same hint and the same text.
  for (QLineEdit* limit : limits_) {
    limit->setToolTip(Qs(texts->limit_hint));
    limit->setText(Qs(texts->limit));
  }
  // Selecting by code does not trigger the combo box's handler, hence the direct call that
  // follows.
  paper_->setCurrentText(Qs(texts->paper_size));
  ChoosePaper(Qs(texts->paper_size));
}

void PrinterDllWindow::ApplyControl() {
  std::array<std::string, 4> fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i] = limits_[i]->text().section('\n', 0, 0).toStdString();
  // The texts go back into the fields even when the check fails, so the user sees what
  // ApplyPageLimits left in them. On failure the control strings are not stored.
  const bool valid = ApplyPageLimits(fields, setup_.edited, view_);
  for (std::size_t i = 0; i < fields.size(); ++i) limits_[i]->setText(Qs(fields[i]));
  if (!valid) return;
  for (std::size_t i = 0; i < kControlStringCount; ++i)
    setup_.edited.strings[i] = strings_[i]->text().toStdString();
  // Must come last: it overwrites the limit and Send Block fields with the model's texts, after
  // what the user typed has been read.
  ChooseModel(Qs(setup_.printer_model));
}

void PrinterDllWindow::UpdatePrinterInformation() {
  setup_.current.limits = setup_.edited.limits;
  setup_.current.strings = setup_.edited.strings;
}

// The guarded way to redraw. The width and height handlers have no guard of their own and rely on
// this one.
void PrinterDllWindow::ReSizePreview() {
  Guarded(context_.shell.exceptions, "%s - ReSizePreview", [this] { DrawPreviews(); });
}

void PrinterDllWindow::DrawPreviews() {
  for (std::size_t i = 0; i < 2; ++i) {
    if (!preview_boxes_[i] || !pages_[i]) continue;
    // Below the box's caption.
    const QRect area = preview_boxes_[i]->contentsRect();
    // The geometry counts from the corner of the free area, so it is moved by that corner
    // afterwards: with the area at (3, 20), a page at (10, 5) is placed at (13, 25).
    const PreviewGeometry g = PreviewFor(setup_, area.width(), area.height());
    pages_[i]->setGeometry(QRect(g.page.left, g.page.top, g.page.width, g.page.height).translated(area.topLeft()));
    // Large margins can leave a text size below zero. A width of -12 is set as 0 here, and the
    // visibility test below hides the frame.
    text_areas_[i]->setGeometry(
        QRect(g.text.left, g.text.top, std::max(0, g.text.width), std::max(0, g.text.height))
            .translated(area.topLeft()));
    pages_[i]->setVisible(g.page.width > 0 && g.page.height > 0);
    text_areas_[i]->setVisible(g.text.width > 0 && g.text.height > 0);
  }
}

bool PrinterDllWindow::event(QEvent* event) {
  // Runs before the base class handles the event, so the lists and texts are already refreshed at
  // that point.
  if (event->type() == QEvent::Show) Activate();
  return QDialog::event(event);
}

}  // namespace zav::printer
