#pragma once
// For tests and benchmarks only: a bounded wait in real time for what another thread or process
// makes true.
#include <chrono>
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

}  // namespace platform::testing
