/*
 * Holds the state behind three pieces of the shell's windows. The notice is a small state machine:
 * Begin starts it once, Tick moves it from waiting to shown to closed, and the caller acts on the
 * answer. BoxLatch is shared between threads and locks itself, while DebugLines just formats a
 * snapshot.
 */
#include "printer/core/shell_notices.h"

#include <cstdio>

#include "printer/core/format_text.h"

namespace zav::printer {

bool DistributionNotice::Begin() {
  if (shown_) return false;
  shown_ = true;
  interval_ = std::chrono::milliseconds(3000);
  return true;
}

// Counted from Begin, the tick at 3000 ms answers kShow and the one 6000 ms later kClose. The
// interval changes on both, so the caller must read Interval() again afterwards.
DistributionNotice::Action DistributionNotice::Tick() {
  switch (state_) {
    case 0:
      state_ = 1;
      interval_ = std::chrono::milliseconds(6000);
      return Action::kShow;
    case 1:
      state_ = 2;
      interval_ = std::chrono::milliseconds(1000);
      return Action::kClose;
    default: return Action::kNone;
  }
}

void DistributionNotice::SeenAfterClose() {
  // An activation before the close must not skip the remaining ticks. State 3 also makes CanClose
  // false again.
  if (state_ == 2) state_ = 3;
}

bool BoxLatch::Claim(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Test and mark are one step under the lock, so two workers with the same text cannot both get
  // true.
  return standing_.insert(text).second;
}

void BoxLatch::Release(const std::string& text) {
  std::lock_guard lock(mutex_);
  standing_.erase(text);
}

namespace {

// One line of the nine ports' values, by the line's own format.
template <typename Shown, typename T>
std::string Nine(const char* format, const std::array<T, 9>& values) {
  // Shown must fit the format's conversions: int for %03d, unsigned for %04x.
  const auto v = [&](std::size_t i) { return static_cast<Shown>(values[i]); };
  return FormatText(format, v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8));
}

}  // namespace

std::array<std::string, 4> DebugLines(const DownloadDebugState& ports) {
  return {Nine<int>("ADLCommand  = %03d %03d %03d %03d %03d %03d %03d %03d %03d", ports.command),
          Nine<int>("ADL State         = %03d %03d %03d %03d %03d %03d %03d %03d %03d", ports.state),
          Nine<int>("ADL PollPrinter  = %03d %03d %03d %03d %03d %03d %03d %03d %03d", ports.poll_printer),
          Nine<unsigned>("ADL PollDelay    = %04x %04x %04x %04x %04x %04x %04x %04x %04x", ports.poll_delay)};
}

}  // namespace zav::printer
