#pragma once
// For window tests only: navigation that records the modal windows asked for and does nothing else.
#include <map>
#include <string>
#include <vector>

#include "printer/core/ui/ui_context.h"

namespace zav::printer::testing {

class ModalRecorder final : public Navigator {
 public:
  void ShowModal(const std::string& name, QWidget*) override { shown.push_back(name); }
  void ShowBeside(const std::string&) override {}
  QWidget* Window(const std::string& name) override {
    const auto found = windows.find(name);
    return found != windows.end() ? found->second : nullptr;
  }
  void Terminate() override {}
  bool Terminating() const override { return false; }
  void QuitApplication() override {}
  void ShowDistributionNotice() override {}
  void RaiseAlarm() override {}
  void LowerAlarm() override {}
  std::vector<std::string> shown;
  std::map<std::string, QWidget*> windows;  // what Window() finds
};

}  // namespace zav::printer::testing
