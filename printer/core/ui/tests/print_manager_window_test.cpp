/*
 * Checks the two logs of the print manager window by feeding the port layer: output rows come from
 * strings sent to the serial port, input rows from packets handed in. The fixture attaches the
 * view to both the layer and the window. Rows reach the lists through the event loop, so the tests
 * let it run before they read.
 */
#include "printer/core/ui/print_manager_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <thread>

#include "platform/testing/temp_folder.h"
#include "printer/core/ui/testing/recording_navigator.h"
#include "validator/common/ui/prompt.h"

namespace zav::printer {
namespace {

class PrintManagerTest : public ::testing::Test {
 protected:
  PrintManagerTest() {
    view_.Attach(ports_, window_);
    // Date and time both come from the calendar's start, so each row is stamped 1432 Hrs on
    // 12/04/2008.
    shell_.clock_record.TakeDate(calendar_.Now());
    shell_.clock_record.TakeTimeOfDay(calendar_.Now());
  }
  ~PrintManagerTest() override { view_.Close(); }
  // The text and its length must be in place before the call, which takes no arguments. No port is
  // set up, so the entry stays pending.
  void Queue(std::string_view text) {
    ports_.send.serial.assign(text.begin(), text.end());
    ports_.send.serial_length = static_cast<int>(text.size());
    ports_.StringDirectToSerialPort();
  }
  QTreeWidget* List(const char* name) { return window_.findChild<QTreeWidget*>(name); }
  void Click(int number) {
    QTest::mouseClick(window_.findChild<QToolButton*>("SpeedButton" + QString::number(number)),
                      Qt::LeftButton);
  }
  // Several rounds, because handling one event can post another.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 14, 32, 0, 0}};
  PrinterShell shell_{ShellSetup{clock_, calendar_, folder_.path(), {}}};
  ui::ScriptedPrompt prompt_;
  testing::ModalRecorder nav_;
  UiContext context_{shell_, prompt_, nav_};
  WindowPortView view_{prompt_};
  PortLayer ports_{shell_.clock_record, shell_.exceptions, view_,
                   [](std::string_view) { return platform::OpenedByteChannel{}; }};
  PrintManagerWindow window_{context_, ports_};
};

TEST_F(PrintManagerTest, LogsDeleteAndFlush) {
  Queue("first");
  Queue("second");
  ports_.NewPacketToSCIPrintMgr(std::vector<std::uint8_t>{0x11, 0x11}, 2);
  window_.show();
  Settle();
  auto* output = List("ListView1");
  ASSERT_EQ(output->topLevelItemCount(), 2);
  EXPECT_EQ(output->topLevelItem(0)->text(0), "0000");
  EXPECT_EQ(output->topLevelItem(1)->text(1), "6 bytes");
  EXPECT_EQ(output->topLevelItem(1)->text(2), "Pending ");
  EXPECT_EQ(output->topLevelItem(1)->text(3), "1432 Hrs on 12/04/2008     ");
  output->topLevelItem(0)->setSelected(true);
  // Deletes the selected row. The one left keeps its number 0001, so a number belongs to the entry
  // and not to its position.
  Click(2);
  Settle();
  ASSERT_EQ(output->topLevelItemCount(), 1);
  EXPECT_EQ(output->topLevelItem(0)->text(0), "0001");
  Click(5);  // input log
  auto* input = List("ListView2");
  EXPECT_FALSE(window_.findChild<QToolButton*>("SpeedButton2")->isEnabled());
  ASSERT_EQ(input->topLevelItemCount(), 1);
  EXPECT_EQ(input->topLevelItem(0)->text(2), "Printer Powered UP!");
  EXPECT_EQ(input->topLevelItem(0)->text(1), "30 bytes");
  Click(6);  // flush the input log only
  Settle();
  EXPECT_EQ(input->topLevelItemCount(), 0);
  // Two strings were queued and one deleted. The remaining one survives the flush of the other
  // log.
  EXPECT_EQ(ports_.transmit.Used(), 1u);
  window_.close();
  EXPECT_FALSE(ports_.print_manager_shown);
}

TEST_F(PrintManagerTest, RowsFromAnotherThreadArriveOnTheWindowThread) {
  window_.show();
  Settle();
  std::thread worker([this] { ports_.NewPacketToSCIPrintMgr(std::vector<std::uint8_t>{'o', 'k'}, 2); });
  // After the join the packet has been handed over, and only the event loop is left to bring the
  // row to the list.
  worker.join();
  Settle();
  ASSERT_EQ(List("ListView2")->topLevelItemCount(), 1);
  EXPECT_EQ(List("ListView2")->topLevelItem(0)->text(2), "ok");
}

}  // namespace
}  // namespace zav::printer
