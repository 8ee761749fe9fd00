/*
 * Runs CupsSpooler against a private cupsd and checks what it reports and which bytes reach the
 * printer. Each test calls Start() with its queues, skips when the scheduler could not start, and
 * only then uses the spooler. The fixture hides the machine's own printer choice, so the
 * scheduler's default decides unless a test sets LPDEST, PRINTER or an lpoptions file itself.
 */
#include "platform/cups/cups_spooler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/cups/testing/test_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

using testing::TestQueue;
using testing::TestScheduler;

// Members go in reverse order: the spooler before the scheduler it talks to, and both before the
// environment is restored.
class CupsSpoolerTest : public ::testing::Test {
 protected:
  void Start(const std::vector<TestQueue>& queues) {
    scheduler = std::make_unique<TestScheduler>(queues);
    // Needs the scheduler object for its socket path. This runs even when the scheduler failed to
    // start, since tests check that only after Start().
    spooler = std::make_unique<CupsSpooler>(scheduler->socket(), 2000);
  }
  // The user's own choice of printer would win over the scheduler's default: the test's user has
  // none, and no system-wide choice is read.
  testing::ScopedEnv lpdest{"LPDEST", std::nullopt};
  testing::ScopedEnv printer{"PRINTER", std::nullopt};
  testing::TempEnvFolder home{"HOME"};
  testing::TempEnvFolder server_root{"CUPS_SERVERROOT"};
  std::unique_ptr<TestScheduler> scheduler;
  std::unique_ptr<CupsSpooler> spooler;
};

// A macro and not a function, because GTEST_SKIP() returns from the function it stands in and has
// to leave the test body itself.
#define SKIP_WITHOUT_SCHEDULER()     \
  if (!scheduler->failure().empty()) \
  GTEST_SKIP() << "no private cupsd on this machine: " << scheduler->failure()

// The default queue is given second, so finding "ticket" shows that the flag counts and not the
// position.
TEST_F(CupsSpoolerTest, DefaultDestinationListAndRawJob) {
  Start({{"other", false}, {"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  const auto destination = spooler->default_destination();
  ASSERT_TRUE(destination.has_value());
  EXPECT_EQ(destination->name, "ticket");
  EXPECT_EQ(destination->driver, "Local Raw Printer");
  EXPECT_TRUE(destination->port.starts_with("capture:")) << destination->port;
  EXPECT_TRUE(spooler->supports_raw(*destination));

  std::vector<PrinterDestination> printers;
  ASSERT_FALSE(spooler->list_printers(printers));
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].name, "other");
  EXPECT_EQ(printers[0].driver, "Local Raw Printer");
  EXPECT_EQ(printers[1], *destination);

  std::error_code error;
  auto job = spooler->start_raw_job(*destination, error);
  ASSERT_TRUE(job) << error.message();
  // The zero byte, 0xFF and CR LF would suffer if the data were treated as text or as a C string.
  // Two writes of 4 bytes must arrive as the same 8 bytes, in order, within one job.
  const std::vector<std::uint8_t> first = {0x1B, 0x40, 0x00, 0xFF};
  const std::vector<std::uint8_t> second = {'o', 'k', '\r', '\n'};
  ASSERT_FALSE(job->write(first));
  ASSERT_FALSE(job->write(second));
  ASSERT_FALSE(job->finish());
  // The output is complete only once no job waits or prints, so it is read after this.
  ASSERT_TRUE(scheduler->WaitUntilIdle());
  EXPECT_EQ(scheduler->Output("ticket"),
            (std::vector<std::uint8_t>{0x1B, 0x40, 0x00, 0xFF, 'o', 'k', '\r', '\n'}));
  EXPECT_EQ(scheduler->CompletedJobs("ticket"), 1);
}

TEST_F(CupsSpoolerTest, UnfinishedJobIsCancelled) {
  Start({{"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  std::error_code error;
  auto job = spooler->start_raw_job(*spooler->default_destination(), error);
  ASSERT_TRUE(job);
  ASSERT_FALSE(job->write(std::vector<std::uint8_t>{'x'}));
  // Destroys the job without finish(): the byte already written must not reach the printer.
  job.reset();
  ASSERT_TRUE(scheduler->WaitUntilIdle());
  EXPECT_TRUE(scheduler->Output("ticket").empty());
}

TEST_F(CupsSpoolerTest, NoDefaultDestination) {
  Start({{"ticket", false}});
  SKIP_WITHOUT_SCHEDULER();
  // A lone queue must not be taken for the default when none is marked so.
  EXPECT_FALSE(spooler->default_destination().has_value());
  std::vector<PrinterDestination> printers;
  EXPECT_FALSE(spooler->list_printers(printers));
  EXPECT_EQ(printers.size(), 1u);
  // The user's choice names a queue.
  testing::ScopedEnv chosen{"LPDEST", "ticket/wide"};
  // CUPS reads "ticket/wide" as queue "ticket" with instance "wide". The lookup must succeed
  // although the test sets up no such instance, and must report the queue name alone.
  ASSERT_TRUE(spooler->default_destination().has_value());
  EXPECT_EQ(spooler->default_destination()->name, "ticket");
}

// The name of the default destination, looked up on a thread of its own: CUPS takes the home
// folder when a thread first calls it.
std::string DefaultName(CupsSpooler& spooler) {
  std::optional<PrinterDestination> found;
  // join() ends the thread before `found` is read, so the shared variable needs no lock.
  std::thread([&] { found = spooler.default_destination(); }).join();
  return found ? found->name : "(none)";
}

// As lp chooses: LPDEST, then PRINTER, then the user's own default ("lpoptions -d"), then the
// scheduler's default.
TEST_F(CupsSpoolerTest, TheUsersOwnDefaultComesAfterLpdestAndPrinter) {
  // Each step adds a stronger choice while the weaker ones stay in place, so the answer goes from
  // "ticket" to "label" to "wide" and back to "ticket".
  Start({{"ticket", true}, {"label", false}, {"wide", false}});
  SKIP_WITHOUT_SCHEDULER();
  EXPECT_EQ(DefaultName(*spooler), "ticket");
  std::filesystem::create_directories(home.path() / ".cups");
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // next lookup reads it.
  std::ofstream(home.path() / ".cups" / "lpoptions") << "Default label\n";
  EXPECT_EQ(DefaultName(*spooler), "label");
  testing::ScopedEnv chosen_printer{"PRINTER", "wide"};
  EXPECT_EQ(DefaultName(*spooler), "wide");
  testing::ScopedEnv chosen_lpdest{"LPDEST", "ticket"};
  EXPECT_EQ(DefaultName(*spooler), "ticket");
}

TEST_F(CupsSpoolerTest, SchedulerDown) {
  Start({{"ticket", true}});
  SKIP_WITHOUT_SCHEDULER();
  // Looked up while the scheduler still runs, because the calls after Stop() need a destination to
  // try.
  const auto destination = spooler->default_destination();
  ASSERT_TRUE(destination.has_value());
  scheduler->Stop();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(spooler->default_destination().has_value());
  std::vector<PrinterDestination> printers;
  EXPECT_TRUE(spooler->list_printers(printers));
  std::error_code error;
  EXPECT_EQ(spooler->start_raw_job(*destination, error), nullptr);
  EXPECT_TRUE(error);
  EXPECT_FALSE(spooler->supports_raw(*destination));
  // The four calls together must fail within a second, so a dead socket has to be noticed at once
  // and not by a long wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
}  // namespace platform
