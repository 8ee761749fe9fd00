// The editor link's polling tick: read the answer of the last request, decode it into the status
// window, send the next request; on the scripted line with the stand-in printer's editor link.
#include <benchmark/benchmark.h>

#include <string>

#include "devices/printer/editor_link_engine.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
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
  ZymLink link(clock, ports.opener(), [](std::string_view, int) {}, workspace, editor);
  NullStatus status;
  link.SetStatusView(&status);
  link.state().port_name = "COM3";
  link.Init();
  link.state().polling = true;
  link.state().inventory_shown = true;  // status answers only
  for (auto _ : state) link.tick();
  state.counters["status_valid"] = link.state().status_valid ? 1 : 0;
}
BENCHMARK(BM_PollingTick);

}  // namespace

BENCHMARK_MAIN();
