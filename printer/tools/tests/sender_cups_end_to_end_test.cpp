// The command-string sender with pass-through on, through the port layer, to a private CUPS
// scheduler whose raw default queue prints to a file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cups/cups_spooler.h"
#include "platform/cups/testing/test_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/pass_through.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/tools/port_layer_output.h"

namespace zav::printer::tools::sender_cups_end_to_end_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SenderCupsEndToEnd, ParallelLinesWithPassThroughMakeOneRawJob) {
  // CUPS takes LPDEST and then PRINTER from the environment before the scheduler's own default, so
  // both are unset to make the job go to "ticket".
  platform::testing::ScopedEnv lpdest{"LPDEST", std::nullopt};
  platform::testing::ScopedEnv printer{"PRINTER", std::nullopt};
  // The scheduler is declared first, so it is destroyed last and outlives the spooler that talks
  // to its socket.
  platform::testing::TestScheduler scheduler({{"ticket", true}});
  if (!scheduler.failure().empty()) GTEST_SKIP() << "no private cupsd on this machine: " << scheduler.failure();
  platform::CupsSpooler spooler(scheduler.socket(), 2000);
  testing::RecordingPortView view;
  ExceptionLog exceptions;
  SharedClockRecord clock;
  PortLayer layer(clock, exceptions, view, {});
  PassThrough pass_through(spooler, view, exceptions);
  ASSERT_EQ(pass_through.TestButton(), "Printer Driver Supports Passthrough!");
  ASSERT_EQ(pass_through.ToggleButton(), "Passthrough On!");
  PortLayerOutput output(layer, &pass_through);
  layer.parallel.parallel_selected = true;

  StringsBox box;
  // The box holds backslash escapes as typed text. "^r|^\\r\\n" is ^r|^ followed by the four
  // characters \r\n, which arrive as CR LF, and the doubled backslash in Ticket\\1 leaves nothing
  // in the output.
  for (const char* line : {"^r|^\\r\\n", "", "Ticket\\\\1\\n"}) box.Append(line);
  EXPECT_EQ(SendStrings(box, output).message, "");
  ASSERT_TRUE(scheduler.WaitUntilIdle());
  const std::string expected = "^r|^\r\nTicket1\n";
  EXPECT_EQ(scheduler.Output("ticket"), Bytes(expected.begin(), expected.end()));
  // Two lines are sent, but the queue must see a single job, so the lines are not spooled one by
  // one.
  EXPECT_EQ(scheduler.CompletedJobs("ticket"), 1);
  EXPECT_EQ(box.lines(), (std::vector<std::string>{"^r|^\\r\\n", "Ticket\\\\1\\n"}));
  EXPECT_TRUE(view.Messages().empty());
}

}  // namespace
}  // namespace zav::printer::tools::sender_cups_end_to_end_test
