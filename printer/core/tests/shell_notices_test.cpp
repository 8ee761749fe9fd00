/*
 * Checks the state machine behind the distribution notice, the latch that keeps a second message
 * box with the same text from standing beside the first, and the text of the download debug lines.
 * No timer or window takes part: the tests call the methods directly and compare what comes back.
 */
#include "printer/core/shell_notices.h"

#include <gtest/gtest.h>

namespace zav::printer {
namespace {

using namespace std::chrono_literals;

TEST(DistributionNotice, StandsNineSecondsAndClosesOnlyInState2) {
  DistributionNotice notice;
  ASSERT_TRUE(notice.Begin());
  EXPECT_FALSE(notice.Begin());
  // The two waits make up the nine seconds: 3000 ms before the show and 6000 ms more before the
  // close.
  EXPECT_EQ(notice.Interval(), 3000ms);
  EXPECT_FALSE(notice.CanClose());
  EXPECT_EQ(notice.Tick(), DistributionNotice::Action::kShow);
  EXPECT_EQ(notice.Interval(), 6000ms);
  EXPECT_FALSE(notice.CanClose());
  EXPECT_EQ(notice.Tick(), DistributionNotice::Action::kClose);
  EXPECT_TRUE(notice.CanClose());
  EXPECT_EQ(notice.Interval(), 1000ms);
  EXPECT_EQ(notice.Tick(), DistributionNotice::Action::kNone);
  notice.SeenAfterClose();
  EXPECT_EQ(notice.State(), 3);
  EXPECT_FALSE(notice.CanClose());
  EXPECT_EQ(notice.Tick(), DistributionNotice::Action::kNone);
}

TEST(BoxLatch, OneStandingBoxPerText) {
  BoxLatch latch;
  EXPECT_TRUE(latch.Claim("Error Writting Serial Port"));
  EXPECT_FALSE(latch.Claim("Error Writting Serial Port"));
  EXPECT_TRUE(latch.Claim("Invalid File Handle Writting Serial Port"));
  latch.Release("Error Writting Serial Port");
  EXPECT_TRUE(latch.Claim("Error Writting Serial Port"));
}

TEST(DebugLines, NinePortsPerLine) {
  DownloadDebugState ports;
  ports.command[0] = 3;
  ports.state[8] = 101;
  ports.poll_printer[1] = 1;
  ports.poll_delay[0] = 0x1A;
  ports.poll_delay[8] = 0xFFFF;
  // Commands, states and poll flags print as three decimal digits, poll delays as four hex digits,
  // so 0x1A becomes 001a.
  const auto lines = DebugLines(ports);
  EXPECT_EQ(lines[0], "ADLCommand  = 003 000 000 000 000 000 000 000 000");
  EXPECT_EQ(lines[1], "ADL State         = 000 000 000 000 000 000 000 000 101");
  EXPECT_EQ(lines[2], "ADL PollPrinter  = 000 001 000 000 000 000 000 000 000");
  EXPECT_EQ(lines[3], "ADL PollDelay    = 001a 0000 0000 0000 0000 0000 0000 0000 ffff");
}

}  // namespace
}  // namespace zav::printer
