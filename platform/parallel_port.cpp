/*
 * Sends bytes to a printer device through a non-blocking, write-only descriptor and turns the
 * device's state into printer bits. write() and clear_comm_error() use the descriptor without
 * holding the mutex, so they bracket that use with enter() and leave(). close() sets closing,
 * signals the wake event and waits for the in-flight count to reach zero before it releases the
 * descriptor. A write that runs into its deadline sets a flag, which the next clear_comm_error()
 * reports and clears. The opener at the end picks a serial or a parallel port from the name.
 */
#include "platform/parallel_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/device_names.h"
#include "platform/fd_wait.h"
#include "platform/last_error.h"
#include "platform/serial_port.h"
#include "platform/unique_fd.h"

namespace platform {

// The error and select bits mean "good" when set, the paper bit means "bad" when set. A status of
// 0 therefore gives 0x0400 | 0x0800 = 0x0C00, not "no errors".
std::uint32_t printer_errors_from_lp_status(int lp_status) {
  std::uint32_t bits = 0;
  if ((lp_status & LP_PERRORP) == 0) bits |= kCommErrorPrinterIo;
  if ((lp_status & LP_PSELECD) == 0) bits |= kCommErrorNotSelected;
  if ((lp_status & LP_POUTPA) != 0) bits |= kCommErrorOutOfPaper;
  return bits;
}

struct ParallelPort::Impl {
  const Clock& clock;
  StatusProbe probe;
  std::uint64_t write_bound_ms;
  WakeEvent wake;
  mutable std::mutex mutex;
  std::condition_variable calls_done;
  UniqueFd fd;
  // Calls between enter() and leave(), guarded by the mutex. close() sleeps until this is 0.
  int in_flight = 0;
  bool closing = false;
  bool timed_out = false;
  CommTimeouts timeouts;

  // Enters a call on the open port; -1 when closed.
  int enter() {
    // The returned number stays valid until leave(), because close() waits for it. Each successful
    // enter() needs one leave(), or close() blocks for good; after -1 there must be none.
    std::lock_guard lock(mutex);
    if (!fd.valid() || closing) return -1;
    ++in_flight;
    return fd.get();
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--in_flight == 0) calls_done.notify_all();
  }
};

ParallelPort::ParallelPort(const Clock& clock, StatusProbe probe, std::uint64_t write_bound_ms)
    : impl_(new Impl{clock, std::move(probe), write_bound_ms, WakeEvent(), {}, {}, {}, 0, false, false, {}}) {
}

ParallelPort::~ParallelPort() { close(); }

std::error_code ParallelPort::open(std::string_view name) {
  // An open port is given up first, so it is closed even when the new name then fails.
  close();
  const auto path = resolve_device_name(name);
  if (!path) return std::make_error_code(std::errc::invalid_argument);
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return last_error();
  if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode))
    return std::make_error_code(std::errc::inappropriate_io_control_operation);
  // O_NONBLOCK makes a FIFO without a reader fail at once instead of hanging here, and makes a
  // full device answer EAGAIN, so that write() can wait with a deadline.
  UniqueFd fd(::open(path->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  // A terminal is a character device too and passes the mode test above; telling it apart takes an
  // open descriptor.
  if (::isatty(fd.get())) return std::make_error_code(std::errc::inappropriate_io_control_operation);
  // The lock belongs to this open of the device, so a second open is refused even within the same
  // process.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : last_error();
  }
  std::lock_guard lock(impl_->mutex);
  // close() leaves its signal in the wake event. Without the drain, the first wait of the new
  // session would end as cancelled.
  impl_->wake.drain();
  impl_->fd = std::move(fd);
  impl_->closing = false;
  impl_->timed_out = false;
  impl_->timeouts = {};
  return {};
}

bool ParallelPort::is_open() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->fd.valid() && !impl_->closing;
}

void ParallelPort::close() {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->fd.valid()) return;
  impl_->closing = true;
  impl_->wake.signal();
  // The wait gives up the mutex, so leave() can get in; closing keeps new calls out meanwhile.
  impl_->calls_done.wait(lock, [&] { return impl_->in_flight == 0; });
  impl_->fd.reset();
  impl_->closing = false;
}

std::error_code ParallelPort::set_timeouts(const CommTimeouts& timeouts) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->fd.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  impl_->timeouts = timeouts;
  return {};
}

CommTimeouts ParallelPort::timeouts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->timeouts;
}

IoResult ParallelPort::read(std::span<std::uint8_t>) {
  if (!is_open()) return {std::make_error_code(std::errc::bad_file_descriptor), 0};
  return {};
}

// A time-out is no error here: if 60 of 100 bytes go out before the deadline, the result is count
// 60 with an empty error.
IoResult ParallelPort::write(std::span<const std::uint8_t> data) {
  const int fd = impl_->enter();
  if (fd < 0) return {std::make_error_code(std::errc::bad_file_descriptor), 0};
  // Copied once, so a later set_timeouts() does not move the deadline of a write under way.
  const CommTimeouts limits = timeouts();
  const Deadline deadline = Deadline::earliest(
      Deadline::after(impl_->clock,
                      total_timeout_ms(limits.write_multiplier, limits.write_constant, data.size())),
      Deadline::after(impl_->clock, impl_->write_bound_ms));
  IoResult result;
  while (result.count < data.size()) {
    const ssize_t n = ::write(fd, data.data() + result.count, data.size() - result.count);
    if (n > 0) {
      result.count += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      // EPIPE means that the FIFO's last reader has gone; it is reported as the same io_error as a
      // hangup during the wait.
      result.error = errno == EPIPE ? std::make_error_code(std::errc::io_error) : last_error();
      break;
    }
    const FdWaitResult wait = wait_fd(fd, POLLOUT, impl_->wake.fd(), deadline);
    if (wait.result == FdReady::ready) continue;
    if (wait.result == FdReady::timeout) {
      // Set even when part of the data went out. The lock is needed because clear_comm_error()
      // reads and clears the flag.
      std::lock_guard lock(impl_->mutex);
      impl_->timed_out = true;
      break;
    }
    result.error = wait.result == FdReady::woken    ? std::make_error_code(std::errc::operation_canceled)
                   : wait.result == FdReady::hangup ? std::make_error_code(std::errc::io_error)
                                                    : wait.error;
    break;
  }
  impl_->leave();
  return result;
}

std::error_code ParallelPort::purge(unsigned flags) {
  // Flags are checked before the port's state, so an unknown flag gives invalid_argument on a
  // closed port too.
  if ((flags & ~static_cast<unsigned>(kPurgeAll)) != 0)
    return std::make_error_code(std::errc::invalid_argument);
  if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  return {};
}

std::error_code ParallelPort::clear_comm_error(CommStatus* status) {
  const int fd = impl_->enter();
  if (fd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  std::uint32_t bits = 0;
  int lp_status = 0;
  // A FIFO does not know this ioctl, so its status comes from the probe; without a probe the bits
  // stay 0.
  if (::ioctl(fd, LPGETSTATUS, &lp_status) == 0) {
    bits = printer_errors_from_lp_status(lp_status);
  } else if (impl_->probe) {
    bits = impl_->probe();
  }
  {
    // Reading and clearing under one lock reports each time-out once. It is cleared even when the
    // caller passes no status.
    std::lock_guard lock(impl_->mutex);
    if (impl_->timed_out) bits |= kCommErrorPrinterTimeOut;
    impl_->timed_out = false;
  }
  impl_->leave();
  if (status) *status = CommStatus{bits, 0, 0};
  return {};
}

const Clock& ParallelPort::clock() const { return impl_->clock; }

PortOpener printer_port_opener(const Clock& clock, StatusProbe probe) {
  // The clock is captured by reference and must outlive the opener and its ports. The probe is
  // copied into each parallel port.
  return [&clock, probe = std::move(probe)](std::string_view name) -> OpenedByteChannel {
    const auto dos = parse_dos_port_name(name);
    // Whatever is not a COM name, including a name that does not parse, goes to ParallelPort,
    // whose open() accepts or refuses it.
    if (dos && dos->kind == DosPortName::Kind::com) {
      auto port = std::make_unique<SerialPort>(clock);
      if (auto error = port->open(name)) return {nullptr, error};
      return {std::move(port), {}};
    }
    auto port = std::make_unique<ParallelPort>(clock, probe);
    if (auto error = port->open(name)) return {nullptr, error};
    return {std::move(port), {}};
  };
}

}  // namespace platform
