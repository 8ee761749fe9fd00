// The editor link's polling tick: read the answer of the last request, decode it into the status
// window, send the next request; on the scripted line with the stand-in printer's editor link.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <thread>

#include "devices/printer/editor_link_engine.h"
#include "devices/printer/editor_link_printer.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/editor/print_job.h"
#include "printer/editor/tool_bar.h"
#include "printer/editor/zym_link.h"

namespace {

using namespace zav::printer::editor;

class NullStatus final : public StatusWindowView {
 public:
  void SetMessage(const std::string& t) override { benchmark::DoNotOptimize(t.data()); }
  void SetSecondText(const std::string&) override {}
  void SetUartErrors(const std::string&) override {}
  void SetGroupCaption(const std::string&) override {}
  void SetBitText(int, int, const std::string& t) override { benchmark::DoNotOptimize(t.data()); }
  void SetJobText(const std::string&) override {}
  void SetMemo(const std::string&) override {}
  void ClearStatusInformation() override {}
};

void BM_PollingTick(benchmark::State& state) {
  platform::ManualClock clock{false};
  zav::devices::printer::EditorLinkEngine printer;
  platform::testing::ScriptedLine line(clock, [&](std::span<const std::uint8_t> written) {
    return platform::testing::ScriptedReply{printer.Feed(written).bytes};
  });
  platform::testing::ScriptedPorts ports;
  ports.add("COM3", line);
  Workspace workspace;
  EditorState editor;
  ZymLink link(
      clock, ports.opener(), [](std::string_view, int) {}, workspace, editor);
  NullStatus status;
  link.SetStatusView(&status);
  link.state().port_name = "COM3";
  link.Init();
  link.state().polling = true;
  link.state().inventory_shown = true;  // status answers only
  for (auto _ : state) {
    link.tick();
    state.PauseTiming();  // the write queue's thread hands the block to the line
    link.WaitWritten();
    state.ResumeTiming();
  }
  state.counters["status_valid"] = link.state().status_valid ? 1 : 0;
}
BENCHMARK(BM_PollingTick);

class NullLog final : public PrintLogView {
 public:
  void SetLogCaption(const std::string&) override {}
  void AppendLog(const std::string&) override {}
};

class NullPrompt final : public EditorPrompt {
 public:
  void Message(const std::string&, const std::string&) override {}
  bool Confirm(const std::string&, const std::string&) override { return true; }
};

// A link on a pseudo-terminal with the stand-in behind it, on real time.
struct PtyLink {
  PtyLink()
      : link(
            clock, platform::serial_port_opener(clock), [](std::string_view, int) {}, workspace, editor) {
    link.state().port_name = printer.path();
    link.Init();
    link.state().polling = true;
  }
  void SleepUntil(platform::Clock::TimePoint due) {
    const auto wait = due - clock.now();
    if (wait > platform::Clock::Duration::zero()) std::this_thread::sleep_for(wait);
  }
  const platform::SystemClock& clock = platform::SystemClock::instance();
  zav::devices::printer::EditorLinkPrinter printer;
  Workspace workspace;
  EditorState editor;
  ZymLink link;
};

// "Send All NO Delay" of 200 lines: the time from the tick until the stand-in has the last line,
// against its floor of 199 gaps of 20 ms.
void BM_SendAllNoDelay200(benchmark::State& state) {
  PtyLink pty;
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("^P|0|1|line " + std::to_string(i) + "|^");
  pty.workspace.SetLines(lines);
  std::size_t total = 0;
  for (const auto& line : lines) total += line.size();
  NullLog log;
  NullPrompt prompt;
  double ratio = 0;
  for (auto _ : state) {
    SendAllNoDelay(pty.link, pty.workspace, log, prompt);
    const auto start = pty.clock.now();
    pty.link.tick();
    while (pty.link.ServeBurst()) pty.SleepUntil(pty.link.NextBurstLine());
    if (!pty.printer.WaitReceived(total)) state.SkipWithError("the stand-in did not get every line");
    const std::chrono::duration<double, std::milli> took = pty.clock.now() - start;
    ratio = took.count() / (199 * 20.0);
  }
  state.counters["ratio_to_floor"] = ratio;
}
BENCHMARK(BM_SendAllNoDelay200)->Iterations(1)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Polling at 1000 ms for 3 s: the process's CPU (link and stand-in) against the wall time.
void BM_IdlePolling1000ms(benchmark::State& state) {
  PtyLink pty;
  double share = 0;
  for (auto _ : state) {
    const auto start = pty.clock.now();
    const double cpu = ProcessCpuSeconds();
    for (int tick = 1; tick <= 3; ++tick) {
      pty.link.tick();
      pty.SleepUntil(start + std::chrono::milliseconds(1000 * tick));
    }
    const std::chrono::duration<double> wall = pty.clock.now() - start;
    share = (ProcessCpuSeconds() - cpu) / wall.count();
  }
  state.counters["cpu_share_percent"] = share * 100;
}
BENCHMARK(BM_IdlePolling1000ms)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
