#pragma once
// ZAVDownloader without its window: the fields the dialog shares with the worker, the dialog's
// handler logic that the worker also calls (OnDownload, ApplyAutoModeChange), and the worker
// UsbCommThread with its six states.
//
// Shared one-byte fields are atomics; the firmware path travels with the download command under a
// mutex. The worker is a std::jthread: Stop() ends it within one turn (waits and port requests are
// interruptible) instead of terminating it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/common/download_protocol.h"
#include "validator/common/port_table.h"
#include "validator/downloader/core/downloader_view.h"

namespace zav::downloader {

enum class DownloaderState : std::uint8_t {
  kDetect = 0,
  kConnected = 1,
  kDownload = 2,
  kDone = 3,
  kReset = 4,
  kWaitReboot = 5,
};

enum class ThreadCommand : std::uint8_t { kNone = 0, kDownload = 1, kReset = 2 };

enum class ResetMode : std::uint8_t { kAuto = 0, kManual = 1 };  // the reset combo's entries

// Every text the worker shows, as the window shows it.
namespace text {
inline constexpr char kDetecting[] = "Detecting COM port for device.";
inline constexpr char kConnected[] = "USB Connection Established.";
inline constexpr char kDownloading[] = "Downloading.";
inline constexpr char kVerifying[] = "Getting and Verifying CRC and Version information.";
inline constexpr char kRebooting[] = "ZAV is rebooting.";
inline constexpr char kSuccessNoReset[] = "Download Success. Reset NOT Done.";
inline constexpr char kSuccessWaitCable[] =
    "Download Success. Reset Done. Waiting for USB Cable Disconnection.";
inline constexpr char kSuccessCableRequired[] =
    "Download Success. But, USB Cable Disconnection is Required to Restart USB Communication.";
inline constexpr char kNotConnected[] =
    "USB connection is NOT established. Check if USB cable is connected. Or reconnect it.";
inline constexpr char kStatusRequestError[] = "ERROR!: Status Request. Reconnect USB cable.";
inline constexpr char kFileOpenError[] = "File Open Error !";
inline constexpr char kMemoryError[] = "Memory Allocation Error !";
inline constexpr char kDownloadStartError[] = "ERROR!:DownloadStart";
inline constexpr char kDownloadDataError[] = "Download Data Error";
inline constexpr char kDownloadEndError[] = "ERROR!:Download End Confirmation.";
inline constexpr char kVersionError[] = "ERROR!:Version Request.";
inline constexpr char kResetError[] = "ERROR!:Reset Request.";
inline constexpr char kResetDone[] = "Reset has been done successfully!";
inline constexpr char kCaptionComPort[] = "COM Port";
inline constexpr char kCaptionDownload[] = "Download";
inline constexpr char kCaptionReset[] = "Reset";
inline constexpr char kTransferStart[] = "Downloading : 0%";
inline constexpr char kTransferProgressFormat[] = "Downloading : %3d%%";
// The device reported another CRC than the file's: file CRC, then device CRC.
inline constexpr char kCrcMismatchFormat[] = "ERROR!:CRC Verification. File CRC %04X, Device CRC %04X.";
}  // namespace text

// The worker's waits, in the clock's time.
namespace timing {
using std::chrono::milliseconds;
inline constexpr milliseconds kTurnPause{1};              // between two turns of the worker
inline constexpr milliseconds kPollPause{99};             // before each connection check
inline constexpr milliseconds kStatusRetryPause{200};     // between Status Requests
inline constexpr milliseconds kPrepareWait{5000};         // after the status phase
inline constexpr milliseconds kReopenRetryPause{200};     // between reopens before the download
inline constexpr milliseconds kReconnectRetryPause{100};  // between probes after a plain reset
inline constexpr milliseconds kRebootWait{4000};          // before probing a rebooting validator
inline constexpr milliseconds kRebootProbePause{1000};    // between probes of a rebooting validator
inline constexpr milliseconds kRebootTimer{8000};         // the dialog's timer 1
inline constexpr int kMaxTries = 11;                      // Status Request, reopen, reconnect probes
// After a search in which no port could even be opened: the longest wait for a change in the
// device folder or under /dev before the next search.
inline constexpr milliseconds kSearchPause{250};
}  // namespace timing

class DownloaderCore {
 public:
  // Ports are opened by name through `opener`; without one, as serial ports on the clock.
  DownloaderCore(DownloaderView& view, const platform::Clock& clock, platform::SerialOpener opener = {});
  ~DownloaderCore();  // stops the worker and closes the port

  // Clears the shared fields (as the dialog does before the thread starts) and starts the worker.
  void StartWorker();
  // Ends the worker within one turn and closes the port; safe to call twice.
  void Stop();

  // Dialog side.
  void SetFirmwarePath(std::filesystem::path path);  // the file field's text
  void SetResetMode(ResetMode mode);
  ResetMode GetResetMode() const;
  void SetUiState(UiState state);  // also refreshes the controls
  UiState GetUiState() const;
  void OnDownload();                 // Download button (also called by the worker in auto mode)
  void OnManualReset();              // Manual Reset button
  void OnAutoDownloadMode(bool on);  // the box's new state
  void ApplyAutoModeChange();
  void OnRebootTimer();  // timer 1 fired (window thread); ignored once stopped

  // Observation, for the window and for tests.
  DownloaderState State() const { return state_.load(); }
  bool AutoMode() const { return auto_flag_.load(); }
  // True from the showing of "Detecting COM port for device." until the validator is found: the
  // status line then tells what the worker is doing (ResetFields keeps it). The flag changes
  // before the text, so the window never sees a text that its flag does not match yet.
  bool DetectionAnnounced() const { return !announce_detection_.load(); }

 private:
  struct Worker;
  // The worker's moves of UiState: only from the state it saw, so a state that the window set
  // meanwhile (Browse's 0) stays. Refreshes the controls when it moved.
  bool MoveUiState(UiState from, UiState to);

  DownloaderView& view_;
  const platform::Clock& clock_;
  const platform::SerialOpener opener_;
  std::atomic<DownloaderState> state_{DownloaderState::kDetect};
  std::atomic<ThreadCommand> command_{ThreadCommand::kNone};
  std::atomic<UiState> ui_state_{UiState::kNoFile};
  std::atomic<ResetMode> reset_mode_{ResetMode::kAuto};
  std::atomic<bool> auto_flag_{false};
  std::atomic<bool> auto_changed_{false};
  std::atomic<bool> wait_timer_running_{false};
  std::atomic<bool> announce_detection_{true};  // show "Detecting..." at the next detection step
  std::atomic<std::uint8_t> retry_counter_{0};
  mutable std::mutex path_mutex_;
  std::filesystem::path path_field_;     // the dialog's file field
  std::filesystem::path firmware_path_;  // copied by OnDownload, read by the worker
  std::unique_ptr<Worker> worker_;
};

}  // namespace zav::downloader
