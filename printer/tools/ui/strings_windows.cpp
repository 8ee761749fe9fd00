/*
 * Offers lists of sample printer strings in two dialogs. In the command window box_ holds the real
 * lines and the memo mirrors them: ShowBox writes the box to the memo, TakeUserEdit carries typing
 * back, and choosing, saving, loading and sending all work on the box. The editor pop-up holds no
 * text of its own and hands a chosen row to the target its opener has set. Both build their lists
 * with AddList and look rows up with ListRows, by list number. Choices and file or port work run
 * inside the Guarded helpers, so a standard exception is logged and the window stays usable.
 */
#include "printer/tools/ui/strings_windows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "printer/core/ui/dialog_filters.h"
#include "printer/core/ui/widgets.h"
#include "printer/editor/ui/visible_bytes.h"
#include "printer/tools/ui/guarded.h"

namespace zav::printer {
namespace {

constexpr char kStringsFilter[] = "Strings.txt(*.txt)|*.txt|All Files(*.*)|*.*";
constexpr char kStringsFile[] = "Strings.txt";

// The numbers are those of the editor pop-up. The command window shares 0 and 1 but uses 2 for its
// Epson list, so it must not ask for 2 here to fill that list. The static empty vector lets an
// unknown number return a valid reference.
const std::vector<tools::StringRow>& ListRows(int list) {
  static const std::vector<tools::StringRow> none;
  switch (list) {
    case 0: return tools::ZymStringRows();
    case 1: return tools::LinePrinterStringRows();
    case 2: return tools::ZymTicketStringRows();
    case 4: return tools::LinkaraTicketStringRows();
    default: return none;  // 3: the Epson list has no rows
  }
}

QComboBox* AddList(QWidget* parent, QBoxLayout* layout, const char* name, const char* label, const char* hint,
                   const char* text, const std::vector<tools::StringRow>& rows) {
  layout->addWidget(new QLabel(label, parent));
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setToolTip(hint);
  list->setPlaceholderText(text);
  for (const auto& row : rows) {
    // Latin-1 turns each byte into one character, so bytes from 0x80 up are not read as parts of
    // UTF-8 sequences.
    const QString shown = QString::fromLatin1(row.text);
    list->addItem(shown);
    // count() - 1 is the index of the row just added.
    list->setItemData(list->count() - 1, shown, Qt::ToolTipRole);
  }
  // The longest rows run wider than a screen: the box keeps a readable width, its drop-down shows
  // as much of each row as the screen allows and each row's hint holds all of it.
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(60);
  // The first added row was selected by Qt; with no current row the placeholder text shows
  // instead.
  list->setCurrentIndex(-1);
  layout->addWidget(list);
  return list;
}

constexpr char kStringsHelp[] = "Printer Strings Help!";

}  // namespace

CommandStringsWindow::CommandStringsWindow(UiContext& context, tools::PrinterOutput& output, QWidget* parent)
    : QDialog(parent), context_(context), output_(output) {
  setObjectName("PCLStringsForm");
  setWindowTitle("Harkon Instruments-ZYM Sample Strings!");
  auto* layout = new QVBoxLayout(this);
  ToolPanel tools(this, layout);
  connect(tools.Add(1, "Back to prior", "Back"), &QToolButton::clicked, this, &QDialog::close);
  connect(tools.Add(2, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  // The memo and the about text share one group box and take turns in it. eventFilter switches
  // back. The lambda runs on a click, when both widgets created further down exist.
  connect(tools.Add(3, "About this form", "Info"), &QToolButton::clicked, this, [this] {
    memo_->hide();
    about_->show();
  });
  connect(tools.Add(4, "Save This Printer Information!", "Save"), &QToolButton::clicked, this,
          [this] { SaveStrings(); });
  connect(tools.Add(5, "Load Strings From a File!", "Load"), &QToolButton::clicked, this,
          [this] { LoadStrings(); });
  send_ = tools.Add(6, "No Printer Port Selected!!!", "Send");
  connect(send_, &QToolButton::clicked, this, [this] { Send(); });
  connect(tools.Add(7, "Refresh Editor Screen!", "Refresh"), &QToolButton::clicked, this,
          [this] { DeleteEmptyMemo1Lines(); });

  struct List {
    const char* name;
    const char* label;
    const char* hint;
    const char* text;
  };
  const List lists[] = {{"ComboBox1", "ZYM", "ZYM Strings!", "ZYM Sample Strings!"},
                        {"ComboBox2", "LPL", "Line Printer Language!", "Line Printer Language!"},
                        {"ComboBox3", "Epson", "Epson Escape Sequences!", "Epson Escape Sequences!"}};
  // The third list stays without rows here, because ListRows(2) would give it the ticket strings.
  for (int i = 0; i < 3; ++i) {
    QComboBox* list = AddList(this, layout, lists[i].name, lists[i].label, lists[i].hint, lists[i].text,
                              i < 2 ? ListRows(i) : std::vector<tools::StringRow>{});
    // activated comes from a user's choice, even of the row already current, so the same string
    // can be added twice in a row. Setting the index from code does not raise it.
    connect(list, &QComboBox::activated, this, [this, i](int row) { ChooseRow(i, row); });
  }

  auto* group = new QGroupBox("Lists Strings that are selected! Ok to Edit strings in this box!", this);
  group->setObjectName("GroupBox1");
  auto* group_layout = new QVBoxLayout(group);
  memo_ = new QPlainTextEdit(group);
  memo_->setObjectName("Memo1");
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Key events arrive at the text widget and mouse events at its viewport, so the filter has to
  // sit on both.
  memo_->installEventFilter(this);
  memo_->viewport()->installEventFilter(this);
  // textChanged also fires when ShowBox sets the text; showing_ tells the two cases apart.
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] { TakeUserEdit(); });
  about_ = new QPlainTextEdit(group);
  about_->setObjectName("Memo2");
  about_->setReadOnly(true);
  about_->setPlainText(
      "Choose a string from a list to add it to the box below. Edit the box as you like, save it to a "
      "file or load it again, and send it line by line to the printer port chosen in the port settings.");
  about_->installEventFilter(this);
  about_->viewport()->installEventFilter(this);
  about_->hide();
  group_layout->addWidget(memo_);
  group_layout->addWidget(about_);
  layout->addWidget(group, 1);
  resize(640, 480);
}

bool CommandStringsWindow::event(QEvent* event) {
  // The hint is worked out at each showing, so it can follow a port chosen since the window was
  // built.
  if (event->type() == QEvent::Show) send_->setToolTip(Qs(tools::SendHint(output_)));
  return QDialog::event(event);
}

void CommandStringsWindow::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  // Without this reset a later opening from elsewhere would still copy chosen strings to the
  // RS-232 window.
  opened_from_ = tools::OpenedFrom::kOther;
}

// The box's lines into the memo; one character a byte, control bytes as visible symbols.
void CommandStringsWindow::ShowBox() {
  // setPlainText raises textChanged before it returns. Without the flag TakeUserEdit would read
  // the displayed text back and overwrite the box in the middle of showing it.
  showing_ = true;
  QStringList lines;
  for (const std::string& line : box_.lines()) lines << editor::LineToText(line);
  memo_->setPlainText(lines.join('\n'));
  // ChooseRow appends its string at the end, so this brings the newest line into view. eventFilter
  // puts the cursor back itself after a cleanup.
  memo_->moveCursor(QTextCursor::End);
  showing_ = false;
}

// Rebuilds the whole box from the memo on each edit, turning the visible symbols back into bytes
// with TextToLine, the counterpart of LineToText in ShowBox.
void CommandStringsWindow::TakeUserEdit() {
  if (showing_) return;
  std::vector<std::string> lines;
  for (const QString& line : memo_->toPlainText().split('\n')) lines.push_back(editor::TextToLine(line));
  // Splitting an empty text still gives one empty piece. It is dropped so that an emptied memo
  // means a box with no lines, not a box with one blank line.
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  box_.SetLines(std::move(lines));
}

// Adds the chosen string to the box, redraws the memo and, if the RS-232 window opened this one,
// passes the same string there. List 2 takes its text from EpsonString by row number, since
// ListRows(2) belongs to the other window. For the other lists a row outside the table, such as
// -1, changes nothing.
void CommandStringsWindow::ChooseRow(int list, int row) {
  Guarded(context_, "PCLStringsForm::ComboBox1Change", [&] {
    const auto& rows = ListRows(list);
    std::string text;
    if (list == 2) {
      text = tools::EpsonString(row);
    } else if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) {
      text = tools::RowString(rows[static_cast<std::size_t>(row)]);
    } else {
      return;
    }
    box_.Append(text);
    ShowBox();
    // Calling an empty std::function throws, so the callback is tested first.
    if (opened_from_ == tools::OpenedFrom::kRs232Window && fill_rs232_) fill_rs232_(text);
  });
}

void CommandStringsWindow::DeleteEmptyMemo1Lines() {
  tools::DeleteEmptyLines(box_);
  ShowBox();
}

void CommandStringsWindow::SaveStrings() {
  GuardedAs(context_, " -PCLStringsForm-SaveStringFile", [this] {
    ui::FileDialogRequest request;
    request.title = "Save Strings";
    request.filters = DialogFilters(kStringsFilter);
    request.must_exist = false;
    request.directory = kStringsFile;
    const ui::FileDialogResult answer = context_.prompt.SaveFile(this, request);
    // Both names are set before the file is touched. They tell what was picked, not that the write
    // worked, and a cancelled dialog overwrites the earlier ones.
    saved_name_ = answer.accepted ? QFileInfo(answer.path).fileName().toStdString() : "No File Selected!";
    saved_path_ = answer.accepted ? answer.path.toStdString() : "";
    if (!answer.accepted) return;
    const std::error_code error = tools::SaveStringFile(box_, saved_path_);
    ShowBox();
    // The user sees the error first; the throw then takes it to GuardedAs, which adds the suffix
    // and logs, for example, "Cannot write /tmp/Strings.txt: Permission denied
    // -PCLStringsForm-SaveStringFile".
    if (error) {
      context_.prompt.ShowMessage(
          this, Qs("Could NOT Save That File!!!\n" + saved_path_ + ": " + error.message()), kStringsHelp);
      throw std::runtime_error("Cannot write " + saved_path_ + ": " + error.message());
    }
  });
}

void CommandStringsWindow::LoadStrings() {
  GuardedAs(context_, " - PCLStringsForm-DisplayStringFile", [this] {
    ui::FileDialogRequest request;
    request.title = "Load Strings";
    request.filters = DialogFilters(kStringsFilter);
    request.directory = kStringsFile;
    const ui::FileDialogResult answer = context_.prompt.OpenFile(this, request);
    loaded_name_ = answer.accepted ? QFileInfo(answer.path).fileName().toStdString() : "No File Selected!";
    loaded_path_ = answer.accepted ? answer.path.toStdString() : "";
    if (!answer.accepted) return;
    // The throw also skips ShowBox, so the memo goes on showing the same lines as the box. As in
    // SaveStrings, the message comes before the throw, because GuardedAs logs without telling the
    // user.
    if (const std::error_code error = tools::DisplayStringFile(box_, loaded_path_)) {  // the box stays
      context_.prompt.ShowMessage(
          this, Qs("Could NOT Load That File!!!\n" + loaded_path_ + ": " + error.message()), kStringsHelp);
      throw std::runtime_error("Cannot read " + loaded_path_ + ": " + error.message());
    }
    ShowBox();
  });
}

void CommandStringsWindow::Send() {
  GuardedAs(context_, " -SendMemo1ToSerialPrinter", [this] {
    const tools::SendOutcome outcome = tools::SendStrings(box_, output_);
    ShowBox();
    // An empty message means there is nothing to tell the user, so no dialog opens.
    if (!outcome.message.empty()) context_.prompt.ShowMessage(this, Qs(outcome.message), tools::kSendCaption);
  });
}

// Handles two jobs. A mouse press or Escape on the about text brings the memo back, and returning
// true keeps that Escape from closing the dialog. In the memo, a key release or left-button
// release starts the cleanup of empty lines; by the time a key is released its press has already
// changed the text and, through TakeUserEdit, the box.
bool CommandStringsWindow::eventFilter(QObject* watched, QEvent* event) {
  const bool about = watched == about_ || watched == about_->viewport();
  if (about &&
      (event->type() == QEvent::MouseButtonPress ||
       (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape))) {
    about_->hide();
    memo_->show();
    return true;
  }
  const bool memo = watched == memo_ || watched == memo_->viewport();
  if (memo && (event->type() == QEvent::KeyRelease ||
               (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton))) {
    // The position is read first because ShowBox, called by the cleanup, moves the cursor to the
    // end.
    const int position = memo_->textCursor().position();
    DeleteEmptyMemo1Lines();
    QTextCursor cursor = memo_->textCursor();
    // characterCount includes the closing paragraph mark, so the last valid position is one less.
    // With "AB", an empty line and "CD" the cursor may stand at 6; once the empty line is gone the
    // count is 6 and the cursor goes to 5.
    cursor.setPosition(std::min(position, memo_->document()->characterCount() - 1));
    memo_->setTextCursor(cursor);
  }
  return QDialog::eventFilter(watched, event);
}

EditorStringsWindow::EditorStringsWindow(UiContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName("ZYMEdStringsForm");
  setWindowTitle("Harkon Instruments-Sample Strings!");
  auto* layout = new QVBoxLayout(this);
  struct List {
    const char* name;
    const char* label;
    const char* hint;
    const char* text;
  };
  const List lists[] = {{"ComboBox1", "ZYM", "ZYM Sample Strings!", "ZYM Sample Strings!"},
                        {"ComboBox2", "LPL", "Line Printer Language!", "Line Printer Language!"},
                        {"ComboBox4", "ZYM", "ZYM Ticket Strings!", "ZYM Ticket Strings!"}};
  // The index, not the object name, picks the rows: ComboBox4 is list 2 and gets the ticket
  // strings.
  for (int i = 0; i < 3; ++i) {
    QComboBox* list =
        AddList(this, layout, lists[i].name, lists[i].label, lists[i].hint, lists[i].text, ListRows(i));
    list->installEventFilter(this);
    connect(list, &QComboBox::activated, this, [this, i](int row) { ChooseRow(i, row); });
  }
  // Two more lists on panels built hidden and disabled: an Epson list without rows and the
  // networked-mode ticket list.
  const List hidden[] = {{"ComboBox3", "Epson", "Epson Escape Sequences!", "Epson Escape Sequences!"},
                         {"ComboBox5", "Linkara", "Linkara Ticket Strings!", "Linkara Ticket Strings!"}};
  // Counting from 3 keeps i equal to the list number that ListRows and ChooseRow expect, while i -
  // 3 indexes the local table.
  for (int i = 3; i < 5; ++i) {
    const List& l = hidden[i - 3];
    auto* panel = new QWidget(this);
    panel->setObjectName(i == 3 ? "EpsonPanel" : "LinkaraPanel");
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    QComboBox* list = AddList(panel, panel_layout, l.name, l.label, l.hint, l.text, ListRows(i));
    list->installEventFilter(this);
    connect(list, &QComboBox::activated, this, [this, i](int row) { ChooseRow(i, row); });
    // Bringing a panel back takes both setEnabled and show. While hidden it takes no room, and the
    // fixed-size layout fits the window to what is visible.
    panel->setEnabled(false);
    panel->hide();
    layout->addWidget(panel);
  }
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void EditorStringsWindow::ChooseRow(int list, int row) {
  Guarded(context_, "TZYMEdStringsForm::ComboBox4Click", [&] {
    const auto& rows = ListRows(list);
    // The target is a plain pointer that this window does not own, so it must outlive its use here
    // or be set back to null. Without a target, or with a row outside the list, the choice is
    // dropped.
    if (target_ == nullptr || row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
    tools::ChooseEditorString(rows[static_cast<std::size_t>(row)], *target_);
  });
}

bool EditorStringsWindow::eventFilter(QObject* watched, QEvent* event) {
  // Any key pressed while one of the lists has the focus closes the pop-up. Returning true keeps
  // the box from also acting on the key, for instance by stepping to another row.
  if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox*>(watched) != nullptr) {
    close();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zav::printer
