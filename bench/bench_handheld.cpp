// The handheld road: layer (device manager), driver (zavdownload) and a simulated USB device.
//
// BM_ZavWrite: WriteFile of 1 MiB on "ZAV1:" to a device that takes every byte at once; bytes per
// second of real time (target: at least 40 MB/s).
// BM_PacedDownload: HandheldCore::OnDownload of a 200 KiB file to the simulated validator taking
// bytes at a fixed rate, all waits on a scaled clock. Counter "vs_floor": real time divided by the
// floor, which is bytes / rate plus the waits the download prescribes (1000 ms after the blocks,
// 10000 ms before the CRC reply, 1000 ms after it), scaled to real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "devices/validator/usb/usb_validator.h"
#include "platform/ce/device_manager.h"
#include "platform/ce/driver_library.h"
#include "platform/ce/kernel.h"
#include "platform/ce/usb_host.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "validator/handheld/core/handheld_core.h"

namespace {

using namespace platform::ce;
constexpr WORD kVendor = 0xF055;

class Sink final : public SimulatedFunction {
 public:
  std::vector<std::vector<std::uint8_t>> Receive(std::span<const std::uint8_t>) override { return {}; }
};

class QuietView final : public zav::handheld::HandheldView {
 public:
  void InsertLine(const std::string&) override {}
  void ClearLines() override {}
  void SetProgress(int) override {}
  void SetButtonsEnabled(bool) override {}
  void Repaint() override {}
  void ShowMessage(const std::string& text, const std::string&) override { last_box = text; }
  std::string last_box;
};

struct Handheld {
  Handheld() {
    SetDriverFolder(ZAV_DRIVER_FOLDER);
    auto* install = reinterpret_cast<UsbInstallDriverProc>(DriverSymbol(u"zavdownload.dll", "USBInstallDriver"));
    if (install == nullptr || !install(u"zavdownload.dll")) throw std::runtime_error("driver not installed");
  }
  platform::testing::TempFolder folder;
  platform::testing::ScopedEnv windir{"WINDIR", folder.path().string()};
};

void BM_ZavWrite(benchmark::State& state) {
  Handheld handheld;
  auto device = std::make_shared<SimulatedUsbDevice>(kVendor, 1, std::vector{CommunicationInterface(0), DataInterface(1)},
                                                     std::make_shared<Sink>());
  const auto id = PlugUsbDevice(device);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  if (id == 0 || file == kInvalidHandle) {
    state.SkipWithError("no ZAV1:");
    return;
  }
  const std::vector<std::uint8_t> data(1 << 20, 0x5A);
  for (auto _ : state) {
    DWORD written = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  CloseHandle(file);
  UnplugUsbDevice(id).wait();
}
BENCHMARK(BM_ZavWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PacedDownload(benchmark::State& state) {
  constexpr double kScale = 0.05;
  constexpr std::size_t kRate = 115200;
  constexpr std::size_t kFileSize = 200 * 1024;
  Handheld handheld;
  platform::ScaledClock clock(kScale);
  SetKernelClock(&clock);
  const auto path = handheld.folder.path() / "firmware.usa";
  std::vector<char> bytes(kFileSize, 0x11);
  bytes[15] = 0x20;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  standin::ValidatorModel model;
  model.byte_rate = kRate;
  const double floor_ms = (static_cast<double>(kFileSize) * 1000.0 / kRate + 12000.0) * kScale;
  for (auto _ : state) {
    auto validator = standin::MakeUsbValidator(kVendor, model, {CommunicationInterface(0), DataInterface(1)}, &clock);
    const auto id = PlugUsbDevice(validator.device);
    QuietView view;
    zav::handheld::HandheldCore core(view, clock);
    const auto start = std::chrono::steady_clock::now();
    core.OnDownload(path);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / 1000.0);
    state.counters["vs_floor"] = took.count() / floor_ms;
    if (view.last_box != "Download Successful.") state.SkipWithError(view.last_box.c_str());
    UnplugUsbDevice(id).wait();
  }
  SetKernelClock(nullptr);
}
BENCHMARK(BM_PacedDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
