/*
 * Connects the download engine to the shell in both directions. The view hands what the engine
 * reports to the event log, the comm tick, the raw recorder and the exception log, while the two
 * installed passes let the shell's threads drive the engine. Box, recorder and exception log are
 * optional; a report without its receiver is dropped.
 */
#include "printer/download/download_shell.h"

namespace zav::printer::download {

ShellDownloadView::ShellDownloadView(EventLog& log, ShellThreads& threads, BoxShower box)
    : log_(log), threads_(threads), box_(std::move(box)) {}

void ShellDownloadView::Log(const LogLine& line) { log_.Post(line.text, line.level, line.colour); }

void ShellDownloadView::Box(const std::string& text, const std::string& title) {
  if (box_) box_(text, title);
}

void ShellDownloadView::CommTickChanged(std::chrono::milliseconds tick) { threads_.SetCommTick(tick); }

void ShellDownloadView::RecordRaw(int port, RawDirection direction, std::span<const std::uint8_t> bytes) {
  if (raw_) raw_(port, direction, bytes);
}

void ShellDownloadView::Exception(const std::string& text) {
  if (exceptions_ != nullptr) exceptions_->Add(text);
}

ShellDownloadView::RawRecorder MonitorRecorder(SerialMonitor& monitor, const RawRecordSelection& selection,
                                               const SharedClockRecord& clock,
                                               std::function<bool()> two_channels) {
  // Monitor, selection and clock are held by reference, so they must outlive the recorder.
  return [&monitor, &selection, &clock, two_channels = std::move(two_channels)](
             int port, RawDirection direction, std::span<const std::uint8_t> bytes) {
    if (two_channels && two_channels()) {
      // With two channels, input is not recorded here; output goes through the overload that takes
      // no direction.
      if (direction == RawDirection::kOut) RecordRawStatus(monitor, selection, clock.Get(), port, bytes);
    } else {
      RecordRawStatus(monitor, selection, clock.Get(), port, direction, bytes);
    }
  };
}

void InstallDownloadPasses(ShellThreads& threads, DownloadEngine& engine, ThreadPass otherwise_comm) {
  threads.SetCommPass([&engine, otherwise = std::move(otherwise_comm)](std::stop_token stop) {
    // The flag is read afresh on each pass, so a switch takes effect at the next one; the lock is
    // released before either pass runs.
    bool enabled = false;
    {
      std::scoped_lock lock(engine.mutex());
      enabled = engine.settings().auto_dl_enabled;
    }
    if (enabled) {
      engine.CommPass();
    } else if (otherwise) {
      otherwise(stop);
    }
  });
  threads.SetServicePass([&engine](std::stop_token) { engine.ServicePass(); });
}

}  // namespace zav::printer::download
