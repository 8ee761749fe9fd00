#pragma once
// The small windows of the printer utility's core: the ownership notice, the about box and its
// read-me window, the two launchers of the "Configure Printers" and "Printer Download" modules,
// the placeholder error window, and the debug window.
#include <QDialog>
#include <array>
#include <string>

#include "printer/core/shell_notices.h"
#include "printer/core/ui/ui_context.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace zav::printer {

// The ownership notice. Its close query lets it close only once its timer has closed it.
class NoticeWindow final : public QDialog {
 public:
  NoticeWindow(const DistributionNotice& notice, QWidget* parent = nullptr);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const DistributionNotice& notice_;
};

class AboutWindow final : public QDialog {
 public:
  explicit AboutWindow(UiContext& context, QWidget* parent = nullptr);
  void SetOsText(const std::string& text);
  void SetVersionLine(const std::string& line);

 private:
  QPlainTextEdit* memo1_ = nullptr;
  QPlainTextEdit* memo3_ = nullptr;
};

class ReadMeWindow final : public QDialog {
 public:
  explicit ReadMeWindow(QWidget* parent = nullptr);
  void SetText(const std::string& text);
  // Picture 3: "QZL81.bmp", 130 high and 150 wide.
  QLabel* Picture3() const { return image3_; }

 private:
  QPlainTextEdit* memo_ = nullptr;
  QLabel* image3_ = nullptr;
};

class ErrorWindow final : public QDialog {
 public:
  explicit ErrorWindow(QWidget* parent = nullptr);
};

// "Configure Printers" launcher.
class PrnConfigMainWindow final : public ModuleWindow {
 public:
  explicit PrnConfigMainWindow(UiContext& context, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;

 private:
  QToolButton* back_ = nullptr;
};

// "Printer Download" launcher.
class PrinterDLoadWindow final : public ModuleWindow {
 public:
  explicit PrinterDLoadWindow(UiContext& context, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;

 private:
  void Activate();
  std::array<QToolButton*, 8> buttons_{};  // index = button number
  std::array<int, 8> home_x_{};
};

class AppDebugWindow final : public QDialog {
 public:
  explicit AppDebugWindow(QWidget* parent = nullptr);
  void SetFastTimerText(const std::string& text);
  // UpdateADLDebugDisplay: only while the debug switch is on.
  void UpdateDownloadLines(bool debug_switch, const DownloadDebugState& ports);

 private:
  std::array<QLabel*, 8> labels_{};  // index = label number
};

}  // namespace zav::printer
