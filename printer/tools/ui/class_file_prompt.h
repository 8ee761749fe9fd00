#pragma once
// SaveThisPC's boxes and save dialog in the windows: the boxes over the window that asks, the save
// dialog of the "*.spc" kind with the class name proposed.
#include <functional>

#include "printer/core/printer_classes.h"
#include "printer/core/ui/ui_context.h"

namespace zav::printer {

class WindowClassFilePrompt final : public ClassFilePrompt {
 public:
  // `parent` gives the window that asks.
  WindowClassFilePrompt(ui::Prompt& prompt, std::function<QWidget*()> parent)
      : prompt_(prompt), parent_(std::move(parent)) {}

  void ShowOkCancel(const std::string& text, const std::string& caption) override;
  std::optional<std::string> AskSaveName(const std::string& proposed) override;

 private:
  ui::Prompt& prompt_;
  std::function<QWidget*()> parent_;
};

}  // namespace zav::printer
