#pragma once
// For tests and benchmarks only: both serial monitor channels on pseudo-terminals linked as COM1 and
// COM2, each line carrying a known byte sequence written at a line rate in real time, read by the
// shell's comm thread with the RS-232 set-up's settings; what the channels show is decoded back from
// their hexadecimal lines, so it can be held against what was written, byte for byte.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/comm_pass.h"
#include "printer/core/monitor_control.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/shell_threads.h"
#include "printer/core/testing/quiet_rs232_view.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer::testing {

// The bytes of a port chunk's hexadecimal line ("6162 63   [-22]").
inline std::vector<std::uint8_t> BytesOfHexLine(const std::string& line) {
  std::string digits;
  for (char c : line.substr(0, line.rfind(" ["))) {
    if (c != ' ') digits.push_back(c);
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Byte `index` of line `seed`'s sequence: no short period, so a lost or repeated piece shows.
inline std::uint8_t SequenceByte(std::size_t index, int seed) {
  return static_cast<std::uint8_t>((index * 7 + static_cast<std::size_t>(seed)) ^ (index >> 8) ^ (index >> 16));
}

// Keeps what each channel shows, decoded, and every message the control would show.
class DecodingMonitorView final : public MonitorView, public MonitorControlView {
 public:
  void MonitorLines(int channel, bool, std::vector<std::string> lines, int) override {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines) {
      const auto bytes = BytesOfHexLine(line);
      shown_[channel].insert(shown_[channel].end(), bytes.begin(), bytes.end());
    }
  }
  void ShowMessage(const std::string& text, const std::string&) override { messages.push_back(text); }
  void SetChannelLabel(int, const std::string&) override {}
  void ClearPortChoice(int) override {}

  std::vector<std::uint8_t> Shown(int channel) const {
    std::lock_guard lock(mutex_);
    return shown_[channel];
  }
  std::size_t ShownCount(int channel) const {
    std::lock_guard lock(mutex_);
    return shown_[channel].size();
  }
  std::vector<std::string> messages;

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> shown_[2];
};

// Writes line `seed`'s sequence to a pseudo-terminal's master at `rate` bytes a second for
// `length`, in real time; waits while the line is full (nothing is dropped on this side).
class PacedWriter {
 public:
  PacedWriter(int master, std::size_t rate, int seed, std::chrono::milliseconds length)
      : thread_([this, master, rate, seed, length] { Run(master, rate, seed, length); }) {}
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::size_t Written() const { return written_; }
  bool Failed() const { return failed_; }

 private:
  void Run(int master, std::size_t rate, int seed, std::chrono::milliseconds length) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto total = static_cast<std::size_t>(static_cast<double>(rate) * std::chrono::duration<double>(length).count());
    std::vector<std::uint8_t> piece;
    std::size_t sent = 0;
    while (sent < total) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = std::min(total, static_cast<std::size_t>(elapsed * static_cast<double>(rate)));
      if (due <= sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      piece.clear();
      for (std::size_t i = sent; i < due && piece.size() < 4096; ++i) piece.push_back(SequenceByte(i, seed));
      const ssize_t n = ::write(master, piece.data(), piece.size());
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        written_ = sent;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd out{master, POLLOUT, 0};
        ::poll(&out, 1, 100);
      } else if (n < 0 && errno != EINTR) {
        failed_ = true;
        return;
      }
    }
  }

  std::atomic<std::size_t> written_{0};
  std::atomic<bool> failed_{false};
  std::jthread thread_;
};

// The monitor with both channels on COM1 and COM2, set up at `baud` with the default input size, and
// the comm thread on `tick`.
class MonitorTrafficRig {
 public:
  MonitorTrafficRig(std::uint32_t baud, std::chrono::milliseconds tick) : baud_(baud) {
    for (int i = 0; i < 2; ++i) {
      std::filesystem::create_symlink(lines_[i].slave_path(), devices_.path() / ("COM" + std::to_string(i + 1)));
    }
    ports_.serial.direct_to_port = true;
    PortChoice choice;
    choice.baud_index = static_cast<int>(std::find(kBaudRates.begin(), kBaudRates.end(), baud) - kBaudRates.begin());
    for (int i = 0; i < 2; ++i) {
      choice.port_index = i;
      if (!SetUpSerialPort(ports_, &monitor_, opener_, choice, rs232_))
        throw std::runtime_error("set-up failed: " + (port_view_.MessageTexts().empty() ? std::string() : port_view_.MessageTexts().back()));
    }
    for (int i = 0; i < 2; ++i) {
      control_.ChoosePort(i, i + 1, view_);
      control_.ToggleChannel(i, view_);
      if (!monitor_.channels[static_cast<std::size_t>(i)].on) throw std::runtime_error("channel not on");
      monitor_.channels[static_cast<std::size_t>(i)].reset_threshold = 32767;
    }
    threads_.SetCommTick(tick);
    threads_.SetCommPass([this](std::stop_token stop) { pass_.Run(stop); });
    threads_.Start();
  }
  ~MonitorTrafficRig() {
    threads_.Stop(std::chrono::seconds(2));
    for (auto& channel : monitor_.channels) channel.ClosePort();
  }

  // Traffic on both lines for `length` at the line rate (10 bits a byte); returns once written.
  void Send(std::chrono::milliseconds length) {
    PacedWriter one(lines_[0].master(), baud_ / 10, 1, length);
    PacedWriter two(lines_[1].master(), baud_ / 10, 2, length);
    one.Join();
    two.Join();
    written_[0] = one.Written();
    written_[1] = two.Written();
    if (one.Failed() || two.Failed()) throw std::runtime_error("a line failed");
  }
  // Waits (real time, bounded) until each channel has shown as many bytes as its line carried.
  bool WaitAllShown(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (view_.ShownCount(0) < written_[0] || view_.ShownCount(1) < written_[1]) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::size_t Written(int channel) const { return written_[channel]; }
  std::vector<std::uint8_t> Expected(int channel) const {
    std::vector<std::uint8_t> bytes(written_[channel]);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = SequenceByte(i, channel + 1);
    return bytes;
  }
  const DecodingMonitorView& View() const { return view_; }
  const ShellThreads& Threads() const { return threads_; }

 private:
  std::uint32_t baud_;
  platform::testing::TempEnvFolder devices_{"DOSDEVICES"};
  platform::PseudoTerminal lines_[2] = {platform::PseudoTerminal::open(), platform::PseudoTerminal::open()};
  platform::SerialOpener opener_ = platform::serial_port_opener();
  SharedClockRecord record_;
  LocalCalendar calendar_;
  ExceptionLog exceptions_;
  RecordingPortView port_view_;
  PortLayer ports_{record_, exceptions_, port_view_, [](std::string_view) { return platform::OpenedByteChannel{}; }};
  DecodingMonitorView view_;
  SerialMonitor monitor_{view_};
  MonitorControl control_{monitor_, ports_, opener_};
  QuietRs232View rs232_;
  std::atomic<bool> auto_download_{false};
  CommPass pass_{ports_, auto_download_, [this] {
                   CommPassHooks hooks;
                   AttachMonitor(hooks, monitor_);
                   return hooks;
                 }()};
  ShellThreads threads_{platform::SystemClock::instance(), calendar_, record_};
  std::size_t written_[2] = {0, 0};
};

}  // namespace zav::printer::testing
