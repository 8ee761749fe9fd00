/*
 * Waits for a descriptor, a wake event or a deadline in one ppoll() loop. A Deadline is a fixed
 * point of the steady clock, converted from the given clock's time when it is made, so wait_fd()
 * can work out the time left anew on each round.
 */
#include "platform/fd_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/byte_channel.h"

namespace platform {
namespace {

std::error_code errno_code(int error = errno) { return {error, std::system_category()}; }

timespec to_timespec(Deadline::RealClock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

Deadline Deadline::after(const Clock& clock, std::optional<std::uint64_t> ms) {
  if (!ms || *ms >= kUnlimitedMs) return never();
  return after(clock, std::chrono::milliseconds(static_cast<std::int64_t>(*ms)));
}

Deadline Deadline::after(const Clock& clock, Clock::Duration d) {
  return in_real(
      std::chrono::duration_cast<RealClock::duration>(clock.to_real(std::max(d, Clock::Duration::zero()))));
}

Deadline Deadline::earliest(const Deadline& a, const Deadline& b) {
  if (!a.at_) return b;
  if (!b.at_) return a;
  return *a.at_ < *b.at_ ? a : b;
}

std::optional<Deadline::RealClock::duration> Deadline::remaining() const {
  if (!at_) return std::nullopt;
  return std::max(RealClock::duration::zero(), *at_ - RealClock::now());
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.valid()) throw std::system_error(errno_code(), "eventfd");
}

void WakeEvent::signal() const {
  const std::uint64_t one = 1;
  // The result can be ignored when the counter is full, because the event is then readable
  // already.
  [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
}

void WakeEvent::drain() const {
  std::uint64_t value = 0;
  // One read resets the whole counter, so many signals need one drain. With none pending it
  // returns at once.
  [[maybe_unused]] const auto got = ::read(fd_.get(), &value, sizeof value);
}

FdWaitResult wait_fd(int fd, short events, int wake_fd, const Deadline& deadline) {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{wake_fd, POLLIN, 0}};
    timespec timeout{};
    const auto left = deadline.remaining();
    if (left) timeout = to_timespec(*left);
    const int ready = ::ppoll(fds.data(), fds.size(), left ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {FdReady::failed, false, errno_code()};
    if (ready == 0) {
      // The deadline decides and not ppoll(): a return that comes too early polls again for the
      // rest.
      if (deadline.passed()) return {};
      continue;
    }
    // Tested first, so a waiter that is told to leave does so even when fd is ready too.
    if ((fds[1].revents & POLLIN) != 0) return {FdReady::woken, false, {}};
    if ((fds[0].revents & POLLNVAL) != 0) return {FdReady::failed, false, errno_code(EBADF)};
    const bool gone = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    // Readiness goes before a hang-up, so data that the peer left behind can still be read.
    if ((fds[0].revents & events) != 0) return {FdReady::ready, gone, {}};
    if (gone) return {FdReady::hangup, true, {}};
  }
}

}  // namespace platform
