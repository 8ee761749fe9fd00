/*
 * Clicks through the serial settings window over a scripted COM1 line and reads the result from
 * the port layer, the line or the recorded messages. Control runs from a widget to the window, on
 * to the layer and, once a port is set up, to the line. Set up works only after the DirectTo Port
 * radio is chosen, so tests that need a port click that radio first.
 */
#include "printer/core/ui/rs232_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/core/ui/testing/recording_navigator.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer {
namespace {

// PrinterPorts needs a monitor view. This one drops what it is given, as no test here looks at
// monitor output.
class NoMonitor final : public MonitorView {
 public:
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};

class Rs232WindowTest : public ::testing::Test {
 protected:
  Rs232WindowTest() { scripted_.add("COM1", line_); }
  // Members are destroyed in reverse order, window_ before ports_. Closing in the body shuts the
  // port while the window and the line still stand.
  ~Rs232WindowTest() override { ports_.layer.CloseSerialPort(); }
  void Click(const char* name) {
    QTest::mouseClick(window_.findChild<QAbstractButton*>(name), Qt::LeftButton);
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_;
  platform::testing::ScriptedLine line_{clock_};
  platform::testing::ScriptedPorts scripted_;
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 14, 32, 0, 0}};
  PrinterShell shell_{ShellSetup{clock_, calendar_, folder_.path(), {}}};
  ui::ScriptedPrompt prompt_;
  testing::ModalRecorder nav_;
  UiContext context_{shell_, prompt_, nav_};
  testing::RecordingPortView view_;
  NoMonitor monitor_view_;
  PrinterPorts ports_{shell_, view_, monitor_view_, scripted_.opener(),
                      [](std::string_view) { return platform::OpenedByteChannel{}; }};
  Rs232Window window_{context_, ports_};
};

TEST_F(Rs232WindowTest, HexTypedShowsUpperCaseAndSendsItsBytes) {
  window_.show();
  window_.findChild<QGroupBox*>("RadioGroup7")->findChildren<QRadioButton*>()[0]->click();  // DirectTo Port
  Click("SpeedButton3");
  ASSERT_TRUE(ports_.layer.serial.port_ready);
  Click("Button2");  // ASCII/HEX
  auto* hex = window_.findChild<QLineEdit*>("Memo3Hex");
  // The keys arrive one at a time: d is raised to D and x is refused, so the 4 and the 2 close up
  // to 42. The three pairs go out as three bytes.
  QTest::keyClicks(hex, "41 0d 4x2");
  EXPECT_EQ(hex->text(), "41 0D 42");
  Click("Button1");
  EXPECT_EQ(line_.written(), (std::vector<std::uint8_t>{0x41, 0x0D, 0x42}));
}

TEST_F(Rs232WindowTest, SetUpRefusedOutsideDirectMode) {
  window_.show();
  Click("SpeedButton3");
  EXPECT_FALSE(ports_.layer.serial.port_ready);
  // The refusal comes before the port is touched: the line was not opened at all.
  EXPECT_EQ(line_.open_count(), 0u);
  EXPECT_EQ(view_.MessageTexts(),
            std::vector<std::string>{"Direct To Port Must be Selected for this Option!"});
}

TEST_F(Rs232WindowTest, TestGroupsAndStatusPicturesInDirectMode) {
  window_.show();
  auto* direct_controls = window_.findChild<QWidget*>("DirectControls");
  EXPECT_FALSE(direct_controls->isVisible());
  window_.findChild<QGroupBox*>("RadioGroup7")->findChildren<QRadioButton*>()[0]->click();  // DirectTo Port
  EXPECT_TRUE(direct_controls->isVisible());
  auto* control = window_.findChild<QGroupBox*>("RadioGroup9");
  control->findChildren<QRadioButton*>()[0]->click();  // Start Test
  EXPECT_EQ(view_.MessageTexts(), std::vector<std::string>{"Setup a Comm Port First!"});
  // With no port set up the start is refused, and the group falls back to its second button, so
  // the display does not claim a running test.
  EXPECT_TRUE(control->findChildren<QRadioButton*>()[1]->isChecked());
  EXPECT_TRUE(window_.findChild<QWidget*>("NoCommImage")->isVisible());
  Click("SpeedButton3");
  EXPECT_TRUE(window_.findChild<QWidget*>("Comm1Image")->isVisible());
  EXPECT_FALSE(window_.findChild<QWidget*>("NoCommImage")->isVisible());
  // The same click as before now succeeds, because set up has opened a port in between.
  control->findChildren<QRadioButton*>()[0]->click();
  EXPECT_TRUE(ports_.layer.serial.port_test_running);
  EXPECT_EQ(control->toolTip(), "Port Test Started!");
  window_.findChild<QGroupBox*>("RadioGroup8")->findChildren<QRadioButton*>()[0]->click();  // Test Port
  EXPECT_TRUE(ports_.layer.serial.port_test_selected);
  EXPECT_EQ(window_.findChild<QGroupBox*>("RadioGroup8")->toolTip(), "Port Test Selected!");
  QTest::mouseClick(window_.findChild<QWidget*>("PrinterStatusImage"), Qt::LeftButton);
  EXPECT_EQ(ports_.layer.serial.print_manager_log, 4);
  // This recorder notes the bare window name, without the "modal" prefix that RecordingNavigator
  // adds.
  EXPECT_EQ(nav_.shown, std::vector<std::string>{"PrintManagerForm"});
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&window_));  // direct mode, a port set up
}

// Each number box under its group's caption with a label naming it, and each capacity with an
// Apply of its own.
TEST_F(Rs232WindowTest, NumberBoxesHaveCaptionsAndEachCapacityItsApply) {
  window_.show();
  // The box names are listed in alphabetical order, because the names found are sorted before the
  // comparison.
  const std::pair<const char*, std::vector<std::string>> groups[] = {
      {"Set Comm. Buffer Size", {"UpDown1", "UpDown2"}},
      {"Tx Packet Speed", {"UpDown3"}},
      {"Set App.Buffer Size", {"UpDown4", "UpDown5"}},
  };
  for (const auto& [title, boxes] : groups) {
    QGroupBox* group = nullptr;
    for (auto* box : window_.findChildren<QGroupBox*>())
      if (box->title() == title) group = box;
    ASSERT_NE(group, nullptr) << title;
    std::vector<std::string> named;
    // A label counts only if it has text and a buddy. The buddy's object name tells which box the
    // label belongs to.
    for (auto* label : group->findChildren<QLabel*>())
      if (label->buddy() != nullptr && !label->text().isEmpty()) named.push_back(label->buddy()->objectName().toStdString());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, boxes) << title;
  }
  window_.findChild<QGroupBox*>("RadioGroup7")->findChildren<QRadioButton*>()[0]->click();  // DirectTo Port
  const auto applies = window_.findChildren<QPushButton*>();
  // One Apply for each capacity and one for the packet delay make three.
  EXPECT_EQ(std::count_if(applies.begin(), applies.end(), [](auto* b) { return b->text() == "Apply"; }), 3);
  window_.findChild<QSpinBox*>("UpDown4")->setValue(500);
  window_.findChild<QSpinBox*>("UpDown5")->setValue(300);
  // Both boxes were changed but only the receive one is applied: it becomes 500 while transmit
  // stays at 100.
  Click("ApplyRxBuffers");
  EXPECT_EQ(ports_.layer.receive.Capacity(), 500u);
  EXPECT_EQ(ports_.layer.transmit.Capacity(), 100u);
  // The 700 is left unapplied on purpose of the check: applying transmit must take its own 300 and
  // leave receive at 500.
  window_.findChild<QSpinBox*>("UpDown4")->setValue(700);
  Click("ApplyTxBuffers");
  EXPECT_EQ(ports_.layer.transmit.Capacity(), 300u);
  EXPECT_EQ(ports_.layer.receive.Capacity(), 500u);
  window_.findChild<QSpinBox*>("UpDown3")->setValue(250);
  Click("ApplyDelay");
  // The delay is stored as a tenth of the number in the box, 250 giving 25.
  EXPECT_EQ(ports_.layer.serial.packet_delay, 25u);
  // The state is set by hand, so the busy case needs no real traffic. Apply then answers with a
  // message to wait or flush.
  ports_.layer.serial.transmit_state = 2;  // packets wait
  Click("ApplyRxBuffers");
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Comm Busy, Wait to Clear or Flush!");
  EXPECT_EQ(prompt_.Messages()[0].caption, "Flush Buffers Information");
}

TEST_F(Rs232WindowTest, CreatedAtTheMainWindowsTopAndLeft) {
  QWidget main;
  main.move(137, 59);
  nav_.windows["AppSupportForm"] = &main;
  // The position is taken in the constructor from the window registered as AppSupportForm. That
  // entry must exist first, so the fixture's window_, already built, can't serve here.
  Rs232Window window(context_, ports_);
  EXPECT_EQ(window.pos(), QPoint(137, 59));
}

}  // namespace
}  // namespace zav::printer
