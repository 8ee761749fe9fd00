#pragma once
// The engine in the printer utility's shell: event lines to the event log, rate changes to the
// comm thread's tick, and the two passes on the shell's comm and service threads.
#include <functional>
#include <string>

#include "printer/core/event_log.h"
#include "printer/core/shell_threads.h"
#include "printer/download/download_engine.h"

namespace zav::printer::download {

class ShellDownloadView : public DownloadView {
 public:
  using BoxShower = std::function<void(const std::string& text, const std::string& title)>;
  ShellDownloadView(EventLog& log, ShellThreads& threads, BoxShower box = {});

  void Log(const LogLine& line) override;
  void Box(const std::string& text, const std::string& title) override;
  void CommTickChanged(std::chrono::milliseconds tick) override;
  void RecordRaw(int port, RawDirection direction, std::span<const std::uint8_t> bytes) override;
  void Exception(const std::string& text) override;
  // Where the engine's routines put what they caught; set before the passes run.
  void SetExceptionLog(ExceptionLog* exceptions) { exceptions_ = exceptions; }

  using RawRecorder = std::function<void(int port, RawDirection, std::span<const std::uint8_t>)>;
  // Set before the passes run.
  void SetRawRecorder(RawRecorder recorder) { raw_ = std::move(recorder); }

 private:
  EventLog& log_;
  ShellThreads& threads_;
  BoxShower box_;
  RawRecorder raw_;
  ExceptionLog* exceptions_ = nullptr;
};

// The port traffic into the serial monitor: channel one (both directions) while it shows one
// channel, the output into channel two while it shows two; the time from the shared clock record.
ShellDownloadView::RawRecorder MonitorRecorder(SerialMonitor& monitor, const RawRecordSelection& selection,
                                               const SharedClockRecord& clock,
                                               std::function<bool()> two_channels);

// While the feature is enabled the comm pass is the engine's (CkAutoDownLoad) and the service
// pass runs the engine for every listed port; `otherwise` runs when it is not.
void InstallDownloadPasses(ShellThreads& threads, DownloadEngine& engine, ThreadPass otherwise_comm = {});

}  // namespace zav::printer::download
