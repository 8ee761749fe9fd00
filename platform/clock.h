#pragma once
// Injectable time. Every wait and time-out of a core goes through a Clock, so tests can run the
// programs' delays scaled down (ScaledClock) and nothing sleeps for seconds in a test.
#include <chrono>
#include <stop_token>

namespace platform {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // The clock's own time (virtual time for a scaled clock).
  virtual TimePoint now() const = 0;
  // Sleeps d of the clock's time; returns false at once when stop is requested (then or during).
  virtual bool sleep_for(Duration d, std::stop_token stop = {}) const = 0;
  // How long d of this clock's time lasts in real time: used where the kernel waits (poll, serial
  // time-outs).
  virtual Duration to_real(Duration d) const = 0;
};

// Real time. The process-wide default.
class SystemClock final : public Clock {
 public:
  static const SystemClock& instance();
  TimePoint now() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) const override;
  Duration to_real(Duration d) const override { return d; }
};

// Runs time faster (factor < 1) or slower: sleep_for(d) lasts d * factor of real time and now()
// advances by real elapsed / factor. A factor that is not a positive number throws
// std::invalid_argument.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(double factor);
  TimePoint now() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) const override;
  Duration to_real(Duration d) const override;
  double factor() const { return factor_; }

 private:
  double factor_;
  TimePoint origin_;
};

}  // namespace platform
