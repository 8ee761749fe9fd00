#pragma once
// The printer driver set-up window: margins, paper size and preview, the printer model's page
// limits and control strings, the system's printers and drivers with the pass-through note, and
// the document control string builders. Memory only.
#include <QDialog>
#include <array>

#include "platform/spooler.h"
#include "printer/core/driver_setup.h"
#include "printer/core/pass_through.h"
#include "printer/core/ui/ui_context.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zav::printer {

class PrinterDllWindow final : public QDialog {
 public:
  PrinterDllWindow(UiContext& context, platform::Spooler& spooler, PassThrough& pass_through, PortView& view,
                   QWidget* parent = nullptr);

  // Shows the seven margins in their fields.
  void InitMarginMemos();
  const PrinterDriverSetup& Setup() const { return setup_; }

 protected:
  bool event(QEvent* event) override;

 private:
  QWidget* MarginsPage();
  QWidget* PaperPage();
  QWidget* ControlPage();
  QWidget* BuildPage();
  void Activate();
  void ChoosePaper(const QString& text);
  void ChooseModel(const QString& model);
  void ApplyControl();
  void UpdatePrinterInformation();
  void ReSizePreview();
  void DrawPreviews();
  void RunPassthroughNote();

  UiContext& context_;
  platform::Spooler& spooler_;
  PassThrough& pass_through_;
  PortView& view_;
  PrinterDriverSetup setup_;
  std::array<QSpinBox*, kMarginCount> margin_arrows_{};
  std::array<QLineEdit*, kMarginCount> margin_fields_{};
  QComboBox* paper_ = nullptr;
  QSpinBox* width_ = nullptr;
  QSpinBox* height_ = nullptr;
  QLineEdit* width_field_ = nullptr;
  QLineEdit* height_field_ = nullptr;
  std::array<QGroupBox*, 2> preview_boxes_{};
  std::array<QFrame*, 2> pages_{};
  std::array<QFrame*, 2> text_areas_{};
  QComboBox* models_ = nullptr;
  QComboBox* printers_ = nullptr;
  QComboBox* drivers_ = nullptr;
  QPushButton* note_ = nullptr;
  std::array<QLineEdit*, 4> limits_{};
  std::array<QLineEdit*, kControlStringCount> strings_{};
  QLabel* system_text_ = nullptr;
  // Build Control Strings: begin document.
  QCheckBox* begin_reset_ = nullptr;
  QCheckBox* begin_unit_ = nullptr;
  QCheckBox* begin_advance_ = nullptr;
  QSpinBox* begin_count_ = nullptr;
  QLineEdit* begin_result_ = nullptr;
  // End document.
  std::array<QCheckBox*, 3> end_advance_{};
  std::array<QSpinBox*, 3> end_counts_{};
  std::array<QCheckBox*, 7> end_boxes_{};  // CR, LF, FF, full cut, partial cut, FF, reset
  QLineEdit* end_result_ = nullptr;
};

}  // namespace zav::printer
