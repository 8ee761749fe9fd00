#pragma once
// TADLPrinterRecoveryForm: one port walked through the download by hand (flush, soft loader,
// firmware, polling in either link form). The buttons only set the port's request fields; the
// state labels follow the port.
#include <QDialog>
#include <functional>

#include "printer/download/recovery_port.h"
#include "printer/download/auto_dl_session.h"
#include "validator/common/ui/prompt.h"

class QLabel;
class QRadioButton;
class QGroupBox;
class QTimer;

namespace zav::printer::download {

class ADLPrinterRecoveryForm final : public QDialog {
 public:
  ADLPrinterRecoveryForm(AutoDLSession& session, ui::Prompt& prompt, std::function<void(const LogLine&)> log,
                         QWidget* parent = nullptr);

  // ADLPrinterRecovery up to the modal show: the questions, the port and the caption.
  bool Prepare(int port);
  // Prepare, then shown modally.
  void Open(int port);
  // UpdateRecoveryStatus for the shown port.
  void UpdateRecoveryStatus();
  int RecoveryPort() const { return port_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool AskAndSetUp(int port);
  void Click(RecoveryButton button);
  void ShowPortState();

  AutoDLSession& session_;
  ui::Prompt& prompt_;
  std::function<void(const LogLine&)> log_;
  int port_ = 1;
  QGroupBox* radio_group_ = nullptr;
  QRadioButton* linkara_ = nullptr;
  QRadioButton* rs232_ = nullptr;
  QLabel* process_ = nullptr;
  QLabel* printer_ = nullptr;
  QLabel* flush_ = nullptr;
  QLabel* soft_loader_ = nullptr;
  QLabel* firmware_ = nullptr;
  QLabel* flow_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace zav::printer::download
