/*
 * Queues time-stamped event lines for a viewer and copies them to a log file while one is open.
 * Post does both under one mutex and calls the notify function after releasing it; the receiver
 * then collects the whole queue with TakeLines. Notice is given only when the queue was empty, so
 * a receiver that leaves lines waiting gets no further call. ExceptionLog uses the same queue
 * scheme for plain texts, without a file or a line limit.
 */
#include "printer/core/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "printer/core/format_text.h"

namespace zav::printer {
namespace {

// Writes the whole line with one call where the kernel allows, so lines of concurrent writers of
// the same file never interleave.
void WriteWhole(int fd, std::string_view line) {
  // A short write continues with the rest and an interrupted one is repeated; any other error
  // drops the remainder without a report.
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string EntriesLabel(int entries) { return "Contains " + std::to_string(entries) + " Entries!"; }

std::string LogFileName(const ClockRecord& date) {
  char name[64];
  std::snprintf(name, sizeof name, "QVODownload%02d%04d.log", date.month, date.year);
  return name;
}

EventLog::EventLog(const SharedClockRecord& clock) : clock_(clock) {}

EventLog::~EventLog() = default;

void EventLog::SetLinesWaiting(std::function<void()> notify) {
  // Lines already waiting do not trigger the new function, so call TakeLines once after setting
  // it.
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void EventLog::Post(std::string_view text, int level, LineColour colour) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    // With the viewer off the line is dropped entirely: no file entry and no alarm either.
    if (!viewer_on_) return;
    EventLine line;
    // The line that finds the viewer full tells it to clear first and becomes entry 1 of the new
    // count.
    if (viewer_lines_ >= kViewerLineLimit) {
      line.clear_first = true;
      viewer_lines_ = 0;
    }
    if (text.size() > kMaxEventText) text = text.substr(0, kMaxEventText - 1);
    const char marker = level == kError ? '*' : ' ';
    const std::string body(text);
    const std::string stamp = TimeStamp(clock_.Get());
    line.text = FormatText("%c%c%s %s", marker, marker, body.c_str(), stamp.c_str());
    line.colour = colour;
    line.raises_alarm = level == kError;
    line.entries = ++viewer_lines_;
    // Writing under the lock keeps the file in the same order as the queue.
    if (file_.valid())
      WriteWhole(file_.get(), FormatText("%c%c%s %s%c%c", marker, marker, body.c_str(), stamp.c_str(), '\r', '\n'));
    if (line.raises_alarm) alarm_ = true;
    // Must be tested before the push, which makes the queue non-empty.
    if (waiting_.empty()) notify = notify_;
    waiting_.push_back(std::move(line));
  }
  // Called outside the lock, because the receiver may call TakeLines at once and that needs the
  // same mutex.
  if (notify) notify();
}

void EventLog::OpenLogFile(const std::filesystem::path& start_directory) {
  const auto folder = start_directory / "LogFiles";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) {
    Post(FormatText("Cannot create %s directory", folder.c_str()));
  }
  // The name is chosen at opening, so lines keep going to this month's file until OpenLogFile runs
  // again.
  const auto path = folder / LogFileName(clock_.Get());
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    Post(FormatText("Can't Open Log File: %s", path.c_str()));
    return;
  }
  // Locked only now, since the Post calls above take the mutex themselves.
  std::lock_guard lock(mutex_);
  file_.reset(fd);
  file_path_ = path;
}

void EventLog::CloseLogFile() {
  std::lock_guard lock(mutex_);
  // The path stays, so LogFilePath still names the file after closing.
  file_.reset();
}

bool EventLog::LogFileOpen() const {
  std::lock_guard lock(mutex_);
  return file_.valid();
}

std::filesystem::path EventLog::LogFilePath() const {
  std::lock_guard lock(mutex_);
  return file_path_;
}

std::vector<EventLine> EventLog::TakeLines() {
  std::lock_guard lock(mutex_);
  return std::exchange(waiting_, {});
}

bool EventLog::ViewerOn() const {
  std::lock_guard lock(mutex_);
  return viewer_on_;
}

bool EventLog::ToggleViewer() {
  std::lock_guard lock(mutex_);
  viewer_on_ = !viewer_on_;
  return viewer_on_;
}

void EventLog::ClearViewer() {
  std::lock_guard lock(mutex_);
  // The alarm is left as it is; only ViewerActivated resets it.
  viewer_lines_ = 0;
  // Lines not yet shown would otherwise reappear after the clear.
  waiting_.clear();
}

bool EventLog::AlarmRaised() const {
  std::lock_guard lock(mutex_);
  return alarm_;
}

void EventLog::ViewerActivated() {
  std::lock_guard lock(mutex_);
  alarm_ = false;
}

void ExceptionLog::SetLinesWaiting(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void ExceptionLog::Add(std::string_view text) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) notify = notify_;
    waiting_.emplace_back(text);
  }
  if (notify) notify();
}

void ExceptionLog::AddCaught(std::string_view what, std::string_view routine) {
  Add(std::string(what) + " - " + std::string(routine));
}

void ExceptionLog::AddCaughtAs(const char* format, std::string_view what) {
  // The format needs exactly one %s. The copy supplies the terminating zero that a string_view may
  // lack.
  Add(FormatText(format, std::string(what).c_str()));
}

std::vector<std::string> ExceptionLog::TakeLines() {
  std::lock_guard lock(mutex_);
  return std::exchange(waiting_, {});
}

}  // namespace zav::printer
