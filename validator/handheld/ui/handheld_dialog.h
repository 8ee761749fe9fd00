#pragma once
// The ZAVDwnApp window: the firmware path, the buttons, the progress bar and the message list.
// Each handler runs on a worker thread with the buttons disabled, so the window keeps painting
// through the long waits; the worker reaches the widgets only through this window's view calls.
// Closing the window stops a running handler at its next wait.
#include <QDialog>
#include <memory>
#include <stop_token>
#include <thread>

#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/window_caller.h"
#include "validator/handheld/core/handheld_core.h"
#include "validator/handheld/core/handheld_view.h"

class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace zav::handheld {

inline constexpr char kCaption[] = "ZAV Download 1.2";

// Object names of the controls: their dialog ids.
namespace control {
inline constexpr char kPath[] = "1001";
inline constexpr char kDownload[] = "1002";
inline constexpr char kReset[] = "1003";
inline constexpr char kExit[] = "1004";
inline constexpr char kProgress[] = "1005";
inline constexpr char kList[] = "1007";
inline constexpr char kPrompt[] = "1008";
inline constexpr char kBrowse[] = "1009";
}  // namespace control

// The default path: "r58316_003.usa" in the user's documents folder.
QString DefaultFirmwarePath();

class HandheldDialog final : public QDialog, private HandheldView {
  Q_OBJECT

 public:
  HandheldDialog(const platform::Clock& clock, ui::Prompt& prompt, QWidget* parent = nullptr);
  ~HandheldDialog() override;

  // True while a handler runs.
  bool Running() const;
  // Waits until the running handler has ended (for tests).
  void WaitForHandler();

 public slots:
  // Escape: ends the program only while no handler runs (a running download is never ended by a
  // key; the validator would be left waiting for blocks).
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void OnBrowse();
  void OnDownload();
  void OnResetDevice();
  void RunHandler(std::function<void(std::stop_token)> handler);
  void StopHandler();

  void InsertLine(const std::string& line) override;
  void ClearLines() override;
  void SetProgress(int position) override;
  void SetButtonsEnabled(bool enabled) override;
  void Repaint() override;
  void ShowMessage(const std::string& text, const std::string& caption) override;

  ui::Prompt& prompt_;
  ui::WindowCaller caller_{this};
  HandheldCore core_;
  std::jthread worker_;
  QLineEdit* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* exit_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace zav::handheld
