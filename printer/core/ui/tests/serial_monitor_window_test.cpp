/*
 * Tests the two-channel serial monitor window: port choice, switching a channel on, showing
 * received lines, saving and loading a display, recording and layout. Received bytes go from a
 * scripted line through the channel's update calls to the attached view, and reach the widgets
 * when the event loop runs. Loads run on the same loop a piece at a time, so the tests turn it
 * themselves and look at the window in between. The last test covers the help window alone.
 */
#include "printer/core/ui/serial_monitor_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <thread>

#include "platform/testing/scripted_channel.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/core/ui/tests/window_test.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class SerialMonitorWindowTest : public testing::WindowTest {
 protected:
  SerialMonitorWindowTest() {
    scripted_.add("COM1", line1_);
    scripted_.add("COM2", line2_);
    view_.Attach(window_);
    for (auto& channel : ports_.monitor.channels) channel.available[0] = channel.available[1] = true;
    // By the Windows rule for serial timeouts, the largest read interval with zero totals makes a
    // read return at once with whatever has arrived, so no test waits on a quiet line.
    ports_.layer.serial.timeouts = {platform::kMaxDword, 0, 0, 0, 0};
  }
  // The view is closed first and the ports after it, while the window, the channels and the
  // scripted lines all still exist.
  ~SerialMonitorWindowTest() override {
    view_.Close();
    for (auto& channel : ports_.monitor.channels) channel.ClosePort();
  }
  // Qt does not send activated when the index is set from code, so the signal is emitted by hand.
  // The port number doubles as the list index: 1 is COM1.
  void Choose(const char* list, int port) {
    auto* combo = window_.findChild<QComboBox*>(list);
    combo->setCurrentIndex(port);
    emit combo->activated(port);
  }
  void Click(const char* name) { QTest::mouseClick(window_.findChild<QToolButton*>(name), Qt::LeftButton); }
  QString Text(const char* label) const { return window_.findChild<QLabel*>(label)->text(); }
  QString Display(const char* memo) const { return window_.findChild<QPlainTextEdit*>(memo)->toPlainText(); }

  platform::testing::ScriptedLine line1_{clock_}, line2_{clock_};
  platform::testing::ScriptedPorts scripted_;
  testing::RecordingPortView port_view_;
  WindowMonitorView view_;
  PrinterPorts ports_{shell_, port_view_, view_, scripted_.opener(),
                      [](std::string_view) { return platform::OpenedByteChannel{}; }};
  SerialMonitorWindow window_{context_, ports_};
};

TEST_F(SerialMonitorWindowTest, ChannelOnShowsWhatItsPortReadsFromTheCommThread) {
  window_.show();
  Choose("ComboBox1", 1);
  Click("SpeedButton3");
  EXPECT_EQ(Text("Label1"), "Channel One is On!");
  ASSERT_TRUE(ports_.monitor.channels[0].on);
  // ASCII format makes the three bytes show as the letters abc.
  ports_.monitor.channels[0].format = DataFormat::kAscii;
  line1_.deliver(Bytes("abc"));
  // The update calls run on a second thread, as they would from a comm thread. Joining it before
  // the event loop runs means the line has been handed over by then, and the widgets are touched
  // by the window's thread alone.
  std::thread comm([this] {
    ports_.monitor.Update(0);
    ports_.monitor.UpdateDisplay(0);
  });
  comm.join();
  QApplication::processEvents();
  EXPECT_EQ(Display("Memo1"), "abc [-22]");
  EXPECT_EQ(Text("Label3"), "Count=1");
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&window_));  // channel on, a line received
  // Clearing empties the text and sets the count back to 0, while the channel stays on until the
  // next click.
  QTest::mouseClick(window_.findChild<QPushButton*>("ClearDisplay1"), Qt::LeftButton);
  EXPECT_EQ(Display("Memo1"), "");
  EXPECT_EQ(Text("Label3"), "Count=0");
  Click("SpeedButton3");
  EXPECT_EQ(Text("Label1"), "Channel One is Off!");
}

TEST_F(SerialMonitorWindowTest, SamePortForChannelTwoChangesChannelOne) {
  window_.show();
  Choose("ComboBox1", 1);
  Click("SpeedButton3");
  // The later choice wins: channel one, which was on with COM1, is switched off and its list goes
  // back to the prompt entry.
  Choose("ComboBox2", 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Serial Monitor Message!: Both Monitors Cannnot Use the Same Port! Changing Monitor One."});
  EXPECT_EQ(window_.findChild<QComboBox*>("ComboBox1")->currentText(), "Select Com Port!");
  EXPECT_EQ(Text("Label1"), "Channel One is Off!");
  EXPECT_FALSE(ports_.monitor.channels[0].on);
}

TEST_F(SerialMonitorWindowTest, SaveProposesTheChannelFileInTheProgramFolderAndLoadShowsIt) {
  window_.show();
  window_.ShowLines(0, false, {"one [-22]", "two [-22]"}, 2);
  const auto chosen = folder_.path() / "saved.dat";
  prompt_.QueueFileAnswer({true, QString::fromStdString(chosen.string()), 1});
  Click("SpeedButton4");
  // The tool button only offers the channels. Picking one opens the file dialog, so the answer is
  // queued before this click.
  window_.findChild<QGroupBox*>("RadioGroup1")->findChildren<QRadioButton*>()[0]->click();
  ASSERT_EQ(prompt_.FileRequests().size(), 1u);
  // The request's directory holds the full proposed path, folder and file name together.
  EXPECT_EQ(prompt_.FileRequests()[0].directory.toStdString(), (folder_.path() / "Channel1.dat").string());
  std::ifstream saved(chosen, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // Each line ends in CR LF, the last one too. The file is read in binary so that the CR is not
  // lost on any platform.
  EXPECT_EQ(text, "one [-22]\r\ntwo [-22]\r\n");
  prompt_.QueueFileAnswer({true, QString::fromStdString(chosen.string()), 1});
  Click("SpeedButton5");
  // Channel one's saved file is loaded into channel two: the proposed name follows the channel
  // picked, not the file's origin.
  window_.findChild<QGroupBox*>("RadioGroup2")->findChildren<QRadioButton*>()[1]->click();
  EXPECT_EQ(prompt_.FileRequests()[1].directory.toStdString(), (folder_.path() / "Channel2.dat").string());
  // Loading needs turns of the event loop, so the test waits up to 5000 ms. The text comes back
  // joined by plain newlines, with no empty line at the end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Display("Memo2") == "one [-22]\ntwo [-22]"; }, 5000)) << Display("Memo2").toStdString();
  EXPECT_EQ(Text("Label4"), "Count=2");
}

// A big file loads a piece at a time behind a progress box: the window stays live, Cancel keeps the
// display as it was, and a load that runs through replaces it and counts its lines.
TEST_F(SerialMonitorWindowTest, ABigFileLoadsInPiecesAndCancelKeepsTheDisplay) {
  const auto file = folder_.path() / "big.dat";
  {
    // The scope closes the stream, so the whole file is on disk before a load begins.
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 60000; ++i) out << "6162 63 line " << i << "   [-22]\r\n";
  }
  window_.show();
  window_.ShowLines(0, false, {"before [-22]"}, 1);
  // Used for the cancelled load and for the full one. Each run uses up one queued file answer, so
  // the answer is queued inside.
  const auto load = [&] {
    prompt_.QueueFileAnswer({true, QString::fromStdString(file.string()), 1});
    Click("SpeedButton5");
    window_.findChild<QGroupBox*>("RadioGroup2")->findChildren<QRadioButton*>()[0]->click();
  };
  load();
  auto* progress = window_.findChild<QProgressDialog*>("LoadProgress");
  ASSERT_NE(progress, nullptr);
  QApplication::processEvents();  // a piece or so
  EXPECT_EQ(Display("Memo1"), "before [-22]") << "the display waits for the whole file";
  progress->findChild<QPushButton*>()->click();  // Cancel
  // A few more turns give a load that had not really stopped the chance to change the display.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(Display("Memo1"), "before [-22]");
  EXPECT_EQ(Text("Label3"), "Count=1");

  load();
  auto* display = window_.findChild<QPlainTextEdit*>("Memo1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Text("Label3") == "Count=60000"; }, 10000));
  EXPECT_EQ(display->blockCount(), 60000);
  EXPECT_EQ(display->document()->findBlockByNumber(59999).text(), "6162 63 line 59999   [-22]");
  // The channel's own count follows the load too, not just the label.
  EXPECT_EQ(ports_.monitor.channels[0].display_count, 60000);
  // A total of 60001 is one more than the 60000 loaded, so the new line belongs right behind them.
  window_.ShowLines(0, false, {"after [-22]"}, 60001);
  EXPECT_EQ(display->document()->lastBlock().text(), "after [-22]");
}

// A turn of the event loop reads a piece, never the whole file: with a file of four pieces and a
// bit, the progress box stands short of its end after the first piece, and the load then ends whole.
TEST_F(SerialMonitorWindowTest, ABigFileIsReadAPieceATurn) {
  const auto file = folder_.path() / "long.dat";
  const std::string line = std::string(8000, 'A') + "   [7975]";
  // A line takes 8000 + 9 + 2 = 8011 bytes in the file. The division rounds down and loses less
  // than one line, and the 10 added lines carry the file past four pieces.
  const int lines = static_cast<int>(4 * kMonitorFilePiece / (line.size() + 2)) + 10;
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < lines; ++i) out << line << "\r\n";
  }
  window_.show();
  prompt_.QueueFileAnswer({true, QString::fromStdString(file.string()), 1});
  Click("SpeedButton5");
  window_.findChild<QGroupBox*>("RadioGroup2")->findChildren<QRadioButton*>()[0]->click();
  auto* progress = window_.findChild<QProgressDialog*>("LoadProgress");
  ASSERT_NE(progress, nullptr);
  // The loop stops at the first sign of progress. The limit of 100 turns makes a stalled load fail
  // instead of hanging.
  for (int turn = 0; turn < 100 && progress->value() <= 0; ++turn) QApplication::processEvents();
  EXPECT_GT(progress->value(), 0);
  // 1000 stands for the end of the bar, so a value below it proves that part of the file is still
  // unread.
  EXPECT_LT(progress->value(), 1000) << "one turn read the whole file";
  const QString loaded = QString("Count=%1").arg(lines);
  for (int turn = 0; turn < 100 && Text("Label3") != loaded; ++turn) QApplication::processEvents();
  EXPECT_EQ(Text("Label3"), loaded);
  EXPECT_EQ(window_.findChild<QPlainTextEdit*>("Memo1")->document()->lastBlock().text().toStdString(), line);
}

TEST_F(SerialMonitorWindowTest, DisplayOnlyOpenerShowsTheRecordButtonAndRecordingBlocksTheLayout) {
  // The flag is set before the window is shown. SpeedButton9 then appears and SpeedButton2 stays
  // hidden.
  ports_.monitor.display_only[0] = true;
  window_.show();
  EXPECT_FALSE(window_.findChild<QToolButton*>("SpeedButton2")->isVisible());
  auto* record = window_.findChild<QToolButton*>("SpeedButton9");
  EXPECT_TRUE(record->isVisible());
  Click("SpeedButton9");
  EXPECT_EQ(record->text(), "RecordStatus");
  // Changing the layout is refused while recording is on. The same click works once recording is
  // off, and brings up the second channel.
  Click("SpeedButton10");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Serial Monitor Message!: Disable recording First!"});
  Click("SpeedButton9");
  EXPECT_EQ(record->text(), "Record Off");
  Click("SpeedButton10");
  EXPECT_EQ(ports_.monitor.layout, 2);
  EXPECT_TRUE(window_.findChild<QWidget*>("Channel2")->isVisible());
  // Closing the window clears the display-only flag, so it does not carry over to whoever opens
  // the monitor next.
  window_.reject();
  EXPECT_FALSE(ports_.monitor.DisplayOnly());
}

TEST(AboutMonitorWindowTest, ExplainsTheCablingAndOkClosesIt) {
  AboutMonitorWindow about;
  about.show();
  // Only two phrases of the help text are checked, so the rest can be reworded without breaking
  // the test.
  const QString help = about.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
  EXPECT_TRUE(help.contains("Cabling:")) << help.toStdString();
  EXPECT_TRUE(help.contains("join the signal grounds")) << help.toStdString();
  about.findChild<QPushButton*>("OKButton")->click();
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace zav::printer
