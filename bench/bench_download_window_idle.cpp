// The printer utility idling with its automatic download on eight ports whose printers never
// answer (the stand-in printer program, silent on COM1-COM8, so the engine hunts on every port):
// CPU time of the whole program (window thread, comm and service threads) over 30 s of real time,
// counter "core_percent". Arg 1: the download window shown and active, as the operator has it;
// arg 0: the same program and ports with the window never shown, its display timer stopped. The
// two run side by side in one program, so their difference is the window's own share. Counter
// "port_scan_ms": the preferences' scan of COM1-COM255 before the window holds any port.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/cpu_time.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/spawned_program.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/app/pervane_app.h"
#include "printer/core/clock_record.h"
#include "printer/download/ui/auto_printer_dl_form.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPorts = 8;
constexpr auto kSettle = 3s;
constexpr auto kWindow = 30s;

QApplication& Application() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

using bench::CpuSeconds;

// The window thread runs its event loop for `span` of real time.
void RunEvents(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(span.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

void WritePreferences(const fs::path& folder) {
  zav::printer::download::AutoDLPrefRecord prefs = zav::printer::download::DefaultPrefs(folder);
  prefs.auto_dl_enabled = 1;
  for (int slot = 0; slot < kPorts; ++slot)
    prefs.adl_port_list[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(slot + 1);
  const auto image = zav::printer::download::EncodePrefs(prefs);
  std::ofstream(folder / "AutoDLPref.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  zav::printer::AppConfigRecord release;
  release.SetFlag(zav::printer::kSeveralModules, true);
  zav::printer::WriteConfigImage(folder / "QVDApplication.cfg", release);
}

void BM_DownloadWindowIdle(benchmark::State& state) {
  const bool shown = state.range(0) != 0;
  Application();
  platform::testing::TempEnvFolder devices("DOSDEVICES");
  // The port scan finds the stand-in's ports and nothing of the machine's own.
  for (int n = kPorts + 1; n <= 255; ++n)
    fs::create_symlink(devices.path() / "absent", devices.path() / ("COM" + std::to_string(n)));
  std::vector<std::string> args;
  for (int n = 1; n <= kPorts; ++n) {
    args.insert(args.end(), {"--download", "COM" + std::to_string(n), "--silent"});
  }
  platform::testing::SpawnedProgram standin(ZAV_STANDIN_PRINTER, args);
  if (!platform::testing::WaitUntil(
          [&] { return fs::exists(devices.path() / ("COM" + std::to_string(kPorts))); })) {
    state.SkipWithError("the stand-in printer did not link its ports");
    return;
  }
  platform::testing::TempFolder folder;
  WritePreferences(folder.path());
  zav::ui::ScriptedPrompt prompt;
  zav::printer::LocalCalendar calendar;
  const platform::Clock& clock = platform::SystemClock::instance();
  zav::printer::PervaneApp app(
      {folder.path(), clock, calendar, platform::serial_port_opener(clock), prompt, [] {}});
  app.Shell().SetupApplicationConfig(app, app.Hooks());
  // The preferences' port scan of COM1-COM255 while the program holds none of them.
  const auto scan_start = std::chrono::steady_clock::now();
  const auto found = app.Download().Session().FindPorts();
  const double scan_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scan_start).count();
  auto* form = dynamic_cast<zav::printer::download::AutoPrinterDLForm*>(app.Window("AutoPrinterDLForm"));
  if (shown) form->show();
  form->Activate();
  if (!shown) form->GraphicDisplayTimer()->stop();
  if (app.Download().Session().HeldPorts().size() != kPorts) {
    state.SkipWithError("the download window did not open the eight ports");
    return;
  }
  RunEvents(kSettle);
  double percent = 0;
  for (auto _ : state) {
    const double cpu_before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    RunEvents(kWindow);
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    percent = 100.0 * (CpuSeconds() - cpu_before) / real;
  }
  state.counters["core_percent"] = percent;
  state.counters["port_scan_ms"] = scan_ms;
  state.counters["ports_found"] = static_cast<double>(found.size());
  app.Shell().threads.Stop(zav::printer::kThreadStopBound);
}
BENCHMARK(BM_DownloadWindowIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
