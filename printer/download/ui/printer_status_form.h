#pragma once
// The printer status window: the answer line, the 26 bit labels, the last job, the comm error
// counters and the printer's library. It only shows what the core worked out
// (UpdatePrinterStatusForm); its two actions go back through callbacks.
#include <QDialog>
#include <array>
#include <functional>

#include "printer/core/event_log.h"
#include "printer/download/printer_status.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zav::printer::download {

class PrinterStatusForm final : public QDialog {
 public:
  explicit PrinterStatusForm(QWidget* parent = nullptr);

  void Show(const PrinterStatusContent& content);
  // ClearStatusInformation: Memo1 and Label3 to Label29 emptied.
  void ClearStatusInformation();

  // "Reset Printer" (Button1) and a click on the UART error counters (Label33).
  void SetResetPrinter(std::function<void()> reset) { reset_ = std::move(reset); }
  void SetUpdateCounters(std::function<void()> update) { update_counters_ = std::move(update); }
  // Where a failure of the window's routines is logged; they end and the window stays.
  void SetExceptionLog(ExceptionLog* exceptions) { exceptions_ = exceptions; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QGroupBox* group_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label33_ = nullptr;
  QLabel* job_ = nullptr;
  std::array<QLabel*, 26> bits_{};
  QPlainTextEdit* memo_ = nullptr;
  QPushButton* reset_button_ = nullptr;
  std::function<void()> reset_;
  std::function<void()> update_counters_;
  bool updating_counters_ = false;
  ExceptionLog* exceptions_ = nullptr;
};

}  // namespace zav::printer::download
