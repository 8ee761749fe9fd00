// A whole ZAV-4x adjustment run (family 40, nine steps) against the stand-in validator on a
// pseudo-terminal, the stand-in taking in and answering bytes at the rate of 115200 or 38400 baud
// (11520 or 3840 bytes a second). Each run reports its real time divided by the floor: the bytes
// both ways at that rate plus the waits the run
// prescribes (the connect's five seconds, the motor's three), in clock time scaled to real time
// (counter "vs_floor"; 1.00 would be no overhead at all).
//
// BM_WaitCpu: the CPU time the tool's thread uses while it waits for a validator that does not
// answer (one read of the link's time-out), as a share of the wait (counter "cpu_share").
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/adjust/core/adjust_run.h"
#include "validator/adjust/tests/run_support.h"

namespace {

using RealClock = std::chrono::steady_clock;
constexpr double kTimeScale = 0.01;
constexpr char kPort[] = "COM1";  // INDEX1 is missing: COM1

// Counts the time slept on the clock (the prescribed waits); the rest goes to the inner clock.
class SleepCountingClock final : public platform::Clock {
 public:
  explicit SleepCountingClock(const platform::Clock& inner) : inner_(inner) {}
  TimePoint now() const override { return inner_.now(); }
  bool sleep_for(Duration d, std::stop_token stop = {}) const override {
    slept_ += d.count();
    return inner_.sleep_for(d, stop);
  }
  Duration to_real(Duration d) const override { return inner_.to_real(d); }
  Duration Slept() const { return Duration(slept_.load()); }

 private:
  const platform::Clock& inner_;
  mutable std::atomic<Duration::rep> slept_{0};
};

struct Folders {
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir{"WINDIR"};
  platform::testing::TempFolder root;
};

Folders& SharedFolders() {
  static Folders folders;
  return folders;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_WholeAdjustRun(benchmark::State& state) {
  Folders& folders = SharedFolders();
  const auto rate = static_cast<std::size_t>(state.range(0));
  const zav::adjust::SeriesProfile& series = zav::adjust::SeriesProfile::X4();
  zav::adjust::testing::WriteText(folders.root.path() / series.ini_path, "MODE=00\nMODEL=40\n");
  std::filesystem::create_directories(folders.root.path() / "SensorAdj");
  double ratio_sum = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    standin::ValidatorModel model;
    model.adjust = standin::AdjustModel::ForMode(6);
    model.byte_rate = rate;
    standin::StandinValidator validator(platform::SystemClock::instance(), model);
    validator.Start(folders.devices.path(), kPort);
    platform::ScaledClock scaled(kTimeScale);
    SleepCountingClock clock(scaled);
    zav::adjust::ServiceLink link(platform::serial_port_opener(clock), {}, [] {});
    if (link.OpenServicePort()) {
      state.SkipWithError("no port");
      return;
    }
    zav::adjust::testing::OperatorView view;
    zav::adjust::AdjustEnvironment environment;
    environment.series = &series;
    environment.clock = &clock;
    environment.root = folders.root.path();
    zav::adjust::AdjustRun run(environment, link, view);
    run.Init();

    const auto start = RealClock::now();
    run.Start();
    int preview = 0;
    while (run.AdjArmed()) {
      if (view.key_preview && ++preview == 3) run.Key(zav::adjust::kKeyEnter);
      run.AdjTick();
    }
    const std::chrono::duration<double> took = RealClock::now() - start;
    if (view.statuses.back() != " ADJUSTMENT SUCCESSFUL!!") {
      state.SkipWithError("the run failed");
      return;
    }
    std::size_t both_ways = 0;
    validator.WithAdjustDialect(
        [&](standin::AdjustDialect& dialect) { both_ways = dialect.BytesIn() + dialect.BytesOut(); });
    const double floor = static_cast<double>(both_ways) / static_cast<double>(rate) +
                         std::chrono::duration<double>(scaled.to_real(clock.Slept())).count();
    ratio_sum += took.count() / floor;
    bytes = both_ways;
    state.SetIterationTime(took.count());
  }
  state.counters["vs_floor"] = ratio_sum / static_cast<double>(state.iterations());
  state.counters["bytes_both_ways"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WholeAdjustRun)
    ->Arg(11520)
    ->Arg(3840)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_WaitCpu(benchmark::State& state) {
  Folders& folders = SharedFolders();
  standin::ValidatorModel model;
  model.adjust = standin::AdjustModel::ForMode(6);
  model.silent = true;
  standin::StandinValidator validator(platform::SystemClock::instance(), model);
  validator.Start(folders.devices.path(), kPort);
  platform::ScaledClock clock(0.05);  // the 10.5 s of one read take 525 ms
  zav::adjust::ServiceLink link(platform::serial_port_opener(clock), {}, [] {});
  if (link.OpenServicePort()) {
    state.SkipWithError("no port");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    const double cpu_start = ThreadCpuSeconds();
    const auto start = RealClock::now();
    const std::uint8_t poll = zav::adjust::cmd::kEnq;
    link.LinkWrite(std::span(&poll, 1));
    link.LinkRead(2);
    const std::chrono::duration<double> took = RealClock::now() - start;
    share += (ThreadCpuSeconds() - cpu_start) / took.count();
    state.SetIterationTime(took.count());
  }
  state.counters["cpu_share"] = share / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WaitCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
