// The printer's answers on the way a technician opens a printer port: from the main window's
// "Setup Ports" button through the port settings and RS-232 windows to the print manager's input
// log. The program's own comm thread runs on a manual clock, the printer is a scripted line.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/app/pervane_app.h"
#include "printer/core/app_config.h"
#include "printer/core/ui/main_window.h"
#include "validator/common/ui/testing/qt_application.h"

namespace zav::printer {
namespace {

using namespace std::chrono_literals;

class ReceiveRoad : public ::testing::Test {
 protected:
  ReceiveRoad() {
    ports_.add("COM1", printer_);
    EXPECT_TRUE(WriteConfigImage(folder_.path() / "QVDApplication.cfg", AppConfigRecord{}));
    app_ = std::make_unique<PervaneApp>(
        AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [] {}});
    app_->Start();
  }
  ~ReceiveRoad() override {
    app_.reset();
    QApplication::processEvents();
  }

  QWidget* Child(const char* window, const char* name) {
    QWidget* child = app_->Window(window)->findChild<QWidget*>(name);
    EXPECT_NE(child, nullptr) << window << " " << name;
    return child;
  }
  QAbstractButton* Choice(const char* window, const char* group, const char* text) {
    for (auto* button : Child(window, group)->findChildren<QAbstractButton*>())
      if (button->text() == text) return button;
    ADD_FAILURE() << group << " has no " << text;
    return nullptr;
  }
  // Comm ticks until `done` holds. The real-time bound only ends a run that went wrong: in a big
  // parallel run the program's threads may wait seconds for a core.
  template <typename Done>
  bool TicksUntil(Done done) {
    return platform::testing::WaitUntil(
        [&] {
          if (done()) return true;
          clock_.advance(20ms);
          QApplication::processEvents();
          return false;
        },
        60s);
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedLine printer_{clock_};
  platform::testing::ScriptedPorts ports_;
  ui::ScriptedPrompt prompt_;
  std::unique_ptr<PervaneApp> app_;
};

// Setup Ports, Serial, DirectTo Port, Setup: the printer's DC1 DC1 shows in the input log.
TEST_F(ReceiveRoad, PowerUpAnswerReachesThePrintManagerFromTheMainWindowsButtons) {
  std::vector<std::string> rows;
  QString hint;
  QTimer::singleShot(0, [&] {    // the port settings window stands
    QTimer::singleShot(0, [&] {  // the RS-232 window stands over it
      Choice("Rs232Form", "RadioGroup7", "DirectTo Port")->click();
      QTest::mouseClick(Child("Rs232Form", "SpeedButton3"), Qt::LeftButton);
      EXPECT_TRUE(app_->Ports().layer.serial.port_open);
      printer_.deliver(std::vector<std::uint8_t>{0x11, 0x11});
      EXPECT_TRUE(TicksUntil([&] { return Child("Rs232Form", "PrinterStatusImage")->toolTip() != "No Status Back!"; }));
      hint = Child("Rs232Form", "PrinterStatusImage")->toolTip();
      QTimer::singleShot(0, [&] {  // the print manager on the input log
        auto* input = app_->Window("PrintManagerForm")->findChild<QTreeWidget*>("ListView2");
        for (int i = 0; input && i < input->topLevelItemCount(); ++i)
          rows.push_back((input->topLevelItem(i)->text(1) + " | " + input->topLevelItem(i)->text(2)).toStdString());
        app_->Window("PrintManagerForm")->close();
      });
      QTest::mouseClick(Child("Rs232Form", "PrinterStatusImage"), Qt::LeftButton);
      QTest::mouseClick(Child("Rs232Form", "SpeedButton1"), Qt::LeftButton);
    });
    Choice("PortSettingsForm", "PortSelectGroup", "Serial")->click();
    QTest::mouseClick(Child("PortSettingsForm", "SpeedButton1"), Qt::LeftButton);
  });
  QTest::mouseClick(Child("AppSupportForm", "SpeedButton1"), Qt::LeftButton);
  EXPECT_EQ(rows, std::vector<std::string>{"30 bytes | Printer Powered UP!"});
  EXPECT_EQ(hint, "Click To View Printer Status");
  EXPECT_FALSE(app_->Ports().layer.serial.receive_enabled) << "the RS-232 window's Back ends the reading";
  EXPECT_TRUE(app_->Main().isVisible());
}

// "Setup Ports" turns the reading on; "Monitor Communications Line!" turns it off again.
TEST_F(ReceiveRoad, PortButtonReadsAndMonitorButtonStopsReading) {
  auto& receive = app_->Ports().layer.serial.receive_enabled;
  bool while_open = false;
  QTimer::singleShot(0, [&] {
    while_open = receive;
    QTest::mouseClick(Child("PortSettingsForm", "SpeedButton1"), Qt::LeftButton);
  });
  QTest::mouseClick(Child("AppSupportForm", "SpeedButton1"), Qt::LeftButton);
  EXPECT_TRUE(while_open);
  EXPECT_TRUE(receive);
  QTimer::singleShot(0, [&] {
    while_open = receive;
    QTest::mouseClick(Child("SerialMonitorForm", "SpeedButton1"), Qt::LeftButton);
  });
  QTest::mouseClick(Child("AppSupportForm", "SpeedButton5"), Qt::LeftButton);
  EXPECT_FALSE(while_open);
  EXPECT_FALSE(receive);
}

}  // namespace
}  // namespace zav::printer
