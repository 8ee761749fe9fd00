#pragma once
// TViewSelectionsForm: what the automatic download will send, read-only, rebuilt on every
// activation from the preferences record.
#include <QDialog>
#include <array>

#include "printer/download/auto_dl_pref_file.h"

class QGroupBox;
class QLabel;

namespace zav::printer::download {

class ViewSelectionsForm final : public QDialog {
 public:
  explicit ViewSelectionsForm(const AutoDLPrefRecord& prefs, QWidget* parent = nullptr);
  // FormActivate.
  void Activate();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  const AutoDLPrefRecord& prefs_;
  QGroupBox* linkara_ = nullptr;
  QGroupBox* rs232_ = nullptr;
  std::array<QLabel*, 7> linkara_lines_{};
  std::array<QLabel*, 7> rs232_lines_{};
};

}  // namespace zav::printer::download
