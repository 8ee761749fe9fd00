/*
 * Holds a last error per thread and a replaceable clock, and builds events on that clock. A waiter
 * sleeps on its own stop token, and Set ends the sleep by requesting the stop.
 */
#include "platform/ce/kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform::ce {
namespace {

thread_local DWORD last_error = 0;
std::atomic<const Clock*> kernel_clock{nullptr};

Clock::Duration to_duration(DWORD ms) {
  if (ms == kInfinite) return Clock::Duration::max();
  return std::chrono::milliseconds(ms);
}

}  // namespace

void SetLastError(DWORD error) { last_error = error; }
DWORD GetLastError() { return last_error; }

void SetKernelClock(const Clock* clock) { kernel_clock.store(clock); }

const Clock& KernelClock() {
  const Clock* clock = kernel_clock.load();
  return clock != nullptr ? *clock : SystemClock::instance();
}

void Sleep(DWORD ms) { KernelClock().sleep_for(to_duration(ms)); }

Event::Event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {}

void Event::Set() {
  const std::lock_guard lock(mutex_);
  if (manual_reset_) {
    set_ = true;
    for (auto& waiter : waiters_) {
      waiter->released = true;
      waiter->wake.request_stop();
    }
    waiters_.clear();
    return;
  }
  if (waiters_.empty()) {
    set_ = true;
    return;
  }
  // The signal goes straight to the longest waiter and set_ stays false, so no later Wait can take
  // it too.
  waiters_.front()->released = true;
  waiters_.front()->wake.request_stop();
  waiters_.erase(waiters_.begin());
}

void Event::Reset() {
  const std::lock_guard lock(mutex_);
  set_ = false;
}

DWORD Event::Wait(DWORD ms) {
  auto waiter = std::make_shared<Waiter>();
  {
    const std::lock_guard lock(mutex_);
    if (set_) {
      if (!manual_reset_) set_ = false;
      return kWaitObject0;
    }
    if (ms == 0) return kWaitTimeout;
    // Queued under the same lock that found set_ false, so a Set in between cannot be missed.
    waiters_.push_back(waiter);
  }
  KernelClock().sleep_for(to_duration(ms), waiter->wake.get_token());
  const std::lock_guard lock(mutex_);
  // The flag decides, not how the sleep ended: a Set that races with the timeout still counts,
  // else an auto-reset signal would be lost.
  if (waiter->released) return kWaitObject0;
  std::erase(waiters_, waiter);
  return kWaitTimeout;
}

}  // namespace platform::ce
