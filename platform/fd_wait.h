#pragma once
// The one poll loop: waits until a descriptor is ready, a wake event fires (another thread wants
// the waiter out: close, stop, a command) or a deadline in real time passes.
// Threads: wait_fd() may run on any number of threads at once; WakeEvent::signal() from any thread.
#include <poll.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace platform {

// The real time by which a wait ends; never() waits without limit.
class Deadline {
 public:
  using RealClock = std::chrono::steady_clock;

  static Deadline never() { return Deadline(); }
  static Deadline in_real(RealClock::duration d) { return Deadline(RealClock::now() + d); }
  // `ms` milliseconds of the clock's time from now; nothing, or kUnlimitedMs and above, is never.
  static Deadline after(const Clock& clock, std::optional<std::uint64_t> ms);
  // `d` of the clock's time from now.
  static Deadline after(const Clock& clock, Clock::Duration d);
  static Deadline earliest(const Deadline& a, const Deadline& b);

  bool passed() const { return at_ && RealClock::now() >= *at_; }
  bool is_never() const { return !at_; }
  // The time left (zero once passed); nothing for never().
  std::optional<RealClock::duration> remaining() const;

 private:
  Deadline() = default;
  explicit Deadline(RealClock::time_point at) : at_(at) {}
  std::optional<RealClock::time_point> at_;
};

// An eventfd that wakes wait_fd() calls. It stays signalled until drained, so a close wakes every
// later wait too; a command loop drains it once it has looked at its commands.
class WakeEvent {
 public:
  // Throws std::system_error when no eventfd can be had.
  WakeEvent();
  int fd() const { return fd_.get(); }
  void signal() const;
  void drain() const;

 private:
  UniqueFd fd_;
};

enum class FdReady { ready, timeout, woken, hangup, failed };

struct FdWaitResult {
  FdReady result = FdReady::timeout;
  bool peer_gone = false;  // hang-up or error reported alongside readiness
  std::error_code error;   // for failed
};

// Waits until `fd` is ready for `events`, `wake_fd` is readable, the peer hangs up (POLLHUP or
// POLLERR on fd) or the deadline passes. A negative fd or wake_fd is not watched (fd -1: a plain
// interruptible sleep). Interrupted polls are resumed; the deadline is kept across them.
FdWaitResult wait_fd(int fd, short events, int wake_fd, const Deadline& deadline);

}  // namespace platform
