#pragma once
// What the downloader's core asks of its window. The core calls these from its worker thread; the Qt
// window posts each call to the window thread. ShowMessage blocks the caller until the box is closed.
#include <chrono>
#include <cstdint>
#include <string>

namespace zav::downloader {

// UiState: which controls the dialog enables.
enum class UiState : std::uint8_t {
  kNoFile = 0,        // no valid file
  kBusy = 1,          // download or reset running, or auto mode on while connected
  kFileNoDevice = 2,  // valid file, no validator
  kReady = 3,         // valid file and validator connected
};

class DownloaderView {
 public:
  virtual ~DownloaderView() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void ShowProgress() = 0;  // position 0 and shown
  virtual void HideProgress() = 0;
  virtual void SetProgressAndStatus(unsigned percent, const std::string& text) = 0;
  virtual void SetDeviceCrcText(const std::string& text) = 0;
  // Enables the controls for the state (RefreshUiState's table); also refills the reset combo in
  // UiState 0 and unticks Auto Download Mode.
  virtual void RefreshControls(UiState state) = 0;
  // Modal message box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // Timer 1 of the dialog: fires once after the interval unless stopped; the window then calls
  // DownloaderCore::OnRebootTimer() on its own thread.
  virtual void StartRebootTimer(std::chrono::milliseconds interval) = 0;
  virtual void StopRebootTimer() = 0;
};

}  // namespace zav::downloader
