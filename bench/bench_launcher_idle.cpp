// How much of a core the launcher's worker uses while it waits, on the real clock: detecting with
// nothing attached (the quiet search), polling a validator, and waiting for a running tool. The
// stand-in validator and the tool are programs of their own, so the figure (counter
// "core_percent": CPU time of this process over real time) is the launcher's alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_time.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/port_table.h"
#include "validator/toolsuite/core/launcher_core.h"
#include "validator/toolsuite/core/process_tools.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zav::suite::LauncherState;

constexpr char kPort[] = "COM81";
constexpr auto kWindow = 3s;

class NullView final : public zav::suite::LauncherView {
 public:
  void SetFieldText(zav::suite::InfoField, const std::string&) override {}
  void ResetInfoFields() override {}
  void FillServiceModes(const zav::suite::ServiceModeList&) override {}
  void EnableServiceModeCombo(bool) override {}
  void EnableOfflineBox(bool) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
};

// A program started with arguments, ended with SIGTERM.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;  // its first line (the pseudo-terminal) is not needed
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~Program() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

using bench::CpuSeconds;

// CPU time of this process over real time while `window` passes, in per cent of one core.
double CorePercent(std::chrono::steady_clock::duration window) {
  const double cpu_before = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 100.0 * (CpuSeconds() - cpu_before) / real;
}

struct Setup {
  Setup() {
    for (int position = 1; position <= zav::kPortTableEntries; ++position) {
      platform::write_private_profile_string(zav::kPortTableSection, zav::PortTableKey(position),
                                             position == 1 ? kPort : "/zav-none", zav::kPortTableFile);
    }
    const fs::path tool = suite.path() / "Statistics" / "NewTallix_ZAVSuiteEdition";
    fs::create_directories(tool.parent_path());
    fs::copy_file(ZAV_STANDIN_TOOL, tool);
    std::ofstream(records.path() / "NewTallix_ZAVSuiteEdition.exit") << "run";
  }
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir{"WINDIR"};
  platform::testing::TempEnvFolder records{"ZAV_STANDIN_TOOL_DIR"};
  platform::testing::TempFolder suite;
};

void Run(benchmark::State& state, bool validator, bool tool) {
  Setup setup;
  std::unique_ptr<Program> standin;
  if (validator) {
    standin = std::make_unique<Program>(
        std::vector<std::string>{ZAV_STANDIN_PROGRAM, "--link", kPort, "--info", "on"});
    platform::testing::WaitUntil([&] { return fs::exists(setup.devices.path() / kPort); });
  }
  const platform::Clock& clock = platform::SystemClock::instance();
  NullView view;
  zav::suite::ProcessToolRunner tools(clock);
  zav::suite::LauncherCore core(view, clock, platform::serial_port_opener(clock), tools, setup.suite.path());
  core.StartLauncherThread();
  if (validator && !platform::testing::WaitUntil([&] { return core.State() == LauncherState::kPoll; })) {
    state.SkipWithError("the validator was not found");
  }
  if (tool) {
    core.OnSelchangeServiceMode(zav::suite::ServiceMode::kStatistics);
    if (!platform::testing::WaitUntil([&] { return tools.Running(); })) {
      state.SkipWithError("the tool did not start");
    }
  }
  for (auto _ : state) state.counters["core_percent"] = CorePercent(kWindow);
  core.StopWorker();
  core.TerminateTool();
}

void BM_IdleDetecting(benchmark::State& state) { Run(state, false, false); }
void BM_IdlePolling(benchmark::State& state) { Run(state, true, false); }
void BM_IdleToolRunning(benchmark::State& state) { Run(state, true, true); }

BENCHMARK(BM_IdleDetecting)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdlePolling)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleToolRunning)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
