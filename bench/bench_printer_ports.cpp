// The printer utility's serial side against the stand-in printer on pseudo-terminals, with the
// comm thread of the shell:
// - a ring drain against a printer that reads at a byte rate, as a ratio to its floor: the larger
//   of the passes (tick and the receive polls' read time-outs, two per packet) and the line time
//   (bytes / rate, from the first packet on); on a clock running ten times as fast;
// - both monitor channels on two ports with 115200-baud traffic for 10 s, the input size covering a
//   tick: bytes shown against bytes sent, and the comm thread's share of a core;
// - idle: a silent printer port open and both channels on: the threads' share of a core.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "devices/printer/standin_printer.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/comm_pass.h"
#include "printer/core/monitor_control.h"
#include "printer/core/no_answer_watch.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/shell_threads.h"
#include "printer/core/testing/quiet_rs232_view.h"
#include "printer/core/testing/recording_port_view.h"

namespace {

using namespace std::chrono_literals;
namespace zp = zav::printer;

double CpuSeconds(clockid_t id) {
  timespec now{};
  ::clock_gettime(id, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(platform::Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

// Counts the bytes of the chunks shown (the header length is 0, so a line's tail is its length).
class CountingMonitor final : public zp::MonitorView, public zp::MonitorControlView {
 public:
  void MonitorLines(int channel, bool, std::vector<std::string> lines, int) override {
    for (const auto& line : lines) {
      const auto open = line.rfind('[');
      if (open != std::string::npos) bytes[channel] += std::stoul(line.substr(open + 1));
    }
  }
  void ShowMessage(const std::string&, const std::string&) override {}
  void SetChannelLabel(int, const std::string&) override {}
  void ClearPortChoice(int) override {}
  std::atomic<std::size_t> bytes[2] = {0, 0};
};

// The printer side of the utility with the shell's two threads, against the stand-in.
struct Rig {
  explicit Rig(const platform::Clock& c, standin::PrinterModel model = {}) : clock(c), printer(c, std::move(model)) {
    for (const char* name : {"COM1", "COM2", "COM3"}) printer.LinkSerial(name);
    printer.Start();
    ports.serial.direct_to_port = true;
    monitor.header_length = 0;
    threads.SetCommPass([this](std::stop_token stop) {
      pass.Run(stop);
      comm_cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
    threads.SetServicePass([this](std::stop_token) { zp::CkPrinterStatusRequest(ports); });
  }
  ~Rig() {
    threads.Stop(2s);
    ports.CloseSerialPort();
    for (auto& channel : monitor.channels) channel.ClosePort();
  }
  void SetUp(int port_index, int input_size) {
    zp::PortChoice choice;
    choice.port_index = port_index;
    choice.input_size = input_size;
    choice.baud_index = 8;  // 115200
    if (!zp::SetUpSerialPort(ports, &monitor, opener, choice, rs232)) throw std::runtime_error("set-up failed");
    ports.serial.receive_enabled = true;
  }
  void MonitorOn(int channel, int port) {
    control.ChoosePort(channel, port, counting);
    control.SetDisplayMode(channel, "(1) Display ASCII");
    control.ToggleChannel(channel, counting);
    if (!monitor.channels[static_cast<std::size_t>(channel)].on) throw std::runtime_error("channel not on");
  }

  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  const platform::Clock& clock;
  standin::StandinPrinter printer;
  platform::SerialOpener opener = platform::serial_port_opener(clock);
  zp::SharedClockRecord record;
  zp::LocalCalendar calendar;
  zp::ExceptionLog exceptions;
  zp::testing::RecordingPortView view;
  zp::PortLayer ports{record, exceptions, view, platform::printer_port_opener(clock)};
  CountingMonitor counting;
  zp::SerialMonitor monitor{counting, clock};
  zp::MonitorControl control{monitor, ports, opener};
  zp::testing::QuietRs232View rs232;
  std::atomic<bool> auto_download{false};
  zp::CommPass pass{ports, auto_download, [this] {
                      zp::CommPassHooks hooks;
                      zp::AttachMonitor(hooks, monitor);
                      return hooks;
                    }()};
  zp::ShellThreads threads{clock, calendar, record};
  std::atomic<double> comm_cpu{0};
};

// range(0): packets, range(1): packet bytes, range(2): the printer's read rate (bytes per second).
void BM_RingDrainToPacedPrinter(benchmark::State& state) {
  const auto packets = static_cast<std::size_t>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1));
  const auto rate = static_cast<std::size_t>(state.range(2));
  platform::ScaledClock clock(0.1);
  for (auto _ : state) {
    standin::PrinterModel model;
    model.read_rate = rate;
    Rig rig(clock, model);
    rig.SetUp(0, 30);
    for (std::size_t i = 0; i < packets; ++i) {
      rig.ports.send.serial.assign(size, static_cast<std::uint8_t>('A' + i % 26));
      rig.ports.send.serial_length = static_cast<int>(size);
      rig.ports.StringDirectToSerialPort();
    }
    const auto start = clock.now();
    rig.threads.Start();
    if (!rig.printer.WaitForBytes("COM1", packets * size, 120s)) state.SkipWithError("not drained");
    const double drained = Seconds(clock.now() - start);
    const auto timeouts = rig.ports.serial.timeouts;
    const double poll = (timeouts.read_multiplier * 30.0 + timeouts.read_constant) / 1000.0;
    const double tick = std::chrono::duration<double>(rig.threads.CommTick()).count();
    const double passes = static_cast<double>(packets) * tick + static_cast<double>(2 * packets - 1) * poll;
    // The line starts with the first packet, after the first pass's tick and receive poll.
    const double line = tick + poll + static_cast<double>(packets * size) / static_cast<double>(rate);
    const double floor = std::max(passes, line);
    state.counters["drain_s"] = drained;
    state.counters["floor_s"] = floor;
    state.counters["passes_s"] = passes;
    state.counters["line_s"] = line;
    state.counters["ratio_to_floor"] = drained / floor;
  }
}
BENCHMARK(BM_RingDrainToPacedPrinter)
    ->Args({10, 1000, 100'000})  // the passes bound it
    ->Args({10, 400, 50})        // the line bounds it
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Both channels read 115200-baud traffic for state.range(0) seconds.
void BM_TwoChannelsAt115200(benchmark::State& state) {
  const auto& clock = platform::SystemClock::instance();
  constexpr std::size_t kRate = 11520;  // 115200 baud, 10 bits a byte
  for (auto _ : state) {
    Rig rig(clock);
    rig.SetUp(0, 256);  // a 20 ms tick brings 230 bytes
    rig.SetUp(1, 256);
    rig.MonitorOn(0, 1);
    rig.MonitorOn(1, 2);
    rig.threads.Start();
    standin::PrinterModel traffic;
    traffic.traffic_rate = kRate;
    std::this_thread::sleep_for(100ms);  // the comm thread runs
    const double cpu_before = rig.comm_cpu;
    const auto wall_before = std::chrono::steady_clock::now();
    rig.printer.SetModel(traffic);
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    rig.printer.SetModel({});
    const double cpu = rig.comm_cpu - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const std::size_t sent[2] = {rig.printer.SentCount("COM1"), rig.printer.SentCount("COM2")};
    for (int i = 0; i < 200 && (rig.counting.bytes[0] < sent[0] || rig.counting.bytes[1] < sent[1]); ++i)
      std::this_thread::sleep_for(10ms);
    state.counters["sent_bytes"] = static_cast<double>(sent[0] + sent[1]);
    state.counters["shown_to_sent"] =
        static_cast<double>(rig.counting.bytes[0] + rig.counting.bytes[1]) / static_cast<double>(sent[0] + sent[1]);
    state.counters["rate_to_115200"] = static_cast<double>(sent[0]) / wall / kRate;
    state.counters["comm_core_percent"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_TwoChannelsAt115200)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A silent printer port open (receive polls on) and both channels on, for state.range(0) seconds.
void BM_IdleOpenPortAndBothChannels(benchmark::State& state) {
  const auto& clock = platform::SystemClock::instance();
  for (auto _ : state) {
    Rig rig(clock);
    rig.SetUp(0, 30);
    rig.SetUp(1, 30);
    rig.MonitorOn(0, 1);
    rig.MonitorOn(1, 2);
    rig.SetUp(2, 30);  // the printer port, after the monitor took its ports
    rig.threads.Start();
    std::this_thread::sleep_for(100ms);
    const double process_before = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double comm_before = rig.comm_cpu;
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["process_core_percent"] = 100.0 * (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_before) / wall;
    state.counters["comm_core_percent"] = 100.0 * (rig.comm_cpu - comm_before) / wall;
    state.counters["comm_passes"] = static_cast<double>(rig.threads.CommPasses());
  }
}
BENCHMARK(BM_IdleOpenPortAndBothChannels)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
