/*
 * Tests the window that collects printer command strings in a text box and sends them over a port,
 * and the pop-up that hands one chosen string at a time to an editor. Fakes take the place of the
 * printer output and the editor and record what reaches them. Rows are chosen either by ChooseRow
 * or by real mouse clicks; the box then feeds sending, saving and the on-screen text. File dialogs
 * use the answers queued beforehand, and one with none queued is cancelled.
 */
#include "printer/tools/ui/strings_windows.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <iterator>

#include "printer/core/ui/tests/window_test.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer {
namespace {

// Acts as a printer on serial port 1. Serial strings are kept in sending order, while the parallel
// and pass-through calls drop theirs, so a string routed the wrong way shows up as missing from
// sent. Tests flip selected and open to change the port's state.
class SerialOnly final : public tools::PrinterOutput {
 public:
  bool SerialSelected() const override { return selected; }
  bool SerialOpen() const override { return open; }
  int SerialPortNumber() const override { return 1; }
  bool ParallelSelected() const override { return false; }
  bool PassThroughOn() const override { return false; }
  void SerialString(std::string_view bytes) override { sent.emplace_back(bytes); }
  void ParallelString(std::string_view) override {}
  void PassThroughParallel(const std::vector<std::string>&) override {}
  bool selected = true, open = true;
  std::vector<std::string> sent;
};

// Chooses a row as the user does: the list opened and the row clicked.
void ClickRow(QComboBox* list, int row) {
  list->showPopup();
  QAbstractItemView* view = list->view();
  const QModelIndex index = view->model()->index(row, 0);
  // visualRect gives viewport coordinates, so the row must be scrolled into view first and the
  // click sent to the viewport, or it would miss the row.
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

std::string FileBytes(const std::filesystem::path& path) {
  // Binary mode hands back CR and LF exactly as written, which the line-end checks rely on. A file
  // that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CommandStringsWindowTest : public testing::WindowTest {
 protected:
  QToolButton* Button(const char* name) { return window_.findChild<QToolButton*>(name); }
  // Declared before window_, which takes it in its constructor: members are built in this order.
  SerialOnly output_;
  CommandStringsWindow window_{context_, output_};
};

TEST_F(CommandStringsWindowTest, RowsAddTheirStringsAndSendGoesLineByLine) {
  window_.show();
  EXPECT_EQ(window_.SendButton()->toolTip(), "Send to Printer->Com1!");
  window_.ChooseRow(0, 6);   // Reset Printer
  window_.ChooseRow(1, 65);  // the empty last row
  window_.ChooseRow(0, 9);   // Flush
  EXPECT_EQ(window_.Memo()->toPlainText(), "^r|^\n\n^R|$|DR|^");
  window_.SendButton()->click();
  EXPECT_EQ(output_.sent, (std::vector<std::string>{"^r|^", "^R|$|DR|^"}));
  // Sending also takes the empty line out of the box: three lines before, two after, and just two
  // strings sent.
  EXPECT_EQ(window_.Memo()->toPlainText(), "^r|^\n^R|$|DR|^");
}

TEST_F(CommandStringsWindowTest, LaidOutForPeopleWithRowsChosen) {
  window_.ChooseRow(0, 6);
  window_.ChooseRow(0, 9);
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&window_));
}

TEST_F(CommandStringsWindowTest, ClosedSerialPortRefusesTheSend) {
  output_.open = false;
  window_.show();
  EXPECT_EQ(window_.SendButton()->toolTip(), "No Printer Port Selected!!!");
  window_.ChooseRow(0, 6);
  window_.SendButton()->click();
  EXPECT_TRUE(output_.sent.empty());
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Printer Strings Help!: No Printer Port is Selected! Setup Port and Try Again."});
}

TEST_F(CommandStringsWindowTest, StringsFileRoundTripAndAFailedLoadKeepsTheBox) {
  window_.ChooseRow(1, 2);  // ESC ( U 01
  window_.ChooseRow(0, 33);
  const auto path = folder_.path() / "Strings.txt";
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  window_.SaveStrings();
  EXPECT_EQ(window_.SavedName(), "Strings.txt");
  std::ifstream in(path, std::ios::binary);
  // Each line is saved with CR LF after it, the last one too.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "\x1b(U\x01\r\n^tavg|+|10|%|^\r\n");

  window_.DeleteEmptyMemo1Lines();
  // This file was never written, so the load fails and the box must keep both lines.
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "none.txt").string()), 1});
  window_.LoadStrings();
  EXPECT_EQ(window_.Box().lines(), (std::vector<std::string>{"\x1b(U\x01", "^tavg|+|10|%|^"}));
  window_.LoadStrings();  // cancelled
  EXPECT_EQ(window_.LoadedName(), "No File Selected!");
}

TEST_F(CommandStringsWindowTest, OpenedFromTheRs232WindowFillsItsSendBoxesUntilClosed) {
  std::vector<std::string> filled;
  window_.SetRs232SendBoxes([&](const std::string& text) { filled.push_back(text); });
  window_.SetOpenedFrom(tools::OpenedFrom::kRs232Window);
  window_.show();
  window_.ChooseRow(0, 6);
  window_.close();
  // Closing puts the origin back to kOther, so the next chosen row no longer reaches the callback
  // and filled stays at one entry.
  EXPECT_EQ(window_.OpenedFrom(), tools::OpenedFrom::kOther);
  window_.ChooseRow(0, 9);
  EXPECT_EQ(filled, std::vector<std::string>{"^r|^"});
}

// The carriage return and line feed rows stay lines of their own, shown as symbols, through typing
// in the box and into the saved file.
TEST_F(CommandStringsWindowTest, ControlBytesShowAsSymbolsAndSurviveTypingAndSave) {
  window_.show();
  auto* lpl = window_.findChild<QComboBox*>("ComboBox2");
  ClickRow(lpl, 34);  // "(35) Carriage Return"
  EXPECT_EQ(window_.Memo()->toPlainText(), QString::fromUtf8("\u240d"));
  QTest::keyClicks(window_.Memo(), "X");
  ClickRow(lpl, 35);  // "(36) Line Feed"
  QTest::keyClicks(window_.Memo(), "Y");
  ClickRow(lpl, 1);  // "(2)   Initial Printer": ESC @
  EXPECT_EQ(window_.Memo()->toPlainText(), QString::fromUtf8("\u240dX\n\u240aY\n\u241b@"));
  // The symbols exist on screen alone; the box gives back the real bytes, with the typed X and Y
  // behind theirs.
  EXPECT_EQ(window_.Box().lines(), (std::vector<std::string>{"\rX", "\nY", "\x1b@"}));
  const auto path = folder_.path() / "Strings.txt";
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  Button("SpeedButton4")->click();
  // In the file a CR or LF that belongs to a row comes before that row's own CR LF, so the LF row
  // reads as LF, Y, CR, LF.
  EXPECT_EQ(FileBytes(path), "\rX\r\n\nY\r\n\x1b@\r\n");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CommandStringsWindowTest, AFailedSaveOrLoadSaysSoAndIsLoggedUnderItsRoutine) {
  window_.show();
  ClickRow(window_.findChild<QComboBox*>("ComboBox1"), 6);  // Reset Printer
  // The folder gone is never created, so both the save and the load fail with the same system
  // error.
  const auto nowhere = (folder_.path() / "gone" / "Strings.txt").string();
  prompt_.QueueFileAnswer({true, QString::fromStdString(nowhere), 1});
  Button("SpeedButton4")->click();
  prompt_.QueueFileAnswer({true, QString::fromStdString(nowhere), 1});
  Button("SpeedButton5")->click();
  EXPECT_EQ(
      Messages(),
      (std::vector<std::string>{
          "Printer Strings Help!: Could NOT Save That File!!!\n" + nowhere + ": No such file or directory",
          "Printer Strings Help!: Could NOT Load That File!!!\n" + nowhere + ": No such file or directory"}));
  EXPECT_EQ(
      shell_.exceptions.TakeLines(),
      (std::vector<std::string>{
          "Cannot write " + nowhere + ": No such file or directory -PCLStringsForm-SaveStringFile",
          "Cannot read " + nowhere + ": No such file or directory - PCLStringsForm-DisplayStringFile"}));
  EXPECT_EQ(window_.Box().lines(), std::vector<std::string>{"^r|^"}) << "the box stays";
}

// Notes each string with a prefix for the way it came, printer or editor, so one list checks both
// the route and the order.
class RecordingEditor final : public tools::EditorStringTarget {
 public:
  bool ToolBarOutput() const override { return to_printer; }
  void SendToolbarCommand(const std::string& command) override { got.push_back("printer " + command); }
  void AppendWorkspaceLine(const std::string& line) override { got.push_back("editor " + line); }
  bool to_printer = false;
  std::vector<std::string> got;
};

using EditorStringsWindowTest = testing::WindowTest;

TEST_F(EditorStringsWindowTest, SendsOrAppendsAndAKeyCloses) {
  EditorStringsWindow popup(context_);
  RecordingEditor editor;
  popup.SetTarget(&editor);
  popup.ChooseRow(2, 6);
  // Switched between two choices: the pop-up must ask the target at each choice and not remember
  // the first answer.
  editor.to_printer = true;
  popup.ChooseRow(0, 33);
  EXPECT_EQ(editor.got, (std::vector<std::string>{"editor ^P|6|1||||||||^", "printer ^tavg|+|10|%|^"}));
  popup.show();
  QTest::keyClick(popup.findChild<QComboBox*>("ComboBox4"), Qt::Key_A);
  EXPECT_FALSE(popup.isVisible());
}

// The pop-up builds its Epson list and its networked ticket list on panels that stay hidden.
TEST_F(EditorStringsWindowTest, TheEpsonAndNetworkedListsAreBuiltHiddenAndDisabled) {
  EditorStringsWindow popup(context_);
  // Even with the pop-up shown, the two panels must stay invisible; findChild finds them all the
  // same.
  popup.show();
  for (const char* panel : {"EpsonPanel", "LinkaraPanel"}) {
    auto* widget = popup.findChild<QWidget*>(panel);
    ASSERT_NE(widget, nullptr) << panel;
    EXPECT_FALSE(widget->isVisible()) << panel;
    EXPECT_FALSE(widget->isEnabled()) << panel;
  }
  auto* epson = popup.findChild<QComboBox*>("ComboBox3");
  EXPECT_EQ(epson->count(), 0);
  EXPECT_EQ(epson->toolTip(), "Epson Escape Sequences!");
  auto* linkara = popup.findChild<QComboBox*>("ComboBox5");
  EXPECT_EQ(linkara->toolTip(), "Linkara Ticket Strings!");
  ASSERT_EQ(linkara->count(), 1);
  EXPECT_EQ(linkara->itemText(0), "(1)   ZYM Mode           ESC[^]ESC");
  RecordingEditor editor;
  popup.SetTarget(&editor);
  popup.ChooseRow(4, 0);  // its row, were it chosen, is taken as it reads
  EXPECT_EQ(editor.got, std::vector<std::string>{"editor (1)   ZYM Mode           ESC[^]ESC"});
}

}  // namespace
}  // namespace zav::printer
