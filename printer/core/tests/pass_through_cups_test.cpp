// Pass-through and the printer lists against a private CUPS scheduler with raw queues whose
// printer writes to a file.
#include <gtest/gtest.h>

#include "platform/cups/cups_spooler.h"
#include "platform/cups/testing/test_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/driver_setup.h"
#include "printer/core/pass_through.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

using platform::testing::TestQueue;
using platform::testing::TestScheduler;
using Bytes = std::vector<std::uint8_t>;

// Start has to run first in each test, since the scheduler, spooler and pass are null until then.
// The pass is declared last and so is destroyed first, before the spooler, view and log it was
// built with.
class PassThroughCups : public ::testing::Test {
 protected:
  // The scheduler comes first because the spooler connects to its socket.
  void Start(const std::vector<TestQueue>& queues) {
    scheduler = std::make_unique<TestScheduler>(queues);
    spooler = std::make_unique<platform::CupsSpooler>(scheduler->socket(), 2000);
    pass = std::make_unique<PassThrough>(*spooler, view, exceptions);
  }
  // The driver tested and pass-through switched on.
  void SwitchOn() {
    // The driver test has to come before the toggle, which stays off until a test has succeeded. A
    // failed ASSERT here leaves this helper but not the calling test.
    ASSERT_EQ(pass->TestButton(), "Printer Driver Supports Passthrough!");
    ASSERT_EQ(pass->ToggleButton(), "Passthrough On!");
  }

  // CUPS takes a default destination from LPDEST or PRINTER when they are set, so both are unset
  // to let the test queues decide.
  platform::testing::ScopedEnv lpdest{"LPDEST", std::nullopt};
  platform::testing::ScopedEnv printer{"PRINTER", std::nullopt};
  std::unique_ptr<TestScheduler> scheduler;
  std::unique_ptr<platform::CupsSpooler> spooler;
  testing::RecordingPortView view;
  ExceptionLog exceptions;
  std::unique_ptr<PassThrough> pass;
};

// GTEST_SKIP returns from the function it stands in, so this is a macro used directly in the test
// body. It reads the scheduler and so must come after Start.
#define SKIP_WITHOUT_SCHEDULER()     \
  if (!scheduler->failure().empty()) \
  GTEST_SKIP() << "no private cupsd on this machine: " << scheduler->failure()

TEST_F(PassThroughCups, ParallelTextIsOneRawJobAfterThePrinterReset) {
  Start({{"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  SwitchOn();
  SharedClockRecord clock;
  PortLayer layer(clock, exceptions, view, {});
  layer.SetWindowsPrinterRoad(pass.get());
  std::string text;
  // The characters run from '!' to 'z' and repeat every 90, so lost or shifted bytes show up in
  // the comparison.
  for (int i = 0; i < 2999; ++i) text.push_back(static_cast<char>('!' + i % 90));
  layer.send.parallel_text = text;
  layer.MessageToLPT1();

  // Printing goes on in the scheduler after the send returns, so the output is read once the queue
  // is idle.
  ASSERT_TRUE(scheduler->WaitUntilIdle());
  // Seven reset bytes precede the 2999 characters in the same job, 3006 bytes in all.
  Bytes expected = {0x1B, 0x40, 0x1B, 0x32, 0x1B, 0x43, 0x0E};
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(scheduler->Output("ticket"), expected);
  EXPECT_EQ(scheduler->CompletedJobs("ticket"), 1);
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(PassThroughCups, SenderLinesMakeOneJob) {
  Start({{"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  SwitchOn();
  // The backslash sequences are two characters here and become one control byte on the way out.
  // The blank line sends nothing and is removed from the caller's vector, while the other lines
  // keep their unconverted form. No reset bytes are added on this path.
  std::vector<std::string> lines = {"A\\rB", "", "C\\n"};
  ASSERT_TRUE(pass->SendLines(lines));
  ASSERT_TRUE(scheduler->WaitUntilIdle());
  EXPECT_EQ(scheduler->Output("ticket"), (Bytes{'A', '\r', 'B', 'C', '\n'}));
  EXPECT_EQ(scheduler->CompletedJobs("ticket"), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"A\\rB", "C\\n"}));
}

TEST_F(PassThroughCups, PrinterListsAndDriverNote) {
  Start({{"kiosk", false}, {"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  const PrinterLists lists = ListWindowsPrinters(*spooler, view);
  // The plain names come first, then the same printers with their driver. Both queues share one
  // driver, which is listed once below.
  EXPECT_EQ(lists.printers, (std::vector<std::string>{"kiosk", "ticket", "kiosk  Driver: Local Raw Printer",
                                                      "ticket  Driver: Local Raw Printer"}));
  EXPECT_EQ(lists.drivers, (std::vector<std::string>{"Local Raw Printer"}));
  PrinterInformation current;
  EXPECT_EQ(DllPassthroughSupport(*pass, current), "Passthrough IS Supported by This Driver!");
  EXPECT_EQ(current.pass_through_supported, 1);
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(PassThroughCups, NoDefaultDestination) {
  // The flag is false for the one queue, so the scheduler has no default destination to offer.
  Start({{"ticket", false}});
  SKIP_WITHOUT_SCHEDULER();
  EXPECT_EQ(pass->TestButton(), "Passthrough NOT Supported by Printer Driver!");
  EXPECT_EQ(pass->State(), kDriverNoPassthrough);
  PrinterInformation current;
  // Starting from 1 shows that the call itself writes the 0.
  current.pass_through_supported = 1;
  EXPECT_EQ(DllPassthroughSupport(*pass, current),
            "Passthrough NOT Supported by This Driver. Pick Another Driver!");
  EXPECT_EQ(current.pass_through_supported, 0);
  const std::pair<std::string, std::string> no_context{"Cannot Get Printer Device Context!",
                                                       "Windows Printer Information"};
  // One message comes from the button and one from the support query, as each looks for the
  // destination again.
  EXPECT_EQ(view.Messages(), (std::vector{no_context, no_context}));
}

TEST_F(PassThroughCups, SchedulerDown) {
  Start({{"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  SwitchOn();
  // Stopping after the switch is on makes the send fail at the spooler and not at the check for
  // pass-through being off.
  scheduler->Stop();
  EXPECT_FALSE(pass->SendToPassThrough("lost"));
  const auto lines = exceptions.TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" - SendToPassThrough")) << lines[0];
  EXPECT_TRUE(ListWindowsPrinters(*spooler, view).printers.empty());
  // The failed send is reported through the exception log alone; the one message here comes from
  // listing the printers.
  EXPECT_EQ(view.Messages(),
            (std::vector<std::pair<std::string, std::string>>{{"EnumPrinters Error!", "Printer DLL Help!"}}));
}

}  // namespace
}  // namespace zav::printer
