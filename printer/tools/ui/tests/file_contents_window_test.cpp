/*
 * Checks the window that shows a file as a hex dump, searches and replaces hex text in it and
 * writes the bytes back. Dialogs are scripted: a test queues file answers and buttons before the
 * action that asks for them, then compares the recorded messages, which pile up in order until
 * ClearRecords. Files are written to and read from the fixture's folder in binary, so results can
 * be compared byte for byte. Several tests check that a refused or failed save leaves the file on
 * disk as it was.
 */
#include "printer/tools/ui/file_contents_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "printer/core/ui/tests/window_test.h"

namespace zav::printer {
namespace {

class FileContentsWindowTest : public testing::WindowTest {
 protected:
  std::filesystem::path Write(const std::string& bytes, const char* name = "ticket.TKT") {
    const auto path = folder_.path() / name;
    // Binary mode keeps "\r\n" as written. The stream is a temporary that closes at the end of
    // this statement, so the bytes are on disk before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The answer has to be queued first, since OpenFile asks for it at once.
  void Open(const std::filesystem::path& path) {
    prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
    window_.OpenFile();
  }
  QString Label(const char* name) const { return window_.findChild<QLabel*>(name)->text(); }
  QString Listing() const { return window_.Listing()->toPlainText(); }
  QString Selected() const { return window_.Listing()->textCursor().selectedText(); }
  // Replaces the dialog's text and presses its button, so a repeated call with the same text goes
  // on from the current selection.
  void Find(const char* text) {
    window_.FindDialog()->FindText()->setText(text);
    window_.FindDialog()->FindButton()->click();
  }

  void Press(const char* button) { window_.findChild<QToolButton*>(button)->click(); }
  static std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  FileContentsWindow window_{context_};
};

TEST_F(FileContentsWindowTest, LoadsTheDumpWithItsLabels) {
  // 2 + 2 + 13 = 17 bytes at 16 a line make two lines, the second at offset 10 in hex. Its single
  // byte is padded with zeros in the hex part but not in the text part, and the carriage return
  // and line feed each show as \x01.
  Open(Write(std::string("AB\r\n") + std::string(13, 'x')));
  EXPECT_EQ(Listing(),
            "0000000000 || 4142 0D0A 7878 7878  7878 7878 7878 7878  || AB\x01\x01xxxxxxxxxxxx\n"
            "0000000010 || 7800 0000 0000 0000  0000 0000 0000 0000  || x\n");
  EXPECT_EQ(Label("Label1"), "ticket.TKT");
  EXPECT_EQ(Label("Label2"), "File Size 17 Bytes");
  EXPECT_TRUE(Label("Label3").startsWith("File Date:"));
  EXPECT_EQ(Label("Label7"), "Lines Loaded = 2");
  EXPECT_TRUE(window_.Viewed().loaded);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FileContentsWindowTest, EmptyFileAndBadChoices) {
  Open(Write(""));
  EXPECT_EQ(Listing(), "");
  EXPECT_EQ(Label("Label7"), "Lines Loaded = 0");

  Open(folder_.path() / "gone.TKT");
  // With no answer left in the queue the dialog counts as cancelled, which replaces both name and
  // path with the fixed text.
  window_.OpenFile();  // cancelled
  EXPECT_EQ(window_.Viewed().name, "No File Selected!");
  EXPECT_EQ(window_.Viewed().path, "No File Selected!");
  Open(folder_.path());  // a folder reads with an error
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "D/Load Help!: Could NOT Find That File!!!",
                            std::string("File Read Error!: ") + folder_.path().filename().string()}));
}

TEST_F(FileContentsWindowTest, FindValidatesAndContinues) {
  Open(Write("\r\n\r\n"));
  // The "x" is not a hex digit, so this search ends in the first message expected below.
  Find("0x0A");
  Find("0d0a");
  EXPECT_EQ(window_.FindDialog()->FindText()->text(), "0D0A");
  EXPECT_EQ(Selected(), "0D0A");
  // Ten offset digits and " || " take 14 characters, so the first group starts at 14. Four digits
  // and a blank further on, the second starts at 19. A third search finds nothing and reports it.
  EXPECT_EQ(window_.Listing()->textCursor().selectionStart(), 14);
  Find("0D0A");
  EXPECT_EQ(window_.Listing()->textCursor().selectionStart(), 19);
  Find("0D0A");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Find Help: Only Hex Characters Allowed!!!",
                                                  "Find Help: No Match Found!!!"}));
  window_.Listing()->moveCursor(QTextCursor::Start);  // nothing selected: from the start
  Find("0A 0D");                                      // blanks are hex text
  EXPECT_EQ(Selected(), "0A 0D");
}

// The file is 4 + 12 = 16 bytes, a single dump line. Each press changes one match, so two presses
// use up both "0D0A" groups and the third reports no match. A replacement with a "g" in it is
// refused.
TEST_F(FileContentsWindowTest, ReplaceOneAPressAsTypedAndSaveWritesTheBytes) {
  Open(Write(std::string("\r\n\r\nABCDEFGHIJKL")));
  auto* replace = window_.ReplaceDialog();
  replace->FindText()->setText("0d0a");
  replace->ReplaceText()->setText("4142");
  replace->ReplaceButton()->click();
  EXPECT_TRUE(Listing().startsWith("0000000000 || 4142 0D0A "));
  replace->ReplaceButton()->click();
  EXPECT_TRUE(Listing().startsWith("0000000000 || 4142 4142 "));
  replace->ReplaceButton()->click();
  replace->ReplaceText()->setText("4g");
  replace->ReplaceButton()->click();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Replace Help: No Match Found!!!",
                                                  "Replace Help: Only Hex Characters Allowed!!!"}));

  const auto out = folder_.path() / "out.dat";
  prompt_.QueueFileAnswer({true, QString::fromStdString(out.string()), 1});
  window_.SaveFile();
  std::ifstream in(out, std::ios::binary);
  // Both groups became 4142, so "ABAB" stands in front of the untouched "ABCDEFGHIJKL". The target
  // did not exist before, so no overwrite question is expected, and the window takes over the new
  // name.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "ABABABCDEFGHIJKL");
  EXPECT_EQ(window_.Viewed().name, "out.dat");
}

TEST_F(FileContentsWindowTest, SaveAsksBeforeOverwritingAndReportsABrokenDump) {
  const auto path = Write("0123456789abcdefXYZ");
  Open(path);
  // Drops what opening the file recorded, so the checks below see just the saves.
  prompt_.ClearRecords();
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  // Cancelling the overwrite question ends the save with no further message.
  prompt_.QueueButton(QMessageBox::Cancel);
  window_.SaveFile();
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Contents Help: Overwrite Existing File???"});

  auto* replace = window_.ReplaceDialog();
  replace->FindText()->setText("3031");
  replace->ReplaceText()->setText("30");  // the line loses a pair
  replace->ReplaceButton()->click();
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  prompt_.QueueButton(QMessageBox::Ok);
  // The shortened line is reported after the user has agreed to overwrite, and the file must still
  // hold its old bytes. The first message appears twice because the records were not cleared
  // between the two saves.
  window_.SaveFile();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"File Contents Help: Overwrite Existing File???",
                                                  "File Contents Help: Overwrite Existing File???",
                                                  "File Contents Help: Error Writting To File!"}));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "0123456789abcdefXYZ");
}

// Save with no dump in the window has no bytes to write: the file the user would pick stays whole.
TEST_F(FileContentsWindowTest, SaveWithNothingLoadedSaysSoAndLeavesTheFileWhole) {
  std::string thousand;
  // The cast wraps after 255, so the file holds every byte value, zeros and line ends included.
  for (int i = 0; i < 1000; ++i) thousand += static_cast<char>(i);
  const auto path = Write(thousand, "prefs.dat");
  // SpeedButton28 saves and SpeedButton1 opens. The refusal has to come before a file dialog is
  // shown, hence the check for no file requests.
  Press("SpeedButton28");
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Contents Help: No File is Loaded. Nothing to Save!"});
  EXPECT_TRUE(prompt_.FileRequests().empty()) << "no dialog";
  EXPECT_EQ(Bytes(path), thousand);

  prompt_.ClearRecords();
  prompt_.QueueFileAnswer({true, QString::fromStdString(folder_.path().string()), 1});
  Press("SpeedButton1");  // a folder: the read fails, no whole dump
  // These answers would let a wrong save go through to the end, so the byte check below would
  // notice it.
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  prompt_.QueueButton(QMessageBox::Ok);
  Press("SpeedButton28");
  EXPECT_EQ(Messages().back(), "File Contents Help: No File is Loaded. Nothing to Save!");
  EXPECT_EQ(Bytes(path), thousand);
}

// A read that fails after a whole dump was shown takes that dump away: Save has nothing to write
// and the file the user would pick stays whole.
TEST_F(FileContentsWindowTest, AReadThatFailsAfterAWholeDumpLeavesNothingToSave) {
  const std::string thousand(1000, 'k');
  const auto path = Write(thousand, "prefs.dat");
  // A good dump is loaded first, so the test fails if the later failed read leaves it available to
  // Save.
  Open(Write("0123456789abcdefXYZ"));
  Open(folder_.path());  // a folder: the read fails
  prompt_.ClearRecords();
  // Save should never ask for this answer; it is queued so that a save that did go ahead would hit
  // the file and change its bytes.
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  prompt_.QueueButton(QMessageBox::Ok);
  Press("SpeedButton28");
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Contents Help: No File is Loaded. Nothing to Save!"});
  EXPECT_TRUE(prompt_.FileRequests().empty()) << "no dialog";
  EXPECT_EQ(Bytes(path), thousand);
}

TEST_F(FileContentsWindowTest, ASavedOverFileKeepsItsModeAndAFailedWriteSaysSo) {
  const auto path = Write("0123456789abcdefXYZ", "ticket.dat");
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so losing the old
  // mode would show.
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  Press("SpeedButton1");
  auto* replace = window_.ReplaceDialog();
  replace->FindText()->setText("3031");
  replace->ReplaceText()->setText("4142");
  replace->ReplaceButton()->click();
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  prompt_.QueueButton(QMessageBox::Ok);
  Press("SpeedButton28");
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Contents Help: Overwrite Existing File???"});
  // Replacing 3031 by 4142 turns the leading "01" into "AB"; the other bytes stay.
  EXPECT_EQ(Bytes(path), "AB23456789abcdefXYZ");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));

  // The parent folder does not exist, so the write must fail. There is no old file to ask about,
  // which is why one queued answer is enough.
  const auto nowhere = folder_.path() / "gone" / "ticket.dat";
  prompt_.QueueFileAnswer({true, QString::fromStdString(nowhere.string()), 1});
  Press("SpeedButton28");
  EXPECT_EQ(Messages().back(), "File Contents Help: Error Writting To File!");
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace
}  // namespace zav::printer
