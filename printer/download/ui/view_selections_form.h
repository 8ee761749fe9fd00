#pragma once
// TViewSelectionsForm: what the automatic download will send, read-only, rebuilt on every
// activation from the preferences record.
#include <QDialog>
#include <array>

#include "printer/core/event_log.h"
#include "printer/download/auto_dl_pref_file.h"

class QGroupBox;
class QLabel;

namespace zav::printer::download {

class ViewSelectionsForm final : public QDialog {
 public:
  // A failing activation leaves its line in `exceptions`.
  explicit ViewSelectionsForm(const AutoDLPrefRecord& prefs, ExceptionLog* exceptions = nullptr,
                              QWidget* parent = nullptr);
  // FormActivate.
  void Activate();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ShowLines();

  const AutoDLPrefRecord& prefs_;
  ExceptionLog* exceptions_;
  QGroupBox* linkara_ = nullptr;
  QGroupBox* rs232_ = nullptr;
  std::array<QLabel*, 7> linkara_lines_{};
  std::array<QLabel*, 7> rs232_lines_{};
};

}  // namespace zav::printer::download
