#pragma once
// The ZAVDownloader dialog: the operator chooses a firmware file, sees its CRC and version, and
// downloads it into the validator. The device work is DownloaderCore's worker; this window is its
// DownloaderView and brings every call of the worker to the window thread.
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/window_caller.h"
#include "validator/downloader/core/downloader_core.h"
#include "validator/downloader/core/downloader_settings.h"
#include "validator/downloader/core/downloader_view.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zav::downloader {

inline constexpr char kDialogCaption[] = "ZAV Downloader Version 3.02";
inline constexpr char kAboutEntry[] = "&About ZAVDownloader...";

// Object names of the controls: their dialog ids.
namespace control {
inline constexpr char kFile[] = "1000";
inline constexpr char kHostCrc[] = "1001";
inline constexpr char kVersion[] = "1003";
inline constexpr char kBrowse[] = "1004";
inline constexpr char kDeviceCrc[] = "1005";
inline constexpr char kDownload[] = "1006";
inline constexpr char kStatus[] = "1007";
inline constexpr char kProgress[] = "1008";
inline constexpr char kManualReset[] = "1010";
inline constexpr char kResetMode[] = "1013";
inline constexpr char kAutoDownload[] = "1014";
}  // namespace control

class DownloaderDialog final : public QDialog, private DownloaderView {
  Q_OBJECT

 public:
  // Reads the settings, checks the stored file and starts the worker. The clock times the worker's
  // waits and the reboot timer; the prompt shows every message box and file dialog; the opener
  // opens ports by name (empty: serial ports on the clock).
  DownloaderDialog(const platform::Clock& clock, ui::Prompt& prompt, QWidget* parent = nullptr,
                   platform::SerialOpener opener = {});
  ~DownloaderDialog() override;

  DownloaderCore& Core() { return core_; }
  int FilterIndex() const { return filter_index_; }
  QAction* AboutAction() const { return about_action_; }
  // Whether the worker waits for this window (a message box it asked for).
  bool WorkerWaitsForWindow() const { return caller_.Waiting() > 0; }

 protected:
  // Saves the settings, stops the worker and closes the port, then ends the dialog.
  void closeEvent(QCloseEvent* event) override;
  // Enter and Escape do nothing.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void ConnectHandlers();

  // Handlers.
  void OnBrowse();
  void OnDownload();
  void OnManualReset();
  void OnSelchangeResetMode(int index);
  void OnAutoDownloadMode(bool checked);
  void OnRebootTimerFired();
  void ShowAbout();

  void ResetFields();
  void LoadSettings();
  void SaveSettings();
  void SetFileField(const QString& path);
  void CheckFile(const QString& path);
  void ApplyControls(UiState state);
  void StopWorker();

  // DownloaderView: called by the core, from the worker or from this thread.
  void SetStatusText(const std::string& text) override;
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressAndStatus(unsigned percent, const std::string& text) override;
  void SetDeviceCrcText(const std::string& text) override;
  void RefreshControls(UiState state) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void StartRebootTimer(std::chrono::milliseconds interval) override;
  void StopRebootTimer() override;

  ui::Prompt& prompt_;
  int filter_index_ = 1;

  QLineEdit* file_ = nullptr;
  QLineEdit* host_crc_ = nullptr;
  QLineEdit* version_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLineEdit* device_crc_ = nullptr;
  QPushButton* download_ = nullptr;
  QLineEdit* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* manual_reset_ = nullptr;
  QComboBox* reset_mode_ = nullptr;
  QCheckBox* auto_download_ = nullptr;
  QAction* about_action_ = nullptr;

  QTimer* reboot_timer_ = nullptr;           // timer 1 (object name "RebootTimer")
  std::atomic<bool> refresh_posted_{false};  // a worker's refresh waits on the window thread
  ui::WindowCaller caller_{this};
  DownloaderCore core_;  // last: its worker uses everything above
};

// The path of a file field's text, and back, in the file system's encoding.
std::filesystem::path PathFromField(const QString& text);
QString FieldFromPath(const std::string& native);

}  // namespace zav::downloader
