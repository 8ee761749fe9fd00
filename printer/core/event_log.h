#pragma once
// The event log and the exception log of the printer utility.
//
// Any thread posts an event line with its text, level and colour. Under one lock the line is
// stamped from the shared clock, written whole to the monthly log file (flushed at once) and queued
// for the event viewer; the window thread takes the queued lines in posting order. The log keeps the
// viewer's line count, so the 5000-line rule and the entries label are decided here, in order.
// While the viewer is switched off nothing is shown or written, and nothing is replayed later.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "printer/core/clock_record.h"

namespace zav::printer {

enum EventLevel : std::uint8_t { kNormal = 1, kError = 2 };

// 0xRRGGBB, or the viewer's own text colour.
using LineColour = std::uint32_t;
inline constexpr LineColour kDefaultColour = 0xFF000000u;
inline constexpr LineColour kRed = 0xFF0000u;

struct EventLine {
  std::string text;  // the screen line: markers, text, blank, time stamp
  LineColour colour = kDefaultColour;
  bool clear_first = false;  // the viewer is emptied before this line
  bool raises_alarm = false;
  int entries = 0;  // lines in the viewer once this one is added
};

// "Contains %d Entries!"
std::string EntriesLabel(int entries);
inline constexpr char kNoEntriesLabel[] = "Contains No Entries!";
inline constexpr std::size_t kMaxEventText = 400;
inline constexpr int kViewerLineLimit = 5000;

class EventLog {
 public:
  explicit EventLog(const SharedClockRecord& clock);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Called, from the posting thread, when lines wait and none waited before: the window then takes
  // them on its own thread. Set before any thread posts.
  void SetLinesWaiting(std::function<void()> notify);

  // AddEventToView. Any level other than 2 counts as normal.
  void Post(std::string_view text, int level = kNormal, LineColour colour = kDefaultColour);

  // Makes StartDirectory/LogFiles and opens the month's file there for appending; a failure is
  // posted as one line and the log goes on to the screen only.
  void OpenLogFile(const std::filesystem::path& start_directory);
  void CloseLogFile();
  bool LogFileOpen() const;
  std::filesystem::path LogFilePath() const;

  // Window side.
  std::vector<EventLine> TakeLines();
  bool ViewerOn() const;
  // The "Viewer On" button: toggles and returns the new state.
  bool ToggleViewer();
  // The "Clear" button.
  void ClearViewer();
  // The alarm stands from an error line until the viewer is activated.
  bool AlarmRaised() const;
  void ViewerActivated();

 private:
  const SharedClockRecord& clock_;
  mutable std::mutex mutex_;
  std::function<void()> notify_;
  std::vector<EventLine> waiting_;
  platform::UniqueFd file_;
  std::filesystem::path file_path_;
  bool viewer_on_ = true;
  bool alarm_ = false;
  int viewer_lines_ = 0;
};

// "QVODownload%02d%04d.log" with the month and the four-digit year.
std::string LogFileName(const ClockRecord& date);

// The exception log: lines "<what> - <routine>" kept for the exception window; no file.
class ExceptionLog {
 public:
  void SetLinesWaiting(std::function<void()> notify);
  void Add(std::string_view text);
  // "%s - <routine>" with the exception's message.
  void AddCaught(std::string_view what, std::string_view routine);
  // `format` (a routine's own line, "%s -UpdateMonitor1 ") with the exception's message for its %s.
  void AddCaughtAs(const char* format, std::string_view what);
  std::vector<std::string> TakeLines();

 private:
  std::mutex mutex_;
  std::function<void()> notify_;
  std::vector<std::string> waiting_;
};

// Runs `body`; what it throws goes to `log` by `format` ("%s - Routine") and the caller goes on. True
// when `body` ended normally.
template <typename Body>
bool Guarded(ExceptionLog& log, const char* format, Body&& body) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& error) {
    log.AddCaughtAs(format, error.what());
  } catch (...) {
    log.AddCaughtAs(format, "Unknown exception");
  }
  return false;
}

}  // namespace zav::printer
