// The printer utility's shell: how much of a core its two resident threads take while idle (real
// clock, default comm tick, empty passes), and how long a worker's event line takes to post while
// the window side takes the lines (log file open, one write per line), as the 99th percentile.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/temp_folder.h"
#include "printer/core/clock_record.h"
#include "printer/core/event_log.h"
#include "printer/core/shell_threads.h"

namespace {

using namespace std::chrono_literals;
using zav::printer::ClockRecord;

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Share of one core that both idle threads take, over state.range(0) milliseconds.
void BM_IdleShellThreads(benchmark::State& state) {
  zav::printer::LocalCalendar calendar;
  zav::printer::SharedClockRecord record;
  for (auto _ : state) {
    zav::printer::ShellThreads threads(platform::SystemClock::instance(), calendar, record);
    threads.SetCommPass([](std::stop_token) {});
    threads.SetServicePass([](std::stop_token) {});
    threads.Start();
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const double cpu = ProcessCpuSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    threads.Stop(2s);
    state.counters["core_percent"] = 100.0 * cpu / wall;
    state.counters["comm_passes_per_s"] = static_cast<double>(threads.CommPasses()) / wall;
  }
}
BENCHMARK(BM_IdleShellThreads)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5000 lines posted by a worker while the window side takes them; p99 and max of one post.
void BM_WorkerEventPost(benchmark::State& state) {
  platform::testing::TempFolder folder;
  zav::printer::SharedClockRecord record;
  record.TakeDate(zav::printer::LocalCalendar().Now());
  constexpr int kLines = 5000;
  for (auto _ : state) {
    zav::printer::EventLog log(record);
    log.OpenLogFile(folder.path());
    std::atomic<bool> done{false};
    std::jthread window([&] {
      while (!done) {
        benchmark::DoNotOptimize(log.TakeLines());
        std::this_thread::sleep_for(1ms);
      }
    });
    std::vector<double> micros;
    micros.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      log.Post("Comm 3 Download Block 123 of 456 Sent! Waiting for the printer to answer", i % 10 ? 1 : 2);
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    done = true;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
  }
}
BENCHMARK(BM_WorkerEventPost)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
