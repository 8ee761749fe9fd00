#include "printer/core/shell_notices.h"

#include <cstdio>

namespace zav::printer {

bool DistributionNotice::Begin() {
  if (shown_) return false;
  shown_ = true;
  interval_ = std::chrono::milliseconds(3000);
  return true;
}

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
  if (state_ == 2) state_ = 3;
}

bool BoxLatch::Claim(const std::string& text) {
  std::lock_guard lock(mutex_);
  return standing_.insert(text).second;
}

void BoxLatch::Release(const std::string& text) {
  std::lock_guard lock(mutex_);
  standing_.erase(text);
}

namespace {

template <typename T>
std::string Row(const char* head, const char* format, const std::array<T, 9>& values) {
  std::string line = head;
  char item[16];
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::snprintf(item, sizeof item, format, static_cast<unsigned>(values[i]));
    line += (i == 0 ? "" : " ");
    line += item;
  }
  return line;
}

}  // namespace

std::array<std::string, 4> DebugLines(const DownloadDebugState& ports) {
  return {Row("ADLCommand  = ", "%03d", ports.command), Row("ADL State         = ", "%03d", ports.state),
          Row("ADL PollPrinter  = ", "%03d", ports.poll_printer),
          Row("ADL PollDelay    = ", "%04x", ports.poll_delay)};
}

}  // namespace zav::printer
