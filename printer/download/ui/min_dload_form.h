#pragma once
// TMinDLoadForm ("Download Configuration!"): with the release option "Minimize GUI 4 Auto DLoad" the
// automatic download window opens it once; it finds the usable serial ports, lets the operator tick
// them, asks for the firmware file and writes the preferences. It closes only through "Apply" or
// "Exit Application".
#include <QDialog>
#include <array>

#include "printer/core/ui/ui_context.h"
#include "printer/download/min_dload_setup.h"

class QCheckBox;

namespace zav::printer::download {

inline constexpr char kMinDLoadCaption[] = "Download Configuration!";

class MinDLoadForm final : public QDialog, private MinDLoadPrompt {
 public:
  // `usable` tells whether a port's open path opens exclusively as a serial line.
  MinDLoadForm(UiContext& context, PortUsable usable);

  // The preferences and the download window; set by the download window, which opens this one.
  void SetHost(MinDLoadHost* host) { host_ = host; }
  bool Applied() const { return applied_; }
  MinDLoadBoxes Boxes() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Activate();
  void Apply();
  void ExitApplication();
  void Tell(const std::string& text, const std::string& caption) override;
  bool AskOkCancel(const std::string& text, const std::string& caption) override;

  UiContext& context_;
  PortUsable usable_;
  MinDLoadHost* host_ = nullptr;
  std::array<QCheckBox*, kMinDLoadBoxes> boxes_{};
  bool applied_ = false;
};

}  // namespace zav::printer::download
