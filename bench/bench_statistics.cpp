// A whole format-2 statistics read (30 blocks) against the stand-in validator on a pseudo-terminal,
// the stand-in sending its answers at a fixed byte rate. Each run reports its real time divided by
// the floor (counter "vs_floor"; 1.00 would be no overhead at all): every answer's bytes at that rate
// plus the 100 ms read interval that ends each answer shorter than 255 bytes, in clock time scaled
// to real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "devices/validator/statistics_stream.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "validator/common/port_table.h"
#include "validator/statistics/core/service_link.h"

namespace {

using RealClock = std::chrono::steady_clock;

constexpr char kPort[] = "COM81";
constexpr double kReadIntervalSeconds = 0.100;
constexpr std::size_t kReplyOverhead = 6;  // 10 LEN D1 12 mark ... SUM

struct Folders {
  Folders() {
    platform::write_private_profile_string(zav::kPortTableSection, zav::PortTableKey(1), kPort,
                                           zav::kPortTableFile);
  }
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir{"WINDIR"};
};

class SilentPrompt final : public zav::statistics::StatisticsPrompt {
 public:
  void ShowError(const std::string&) override {}
  std::optional<std::string> ChooseTextFile() override { return std::nullopt; }
  std::optional<std::string> ChooseDatFile() override { return std::nullopt; }
};

// Clock seconds of the floor: per answer its bytes at the rate and, for answers under 255 bytes,
// the read interval that ends it.
double FloorSeconds(const standin::StatisticsModel& model, std::size_t rate) {
  const std::size_t stream = standin::EncodeStatisticsStream(model.content).size();
  double seconds = 0;
  for (std::size_t offset = 0; offset < stream; offset += model.block_payload) {
    const std::size_t bytes = std::min(model.block_payload, stream - offset) + kReplyOverhead;
    seconds += static_cast<double>(bytes) / static_cast<double>(rate);
    if (bytes < 255) seconds += kReadIntervalSeconds;
  }
  return seconds;
}

void BM_StatisticsRead(benchmark::State& state) {
  static Folders folders;
  const auto rate = static_cast<std::size_t>(state.range(0));
  const double factor = static_cast<double>(state.range(1)) / 1000.0;
  platform::ScaledClock clock(factor);
  standin::StatisticsModel model;
  model.reply_byte_rate = rate;
  standin::ValidatorModel device;
  device.statistics = model;
  standin::StandinValidator validator(clock, device);
  validator.Start(folders.devices.path(), kPort);
  SilentPrompt prompt;
  zav::statistics::ServiceLink link(platform::serial_port_opener(clock), zav::statistics::LocalDate, prompt);
  const double floor = FloorSeconds(model, rate) * factor;
  double measured = 0;
  for (auto _ : state) {
    const auto start = RealClock::now();
    if (link.ReadAcceptanceData() != zav::statistics::LinkResult::kDone) {
      state.SkipWithError("read failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(RealClock::now() - start).count();
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  validator.Stop();
  if (state.iterations() > 0) {
    state.counters["vs_floor"] = measured / (floor * static_cast<double>(state.iterations()));
    state.counters["floor_s"] = floor;
  }
}

// 9600 and 38400 bytes per second of clock time, at time scales 1 and 0.25.
BENCHMARK(BM_StatisticsRead)
    ->Args({9600, 1000})
    ->Args({38400, 1000})
    ->Args({9600, 250})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
