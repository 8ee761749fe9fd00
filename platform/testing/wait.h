#pragma once
// For tests and benchmarks only: a bounded wait in real time for what another thread or process
// makes true.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace platform::testing {

// Polls `condition` every millisecond until it holds or `limit` of real time has passed; the
// last look comes at the deadline.
template <typename Condition>
bool WaitUntil(Condition condition,
               std::chrono::steady_clock::duration limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits (real time, bounded) until thread `tid` of this process is blocked in the system call
// `number` (SYS_ppoll...), as /proc tells; false when it does not get there or /proc cannot tell.
inline bool WaitUntilInSystemCall(pid_t tid, long number,
                                  std::chrono::steady_clock::duration limit = std::chrono::seconds(5)) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  return WaitUntil(
      [&] {
        long current = -1;
        std::ifstream(path) >> current;
        return current == number;
      },
      limit);
}

}  // namespace platform::testing
