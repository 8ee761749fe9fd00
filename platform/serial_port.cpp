#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_names.h"
#include "platform/fd_wait.h"
#include "platform/refused_terminals.h"
#include "platform/terminal_settings.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

std::error_code errno_code(int error = errno) { return {error, std::system_category()}; }
std::error_code errc_code(std::errc error) { return std::make_error_code(error); }

// Modem and counter ioctls that a line without them (a pseudo-terminal) refuses.
bool not_supported(int error) { return error == ENOTTY || error == EINVAL; }

// What can be told of a line before it is opened, since opening some devices acts on them (a
// watchdog starts counting): only a character device can be one, and where sysfs names the
// device's class it must be tty. Devices that sysfs does not list (pseudo-terminals under devpts,
// machines without sysfs) are left to the terminal check after the open. The console and the
// terminals of logins are refused (permission_denied).
std::error_code check_before_open(const std::string& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) return errno_code();
  if (S_ISDIR(info.st_mode)) return errc_code(std::errc::is_a_directory);
  const auto not_a_terminal = errc_code(std::errc::inappropriate_io_control_operation);
  if (!S_ISCHR(info.st_mode)) return not_a_terminal;
  if (is_refused_terminal(info.st_rdev, controlling_terminal())) {
    return errc_code(std::errc::permission_denied);
  }
  namespace fs = std::filesystem;
  const fs::path subsystem = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                             std::to_string(minor(info.st_rdev)) + "/subsystem";
  std::error_code error;
  if (!fs::exists(fs::symlink_status(subsystem, error))) return {};
  const fs::path device_class = fs::canonical(subsystem, error);
  if (error || device_class.filename() != "tty") return not_a_terminal;
  return {};
}

// The open found what the check looked at, not something put under the name meanwhile.
bool same_file(const struct stat& checked, int fd) {
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino &&
         opened.st_rdev == checked.st_rdev;
}

// The slave side of a Unix 98 pseudo-terminal (majors 136 to 143).
bool is_pseudo_terminal(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const auto device_major = major(info.st_rdev);
  return device_major >= 136 && device_major <= 143;
}

std::error_code set_modem_line(int fd, int line, bool on) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || not_supported(errno)) return {};
  return errno_code();
}

// Whether the line answers a modem or counter ioctl at all (a pseudo-terminal answers neither).
bool line_supports(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument) == 0 || !not_supported(errno);
}

// A queue count; a line that cannot tell has nothing queued.
std::error_code queue_count(int fd, unsigned long request, std::uint32_t& count) {
  int value = 0;
  count = 0;
  if (::ioctl(fd, request, &value) != 0) return not_supported(errno) ? std::error_code{} : errno_code();
  count = static_cast<std::uint32_t>(std::max(value, 0));
  return {};
}

}  // namespace

struct SerialPort::Impl {
  explicit Impl(const Clock& port_clock) : clock(port_clock) {}

  const Clock& clock;
  mutable std::mutex mutex;
  mutable std::condition_variable idle;
  mutable int in_flight = 0;
  UniqueFd fd;
  std::optional<WakeEvent> wake;  // signalled by close(): wakes every call in the port
  bool closing = false;
  bool pseudo_terminal = false;
  std::string name;
  CommTimeouts timeouts;
  TerminalSettings settings_at_open{};  // given back to the terminal at close
  // DCB fields that termios does not hold (byte size and parity only on a pseudo-terminal).
  std::uint8_t byte_size = 8;
  Parity parity = Parity::none;
  bool parity_check = false;
  LineControl dtr = LineControl::enable;
  LineControl rts = LineControl::enable;
  serial_icounter_struct counters{};
  // What the line can do, learnt at open: a line without error counters or modem lines is not
  // asked for them on every call.
  bool has_counters = false;
  bool has_modem_lines = false;
  // The settings the last set_line_settings() applied; the same settings again change nothing on
  // the line and are not applied again. Forgotten when a modem line is set on its own.
  std::optional<LineSettings> applied;
  // The terminal settings as read back after the last set_line_settings(), and what the driver
  // made of settings it was given before (it drops the same things each time). Used by the one
  // thread that changes line settings; reset by open().
  std::optional<TerminalSettings> line_termios;
  struct Outcome {
    TerminalSettings wanted;
    TerminalSettings applied;
  };
  std::vector<Outcome> outcomes;
  static constexpr std::size_t kOutcomes = 8;

  const TerminalSettings* known_outcome(const TerminalSettings& wanted) const {
    for (const Outcome& outcome : outcomes) {
      if (std::memcmp(&outcome.wanted, &wanted, sizeof wanted) == 0) return &outcome.applied;
    }
    return nullptr;
  }
  void remember_outcome(const TerminalSettings& wanted, const TerminalSettings& kept) {
    if (outcomes.size() == kOutcomes) outcomes.erase(outcomes.begin());
    outcomes.push_back({wanted, kept});
  }

  // Output can be queued only while a write runs or after one that returned before its bytes
  // drained (a time-out, an error); otherwise the output queue is known to be empty.
  int writers = 0;
  bool output_may_be_queued = false;

  // Ends the open port: wakes blocked calls, waits for them to leave, gives the terminal back its
  // settings, then releases the device.
  void close_locked(std::unique_lock<std::mutex>& lock) {
    if (!fd.valid()) return;
    if (closing) {
      idle.wait(lock, [this] { return !closing; });
      return;
    }
    closing = true;
    wake->signal();
    idle.wait(lock, [this] { return in_flight == 0; });
    set_terminal_settings(fd.get(), settings_at_open);
    ::flock(fd.get(), LOCK_UN);
    ::ioctl(fd.get(), TIOCNXCL);
    fd.reset();
    wake.reset();
    closing = false;
    idle.notify_all();
  }

  void forget_applied() {
    const std::lock_guard lock(mutex);
    applied.reset();
  }

  // A write begins: until it has drained, the output queue may hold bytes.
  void begin_write() {
    const std::lock_guard lock(mutex);
    ++writers;
    output_may_be_queued = true;
  }
  // A write ends; `drained` when its bytes all left the output queue.
  void end_write(bool drained) {
    const std::lock_guard lock(mutex);
    if (--writers == 0 && drained) output_may_be_queued = false;
  }
  bool may_have_output() const {
    const std::lock_guard lock(mutex);
    return output_may_be_queued;
  }
  // The output queue was seen empty (or was discarded).
  void output_empty() {
    const std::lock_guard lock(mutex);
    if (writers == 0) output_may_be_queued = false;
  }

  // How long `queued` characters take to leave at the rate last set (ten bits each, so never
  // longer than they take), at least a millisecond; a millisecond when the rate is not known.
  Deadline drain_wait(std::uint32_t queued) const {
    using namespace std::chrono;
    auto wait = microseconds(1000);
    {
      const std::lock_guard lock(mutex);
      if (applied && applied->baud > 0) {
        wait = std::max(wait, microseconds(std::uint64_t{queued} * 10'000'000 / applied->baud));
      }
    }
    return Deadline::in_real(wait);
  }

  std::uint32_t take_error_bits(int port_fd) {
    serial_icounter_struct now{};
    if (!has_counters || ::ioctl(port_fd, TIOCGICOUNT, &now) != 0) return 0;
    const std::lock_guard lock(mutex);
    std::uint32_t bits = 0;
    if (now.buf_overrun != counters.buf_overrun) bits |= kCommErrorRxOver;
    if (now.overrun != counters.overrun) bits |= kCommErrorOverrun;
    if (now.parity != counters.parity) bits |= kCommErrorRxParity;
    if (now.frame != counters.frame) bits |= kCommErrorFrame;
    if (now.brk != counters.brk) bits |= kCommErrorBreak;
    counters = now;
    return bits;
  }
};

namespace {

// One call on an open port: holds the port open (close() waits for it) and gives the descriptors.
class PortUse {
 public:
  template <typename Impl>
  explicit PortUse(const Impl& impl) : mutex_(impl.mutex), idle_(impl.idle), in_flight_(impl.in_flight) {
    const std::lock_guard lock(mutex_);
    if (!impl.fd.valid()) {
      error_ = errc_code(std::errc::bad_file_descriptor);
    } else if (impl.closing) {
      error_ = errc_code(std::errc::operation_canceled);
    } else {
      ++in_flight_;
      fd_ = impl.fd.get();
      wake_fd_ = impl.wake->fd();
      timeouts_ = impl.timeouts;
    }
  }
  ~PortUse() {
    if (error_) return;
    const std::lock_guard lock(mutex_);
    if (--in_flight_ == 0) idle_.notify_all();
  }
  PortUse(const PortUse&) = delete;
  PortUse& operator=(const PortUse&) = delete;

  explicit operator bool() const { return !error_; }
  std::error_code error() const { return error_; }
  int fd() const { return fd_; }
  int wake_fd() const { return wake_fd_; }
  const CommTimeouts& timeouts() const { return timeouts_; }

 private:
  std::mutex& mutex_;
  std::condition_variable& idle_;
  int& in_flight_;
  std::error_code error_;
  int fd_ = -1;
  int wake_fd_ = -1;
  CommTimeouts timeouts_;
};

// Bytes of a write of `written` bytes that have left the output queue.
std::size_t bytes_sent(int fd, std::size_t written) {
  std::uint32_t queued = 0;
  queue_count(fd, TIOCOUTQ, queued);
  return written - std::min<std::size_t>(queued, written);
}

// Writes all of data within the write time-outs, then waits until the output queue has drained.
template <typename Impl>
IoResult write_and_drain(const Impl& impl, const PortUse& use, std::span<const std::uint8_t> data) {
  const int fd = use.fd();
  const auto& t = use.timeouts();
  const auto deadline =
      Deadline::after(impl.clock, total_timeout_ms(t.write_multiplier, t.write_constant, data.size()));

  std::size_t written = 0;
  while (written < data.size()) {
    const auto count = ::write(fd, data.data() + written, data.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN) return {errno_code(), bytes_sent(fd, written)};
    const auto wait = wait_fd(fd, POLLOUT, use.wake_fd(), deadline);
    switch (wait.result) {
      case FdReady::ready: break;
      case FdReady::timeout: return {{}, bytes_sent(fd, written)};
      case FdReady::woken: return {errc_code(std::errc::operation_canceled), bytes_sent(fd, written)};
      case FdReady::hangup: return {errc_code(std::errc::io_error), bytes_sent(fd, written)};
      case FdReady::failed: return {wait.error, bytes_sent(fd, written)};
    }
  }

  // A pseudo-terminal queues no output: what it took is in its peer's input already.
  if (impl.pseudo_terminal) return {{}, written};
  // Wait until the output queue has drained, so that a purge cannot drop these bytes: at least as
  // long as the queued characters take at the line's rate, then again.
  for (;;) {
    std::uint32_t queued = 0;
    if (const auto error = queue_count(fd, TIOCOUTQ, queued)) return {error, written};
    const auto sent = written - std::min<std::size_t>(queued, written);
    if (queued == 0 || deadline.passed()) return {{}, sent};
    const auto wait = wait_fd(fd, 0, use.wake_fd(), Deadline::earliest(deadline, impl.drain_wait(queued)));
    switch (wait.result) {
      case FdReady::ready:
      case FdReady::timeout: break;
      case FdReady::woken: return {errc_code(std::errc::operation_canceled), sent};
      case FdReady::hangup: return {errc_code(std::errc::io_error), sent};
      case FdReady::failed: return {wait.error, sent};
    }
  }
}

}  // namespace

SerialPort::SerialPort(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

SerialPort::~SerialPort() { close(); }

std::error_code SerialPort::open(std::string_view name) {
  std::unique_lock lock(impl_->mutex);
  impl_->close_locked(lock);
  impl_->name.assign(name);
  const auto path = resolve_device_name(name);
  if (!path) return errc_code(std::errc::invalid_argument);

  struct stat checked {};
  if (const auto refused = check_before_open(path->string(), checked)) return refused;
  UniqueFd fd(::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno_code();
  if (!same_file(checked, fd.get())) return errc_code(std::errc::inappropriate_io_control_operation);
  TerminalSettings settings{};
  if (get_terminal_settings(fd.get(), settings)) {
    return errc_code(std::errc::inappropriate_io_control_operation);
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return error == EWOULDBLOCK ? errc_code(std::errc::device_or_resource_busy) : errno_code(error);
  }
  ::ioctl(fd.get(), TIOCEXCL);
  const auto undo = [&fd](std::error_code error) {
    ::ioctl(fd.get(), TIOCNXCL);
    ::flock(fd.get(), LOCK_UN);
    return error;
  };
  std::optional<WakeEvent> wake;
  try {
    wake.emplace();
  } catch (const std::system_error& error) {
    return undo(error.code());
  }
  impl_->settings_at_open = settings;
  make_raw(settings);
  if (const auto error = set_terminal_settings(fd.get(), settings)) return undo(error);

  impl_->pseudo_terminal = is_pseudo_terminal(fd.get());
  impl_->fd = std::move(fd);
  impl_->wake = std::move(wake);
  const LineSettings line = line_settings_of(settings);
  impl_->byte_size = line.byte_size;
  impl_->parity = line.parity;
  impl_->timeouts = CommTimeouts{};
  impl_->parity_check = false;
  impl_->dtr = LineControl::enable;
  impl_->rts = LineControl::enable;
  impl_->counters = serial_icounter_struct{};
  impl_->has_counters = line_supports(impl_->fd.get(), TIOCGICOUNT, &impl_->counters);
  int modem_lines = 0;
  impl_->has_modem_lines = line_supports(impl_->fd.get(), TIOCMGET, &modem_lines);
  impl_->applied.reset();
  impl_->line_termios.reset();
  impl_->outcomes.clear();
  impl_->writers = 0;
  impl_->output_may_be_queued = false;
  return {};
}

bool SerialPort::is_open() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->fd.valid() && !impl_->closing;
}

void SerialPort::close() {
  std::unique_lock lock(impl_->mutex);
  impl_->close_locked(lock);
}

const std::string& SerialPort::name() const { return impl_->name; }

const Clock& SerialPort::clock() const { return impl_->clock; }

std::error_code SerialPort::set_timeouts(const CommTimeouts& timeouts) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  TerminalSettings settings{};
  if (const auto error = get_terminal_settings(use.fd(), settings)) return error;
  const std::lock_guard lock(impl_->mutex);
  impl_->timeouts = timeouts;
  return {};
}

CommTimeouts SerialPort::timeouts() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->timeouts;
}

std::error_code SerialPort::get_line_settings(LineSettings& settings) const {
  const PortUse use(*impl_);
  if (!use) return use.error();
  TerminalSettings t{};
  if (const auto error = get_terminal_settings(use.fd(), t)) return error;
  LineSettings result = line_settings_of(t);
  {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->pseudo_terminal) {
      result.byte_size = impl_->byte_size;
      result.parity = impl_->parity;
    }
    result.parity_check = impl_->parity_check;
    result.dtr = impl_->dtr;
    result.rts = impl_->rts;
  }
  settings = result;
  return {};
}

std::error_code SerialPort::set_line_settings(const LineSettings& settings) {
  if (!is_valid(settings)) return errc_code(std::errc::invalid_argument);
  const PortUse use(*impl_);
  if (!use) return use.error();
  const int fd = use.fd();
  {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->applied == settings) return {};
    impl_->applied.reset();
  }

  // The line holds what the last set left there (nothing else sets it while the port is open).
  TerminalSettings old{};
  const bool old_known = impl_->line_termios.has_value();
  if (old_known) {
    old = *impl_->line_termios;
  } else if (const auto error = get_terminal_settings(fd, old)) {
    return error;
  }
  impl_->line_termios.reset();
  const auto restore = [&](std::error_code error) {
    set_terminal_settings(fd, old);
    return error;
  };
  TerminalSettings wanted = old;
  make_raw(wanted);
  apply_line_settings(wanted, settings);
  // Settings the driver makes into what the line runs already (a pseudo-terminal drops parity)
  // need no call.
  const auto* before = impl_->known_outcome(wanted);
  const bool unchanged = old_known && before != nullptr && std::memcmp(before, &old, sizeof old) == 0;
  // A pseudo-terminal may refuse framing it cannot carry; the check below decides for both cases.
  const auto set_error = unchanged ? std::error_code{} : set_terminal_settings(fd, wanted);
  if (set_error && !(impl_->pseudo_terminal && set_error == std::errc::invalid_argument)) {
    return restore(set_error);
  }
  // The driver drops what the line cannot do: compare what it kept. What it made of the same
  // settings before it makes of them again.
  TerminalSettings applied{};
  if (const auto known = set_error ? nullptr : impl_->known_outcome(wanted)) {
    applied = *known;
  } else {
    if (const auto error = get_terminal_settings(fd, applied)) return restore(error);
    if (!line_kept(wanted, applied, impl_->pseudo_terminal)) {
      return restore(errc_code(std::errc::invalid_argument));
    }
    if (!set_error) impl_->remember_outcome(wanted, applied);
  }
  impl_->line_termios = applied;

  {
    const std::lock_guard lock(impl_->mutex);
    impl_->byte_size = settings.byte_size;
    impl_->parity = settings.parity;
    impl_->parity_check = settings.parity_check;
    impl_->dtr = settings.dtr;
    impl_->rts = settings.rts;
  }
  if (impl_->has_modem_lines) {
    if (const auto error = set_modem_line(fd, TIOCM_DTR, settings.dtr != LineControl::disable)) return error;
    if (const auto error = set_modem_line(fd, TIOCM_RTS, settings.rts != LineControl::disable)) return error;
  }
  const std::lock_guard lock(impl_->mutex);
  impl_->applied = settings;
  return {};
}

IoResult SerialPort::read(std::span<std::uint8_t> buffer) {
  const PortUse use(*impl_);
  if (!use) return {use.error(), 0};
  if (buffer.empty()) return {};
  const auto plan = plan_read_timeouts(use.timeouts(), buffer.size());
  const auto total = plan.total_ms == std::uint64_t{0}
                         ? Deadline::in_real(Deadline::RealClock::duration::zero())
                         : Deadline::after(impl_->clock, plan.total_ms);
  auto interval = Deadline::never();
  std::size_t got = 0;
  bool peer_gone = false;
  for (;;) {
    const auto count = ::read(use.fd(), buffer.data() + got, buffer.size() - got);
    if (count > 0) {
      got += static_cast<std::size_t>(count);
      if (got == buffer.size() || plan.return_on_first_byte) return {{}, got};
      if (plan.interval_ms) interval = Deadline::after(impl_->clock, plan.interval_ms);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN) return {errno_code(), got};
    if (peer_gone) return {errc_code(std::errc::io_error), got};

    const auto wait = wait_fd(use.fd(), POLLIN, use.wake_fd(), Deadline::earliest(total, interval));
    switch (wait.result) {
      case FdReady::timeout: return {{}, got};
      case FdReady::woken: return {errc_code(std::errc::operation_canceled), got};
      case FdReady::failed: return {wait.error, got};
      case FdReady::ready:
      case FdReady::hangup: peer_gone = wait.peer_gone; break;
    }
  }
}

IoResult SerialPort::write(std::span<const std::uint8_t> data) {
  const PortUse use(*impl_);
  if (!use) return {use.error(), 0};
  if (data.empty()) return {};
  impl_->begin_write();
  const IoResult result = write_and_drain(*impl_, use, data);
  impl_->end_write(!result.error && result.count == data.size());
  return result;
}

IoResult SerialPort::write_now(std::span<const std::uint8_t> data) {
  const PortUse use(*impl_);
  if (!use) return {use.error(), 0};
  if (data.empty()) return {};
  impl_->begin_write();
  IoResult result;
  while (result.count < data.size()) {
    const auto count = ::write(use.fd(), data.data() + result.count, data.size() - result.count);
    if (count > 0) {
      result.count += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      if (count < 0 && errno != EAGAIN) result.error = errno_code();
      break;
    }
  }
  impl_->end_write(impl_->pseudo_terminal);
  return result;
}

std::error_code SerialPort::output_queued(std::uint32_t& count) const {
  const PortUse use(*impl_);
  if (!use) return use.error();
  count = 0;
  if (!impl_->may_have_output()) return {};
  if (const auto error = queue_count(use.fd(), TIOCOUTQ, count)) return error;
  if (count == 0) impl_->output_empty();
  return {};
}

std::error_code SerialPort::purge(unsigned flags) {
  if ((flags & ~static_cast<unsigned>(kPurgeAll)) != 0) return errc_code(std::errc::invalid_argument);
  const PortUse use(*impl_);
  if (!use) return use.error();
  if ((flags & kPurgeRxClear) != 0 && ::ioctl(use.fd(), TCFLSH, TCIFLUSH) != 0) return errno_code();
  // Only a write that timed out leaves bytes queued. With nothing queued there is nothing to
  // discard, and flushing anyway would be harmful on a pseudo-terminal, where Linux then drops
  // bytes already handed to the peer's input.
  if ((flags & kPurgeTxClear) == 0 || !impl_->may_have_output()) return {};
  std::uint32_t queued = 0;
  if ((queue_count(use.fd(), TIOCOUTQ, queued) || queued > 0) && ::ioctl(use.fd(), TCFLSH, TCOFLUSH) != 0) {
    return errno_code();
  }
  impl_->output_empty();
  return {};
}

std::error_code SerialPort::clear_comm_error(CommStatus* status) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  CommStatus result;
  if (const auto error = queue_count(use.fd(), TIOCINQ, result.in_queue)) return error;
  if (impl_->may_have_output()) {
    if (const auto error = queue_count(use.fd(), TIOCOUTQ, result.out_queue)) return error;
    if (result.out_queue == 0) impl_->output_empty();
  }
  result.errors = impl_->take_error_bits(use.fd());
  if (status != nullptr) *status = result;
  return {};
}

std::error_code SerialPort::set_dtr(bool on) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  impl_->forget_applied();
  if (!impl_->has_modem_lines) return {};
  return set_modem_line(use.fd(), TIOCM_DTR, on);
}

std::error_code SerialPort::set_rts(bool on) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  impl_->forget_applied();
  if (!impl_->has_modem_lines) return {};
  return set_modem_line(use.fd(), TIOCM_RTS, on);
}

std::error_code SerialPort::modem_status(std::uint32_t& status) const {
  const PortUse use(*impl_);
  if (!use) return use.error();
  status = 0;
  int lines = 0;
  if (!impl_->has_modem_lines) return {};
  if (::ioctl(use.fd(), TIOCMGET, &lines) != 0) {
    return not_supported(errno) ? std::error_code{} : errno_code();
  }
  if ((lines & TIOCM_CTS) != 0) status |= 0x10;
  if ((lines & TIOCM_DSR) != 0) status |= 0x20;
  if ((lines & TIOCM_RNG) != 0) status |= 0x40;
  if ((lines & TIOCM_CAR) != 0) status |= 0x80;
  return {};
}

SerialOpener serial_port_opener(const Clock& clock) {
  return [&clock](std::string_view name) {
    auto port = std::make_unique<SerialPort>(clock);
    if (const auto error = port->open(name)) return OpenedChannel{nullptr, error};
    return OpenedChannel{std::move(port), {}};
  };
}

}  // namespace platform
