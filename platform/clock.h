#pragma once
// Injectable time. Every wait and time-out of a core goes through a Clock, so tests run the
// programs' delays on virtual time (ManualClock) or scaled down (ScaledClock) and nothing sleeps for
// seconds in a test. Every Clock may be used from any number of threads at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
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

// Virtual time for core tests: now() moves only when time is advanced, so every duration a test
// measures is exact and no result depends on how loaded the machine is.
//
// Time advances when the test calls advance(), or by itself ("auto-advance", the default): as soon
// as `participants` threads are asleep on the clock and nobody holds it, now() jumps to the
// earliest wake-up and those sleepers return. A single worker thread therefore runs through its
// waits at full speed; a test that drives a worker from its own thread takes a Hold while it
// changes what the worker sees, or sets participants to the number of threads that sleep.
//
// A sleep of Clock::Duration::max() (anything from about 73 years on) never ends by time: it counts
// as a sleeper, but auto-advance runs the clock only to the earliest wake-up that has a time, and
// advance() never reaches it; only its stop token ends it.
//
// Kernel waits (a real port's time-outs) cannot follow virtual time: to_real() leaves a duration as
// it is. Use the manual clock with channels that wait on the clock (platform::testing::ScriptedChannel).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(bool auto_advance = true);
  ~ManualClock() override;

  TimePoint now() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) const override;
  Duration to_real(Duration d) const override { return d; }

  // Moves time forward by d (d <= 0 does nothing) and wakes the sleepers that are due.
  void advance(Duration d);
  void set_auto_advance(bool on);
  // How many sleeping threads let time run on by itself (default 1).
  void set_participants(std::size_t count);
  // Threads asleep on the clock now.
  std::size_t sleepers() const;
  // Waits, at most `real_limit` of real time, until at least `count` threads sleep on the clock.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::steady_clock::duration real_limit = std::chrono::seconds(5)) const;

  // While a Hold lives, time does not advance by itself (advance() still works).
  class Hold {
   public:
    explicit Hold(ManualClock& clock);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ManualClock& clock_;
  };

 private:
  struct State;
  // Jumps to the earliest wake-up when auto-advance may run; called with the lock held.
  void maybe_auto_advance(std::unique_lock<std::mutex>& lock) const;
  std::unique_ptr<State> state_;
};

}  // namespace platform
