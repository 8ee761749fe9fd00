/*
 * Runs AdjustWorker against a simulated validator and a manual clock, with the run itself
 * executing on the worker. Commands are posted as functions that receive the run, and promises
 * carry events back to the test thread, so results are read only after the worker has signalled
 * them. The tests cover a complete run, the order of commands and the first tick, and a stop
 * during an exchange that gets no answer.
 */
#include "validator/adjust/models/adjust_worker.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "validator/adjust/tests/run_support.h"

namespace zav::adjust {
namespace {

using namespace std::chrono_literals;

// The operator of the core tests, answering on the worker: ENTER goes in through the worker's
// queue as soon as the MAG reading captures keys, and the end window is reported.
class WorkerView : public testing::OperatorView {
 public:
  // Must be set before Start is posted, because SetKeyPreview dereferences it.
  AdjustWorker* worker = nullptr;
  // Can be fulfilled once only, so a view serves for a single run.
  std::promise<std::string> ended;
  std::vector<platform::Clock::TimePoint> status_times;
  const platform::Clock* clock = nullptr;

  void SetKeyPreview(bool on) override {
    OperatorView::SetKeyPreview(on);
    // The key is queued instead of being handled inside this callback, so the run is not entered
    // again while it is still switching the preview on.
    if (on) worker->Post([](AdjustRun& run) { run.Key(kKeyEnter); });
  }
  void ShowEndWindow(const std::string& text) override {
    OperatorView::ShowEndWindow(text);
    ended.set_value(text);
  }
};

TEST(AdjustWorker, RunsAWholeRunFromStartToTheEndWindow) {
  testing::Bench bench(SeriesProfile::X4(), standin::AdjustModel{}, true);
  WorkerView view;
  view.set_paper = [&](standin::Paper paper) { bench.dialect.SetPaper(paper); };
  AdjustEnvironment environment;
  environment.series = &SeriesProfile::X4();
  environment.clock = &bench.clock;
  environment.root = bench.root.path();
  environment.today = [] { return CivilDate{2025, 1, 17}; };
  bench.WriteIni("MODEL=40\n");
  AdjustRun run(environment, bench.link, view);
  run.Init();
  // Taken before the worker exists, so the end window cannot race with fetching the future.
  std::future<std::string> ended = view.ended.get_future();
  {
    AdjustWorker worker(run, bench.clock);
    view.worker = &worker;
    const auto started = bench.clock.now();
    worker.Post([](AdjustRun& r) { r.Start(); });
    // The limit is real time: a run that hangs fails here instead of blocking the test program.
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(ended.get(), "ZAV-4x Adjustment finished successfully!!");
    // Every tick waited its 100 ms: the run took at least that many times 100 ms.
    EXPECT_GE(bench.clock.now() - started, 100ms);
  }
  // Read only after the inner scope has destroyed the worker.
  EXPECT_FALSE(run.AdjArmed());
  EXPECT_TRUE(view.red.empty()) << view.red.front();
}

TEST(AdjustWorker, CommandsRunInOrderAndTheFirstTickComesAfterItsInterval) {
  testing::Bench bench(SeriesProfile::X4(), standin::AdjustModel{});
  bench.Run();
  AdjustWorker worker(bench.Run(), bench.clock);
  std::optional<platform::Clock::TimePoint> first_write;  // worker only until `stopped`
  std::promise<void> stopped;
  bench.line.set_responder([&](std::span<const std::uint8_t> written) {
    // Only the first write is timed; later ones must not move the value or post another stop.
    if (!first_write) {
      first_write = bench.clock.now();
      // Posted during the tick: taken once it has returned.
      worker.Post([&](AdjustRun& run) {
        run.Stop();
        stopped.set_value();
      });
    }
    return platform::testing::ScriptedReply{bench.dialect.Feed(written)};
  });
  std::vector<int> order;
  platform::Clock::TimePoint started;
  worker.Post([&](AdjustRun&) { order.push_back(1); });
  worker.Post([&](AdjustRun& run) {
    order.push_back(2);
    // Taken in the same command as Start, so no queueing time enters the measured interval.
    started = bench.clock.now();
    run.Start();
  });
  stopped.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ASSERT_TRUE(first_write);
  // Exact equality is possible because the manual clock moves in set steps.
  EXPECT_EQ(*first_write - started, kTimerInterval);
}

TEST(AdjustWorker, StopEndsASilentExchangeAtOnce) {
  testing::Bench bench(SeriesProfile::X4(), standin::AdjustModel{});
  std::promise<void> asked;
  bool asked_once = false;
  bench.line.set_responder([&](std::span<const std::uint8_t>) {  // the validator says nothing
    // A repeated command would fulfil the promise a second time, which throws, so only the first
    // write signals.
    if (!std::exchange(asked_once, true)) asked.set_value();
    return platform::testing::ScriptedReply{};
  });
  // The link, the run and the worker get closable wrappers, so the test can break off both a read
  // and a sleep.
  StoppableClock clock(bench.clock);
  ClosableOpener opener(bench.ports.opener());
  ServiceLink link(opener.Opener(), LinkTimeouts{}, [] {});
  ASSERT_FALSE(link.Open("COM1"));
  AdjustEnvironment environment;
  environment.clock = &clock;
  environment.root = bench.root.path();
  environment.today = [] { return CivilDate{2025, 1, 17}; };
  testing::OperatorView view;
  AdjustRun run(environment, link, view);
  run.Init();
  platform::ManualClock::Hold hold(bench.clock);  // time stands: the read waits for ever
  AdjustWorker worker(run, clock);
  std::promise<void> armed;
  worker.Post([&](AdjustRun& r) {
    r.Start();
    armed.set_value();
  });
  armed.get_future().wait();
  // Time may move only once the worker sleeps on its interval; an earlier advance could be missed.
  ASSERT_TRUE(bench.clock.wait_for_sleepers(1));
  bench.clock.advance(kTimerInterval);
  asked.get_future().wait();  // the first command is out; its ACK never comes
  // Measured on the real clock, since the manual one is held still.
  const auto before = std::chrono::steady_clock::now();
  // Port and clock are released before the worker is stopped, so that neither a pending read nor a
  // sleep can hold it up.
  opener.CloseAll();
  clock.Stop();
  worker.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

}  // namespace
}  // namespace zav::adjust
