#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

// Waits real time d; false when stop was requested before or during the wait.
bool wait_real(Clock::Duration d, const std::stop_token& stop) {
  if (d <= Clock::Duration::zero()) return !stop.stop_requested();
  d = std::min(d, Clock::Duration(std::numeric_limits<Clock::Duration::rep>::max() / 4));  // no overflow
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

// d * factor, saturated so that a huge time-out stays huge instead of wrapping.
Clock::Duration scale(Clock::Duration d, double factor) {
  const double scaled = static_cast<double>(d.count()) * factor;
  constexpr auto kMax = std::numeric_limits<Clock::Duration::rep>::max() / 4;
  if (scaled >= static_cast<double>(kMax)) return Clock::Duration(kMax);
  if (scaled <= -static_cast<double>(kMax)) return Clock::Duration(-kMax);
  return Clock::Duration(static_cast<Clock::Duration::rep>(scaled));
}

}  // namespace

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

bool SystemClock::sleep_for(Duration d, std::stop_token stop) const { return wait_real(d, stop); }

ScaledClock::ScaledClock(double factor) : factor_(factor), origin_(std::chrono::steady_clock::now()) {
  if (!std::isfinite(factor) || factor <= 0.0) {
    throw std::invalid_argument("ScaledClock: the factor must be a positive number");
  }
}

Clock::TimePoint ScaledClock::now() const {
  const auto real_elapsed = std::chrono::steady_clock::now() - origin_;
  return origin_ + scale(std::chrono::duration_cast<Duration>(real_elapsed), 1.0 / factor_);
}

bool ScaledClock::sleep_for(Duration d, std::stop_token stop) const {
  return wait_real(to_real(d), stop);
}

Clock::Duration ScaledClock::to_real(Duration d) const { return scale(d, factor_); }

}  // namespace platform
