#pragma once
// The kernel services a stream driver and its host use: the thread's last error, Sleep, and
// manual- or auto-reset events. Every wait runs on the kernel clock, which tests replace with a
// manual clock (platform/clock.h), so the driver's 5000 ms and 1000 ms waits cost no real time.
// Threads: every call may come from any thread; an Event may be set, reset and waited on from
// several threads at once.
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/ce/ce_types.h"
#include "platform/clock.h"

namespace platform::ce {

// Per thread, as GetLastError/SetLastError.
void SetLastError(DWORD error);
DWORD GetLastError();

// The clock every wait of this layer and its drivers runs on (SystemClock unless replaced). The
// clock must outlive its use; SetKernelClock(nullptr) goes back to the system clock.
void SetKernelClock(const Clock* clock);
const Clock& KernelClock();

// Sleeps ms milliseconds of the kernel clock (kInfinite: for ever).
void Sleep(DWORD ms);

class Event {
 public:
  Event(bool manual_reset, bool initially_set);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Manual reset: stays set and releases every waiter. Auto reset: releases one waiter, or stays set
  // until one comes.
  void Set();
  void Reset();
  // kWaitObject0 when set (an auto-reset event is then reset), kWaitTimeout after ms of the kernel
  // clock (kInfinite: no time limit).
  DWORD Wait(DWORD ms);

 private:
  struct Waiter {
    std::stop_source wake;
    bool released = false;
  };

  const bool manual_reset_;
  std::mutex mutex_;
  bool set_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace platform::ce
