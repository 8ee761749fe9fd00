// The downloader's search for a validator, with no validator and with one plugged in.
//
// BM_IdleSearchCpu/SECONDS: the worker searching the twenty ports of a table whose every entry
// fails to open (links to nothing); the process's CPU time over SECONDS of real time as a share of
// one core (counter "cpu_pct"; the main thread only sleeps meanwhile).
// BM_LinkToConnected: the validator unplugged and plugged back at a random moment of the search;
// real time from the link appearing in the device folder (Plug() returns once it is there, so the
// time is measured from the call) to "USB Connection Established." (counters "mean_ms", "max_ms").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bench/cpu_time.h"
#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "validator/common/port_table.h"
#include "validator/downloader/core/downloader_core.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

constexpr char kConnected[] = "USB Connection Established.";
constexpr char kDetecting[] = "Detecting COM port for device.";

// COM80 first, then nineteen names; every name is a link to nothing until a stand-in takes COM80.
struct Ports {
  Ports() {
    for (int position = 1; position <= zav::kPortTableEntries; ++position) {
      const std::string name = "COM" + std::to_string(79 + position);
      platform::write_private_profile_string(zav::kPortTableSection, zav::PortTableKey(position), name,
                                             zav::kPortTableFile);
      fs::create_symlink("/nonexistent/zav-port", devices.path() / name);
    }
  }
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir{"WINDIR"};
};

// Counts the status texts and lets a thread wait for the next one.
class CountingView final : public zav::downloader::DownloaderView {
 public:
  void SetStatusText(const std::string& text) override {
    const std::lock_guard lock(mutex_);
    if (text == kConnected) ++connected_;
    if (text == kDetecting) ++detecting_;
    changed_.notify_all();
  }
  void ShowProgress() override {}
  void HideProgress() override {}
  void SetProgressAndStatus(unsigned, const std::string&) override {}
  void SetDeviceCrcText(const std::string&) override {}
  void RefreshControls(zav::downloader::UiState) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
  void StartRebootTimer(std::chrono::milliseconds) override {}
  void StopRebootTimer() override {}

  bool WaitForConnected(int count, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return connected_ >= count; });
  }
  bool WaitForDetecting(int count, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return detecting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int connected_ = 0;
  int detecting_ = 0;
};

using bench::CpuSeconds;

void BM_IdleSearchCpu(benchmark::State& state) {
  const Ports ports;
  CountingView view;
  const auto duration = std::chrono::seconds(state.range(0));
  for (auto _ : state) {
    zav::downloader::DownloaderCore core(view, platform::SystemClock::instance());
    core.StartWorker();
    const double cpu_start = CpuSeconds();
    const auto start = RealClock::now();
    std::this_thread::sleep_for(duration);
    const double cpu = CpuSeconds() - cpu_start;
    const double real = std::chrono::duration<double>(RealClock::now() - start).count();
    core.Stop();
    state.SetIterationTime(real);
    state.counters["cpu_pct"] = 100.0 * cpu / real;
  }
}
BENCHMARK(BM_IdleSearchCpu)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_LinkToConnected(benchmark::State& state) {
  const Ports ports;
  CountingView view;
  standin::StandinValidator validator(platform::SystemClock::instance(), {});
  validator.Start(ports.devices.path(), "COM80");
  zav::downloader::DownloaderCore core(view, platform::SystemClock::instance());
  core.StartWorker();
  if (!view.WaitForConnected(1)) {
    state.SkipWithError("the stand-in was not found");
    return;
  }
  std::mt19937 random(11);
  int round = 1;
  double total_ms = 0;
  double max_ms = 0;
  for (auto _ : state) {
    validator.Unplug();
    if (!view.WaitForDetecting(round + 1)) {
      state.SkipWithError("the unplugging was not noticed");
      break;
    }
    // Somewhere in the search: between two searches or in the middle of one.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
    const auto plugged = RealClock::now();
    validator.Plug();
    if (!view.WaitForConnected(++round)) {
      state.SkipWithError("the stand-in was not found again");
      break;
    }
    const double ms = std::chrono::duration<double, std::milli>(RealClock::now() - plugged).count();
    total_ms += ms;
    max_ms = std::max(max_ms, ms);
    state.SetIterationTime(ms / 1000.0);
  }
  core.Stop();
  if (state.iterations() > 0) {
    state.counters["mean_ms"] = total_ms / static_cast<double>(state.iterations());
    state.counters["max_ms"] = max_ms;
  }
}
BENCHMARK(BM_LinkToConnected)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
