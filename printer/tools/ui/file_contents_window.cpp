/*
 * Loads a file as a text dump and lets the user search it, replace hex text in it and save it
 * again. The dump exists twice, as the string listing_ and as the document of the read-only view,
 * and both must stay equal character for character, because offsets found in the string are used
 * as cursor positions in the view. Loading fills both through ListingSink, and ReplaceFirst
 * changes both. Saving works from the string, and only once a load has finished and set
 * dump_loaded_.
 */
#include "printer/tools/ui/file_contents_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "printer/core/ui/widgets.h"
#include "printer/core/ui/dialog_filters.h"
#include "printer/tools/ui/guarded.h"

namespace zav::printer {
namespace {

// Entries are pairs of caption and patterns separated by "|", with ";" between the patterns of one
// entry. The first pair offers *.TKT and TP*.NX together. Keep the pairs complete when adding a
// kind.
constexpr char kOpenFilter[] =
    "All Tickets (*.TKT, TP*.NX)|*.TKT;TP*.NX|RS232 Tickets (*.TKT)|*.TKT|Linkara Tickets (TP*.NX)|TP*.NX|"
    "All Linkara Files (*.NX)|*.NX|All Data Files ( *.dat)|*.dat|SupplementalLoadFiles(*.slf)|*.slf|"
    "Binary Files (*.VEX)|*.VEX|Binary Files (*.bin)|*.bin|SLD Files (*.sld)|*.sld|Temp Files *.tmp|*.tmp|"
    "All Files (*.*)|*.*";
constexpr char kContentsFilter[] = "*.dat|*.dat|All Files(*.*)|*.*";
constexpr char kHelpCaption[] = "File Contents Help";
constexpr char kWriteError[] = "Error Writting To File!";
constexpr char kNothingLoaded[] = "No File is Loaded. Nothing to Save!";

QLabel* AddLabel(QWidget* parent, QBoxLayout* layout, const char* name, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  layout->addWidget(label);
  return label;
}

}  // namespace

// Without with_replace, the replacement field and button are never made, and ReplaceText() and
// ReplaceButton() return null.
HexSearchDialog::HexSearchDialog(QWidget* parent, const char* name, bool with_replace) : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(with_replace ? "Replace" : "Find");
  auto* layout = new QVBoxLayout(this);
  find_ = new QLineEdit(this);
  find_->setObjectName("FindText");
  layout->addWidget(new QLabel("Find what:", this));
  layout->addWidget(find_);
  if (with_replace) {
    replace_ = new QLineEdit(this);
    replace_->setObjectName("ReplaceText");
    layout->addWidget(new QLabel("Replace with:", this));
    layout->addWidget(replace_);
  }
  find_button_ = new QPushButton("Find Next", this);
  find_button_->setObjectName("FindNext");
  find_button_->setDefault(true);
  layout->addWidget(find_button_);
  if (with_replace) {
    replace_button_ = new QPushButton("Replace", this);
    replace_button_->setObjectName("Replace");
    layout->addWidget(replace_button_);
  }
  auto* cancel = new QPushButton("Cancel", this);
  layout->addWidget(cancel);
  // Cancel hides the dialog and does not destroy it, so the owner can show it again with the last
  // texts still in place.
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

// Appends the dump to the listing batch by batch; the line count label follows every 100 lines.
class FileContentsWindow::ListingSink final : public tools::DumpSink {
 public:
  // Writes through its own cursor on the document, so the user's cursor is not used for appending.
  // The view's read-only setting stops the user's edits, not those made by a cursor. Create the
  // sink after the view is cleared, as it starts at the end of the document.
  explicit ListingSink(FileContentsWindow& window)
      : window_(window), cursor_(window.listing_view_->document()) {
    cursor_.movePosition(QTextCursor::End);
  }
  void Opened(std::uint64_t size) override {
    window_.label2_->setText(
        QString::asprintf("File Size %d Bytes", static_cast<int>(static_cast<std::uint32_t>(size))));
  }
  void Lines(std::string_view text) override {
    // Each batch goes to both copies. Latin-1 turns every byte into exactly one character, so
    // offsets in the string and the document agree; a UTF-8 conversion could merge bytes and shift
    // every later match.
    window_.listing_ += text;
    cursor_.insertText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  }
  void Progress(std::size_t lines) override {
    window_.label7_->setText(QString::asprintf("Lines Loaded = %d", static_cast<int>(lines)));
  }

 private:
  FileContentsWindow& window_;
  QTextCursor cursor_;
};

// Both search dialogs are children of this window and are shown without blocking it, so the
// listing can be used while one is open. They share FindNext, which takes the dialog whose text it
// should read.
FileContentsWindow::FileContentsWindow(UiContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName("FileContentsForm");
  setWindowTitle("Pervane Inc. - File Contents");
  auto* layout = new QVBoxLayout(this);
  ToolPanel tools(this, layout);
  connect(tools.Add(5, "Back to prior", "Back"), &QToolButton::clicked, this, &QDialog::close);
  connect(tools.Add(1, "Load Preferences from a File!", "Open"), &QToolButton::clicked, this,
          [this] { OpenFile(); });
  connect(tools.Add(28, "Save Changes To File!", "Save"), &QToolButton::clicked, this,
          [this] { SaveFile(); });
  connect(tools.Add(2, "Find ", "Find"), &QToolButton::clicked, this, [this] { find_dialog_->show(); });
  connect(tools.Add(3, "Find and Replace", "Replace"), &QToolButton::clicked, this,
          [this] { replace_dialog_->show(); });

  auto* group = new QGroupBox(" File Information ", this);
  group->setObjectName("GroupBox1");
  auto* info = new QHBoxLayout(group);
  label1_ = AddLabel(group, info, "Label1", "");
  label2_ = AddLabel(group, info, "Label2", "");
  label3_ = AddLabel(group, info, "Label3", "");
  label7_ = AddLabel(group, info, "Label7", "Lines Loaded = 0");
  layout->addWidget(group);

  auto* headers = new QHBoxLayout;
  for (const char* header : {"Address", "Hex", "ASCII"}) headers->addWidget(new QLabel(header, this));
  layout->addLayout(headers);

  listing_view_ = new QPlainTextEdit(this);
  listing_view_->setObjectName("RichEdit1");
  listing_view_->setReadOnly(true);
  // No undo history is kept, so a long dump is not stored a second time as undo steps, and no undo
  // can change the view without changing listing_.
  listing_view_->setUndoRedoEnabled(false);
  listing_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  listing_view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(listing_view_, 1);
  resize(900, 600);

  find_dialog_ = new HexSearchDialog(this, "FindDialog1", false);
  replace_dialog_ = new HexSearchDialog(this, "ReplaceDialog1", true);
  connect(find_dialog_->FindButton(), &QPushButton::clicked, this,
          [this] { FindNext(*find_dialog_, "Find Help", "AutoPrinterDLForm::FindDialog1Find"); });
  connect(replace_dialog_->FindButton(), &QPushButton::clicked, this,
          [this] { FindNext(*replace_dialog_, "Find Help", "AutoPrinterDLForm::ReplaceDialog1Find"); });
  connect(replace_dialog_->ReplaceButton(), &QPushButton::clicked, this, [this] { ReplaceFirst(); });
}

void FileContentsWindow::showEvent(QShowEvent* event) {
  PlaceAtMainWindow(context_, this);
  QDialog::showEvent(event);
}

void FileContentsWindow::Beep() { QApplication::beep(); }

void FileContentsWindow::OpenFile() {
  Guarded(context_, "AutoPrinterDLForm::SpeedButton1Click", [this] {
    ui::FileDialogRequest request;
    request.title = "Open";
    request.filters = DialogFilters(kOpenFilter);
    const ui::FileDialogResult answer = context_.prompt.OpenFile(this, request);
    if (!answer.accepted) {
      // A cancelled dialog resets the name and path but leaves the listing and dump_loaded_ as
      // they were.
      viewed_.name = viewed_.path = tools::kNoFileSelected;
      return;
    }
    viewed_.name = QFileInfo(answer.path).fileName().toStdString();
    viewed_.path = answer.path.toStdString();
    if (!std::filesystem::exists(viewed_.path)) {
      context_.prompt.ShowMessage(this, "Could NOT Find That File!!!", "D/Load Help!");
      return;
    }
    // Reached only for a path that exists; the date has to be taken before the load, which puts it
    // into label3_.
    viewed_.loaded = true;
    viewed_.date = tools::FileDateText(viewed_.path);
    listing_view_->clear();
    label1_->setText(Qs(viewed_.name));
    LoadDisplayFileContents();
  });
}

void FileContentsWindow::LoadDisplayFileContents() {
  Guarded(context_, "LoadDisplayFileContents", [this] {
    // Everything from the previous file is dropped before the new one is opened. If the load then
    // fails, dump_loaded_ is still false and SaveFile refuses, so a partial dump cannot be written
    // out.
    listing_view_->clear();
    listing_.clear();
    loaded_size_ = 0;
    dump_loaded_ = false;
    label1_->setText(Qs(viewed_.name));
    label3_->setText(Qs(viewed_.date));
    label7_->setText("Lines Loaded = 0");
    ListingSink sink(*this);
    const tools::DumpResult result = tools::LoadDump(viewed_.path, sink);
    // Both failures return before the size and the flag are set; lines that arrived before a read
    // error stay visible in the view.
    switch (result.status) {
      case tools::DumpResult::Status::kCannotOpen:
        context_.prompt.ShowMessage(this, "Cannot Open File!!!", "D/Load Help");
        return;
      case tools::DumpResult::Status::kReadError:
        context_.prompt.ShowMessage(this, Qs(viewed_.name), "File Read Error!");
        return;
      case tools::DumpResult::Status::kLoaded: break;
    }
    loaded_size_ = result.size;
    dump_loaded_ = true;
    viewed_.loaded = true;
    // Sets the exact total, since the sink's last report may lie behind it: after a report of 200
    // lines for a dump of 250, the label moves from 200 to 250 here.
    label7_->setText(QString::asprintf("Lines Loaded = %d", static_cast<int>(result.lines)));
  });
}

// With upper set, the field itself is rewritten in capitals, so callers must read its text after
// this call and not before. On a failed check the user has already been told, and the caller just
// returns.
bool FileContentsWindow::CheckHex(QLineEdit* field, bool upper, const char* caption) {
  if (upper) field->setText(field->text().toUpper());
  if (tools::IsHexText(field->text().toStdString())) return true;
  context_.prompt.ShowMessage(this, "Only Hex Characters Allowed!!!", caption);
  return false;
}

void FileContentsWindow::FindNext(HexSearchDialog& dialog, const char* caption, const char* routine) {
  Guarded(context_, routine, [&] {
    if (!CheckHex(dialog.FindText(), true, caption)) return;
    const QByteArray needle = dialog.FindText()->text().toLatin1();
    QTextCursor cursor = listing_view_->textCursor();
    // Starts behind the current selection, so repeated clicks step through the matches: a match of
    // 4 characters at 120 selects 120 to 124, and the next search starts at 124. Without a
    // selection it starts at the top, wherever the cursor stands. The search does not wrap round
    // at the end.
    const std::size_t from = cursor.hasSelection() ? static_cast<std::size_t>(cursor.selectionEnd()) : 0;
    const auto at = tools::FindText(listing_, needle.toStdString(), from);
    if (!at) {
      Beep();
      context_.prompt.ShowMessage(this, "No Match Found!!!", caption);
      return;
    }
    listing_view_->setFocus();
    // The first call sets the anchor and the second moves only the position, which selects the
    // match. That selection is also where the next search takes its start from.
    cursor.setPosition(static_cast<int>(*at));
    cursor.setPosition(static_cast<int>(*at + static_cast<std::size_t>(needle.size())),
                       QTextCursor::KeepAnchor);
    listing_view_->setTextCursor(cursor);
  });
}

void FileContentsWindow::ReplaceFirst() {
  Guarded(context_, "AutoPrinterDLForm::ReplaceDialog1Replace", [this] {
    constexpr char kCaption[] = "Replace Help";
    // The replacement is checked only when the search text has passed, so at most one message
    // appears. It keeps the case the user typed, while the search text is turned to capitals.
    if (!CheckHex(replace_dialog_->FindText(), true, kCaption) ||
        !CheckHex(replace_dialog_->ReplaceText(), false, kCaption)) {
      return;
    }
    const std::string needle = replace_dialog_->FindText()->text().toLatin1().toStdString();
    const std::string replacement = replace_dialog_->ReplaceText()->text().toLatin1().toStdString();
    // Searches from the start of the dump and ignores the selection, so the match replaced is the
    // first one and not necessarily the one last found. If the replacement contains the search
    // text, the next click hits the same place again.
    const auto at = tools::FindText(listing_, needle, 0);
    if (!at) {
      Beep();
      context_.prompt.ShowMessage(this, "No Match Found!!!", kCaption);
      return;
    }
    QTextCursor cursor = listing_view_->textCursor();
    cursor.setPosition(static_cast<int>(*at));
    cursor.setPosition(static_cast<int>(*at + needle.size()), QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromLatin1(replacement));
    listing_view_->setTextCursor(cursor);
    // The same change as in the view, at the same offset. Without it, later searches would select
    // the wrong characters and a save would write the old bytes.
    listing_.replace(*at, needle.size(), replacement);
  });
}

void FileContentsWindow::SaveFile() {
  Guarded(context_, "FileContentsForm::SpeedButton28Click", [this] {
    // Without a whole dump there are no bytes to write: saving would empty the chosen file.
    if (!dump_loaded_) {
      context_.prompt.ShowMessage(this, kNothingLoaded, kHelpCaption);
      return;
    }
    ui::FileDialogRequest request;
    request.title = "Save As";
    request.filters = DialogFilters(kContentsFilter);
    request.must_exist = false;
    // The proposal is a full path, the start directory joined with the viewed file's name, and not
    // just a folder.
    request.directory = Qs((context_.shell.StartDirectory() / viewed_.name).string());
    const ui::FileDialogResult answer = context_.prompt.SaveFile(this, request);
    if (!answer.accepted) return;
    viewed_.name = QFileInfo(answer.path).fileName().toStdString();
    viewed_.path = answer.path.toStdString();
    // The question is asked only when the chosen file exists; any answer but Ok leaves that file
    // untouched.
    if (std::filesystem::exists(viewed_.path) &&
        context_.prompt.Ask(this, "Overwrite Existing File???", kHelpCaption,
                            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
      return;
    }
    // The dump text is the source, so replacements made in the listing are included. The size
    // passed is the one recorded by the last complete load.
    if (tools::SaveDump(listing_, loaded_size_, viewed_.path) != tools::SaveResult::kSaved) {
      context_.prompt.ShowMessage(this, kWriteError, kHelpCaption);
    }
  });
}

}  // namespace zav::printer
