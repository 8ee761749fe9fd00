// The automatic printer download in virtual time: passes to bring 1 and 8 printers through the
// same road (same image, same clock), and the cost of a comm pass while 8 ports hunt for printers
// that are not there.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/download_engine.h"
#include "printer/download/testing/vfx_writer.h"

namespace {

using namespace zav::printer::download;
using zav::devices::printer::DownloadPrinter;
using zav::devices::printer::PrinterModel;

constexpr std::uint32_t kWord = 0x0BADF00D;
constexpr int kCommPassesPerService = 75;

struct QuietView : DownloadView {
  void Log(const LogLine&) override {}
  void Box(const std::string&, const std::string&) override {}
};

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

void BM_DownloadPorts(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  platform::testing::TempFolder folder;
  const std::vector<std::uint8_t> package(2000, 0x5A);
  const std::vector<std::uint8_t> image(64 * 1024, 0xA5);
  Write(folder.path() / "ST800A.SLD", package);
  const auto container = testing::WriteContainer(
      {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST", "[]"), image, {}, kWord});
  Write(folder.path() / "FW.VFX", container);
  const ContainerInfo info = ParseContainer(container, "FW.VFX").info;
  std::int64_t comm_passes = 0;
  for (auto _ : state) {
    platform::ManualClock clock{false};
    DownloadSettings settings;
    settings.rs232_firmware_path = folder.path() / "FW.VFX";
    settings.rs232_firmware_version = "QJX2-107";
    for (int port = 1; port <= count; ++port) settings.port_list[static_cast<std::size_t>(port - 1)] = port;
    // The lines outlive the engine that holds channels onto them.
    platform::testing::ScriptedPorts ports;
    std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
    std::vector<std::unique_ptr<DownloadPrinter>> printers;
    QuietView view;
    DownloadEngine engine(settings, folder.path(), kWord, view);
    engine.SetContainer(info, {});
    for (int port = 1; port <= count; ++port) {
      PrinterModel model;
      model.package_size = package.size();
      model.image_size = image.size();
      printers.push_back(std::make_unique<DownloadPrinter>(model));
      lines.push_back(std::make_unique<platform::testing::ScriptedLine>(clock));
      auto* line = lines.back().get();
      auto* printer = printers.back().get();
      line->set_responder([line, printer](std::span<const std::uint8_t> written) {
        return platform::testing::ScriptedReply{printer->Feed(written, line->line_settings())};
      });
      ports.add("COM" + std::to_string(port), *line);
      engine.OpenPort(port, ports.opener());
      engine.StartPort(port);
    }
    comm_passes = 0;
    const auto all_done = [&] {
      for (int port = 1; port <= count; ++port) {
        if (engine.Port(port).state.adl_state != 46) return false;
      }
      return true;
    };
    for (int service = 0; service < 2000 && !all_done(); ++service) {
      for (int tick = 0; tick < kCommPassesPerService; ++tick, ++comm_passes) engine.CommPass();
      engine.ServicePass();
    }
  }
  state.counters["comm_passes_to_complete"] = static_cast<double>(comm_passes);
  state.counters["image_blocks_floor"] = static_cast<double>(1 + (image.size() - 24 + 119) / 120);
}
BENCHMARK(BM_DownloadPorts)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// One comm pass over 8 open ports whose printers never answer; at the 20 ms tick 50 such passes
// run each second, so the share of a core is 50 x the time of one.
void BM_HuntingCommPass(benchmark::State& state) {
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  DownloadSettings settings;
  settings.port_list = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  platform::testing::ScriptedPorts ports;
  std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
  QuietView view;
  DownloadEngine engine(settings, folder.path(), kWord, view);
  for (int port = 1; port <= 8; ++port) {
    lines.push_back(std::make_unique<platform::testing::ScriptedLine>(clock));
    ports.add("COM" + std::to_string(port), *lines.back());
    engine.OpenPort(port, ports.opener());
  }
  for (auto _ : state) engine.CommPass();
}
BENCHMARK(BM_HuntingCommPass);

}  // namespace

BENCHMARK_MAIN();
