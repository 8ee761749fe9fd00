/*
 * Checks the watch that lists a text when a sent packet gets no answer, and the comm tick set from
 * the baud rate. A packet is queued in the port layer and sent by one comm pass, which starts the
 * wait if the watch is enabled. The tests then call CkPrinterStatusRequest by hand, one call per
 * waiting period. The second call without an answer lists the text and ends the wait, while an
 * answer or an input flush ends it without that text.
 */
#include "printer/core/no_answer_watch.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/comm_pass.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

class NoAnswerWatchTest : public ::testing::Test {
 protected:
  // The channel is attached before port_open is set, so the flag is not raised without a line
  // behind it. In serial timeouts, the maximum interval with zero read totals means a read returns
  // at once with whatever has arrived, so a pass does not wait for an answer.
  NoAnswerWatchTest() {
    ports.serial.direct_to_port = true;
    ports.print_manager_shown = true;
    auto opened = line.open();
    ports.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(std::move(opened.channel)));
    ports.serial.port_open = true;
    ports.ApplySerialTimeouts({platform::kMaxDword, 0, 0, 0, 0});
  }
  void SendEnqPacket() {
    ports.send.serial = {'?', kEnq};
    ports.send.serial_length = 2;
    ports.StringDirectToSerialPort();
    pass.Run({});
  }

  platform::ManualClock clock;
  // Members are built in this order: the line needs the clock, the ports need the records and the
  // view, and the pass needs the ports.
  platform::testing::ScriptedLine line{clock};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView view;
  PortLayer ports{clock_record, exceptions, view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  std::atomic<bool> auto_download{false};
  CommPass pass{ports, auto_download};
};

TEST_F(NoAnswerWatchTest, OffByDefault) {
  SendEnqPacket();
  EXPECT_FALSE(ports.serial.watch_waiting);
  // Five calls are well past the two that list the text when the watch is on.
  for (int i = 0; i < 5; ++i) CkPrinterStatusRequest(ports);
  EXPECT_TRUE(view.InputRows().empty());
}

TEST_F(NoAnswerWatchTest, SecondPeriodWithoutAnswerListsTheText) {
  ports.serial.watch_enabled = true;
  SendEnqPacket();
  ASSERT_TRUE(ports.serial.watch_waiting);
  CkPrinterStatusRequest(ports);
  EXPECT_TRUE(view.InputRows().empty());
  CkPrinterStatusRequest(ports);
  ASSERT_EQ(view.InputRows().size(), 1u);
  EXPECT_EQ(view.InputRows()[0].status, "No Response to Packet #0000");
  // The text has 27 characters but the row shows 30 bytes, so the size is not the length of the
  // visible text.
  EXPECT_EQ(view.InputRows()[0].size, "30 bytes");
  EXPECT_FALSE(ports.serial.watch_waiting);
}

TEST_F(NoAnswerWatchTest, TextCutAtASmallInputSize) {
  ports.serial.watch_enabled = true;
  // An input size of 2 cuts the text to its first two characters, and here the size column follows
  // the cut.
  ports.serial.input_size = 2;
  SendEnqPacket();
  CkPrinterStatusRequest(ports);
  CkPrinterStatusRequest(ports);
  ASSERT_EQ(view.InputRows().size(), 1u);
  EXPECT_EQ(view.InputRows()[0].status, "No");
  EXPECT_EQ(view.InputRows()[0].size, "2 bytes");
}

TEST_F(NoAnswerWatchTest, AnswerOrFlushEndsTheWait) {
  ports.serial.watch_enabled = true;
  // The answer comes in through the pass, so receiving has to be on.
  ports.serial.receive_enabled = true;
  SendEnqPacket();
  const std::vector<std::uint8_t> answer{'o', 'k'};
  line.deliver(answer);
  pass.Run({});
  EXPECT_FALSE(ports.serial.watch_waiting);
  SendEnqPacket();
  ports.FlushAppInputBuffers();
  // Without the flush the second of these calls would add a row; the one row left is the earlier
  // answer.
  for (int i = 0; i < 3; ++i) CkPrinterStatusRequest(ports);
  ASSERT_EQ(view.InputRows().size(), 1u);
  EXPECT_EQ(view.InputRows()[0].status, "ok");
}

TEST(CommTick, FollowsTheBaudRateOnTheThreads) {
  platform::ManualClock clock;
  LocalCalendar calendar;
  SharedClockRecord record;
  ShellThreads threads(clock, calendar, record);
  SetupAdjustTiming4BaudRate(threads, 600);
  EXPECT_EQ(threads.CommTick(), std::chrono::milliseconds(640));
  SetupAdjustTiming4BaudRate(threads, 14400);
  // 14400 baud keeps the 640 ms of 600 baud, so the tick is not simply proportional to the rate.
  EXPECT_EQ(threads.CommTick(), std::chrono::milliseconds(640));
  SetupAdjustTiming4BaudRate(threads, 115200);
  EXPECT_EQ(threads.CommTick(), std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace zav::printer
