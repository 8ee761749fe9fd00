// A whole firmware download against the stand-in validator on a pseudo-terminal, the stand-in
// taking bytes at a fixed rate. Each run reports its real time divided by the floor: the transfer
// at that rate plus the waits the download prescribes on the measured path, all in clock time and
// scaled to real time (counter "vs_floor"; 1.00 would be no overhead at all).
//
// BM_WholeDownload: DownloaderCore from the start of the download state (status phase, the 5000 ms
// wait, reopen, DownloadStart, blocks, End Confirmation, Version) to "Download Success. Reset NOT
// Done." (reset mode Manual). Floor: 5000 ms + bytes / rate.
// BM_SendDataBlocks: ValidatorConnection::SendDataBlocks alone. Floor: bytes / rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/download_protocol.h"
#include "validator/common/port_table.h"
#include "validator/downloader/core/downloader_core.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

constexpr char kPort[] = "COM80";
constexpr std::size_t kFileSize = 200 * 1024;

// A private device folder and Windows directory for the whole program, and a folder for the file.
struct Folders {
  Folders() {
    platform::write_private_profile_string(zav::kPortTableSection, zav::PortTableKey(1), kPort,
                                           zav::kPortTableFile);
  }
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir{"WINDIR"};
  platform::testing::TempFolder files;
};

Folders& SharedFolders() {
  static Folders folders;
  return folders;
}

std::vector<std::uint8_t> Firmware() {
  std::vector<std::uint8_t> bytes(kFileSize);
  std::mt19937 random(7);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  bytes[0] = 'V';
  bytes[1] = 'C';
  bytes[2] = 'F';
  return bytes;
}

standin::ValidatorModel PacedModel(std::size_t rate) {
  standin::ValidatorModel model;
  model.byte_rate = rate;
  return model;
}

double Seconds(platform::Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

// Clock time to move `bytes` at `rate` bytes per second.
platform::Clock::Duration TransferTime(std::size_t bytes, std::size_t rate) {
  return std::chrono::duration_cast<platform::Clock::Duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate)));
}

// The real time measured over all iterations against the floor, and the bytes moved.
void Report(benchmark::State& state, double measured, double floor, std::size_t bytes) {
  if (state.iterations() > 0) {
    state.counters["vs_floor"] = measured / (floor * static_cast<double>(state.iterations()));
    state.counters["floor_s"] = floor;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Notes when the download state begins (the progress bar is shown) and when it ends.
class TimingView final : public zav::downloader::DownloaderView {
 public:
  void SetStatusText(const std::string& text) override {
    if (text == zav::downloader::text::kSuccessNoReset) Mark(end_);
  }
  void ShowProgress() override { Mark(start_); }
  void HideProgress() override {}
  void SetProgressAndStatus(unsigned, const std::string&) override {}
  void SetDeviceCrcText(const std::string&) override {}
  void RefreshControls(zav::downloader::UiState) override {}
  void ShowMessage(const std::string& text, const std::string&) override {
    const std::lock_guard lock(mutex_);
    failure_ = text;
    changed_.notify_all();
  }
  void StartRebootTimer(std::chrono::milliseconds) override {}
  void StopRebootTimer() override {}

  void Reset() {
    const std::lock_guard lock(mutex_);
    start_.reset();
    end_.reset();
  }
  // The real time from the start to the end of the download state; nothing on a failure.
  std::optional<RealClock::duration> WaitForEnd() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return end_.has_value() || !failure_.empty(); });
    if (!end_ || !start_) return std::nullopt;
    return *end_ - *start_;
  }
  std::string Failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  void Mark(std::optional<RealClock::time_point>& mark) {
    const auto now = RealClock::now();
    const std::lock_guard lock(mutex_);
    mark = now;
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<RealClock::time_point> start_;
  std::optional<RealClock::time_point> end_;
  std::string failure_;
};

// args: byte rate (bytes per second of clock time), time scale in thousandths.
void BM_WholeDownload(benchmark::State& state) {
  const Folders& folders = SharedFolders();
  const auto rate = static_cast<std::size_t>(state.range(0));
  const platform::ScaledClock clock(static_cast<double>(state.range(1)) / 1000.0);
  const std::vector<std::uint8_t> firmware = Firmware();
  const fs::path file = folders.files.path() / "firmware.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));

  standin::StandinValidator validator(clock, PacedModel(rate));
  validator.Start(folders.devices.path(), kPort);
  TimingView view;
  zav::downloader::DownloaderCore core(view, clock);
  core.SetFirmwarePath(file);
  core.SetResetMode(zav::downloader::ResetMode::kManual);
  core.StartWorker();
  if (!platform::testing::WaitUntil(
          [&] { return core.State() == zav::downloader::DownloaderState::kConnected; }, 10s)) {
    state.SkipWithError("the stand-in was not detected");
    return;
  }

  const double floor =
      Seconds(clock.to_real(zav::downloader::timing::kPrepareWait + TransferTime(firmware.size(), rate)));
  double measured = 0;
  for (auto _ : state) {
    view.Reset();
    core.OnDownload();
    const auto elapsed = view.WaitForEnd();
    if (!elapsed) {
      state.SkipWithError(("download failed: " + view.Failure()).c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(*elapsed).count();
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  core.Stop();
  Report(state, measured, floor, firmware.size());
}

class NullObserver final : public zav::TransferObserver {
 public:
  void OnTransferStart() override {}
  void OnBlockSent(unsigned) override {}
};

void BM_SendDataBlocks(benchmark::State& state) {
  const Folders& folders = SharedFolders();
  const auto rate = static_cast<std::size_t>(state.range(0));
  const platform::ScaledClock clock(static_cast<double>(state.range(1)) / 1000.0);
  const std::vector<std::uint8_t> firmware = Firmware();
  standin::StandinValidator validator(clock, PacedModel(rate));
  validator.Start(folders.devices.path(), kPort);
  zav::ValidatorConnection connection(clock);
  connection.SetCurrentPortName(kPort);
  if (connection.OpenPortAndProbe(zav::ProbeKind::kStatusRequest, true) != zav::ProbeResult::kAnswered) {
    state.SkipWithError("the stand-in does not answer");
    return;
  }
  const double floor = Seconds(clock.to_real(TransferTime(firmware.size(), rate)));
  NullObserver observer;
  double measured = 0;
  for (auto _ : state) {
    const auto start = RealClock::now();
    if (connection.StartDownload().result != zav::RequestResult::kDone ||
        connection.SendDataBlocks(firmware, observer) != zav::RequestResult::kDone) {
      state.SkipWithError("transfer failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(RealClock::now() - start).count();
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  connection.ClosePort();
  Report(state, measured, floor, firmware.size());
}

// 200 KiB at 10 and 40 KiB/s of clock time (20 s and 5 s of transfer; the whole download adds 5 s
// of preparation), at a time scale of 0.1.
void PacedRuns(benchmark::internal::Benchmark* runs) {
  runs->Args({10 * 1024, 100})
      ->Args({40 * 1024, 100})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}
BENCHMARK(BM_WholeDownload)->Apply(PacedRuns);
BENCHMARK(BM_SendDataBlocks)->Apply(PacedRuns);

}  // namespace

BENCHMARK_MAIN();
