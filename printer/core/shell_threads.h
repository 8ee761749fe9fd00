#pragma once
// The comm thread and the service thread of the printer utility. Both exist before any window and
// idle behind a start gate until start-up releases them. The comm thread waits one comm tick
// (20 ms by default), refreshes the shared clock's time of day and runs the comm pass; the service
// thread waits 150 ms and runs the service pass on every tenth wait. Every wait is on the injectable
// clock and ends at once when the threads are told to stop; the passes get the stop token so that
// their own waits end too. Nothing is suspended or terminated from outside.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/clock.h"
#include "printer/core/clock_record.h"
#include "printer/core/event_log.h"

namespace zav::printer {

using ThreadPass = std::function<void(std::stop_token)>;

inline constexpr std::chrono::milliseconds kDefaultCommTick{20};
inline constexpr std::chrono::milliseconds kServiceWait{150};
inline constexpr int kServiceWaitsPerPass = 10;

class ShellThreads {
 public:
  ShellThreads(const platform::Clock& clock, const Calendar& calendar, SharedClockRecord& clock_record);
  // Stops and joins both threads.
  ~ShellThreads();
  ShellThreads(const ShellThreads&) = delete;
  ShellThreads& operator=(const ShellThreads&) = delete;

  // Set the passes before Start(); the threads run them only after it.
  void SetCommPass(ThreadPass pass);
  void SetServicePass(ThreadPass pass);
  // Where a pass that throws is logged; the thread goes on with its next wait. Set before Start().
  void SetExceptionLog(ExceptionLog* exceptions);

  // Releases both threads (comm thread first). Later calls do nothing.
  void Start();
  bool Started() const;

  // Asks both threads to stop and waits at most `bound` of real time for both to end. True when
  // both have ended (they are then joined); false leaves the late one to the destructor.
  bool Stop(std::chrono::milliseconds bound);
  // Both threads have left their loops.
  bool Ended() const;

  // The comm tick in milliseconds; read by the comm thread before each wait.
  void SetCommTick(std::chrono::milliseconds tick);
  std::chrono::milliseconds CommTick() const;

  std::uint64_t CommPasses() const { return comm_passes_.load(); }
  std::uint64_t ServiceWaits() const { return service_waits_.load(); }
  std::uint64_t ServicePasses() const { return service_passes_.load(); }

 private:
  bool WaitForGate(std::stop_token stop);
  void RunComm(std::stop_token stop);
  void RunService(std::stop_token stop);
  void MarkEnded();
  static void RunPass(const ThreadPass& pass, std::stop_token stop, ExceptionLog* exceptions, const char* routine);

  const platform::Clock& clock_;
  const Calendar& calendar_;
  SharedClockRecord& clock_record_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool started_ = false;
  int ended_ = 0;
  ThreadPass comm_pass_;
  ThreadPass service_pass_;
  ExceptionLog* exceptions_ = nullptr;

  std::atomic<std::uint32_t> comm_tick_ms_{static_cast<std::uint32_t>(kDefaultCommTick.count())};
  std::atomic<std::uint64_t> comm_passes_{0};
  std::atomic<std::uint64_t> service_waits_{0};
  std::atomic<std::uint64_t> service_passes_{0};

  std::jthread comm_;
  std::jthread service_;
};

}  // namespace zav::printer
