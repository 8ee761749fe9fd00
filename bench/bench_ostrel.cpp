// The plug-in's "Command" round trip against the stand-in validator on a pseudo-terminal, side by
// side with a raw pseudo-terminal round trip of the same bytes against a second stand-in: each
// iteration times one of each, so both see the same machine load. Counters: command_us and raw_us
// (mean real time of one round trip) and "ratio" (command / raw; 1.00 would be no overhead at all);
// command_cpu_us, raw_cpu_us and cpu_ratio: the same in CPU time of the calling thread, which a
// loaded machine disturbs far less than real time.
//
// Argument: 0 without a debug monitor, 1 with a program bound to the debug mailslot (it does not
// read, so its queue fills up and the copies are dropped, as with a stalled monitor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/testing/scoped_env.h"
#include "validator/plugin/debug_mailslot.h"
#include "validator/plugin/request_handler.h"
#include "validator/plugin/tests/session.h"

namespace {

using RealClock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

const Bytes kRequestFrame{0xFC, 0x05, 0x01};
const Bytes kWireFrame{0xFC, 0x05, 0x01, 0xA6, 0x46};  // with its CRC; the stand-in echoes it

struct Folders {
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::testing::TempEnvFolder runtime{"XDG_RUNTIME_DIR"};
};

// The slave side of a stand-in's line, opened raw, as the plainest client would.
class RawLine {
 public:
  explicit RawLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios mode{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &mode) == 0) {
      ::cfmakeraw(&mode);
      ::tcsetattr(fd_, TCSANOW, &mode);
    }
  }
  ~RawLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;

  bool RoundTrip(const Bytes& out, std::size_t answer_size) {
    if (::write(fd_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return false;
    std::uint8_t in[256];
    std::size_t got = 0;
    while (got < answer_size) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 1000) <= 0) return false;
      const ssize_t n = ::read(fd_, in + got, sizeof(in) - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

double Micros(RealClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// CPU time of the calling thread.
RealClock::duration ThreadCpu() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void BM_CommandVsRawPty(benchmark::State& state) {
  const Folders folders;
  platform::MailslotReader monitor;
  if (state.range(0) != 0 && monitor.open(std::string(ostrel::kDebugMailslotName))) {
    state.SkipWithError("cannot bind the debug mailslot");
    return;
  }
  const platform::Clock& clock = platform::SystemClock::instance();
  standin::StandinValidator for_plugin(clock, {});
  standin::StandinValidator for_raw(clock, {});
  for_plugin.Start(folders.devices.path(), "COM80");
  for_raw.Start(folders.devices.path(), "");
  RawLine raw(for_raw.SlavePath());

  ostrel::RequestHandler handler;
  if (handler.DispatchRequest(ostrel::testing::OpenRequest("COM80")) != ostrel::testing::kOk) {
    state.SkipWithError("Open failed");
    return;
  }
  const std::string command = ostrel::testing::CommandRequest(kRequestFrame);
  const std::string expected = ostrel::testing::FrameAnswer(kWireFrame);

  RealClock::duration command_time{};
  RealClock::duration raw_time{};
  RealClock::duration command_cpu{};
  RealClock::duration raw_cpu{};
  for (auto _ : state) {
    const auto start = RealClock::now();
    const auto start_cpu = ThreadCpu();
    const bool command_ok = handler.DispatchRequest(command) == expected;
    const auto middle = RealClock::now();
    const auto middle_cpu = ThreadCpu();
    const bool raw_ok = raw.RoundTrip(kWireFrame, kWireFrame.size());
    const auto end = RealClock::now();
    command_cpu += middle_cpu - start_cpu;
    raw_cpu += ThreadCpu() - middle_cpu;
    if (!command_ok || !raw_ok) {
      state.SkipWithError(command_ok ? "raw round trip failed" : "Command failed");
      break;
    }
    command_time += middle - start;
    raw_time += end - middle;
  }
  const auto n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["command_us"] = Micros(command_time) / n;
    state.counters["raw_us"] = Micros(raw_time) / n;
    state.counters["ratio"] = Micros(command_time) / Micros(raw_time);
    state.counters["command_cpu_us"] = Micros(command_cpu) / n;
    state.counters["raw_cpu_us"] = Micros(raw_cpu) / n;
    state.counters["cpu_ratio"] = Micros(command_cpu) / Micros(raw_cpu);
  }
}
// One debug copy of a Command's text, without a monitor: 0 opens, checks and closes a socket for
// the copy (mailslot_write), 1 keeps one checked socket (what the request handler does).
void BM_DebugCopy(benchmark::State& state) {
  const Folders folders;
  const std::string text = ostrel::testing::CommandRequest(kRequestFrame);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  platform::MailslotWriter kept{std::string(ostrel::kDebugMailslotName)};
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(platform::mailslot_write(ostrel::kDebugMailslotName, bytes));
    } else {
      benchmark::DoNotOptimize(kept.write(bytes));
    }
  }
}
BENCHMARK(BM_DebugCopy)->Arg(0)->Arg(1);

BENCHMARK(BM_CommandVsRawPty)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
