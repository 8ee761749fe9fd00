#include "printer/tools/ui/strings_windows.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "printer/core/ui/tests/window_test.h"

namespace zav::printer {
namespace {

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

class CommandStringsWindowTest : public testing::WindowTest {
 protected:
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
  EXPECT_EQ(window_.Memo()->toPlainText(), "^r|^\n^R|$|DR|^");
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
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "\x1b(U\x01\r\n^tavg|+|10|%|^\r\n");

  window_.DeleteEmptyMemo1Lines();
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
  EXPECT_EQ(window_.OpenedFrom(), tools::OpenedFrom::kOther);
  window_.ChooseRow(0, 9);
  EXPECT_EQ(filled, std::vector<std::string>{"^r|^"});
}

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
  editor.to_printer = true;
  popup.ChooseRow(0, 33);
  EXPECT_EQ(editor.got, (std::vector<std::string>{"editor ^P|6|1||||||||^", "printer ^tavg|+|10|%|^"}));
  popup.show();
  QTest::keyClick(popup.findChild<QComboBox*>("ComboBox4"), Qt::Key_A);
  EXPECT_FALSE(popup.isVisible());
}

}  // namespace
}  // namespace zav::printer
