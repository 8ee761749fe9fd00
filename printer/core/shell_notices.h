#pragma once
// Small rules of the shell's windows, kept apart from the toolkit so that tests drive them: the
// ownership notice's timer, the one-box-per-text latch of worker messages, and the debug window's
// download lines.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace zav::printer {

// The ownership notice: shown at the first activation of a window, then driven by its timer. It
// stands about 9 seconds and may be closed only once the timer has closed it (state 2).
class DistributionNotice {
 public:
  enum class Action { kNone, kShow, kClose };

  // ShowDistributionNotice: true the first time (show the notice, start the timer at Interval()).
  bool Begin();
  bool Shown() const { return shown_; }
  // One timer tick.
  Action Tick();
  std::chrono::milliseconds Interval() const { return interval_; }
  int State() const { return state_; }
  bool CanClose() const { return state_ == 2; }
  // The automatic download window's next activation after the notice closed.
  void SeenAfterClose();

 private:
  bool shown_ = false;
  int state_ = 0;
  std::chrono::milliseconds interval_{3000};
};

// Message boxes that a worker asks for: at most one standing box per text; the worker never waits.
class BoxLatch {
 public:
  // True when no box with this text stands: the caller shows one and releases it when closed.
  bool Claim(const std::string& text);
  void Release(const std::string& text);

 private:
  std::mutex mutex_;
  std::set<std::string> standing_;
};

// UpdateADLDebugDisplay's four lines for download ports 1 to 9.
struct DownloadDebugState {
  std::array<std::uint8_t, 9> command{};
  std::array<std::uint8_t, 9> state{};
  std::array<std::uint8_t, 9> poll_printer{};
  std::array<std::uint16_t, 9> poll_delay{};
};
std::array<std::string, 4> DebugLines(const DownloadDebugState& ports);

}  // namespace zav::printer
