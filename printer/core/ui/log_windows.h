#pragma once
// The event viewer and the exception log window. Lines posted from any thread are taken from the
// core's logs on the window thread, in posting order.
#include <QDialog>

#include "printer/core/ui/ui_context.h"
#include "validator/common/ui/window_caller.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace zav::printer {

class EventViewerWindow final : public QDialog {
 public:
  explicit EventViewerWindow(UiContext& context, QWidget* parent = nullptr);
  ~EventViewerWindow() override;

  // Shows the lines that wait in the event log.
  void ShowWaitingLines();

 protected:
  bool event(QEvent* event) override;

 private:
  void ToggleViewer();
  void Clear();

  UiContext& context_;
  QLabel* label1_ = nullptr;
  QPushButton* viewer_on_ = nullptr;
  QTextEdit* memo_ = nullptr;
  ui::WindowCaller caller_{this};
};

class ExceptionWindow final : public QDialog {
 public:
  explicit ExceptionWindow(UiContext& context, QWidget* parent = nullptr);
  ~ExceptionWindow() override;
  void ShowWaitingLines();

 private:
  UiContext& context_;
  QPlainTextEdit* memo_ = nullptr;
  ui::WindowCaller caller_{this};
};

}  // namespace zav::printer
