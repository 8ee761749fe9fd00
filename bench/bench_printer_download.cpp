// The automatic printer download: 1 and 8 printers through the same road in virtual time (same image,
// same clock) against the pacing floor; the cost of a comm pass while 8 ports hunt for printers that
// are not there; and the engine threads' share of a core on 8 real ports with nobody answering.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/download_engine.h"
#include "printer/download/download_shell.h"
#include "printer/download/queued_line.h"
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

struct DownloadRun {
  std::int64_t comm_passes = 0;
  std::int64_t service_passes = 0;
};

// Brings `count` stand-in printers through flush, soft loader, image and ticket on one engine.
DownloadRun RunDownload(int count, const std::filesystem::path& folder, const ContainerInfo& info,
                        std::size_t package_size, std::size_t image_size) {
  platform::ManualClock clock{false};
  DownloadSettings settings;
  settings.rs232_firmware_path = folder / "FW.VFX";
  settings.rs232_firmware_version = "QJX2-107";
  for (int port = 1; port <= count; ++port) settings.port_list[static_cast<std::size_t>(port - 1)] = port;
  // The lines outlive the engine that holds channels onto them.
  platform::testing::ScriptedPorts ports;
  std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
  std::vector<std::unique_ptr<DownloadPrinter>> printers;
  QuietView view;
  DownloadEngine engine(settings, folder, kWord, view);
  engine.SetContainer(info, {});
  for (int port = 1; port <= count; ++port) {
    PrinterModel model;
    model.package_size = package_size;
    model.image_size = image_size;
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
  const auto all_done = [&] {
    for (int port = 1; port <= count; ++port) {
      if (engine.Port(port).state.adl_state != 46) return false;
    }
    return true;
  };
  DownloadRun run;
  while (run.service_passes < 2000 && !all_done()) {
    for (int tick = 0; tick < kCommPassesPerService; ++tick, ++run.comm_passes) {
      engine.CommPass();
      if (all_done()) return run;
    }
    engine.ServicePass();
    ++run.service_passes;
  }
  return run;
}

// The pacing the download steps set for firmware only, RS232, one printer, in comm passes: the service
// passes of the steps (start 1, flush sent 5, flush delay 2, soft loader set-up 1, image set-up 1,
// image checked 1, SLF hand-over 1, ticket wait 1 + 6, ticket printed 6) and the block steps, one
// block per comm pass, each seen done at the next service pass (at least one).
std::int64_t PacingFloor(std::size_t package_size, std::size_t image_size) {
  const auto intervals = [](std::int64_t blocks) {
    return std::max<std::int64_t>(1, (blocks + kCommPassesPerService - 1) / kCommPassesPerService);
  };
  const std::int64_t package_blocks = static_cast<std::int64_t>((package_size + 118) / 119);
  const std::int64_t image_blocks = 1 + static_cast<std::int64_t>((image_size - 24 + 119) / 120);
  const std::int64_t service_passes =
      1 + 5 + 2 + 1 + intervals(package_blocks) + 1 + intervals(image_blocks) + 1 + 1 + 6 + 6;
  return service_passes * kCommPassesPerService;
}

// 1 and 8 printers through the same road (same image, same virtual clock), taken side by side: the
// comm passes until every port has completed, their ratio, and one port's against the floor.
void BM_DownloadPorts(benchmark::State& state) {
  platform::testing::TempFolder folder;
  const std::vector<std::uint8_t> package(2000, 0x5A);
  const std::vector<std::uint8_t> image(64 * 1024, 0xA5);
  Write(folder.path() / "ST800A.SLD", package);
  const auto container = testing::WriteContainer(
      {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST", "[]"), image, {}, kWord});
  Write(folder.path() / "FW.VFX", container);
  const ContainerInfo info = ParseContainer(container, "FW.VFX").info;
  DownloadRun one, eight;
  for (auto _ : state) {
    one = RunDownload(1, folder.path(), info, package.size(), image.size());
    eight = RunDownload(8, folder.path(), info, package.size(), image.size());
  }
  const auto floor = PacingFloor(package.size(), image.size());
  state.counters["comm_passes_1_port"] = static_cast<double>(one.comm_passes);
  state.counters["comm_passes_8_ports"] = static_cast<double>(eight.comm_passes);
  state.counters["ratio_8_to_1"] = static_cast<double>(eight.comm_passes) / static_cast<double>(one.comm_passes);
  state.counters["pacing_floor"] = static_cast<double>(floor);
  state.counters["ratio_1_to_floor"] = static_cast<double>(one.comm_passes) / static_cast<double>(floor);
}
BENCHMARK(BM_DownloadPorts)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// The engine's comm and service threads on the real clock with 0 or 8 real ports (pseudo-terminals)
// hunting for printers that are not there: CPU time of this process over real time ("core_percent")
// and its context switches a second. With 0 ports the figures are the threads' own ticking.
void BM_IdleHuntingThreads(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  platform::testing::TempFolder folder;
  std::vector<platform::PseudoTerminal> lines;
  for (int port = 1; port <= count; ++port) lines.push_back(platform::PseudoTerminal::open());
  const auto& clock = platform::SystemClock::instance();
  zav::printer::LocalCalendar calendar;
  zav::printer::SharedClockRecord record;
  zav::printer::EventLog log(record);
  zav::printer::ShellThreads threads(clock, calendar, record);
  DownloadSettings settings;
  settings.port_list = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  ShellDownloadView view(log, threads);
  DownloadEngine engine(settings, folder.path(), kWord, view);
  const auto opener = QueuedOpener([&](std::string_view name) {
    auto port = std::make_unique<platform::SerialPort>(clock);
    const auto error = port->open(lines.at(std::stoul(std::string(name.substr(3))) - 1).slave_path());
    if (error) return platform::OpenedChannel{nullptr, error};
    return platform::OpenedChannel{std::move(port), {}};
  });
  for (int port = 1; port <= count; ++port) engine.OpenPort(port, opener);
  InstallDownloadPasses(threads, engine);
  threads.Start();
  double percent = 0;
  double switches_per_second = 0;
  for (auto _ : state) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    const double used = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                        seconds(before.ru_stime);
    percent = 100.0 * used / wall;
    switches_per_second = static_cast<double>(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw) / wall;
  }
  threads.Stop(std::chrono::seconds(5));
  state.counters["core_percent"] = percent;
  state.counters["switches_per_s"] = switches_per_second;  // the threads' wake-ups
}
BENCHMARK(BM_IdleHuntingThreads)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
