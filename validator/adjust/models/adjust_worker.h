#pragma once
// The thread that runs the adjustment core for its window. The core's two 100 ms timers become
// deadlines on the clock: a tick runs when its timer is armed and due, and the next one is due 100
// ms after it returned. START, STOP, keys and menu actions are queued and taken between ticks, so
// the window never waits on the link.
//
// Closing: Stop() wakes every wait on the worker's clock (StoppableClock) and closes every line the
// link opened (ClosableOpener), so a tick in progress fails fast; the window also answers any box
// the core is waiting on.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/adjust/core/adjust_run.h"

namespace zav::adjust {

inline constexpr std::chrono::milliseconds kTimerInterval{100};

// A clock whose waits all end when Stop() is called.
class StoppableClock final : public platform::Clock {
 public:
  explicit StoppableClock(const platform::Clock& base) : base_(base) {}
  TimePoint now() const override { return base_.now(); }
  bool sleep_for(Duration d, std::stop_token stop = {}) const override;
  Duration to_real(Duration d) const override { return base_.to_real(d); }
  void Stop() { stop_.request_stop(); }
  bool Stopped() const { return stop_.stop_requested(); }

 private:
  const platform::Clock& base_;
  std::stop_source stop_;
};

// An opener that keeps a handle on every line it opened, so that another thread can close them
// all and wake a blocked read or write.
class ClosableOpener {
 public:
  explicit ClosableOpener(platform::SerialOpener base);
  platform::SerialOpener Opener();
  // Any thread: closes every line opened so far; lines opened later are closed at once.
  void CloseAll();

 private:
  struct Shared;
  platform::SerialOpener base_;
  std::shared_ptr<Shared> shared_;
};

class AdjustWorker {
 public:
  using Command = std::function<void(AdjustRun&)>;
  // Called on the worker when a command or a tick throws (not after Stop()).
  using ErrorSink = std::function<void(const std::string&)>;

  AdjustWorker(AdjustRun& run, const platform::Clock& clock, ErrorSink on_error = {});
  ~AdjustWorker();
  AdjustWorker(const AdjustWorker&) = delete;
  AdjustWorker& operator=(const AdjustWorker&) = delete;

  // Queued behind the commands posted before; taken between two ticks.
  void Post(Command command);
  // Ends the thread after the command or tick in progress; commands still queued are dropped.
  void Stop();

 private:
  void Loop(std::stop_token stop);
  bool RunQueued();
  void Guarded(const std::function<void()>& call);
  void UpdateDeadlines(bool after_adj_tick, bool after_free_tick);

  AdjustRun& run_;
  const platform::Clock& clock_;
  ErrorSink on_error_;
  std::mutex mutex_;
  std::deque<Command> queue_;
  std::stop_source wake_;  // replaced for each wait; a post requests it
  std::optional<platform::Clock::TimePoint> adj_due_;
  std::optional<platform::Clock::TimePoint> free_due_;
  std::jthread thread_;  // last: it uses everything above
};

}  // namespace zav::adjust
