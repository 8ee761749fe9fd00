/*
 * Checks how polling looks for a printer by changing message form and baud rate, and how it
 * settles once one answers. UpdatePollState changes the port record and the rate in place and
 * returns a tick rate when it has one, so several tests call it again on the same record. The rest
 * covers the choice of the comm tick, the start values of a port and the two step sets.
 */
#include "printer/download/poll_hunt.h"

#include <gtest/gtest.h>

namespace zav::printer::download {
namespace {

TEST(PollHuntTest, UnknownPrinterAlternatesFormsAndWalksTheRates) {
  ADLPortState port;  // networked form from the defaults
  std::int32_t baud = kDefaultRS232Baud;
  const HuntContext context;
  // Each rate is tried in form 2 and then in form 1; the rate moves on when the form returns to 2.
  // The round is 9600, 115200, 38400 and then 9600 again.
  const struct {
    std::uint8_t mode;
    std::int32_t baud;
  } expected[] = {{2, 9600}, {1, 9600}, {2, 115200}, {1, 115200}, {2, 38400}, {1, 38400}, {2, 9600}};
  for (const auto& e : expected) {
    EXPECT_EQ(UpdatePollState(port, baud, context), std::nullopt);
    EXPECT_EQ(port.comm_mode, e.mode);
    EXPECT_EQ(baud, e.baud);
    EXPECT_EQ(port.detected_mode, 0);
  }
}

TEST(PollHuntTest, DuringFlushAndSendingSteps38400MovesTo115200) {
  for (const int step : {25, 26, 32, 38})
    EXPECT_EQ(NextHuntBaud(38400, static_cast<std::uint8_t>(step)), 115200) << step;
  for (const int step : {1, 24, 40, 101})
    EXPECT_EQ(NextHuntBaud(38400, static_cast<std::uint8_t>(step)), 9600) << step;
  EXPECT_EQ(NextHuntBaud(9600, 1), 115200);
  // 57600 is not part of the round, and the hunt enters it from there at 38400.
  EXPECT_EQ(NextHuntBaud(57600, 1), 38400);
}

TEST(PollHuntTest, AnsweringPrinterFixesTheModeAndChoosesTheTick) {
  ADLPortState port;
  std::int32_t baud = 38400;
  port.printer_answered = true;
  port.printer_flushed = true;
  HuntContext context;
  context.rs232_tick_baud = 9600;
  // The returned rate depends on the form in use: form 1 gives the Linkara default and form 2 the
  // rate from the context, here 9600.
  EXPECT_EQ(UpdatePollState(port, baud, context), kDefaultLinkaraBaud);
  EXPECT_EQ(port.detected_mode, 1);
  // An answer ends the flushed state, so the flag that was set above is cleared.
  EXPECT_FALSE(port.printer_flushed);
  port.comm_mode = 2;
  EXPECT_EQ(UpdatePollState(port, baud, context), 9600);
  EXPECT_EQ(port.detected_mode, 2);
}

TEST(PollHuntTest, FlushedForcedAndRS232OnlyPortsDoNotHunt) {
  ADLPortState flushed;
  flushed.printer_flushed = true;
  flushed.detected_mode = 2;
  std::int32_t baud = 38400;
  UpdatePollState(flushed, baud, {});
  // The form stays at its default 1 even though mode 2 was detected: a flushed port is left as it
  // is.
  EXPECT_EQ(flushed.comm_mode, 1);
  EXPECT_EQ(flushed.detected_mode, 2);

  ADLPortState forced;
  HuntContext force;
  force.forced_baud = 57600;
  UpdatePollState(forced, baud, force);
  // A forced rate stops only the walk through the rates; the form still changes from 1 to 2.
  EXPECT_EQ(forced.comm_mode, 2);
  EXPECT_EQ(baud, 57600);

  ADLPortState rs232_only;
  HuntContext flag13;
  flag13.rs232_only = true;
  baud = 38400;
  UpdatePollState(rs232_only, baud, flag13);
  // The second call matters, because a normal hunt would be back in form 1 by now.
  UpdatePollState(rs232_only, baud, flag13);
  EXPECT_EQ(rs232_only.comm_mode, 2);
  EXPECT_EQ(baud, 38400);
}

TEST(PollHuntTest, RecoveryPollSettingsPinTheForm) {
  ADLPortState port;
  std::int32_t baud = 38400;
  port.poll_setting = 3;
  port.printer_answered = true;
  UpdatePollState(port, baud, {});
  EXPECT_EQ(port.comm_mode, 2);
  EXPECT_EQ(port.detected_mode, 2);
  // Setting 3 pinned form 2 and setting 2 pins form 1, even against the mode detected by the call
  // before.
  port.poll_setting = 2;
  port.printer_flushed = true;
  UpdatePollState(port, baud, {});
  EXPECT_EQ(port.comm_mode, 1);
  EXPECT_EQ(port.detected_mode, 1);
  EXPECT_FALSE(port.printer_flushed);
}

TEST(PollHuntTest, CommTickFollowsTheSendingSlotThenTheCommonRates) {
  const SlotLine sending[] = {{1, true, 9600}, {40, false, 115200}};
  // The slot at step 40 decides, although its flag is false and the other slot's is true.
  EXPECT_EQ(RS232TickBaud(sending, 38400), 115200);
  const SlotLine slow[] = {{1, true, 38400}, {1, true, 9600}};
  // No slot is at a sending step here, and 9600 wins over 38400 although it comes second.
  EXPECT_EQ(RS232TickBaud(slow, 57600), 9600);
  const SlotLine quiet[] = {{1, false, 9600}};
  // A slot with its flag off at step 1 has no say, so the rate passed in comes back.
  EXPECT_EQ(RS232TickBaud(quiet, 57600), 57600);

  const struct {
    std::int32_t baud;
    int tick;
  } ticks[] = {{600, 640}, {1200, 320}, {2400, 160}, {4800, 80}, {9600, 60}, {19200, 20}, {115200, 20}};
  for (const auto& t : ticks) EXPECT_EQ(CommTickForBaud(t.baud), std::chrono::milliseconds(t.tick)) << t.baud;
  // A rate without a tick of its own gives an empty result, not the tick of a neighbour.
  EXPECT_EQ(CommTickForBaud(14400), std::nullopt);
}

TEST(PortRecordTest, DefaultsAfterStart) {
  ADLPort port;
  EXPECT_EQ(port.state.adl_command, 1);
  EXPECT_EQ(port.state.adl_state, 1);
  EXPECT_EQ(port.state.run_request, 1);
  EXPECT_EQ(port.state.printer_mode, 1);
  EXPECT_TRUE(port.state.test_ticket_wanted);
  EXPECT_EQ(port.state.poll_delay, 0xFFFF);
  EXPECT_EQ(port.state.flush_wait, 0xFFFF);
  EXPECT_EQ(port.state.broadcast, (BroadcastBytes{1, 1}));
  // The name starts as this text and not empty, so an empty-name test would not notice that no
  // file is selected.
  EXPECT_EQ(port.block.firmware_file_name, "No File Selected!");
  EXPECT_EQ(port.block.slf_file_name, "No File Selected!");
  EXPECT_TRUE(port.block.need_init);
  EXPECT_FALSE(port.block.port_open());
}

TEST(PortRecordTest, StepSets) {
  for (const int step : {21, 24, 30, 33, 41, 44, 48, 49, 55, 57, 59, 62})
    EXPECT_TRUE(InSetA(static_cast<std::uint8_t>(step))) << step;
  // The set has gaps: 23 is outside between the members 21 and 24, and 58 between 57 and 59.
  for (const int step : {1, 23, 31, 32, 40, 45, 46, 47, 58, 101})
    EXPECT_FALSE(InSetA(static_cast<std::uint8_t>(step))) << step;
  for (const int step : {47, 48, 49, 55, 58, 62})
    EXPECT_TRUE(InSetB(static_cast<std::uint8_t>(step))) << step;
  // 46 and 63 lie just outside the ends 47 and 62, and 54 is a gap just before 55.
  for (const int step : {46, 54, 63, 101}) EXPECT_FALSE(InSetB(static_cast<std::uint8_t>(step))) << step;
}

}  // namespace
}  // namespace zav::printer::download
