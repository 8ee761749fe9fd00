// The serial monitor against sustained traffic: both channels on pseudo-terminals that carry a known
// byte sequence at their full line rate (10 bits a byte) for range(1) seconds, set up at range(0)
// baud with the default input size, the comm thread on the download side's 60 ms tick. Reports the
// bytes written, the share shown one second after the traffic ended, whether every byte was shown
// in order, and the comm thread's share of a core meanwhile.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "printer/core/testing/monitor_traffic.h"

namespace {

namespace zp = zav::printer;

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_TwoChannelsAtLineRate(benchmark::State& state) {
  const auto baud = static_cast<std::uint32_t>(state.range(0));
  const auto length = std::chrono::seconds(state.range(1));
  for (auto _ : state) {
    zp::testing::MonitorTrafficRig rig(baud, std::chrono::milliseconds(60));
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    rig.Send(length);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = ProcessCpuSeconds() - cpu_before;
    rig.WaitAllShown(std::chrono::milliseconds(1000));
    const double written = static_cast<double>(rig.Written(0) + rig.Written(1));
    const double shown = static_cast<double>(rig.View().ShownCount(0) + rig.View().ShownCount(1));
    const bool in_order = rig.View().Shown(0) == rig.Expected(0) && rig.View().Shown(1) == rig.Expected(1);
    state.counters["written_bytes"] = written;
    state.counters["shown_to_written"] = shown / written;
    state.counters["all_in_order"] = in_order ? 1 : 0;
    state.counters["line_rate_held"] = written / 2 / wall / (baud / 10.0);
    state.counters["process_core_percent"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_TwoChannelsAtLineRate)
    ->Args({38400, 60})
    ->Args({115200, 60})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
