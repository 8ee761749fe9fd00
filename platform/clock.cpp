#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

// One per thread: a wait costs no allocation and no lock but its own.
struct RealWaiter {
  std::mutex mutex;
  std::condition_variable wake;
};

// Waits real time d; false when stop was requested before or during the wait.
bool wait_real(Clock::Duration d, const std::stop_token& stop) {
  if (d <= Clock::Duration::zero()) return !stop.stop_requested();
  d = std::min(d, Clock::Duration(std::numeric_limits<Clock::Duration::rep>::max() / 4));  // no overflow
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(d);
    return true;
  }
  thread_local RealWaiter this_thread_waiter;
  RealWaiter& waiter = this_thread_waiter;  // the callback may run on the thread that asks the stop
  const auto until = std::chrono::steady_clock::now() + d;
  // Registered before the lock is taken: a stop requested already runs the callback here and now.
  const std::stop_callback on_stop(stop, [&waiter] {
    const std::lock_guard lock(waiter.mutex);
    waiter.wake.notify_all();
  });
  std::unique_lock lock(waiter.mutex);
  waiter.wake.wait_until(lock, until, [&] { return stop.stop_requested(); });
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
  // Never destroyed: a thread still waiting on it while the process exits must find it whole.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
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

bool ScaledClock::sleep_for(Duration d, std::stop_token stop) const { return wait_real(to_real(d), stop); }

Clock::Duration ScaledClock::to_real(Duration d) const { return scale(d, factor_); }

struct ManualClock::State {
  mutable std::mutex mutex;
  mutable std::condition_variable_any changed;
  TimePoint now{};
  bool auto_advance = true;
  std::size_t participants = 1;
  std::size_t holds = 0;
  std::multiset<TimePoint> wakeups;  // one entry per sleeping thread
};

ManualClock::ManualClock(bool auto_advance) : state_(std::make_unique<State>()) {
  state_->auto_advance = auto_advance;
}

ManualClock::~ManualClock() = default;

Clock::TimePoint ManualClock::now() const {
  const std::lock_guard lock(state_->mutex);
  return state_->now;
}

namespace {

// Sleeps at least this long never end by time: auto-advance does not run the clock to them.
constexpr Clock::Duration kEndless{std::numeric_limits<Clock::Duration::rep>::max() / 4};
constexpr Clock::TimePoint kNever = Clock::TimePoint::max();

}  // namespace

void ManualClock::maybe_auto_advance(std::unique_lock<std::mutex>&) const {
  State& s = *state_;
  if (!s.auto_advance || s.holds > 0 || s.wakeups.empty() || s.wakeups.size() < s.participants) return;
  const TimePoint earliest = *s.wakeups.begin();
  if (earliest == kNever) return;
  if (earliest > s.now) s.now = earliest;
  s.changed.notify_all();
}

bool ManualClock::sleep_for(Duration d, std::stop_token stop) const {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (stop.stop_requested()) return false;
  if (d <= Duration::zero()) return true;
  const TimePoint due = d >= kEndless ? kNever : s.now + d;
  const auto entry = s.wakeups.insert(due);
  s.changed.notify_all();  // wait_for_sleepers
  maybe_auto_advance(lock);
  s.changed.wait(lock, stop, [&] { return s.now >= due; });
  s.wakeups.erase(entry);
  // The remaining sleepers may now be the whole set again.
  maybe_auto_advance(lock);
  return !stop.stop_requested();
}

void ManualClock::advance(Duration d) {
  if (d <= Duration::zero()) return;
  const std::lock_guard lock(state_->mutex);
  state_->now += std::min(d, kEndless);
  state_->changed.notify_all();
}

void ManualClock::set_auto_advance(bool on) {
  std::unique_lock lock(state_->mutex);
  state_->auto_advance = on;
  maybe_auto_advance(lock);
}

void ManualClock::set_participants(std::size_t count) {
  std::unique_lock lock(state_->mutex);
  state_->participants = std::max<std::size_t>(count, 1);
  maybe_auto_advance(lock);
}

std::size_t ManualClock::sleepers() const {
  const std::lock_guard lock(state_->mutex);
  return state_->wakeups.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::steady_clock::duration real_limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, real_limit, [&] { return state_->wakeups.size() >= count; });
}

ManualClock::Hold::Hold(ManualClock& clock) : clock_(clock) {
  const std::lock_guard lock(clock_.state_->mutex);
  ++clock_.state_->holds;
}

ManualClock::Hold::~Hold() {
  std::unique_lock lock(clock_.state_->mutex);
  --clock_.state_->holds;
  clock_.maybe_auto_advance(lock);
}

}  // namespace platform
