#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/device_names.h"
#include "platform/line_speed.h"

namespace platform {
namespace {

using RealClock = std::chrono::steady_clock;

std::error_code errno_code(int error = errno) { return {error, std::system_category()}; }
std::error_code errc_code(std::errc error) { return std::make_error_code(error); }

// Modem and counter ioctls that a line without them (a pseudo-terminal) refuses.
bool not_supported(int error) { return error == ENOTTY || error == EINVAL; }

// The real time by which a wait ends; none means it waits without limit.
class Deadline {
 public:
  static Deadline never() { return Deadline(); }
  static Deadline in_real(RealClock::duration d) { return Deadline(RealClock::now() + d); }
  // ms milliseconds of the clock's time from now.
  static Deadline after(const Clock& clock, std::optional<std::uint64_t> ms) {
    if (!ms || *ms >= kUnlimitedMs) return never();
    const auto real = clock.to_real(std::chrono::milliseconds(static_cast<std::int64_t>(*ms)));
    return in_real(std::chrono::duration_cast<RealClock::duration>(real));
  }
  static Deadline earliest(const Deadline& a, const Deadline& b) {
    if (!a.at_) return b;
    if (!b.at_) return a;
    return *a.at_ < *b.at_ ? a : b;
  }
  bool passed() const { return at_ && RealClock::now() >= *at_; }
  // For ppoll: the time left, or nullptr for no limit.
  const timespec* remaining(timespec& storage) const {
    if (!at_) return nullptr;
    const auto left = std::max(RealClock::duration::zero(), *at_ - RealClock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    storage.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    storage.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return &storage;
  }

 private:
  Deadline() = default;
  explicit Deadline(RealClock::time_point at) : at_(at) {}
  std::optional<RealClock::time_point> at_;
};

enum class Wait { ready, timeout, cancelled, hangup, failed };

struct WaitOutcome {
  Wait result = Wait::timeout;
  bool peer_gone = false;  // hang-up or error reported alongside readiness
  std::error_code error;
};

// Waits until fd is ready for events, the port is being closed (wake_fd readable), the peer hangs
// up or the deadline passes.
WaitOutcome wait_for(int fd, short events, int wake_fd, const Deadline& deadline) {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{wake_fd, POLLIN, 0}};
    timespec storage{};
    const int ready = ::ppoll(fds.data(), fds.size(), deadline.remaining(storage), nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {Wait::failed, false, errno_code()};
    if (ready == 0) {
      if (deadline.passed()) return {};
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) return {Wait::cancelled, false, {}};
    if ((fds[0].revents & POLLNVAL) != 0) return {Wait::failed, false, errno_code(EBADF)};
    const bool gone = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if ((fds[0].revents & events) != 0) return {Wait::ready, gone, {}};
    if (gone) return {Wait::hangup, true, {}};
  }
}

// Raw mode as cfmakeraw makes it, except that speed, character size, parity and stop bits stay.
void make_raw(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                             IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL |
                                             ECHOPRT | ECHOKE | IEXTEN | NOFLSH | TOSTOP);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

struct StandardSpeed {
  std::uint32_t baud;
  speed_t code;
};

constexpr std::array<StandardSpeed, 30> kStandardSpeeds{{
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

std::optional<speed_t> standard_speed_code(std::uint32_t baud) {
  for (const auto& speed : kStandardSpeeds) {
    if (speed.baud == baud) return speed.code;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> standard_speed_baud(speed_t code) {
  for (const auto& speed : kStandardSpeeds) {
    if (speed.code == code) return speed.baud;
  }
  return std::nullopt;
}

// A rate the driver rounded by more than this is a rate the line cannot take.
bool close_enough(std::uint32_t actual, std::uint32_t wanted) {
  const auto difference = actual > wanted ? actual - wanted : wanted - actual;
  return std::uint64_t{difference} * 50 <= wanted;  // 2 %
}

bool valid(const LineSettings& settings) {
  return settings.baud != 0 && settings.byte_size >= 5 && settings.byte_size <= 8 &&
         settings.parity <= Parity::space && settings.stop_bits <= StopBits::two &&
         settings.dtr <= LineControl::handshake && settings.rts <= LineControl::handshake;
}

constexpr tcflag_t kFramingFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// A pseudo-terminal carries whole bytes: Linux forces CS8 and clears PARENB on it.
constexpr tcflag_t kPseudoTerminalFixed = CSIZE | PARENB;

// What can be told of a line before it is opened, since opening some devices acts on them (a
// watchdog starts counting): only a character device can be one, and where sysfs names the
// device's class it must be tty. Devices that sysfs does not list (pseudo-terminals under devpts,
// machines without sysfs) are left to the terminal check after the open.
std::error_code check_before_open(const std::string& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) return errno_code();
  if (S_ISDIR(info.st_mode)) return errc_code(std::errc::is_a_directory);
  const auto not_a_terminal = errc_code(std::errc::inappropriate_io_control_operation);
  if (!S_ISCHR(info.st_mode)) return not_a_terminal;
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
  return ::fstat(fd, &opened) == 0 && opened.st_dev == checked.st_dev &&
         opened.st_ino == checked.st_ino && opened.st_rdev == checked.st_rdev;
}

// The slave side of a Unix 98 pseudo-terminal (majors 136 to 143).
bool is_pseudo_terminal(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const auto device_major = major(info.st_rdev);
  return device_major >= 136 && device_major <= 143;
}

void apply_framing(termios& t, const LineSettings& settings) {
  t.c_cflag &= ~kFramingFlags;
  static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[settings.byte_size - 5u];
  switch (settings.parity) {
    case Parity::none: break;
    case Parity::odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::even: t.c_cflag |= PARENB; break;
    case Parity::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (settings.stop_bits != StopBits::one) t.c_cflag |= CSTOPB;
  if (settings.rts_cts) t.c_cflag |= CRTSCTS;
  if (settings.xon_xoff) t.c_iflag |= IXON | IXOFF;
}

std::uint8_t byte_size_of(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

Parity parity_of(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return Parity::none;
  const bool odd = (cflag & PARODD) != 0;
  if ((cflag & CMSPAR) != 0) return odd ? Parity::mark : Parity::space;
  return odd ? Parity::odd : Parity::even;
}

std::error_code set_modem_line(int fd, int line, bool on) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || not_supported(errno)) return {};
  return errno_code();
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
  int fd = -1;
  int wake_fd = -1;
  bool closing = false;
  bool pseudo_terminal = false;
  std::string name;
  CommTimeouts timeouts;
  // DCB fields that termios does not hold (byte size and parity only on a pseudo-terminal).
  std::uint8_t byte_size = 8;
  Parity parity = Parity::none;
  bool parity_check = false;
  LineControl dtr = LineControl::enable;
  LineControl rts = LineControl::enable;
  serial_icounter_struct counters{};

  // Ends the open port: wakes blocked calls, waits for them to leave, then releases the device.
  void close_locked(std::unique_lock<std::mutex>& lock) {
    if (fd < 0) return;
    if (closing) {
      idle.wait(lock, [this] { return !closing; });
      return;
    }
    closing = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto signalled = ::write(wake_fd, &one, sizeof one);
    idle.wait(lock, [this] { return in_flight == 0; });
    ::flock(fd, LOCK_UN);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    ::close(wake_fd);
    fd = -1;
    wake_fd = -1;
    closing = false;
    idle.notify_all();
  }

  std::uint32_t take_error_bits(int port_fd) {
    serial_icounter_struct now{};
    if (::ioctl(port_fd, TIOCGICOUNT, &now) != 0) return 0;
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
    if (impl.fd < 0) {
      error_ = errc_code(std::errc::bad_file_descriptor);
    } else if (impl.closing) {
      error_ = errc_code(std::errc::operation_canceled);
    } else {
      ++in_flight_;
      fd_ = impl.fd;
      wake_fd_ = impl.wake_fd;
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

// How a read of count bytes ends under the given time-outs, in real deadlines.
struct ReadPlan {
  Deadline total = Deadline::never();
  std::optional<std::uint64_t> interval_ms;  // after each received byte
  bool return_on_first_byte = false;
};

ReadPlan plan_read(const CommTimeouts& t, std::size_t count, const Clock& clock) {
  const auto plan = plan_read_timeouts(t, count);
  const auto total = plan.total_ms == std::uint64_t{0} ? Deadline::in_real(RealClock::duration::zero())
                                                       : Deadline::after(clock, plan.total_ms);
  return {total, plan.interval_ms, plan.return_on_first_byte};
}

// Bytes of a write of `written` bytes that have left the output queue.
std::size_t bytes_sent(int fd, std::size_t written) {
  std::uint32_t queued = 0;
  queue_count(fd, TIOCOUTQ, queued);
  return written - std::min<std::size_t>(queued, written);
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
  const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno_code();
  const auto fail = [fd](std::error_code error) {
    ::close(fd);
    return error;
  };
  if (!same_file(checked, fd)) return fail(errc_code(std::errc::inappropriate_io_control_operation));
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return fail(errc_code(std::errc::inappropriate_io_control_operation));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return fail(error == EWOULDBLOCK ? errc_code(std::errc::device_or_resource_busy) : errno_code(error));
  }
  ::ioctl(fd, TIOCEXCL);
  const auto undo_and_fail = [fd, &fail](std::error_code error) {
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    return fail(error);
  };
  make_raw(settings);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return undo_and_fail(errno_code());
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return undo_and_fail(errno_code());

  impl_->fd = fd;
  impl_->wake_fd = wake_fd;
  impl_->pseudo_terminal = is_pseudo_terminal(fd);
  impl_->byte_size = byte_size_of(settings.c_cflag);
  impl_->parity = parity_of(settings.c_cflag);
  impl_->timeouts = CommTimeouts{};
  impl_->parity_check = false;
  impl_->dtr = LineControl::enable;
  impl_->rts = LineControl::enable;
  impl_->counters = serial_icounter_struct{};
  ::ioctl(fd, TIOCGICOUNT, &impl_->counters);
  return {};
}

bool SerialPort::is_open() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->fd >= 0 && !impl_->closing;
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
  termios settings{};
  if (::tcgetattr(use.fd(), &settings) != 0) return errno_code();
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
  termios t{};
  if (::tcgetattr(use.fd(), &t) != 0) return errno_code();
  LineSettings result;
  if (line_speed::get(use.fd(), result.baud)) result.baud = standard_speed_baud(cfgetospeed(&t)).value_or(0);
  result.byte_size = byte_size_of(t.c_cflag);
  result.parity = parity_of(t.c_cflag);
  result.stop_bits = (t.c_cflag & CSTOPB) != 0 ? StopBits::two : StopBits::one;
  result.rts_cts = (t.c_cflag & CRTSCTS) != 0;
  result.xon_xoff = (t.c_iflag & (IXON | IXOFF)) != 0;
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
  if (!valid(settings)) return errc_code(std::errc::invalid_argument);
  const PortUse use(*impl_);
  if (!use) return use.error();
  const int fd = use.fd();

  termios old{};
  if (::tcgetattr(fd, &old) != 0) return errno_code();
  std::uint32_t old_baud = 0;
  const bool old_speed_known = !line_speed::get(fd, old_baud);
  const auto restore = [&](std::error_code error) {
    ::tcsetattr(fd, TCSANOW, &old);
    if ((old.c_cflag & CBAUD) == CBAUDEX && old_speed_known) line_speed::set(fd, old_baud);
    return error;
  };

  termios wanted = old;
  make_raw(wanted);
  apply_framing(wanted, settings);
  const auto code = standard_speed_code(settings.baud);
  if (code) {
    cfsetispeed(&wanted, *code);
    cfsetospeed(&wanted, *code);
  }
  // On a pseudo-terminal glibc reports EINVAL when the kernel kept CS8 and no parity, but only when
  // nothing else changed; the check below decides for both cases.
  if (::tcsetattr(fd, TCSANOW, &wanted) != 0 && !(impl_->pseudo_terminal && errno == EINVAL)) {
    return restore(errno_code());
  }
  if (!code) {
    if (const auto error = line_speed::set(fd, settings.baud)) return restore(error);
  }

  // The driver drops what the line cannot do: compare what it kept.
  termios applied{};
  std::uint32_t applied_baud = 0;
  if (::tcgetattr(fd, &applied) != 0) return restore(errno_code());
  const tcflag_t checked = impl_->pseudo_terminal ? kFramingFlags & ~kPseudoTerminalFixed : kFramingFlags;
  const bool framing_kept = (applied.c_cflag & checked) == (wanted.c_cflag & checked) &&
                            (applied.c_iflag & (IXON | IXOFF)) == (wanted.c_iflag & (IXON | IXOFF));
  const bool speed_kept = line_speed::get(fd, applied_baud) ? cfgetospeed(&applied) == cfgetospeed(&wanted)
                                                            : close_enough(applied_baud, settings.baud);
  if (!framing_kept || !speed_kept) return restore(errc_code(std::errc::invalid_argument));

  {
    const std::lock_guard lock(impl_->mutex);
    impl_->byte_size = settings.byte_size;
    impl_->parity = settings.parity;
    impl_->parity_check = settings.parity_check;
    impl_->dtr = settings.dtr;
    impl_->rts = settings.rts;
  }
  if (const auto error = set_modem_line(fd, TIOCM_DTR, settings.dtr != LineControl::disable)) return error;
  return set_modem_line(fd, TIOCM_RTS, settings.rts != LineControl::disable);
}

IoResult SerialPort::read(std::span<std::uint8_t> buffer) {
  const PortUse use(*impl_);
  if (!use) return {use.error(), 0};
  if (buffer.empty()) return {};
  const auto plan = plan_read(use.timeouts(), buffer.size(), impl_->clock);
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

    const auto deadline = Deadline::earliest(plan.total, interval);
    const auto wait = wait_for(use.fd(), POLLIN, use.wake_fd(), deadline);
    switch (wait.result) {
      case Wait::timeout: return {{}, got};
      case Wait::cancelled: return {errc_code(std::errc::operation_canceled), got};
      case Wait::failed: return {wait.error, got};
      case Wait::ready:
      case Wait::hangup: peer_gone = wait.peer_gone; break;
    }
  }
}

IoResult SerialPort::write(std::span<const std::uint8_t> data) {
  const PortUse use(*impl_);
  if (!use) return {use.error(), 0};
  if (data.empty()) return {};
  const int fd = use.fd();
  const auto& t = use.timeouts();
  const auto deadline = Deadline::after(impl_->clock, total_timeout_ms(t.write_multiplier, t.write_constant, data.size()));

  std::size_t written = 0;
  while (written < data.size()) {
    const auto count = ::write(fd, data.data() + written, data.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN) return {errno_code(), bytes_sent(fd, written)};
    const auto wait = wait_for(fd, POLLOUT, use.wake_fd(), deadline);
    switch (wait.result) {
      case Wait::ready: break;
      case Wait::timeout: return {{}, bytes_sent(fd, written)};
      case Wait::cancelled: return {errc_code(std::errc::operation_canceled), bytes_sent(fd, written)};
      case Wait::hangup: return {errc_code(std::errc::io_error), bytes_sent(fd, written)};
      case Wait::failed: return {wait.error, bytes_sent(fd, written)};
    }
  }

  // Wait until the output queue has drained, so that a purge cannot drop these bytes.
  constexpr auto kDrainPoll = std::chrono::milliseconds(1);
  for (;;) {
    std::uint32_t queued = 0;
    if (const auto error = queue_count(fd, TIOCOUTQ, queued)) return {error, written};
    const auto sent = written - std::min<std::size_t>(queued, written);
    if (queued == 0 || deadline.passed()) return {{}, sent};
    const auto wait = wait_for(fd, 0, use.wake_fd(), Deadline::earliest(deadline, Deadline::in_real(kDrainPoll)));
    switch (wait.result) {
      case Wait::ready:
      case Wait::timeout: break;
      case Wait::cancelled: return {errc_code(std::errc::operation_canceled), sent};
      case Wait::hangup: return {errc_code(std::errc::io_error), sent};
      case Wait::failed: return {wait.error, sent};
    }
  }
}

std::error_code SerialPort::purge(unsigned flags) {
  if ((flags & ~static_cast<unsigned>(kPurgeAll)) != 0) return errc_code(std::errc::invalid_argument);
  const PortUse use(*impl_);
  if (!use) return use.error();
  if ((flags & kPurgeRxClear) != 0 && ::tcflush(use.fd(), TCIFLUSH) != 0) return errno_code();
  // Only a write that timed out leaves bytes queued. With nothing queued there is nothing to
  // discard, and flushing anyway would be harmful on a pseudo-terminal, where Linux then drops
  // bytes already handed to the peer's input.
  std::uint32_t queued = 0;
  if ((flags & kPurgeTxClear) != 0 && (queue_count(use.fd(), TIOCOUTQ, queued) || queued > 0) &&
      ::tcflush(use.fd(), TCOFLUSH) != 0) {
    return errno_code();
  }
  return {};
}

std::error_code SerialPort::clear_comm_error(CommStatus* status) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  CommStatus result;
  if (const auto error = queue_count(use.fd(), TIOCINQ, result.in_queue)) return error;
  if (const auto error = queue_count(use.fd(), TIOCOUTQ, result.out_queue)) return error;
  result.errors = impl_->take_error_bits(use.fd());
  if (status != nullptr) *status = result;
  return {};
}

std::error_code SerialPort::set_dtr(bool on) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  return set_modem_line(use.fd(), TIOCM_DTR, on);
}

std::error_code SerialPort::set_rts(bool on) {
  const PortUse use(*impl_);
  if (!use) return use.error();
  return set_modem_line(use.fd(), TIOCM_RTS, on);
}

std::error_code SerialPort::modem_status(std::uint32_t& status) const {
  const PortUse use(*impl_);
  if (!use) return use.error();
  status = 0;
  int lines = 0;
  if (::ioctl(use.fd(), TIOCMGET, &lines) != 0) return not_supported(errno) ? std::error_code{} : errno_code();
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
