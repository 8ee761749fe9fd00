/*
 * Appends window and quit requests to one list in call order, with a prefix for modal and beside,
 * and keeps termination, alarm and notices in plain fields that a test can read or set.
 */
#pragma once
// For window tests: navigation that records what the windows ask for.
#include <string>
#include <vector>

#include "printer/core/ui/ui_context.h"

namespace zav::printer::testing {

class RecordingNavigator final : public Navigator {
 public:
  void ShowModal(const std::string& name, QWidget*) override { shown.push_back("modal " + name); }
  void ShowBeside(const std::string& name) override { shown.push_back("beside " + name); }
  // Each lookup answers null, so a window under test must cope without the one it asks for.
  QWidget* Window(const std::string&) override { return nullptr; }
  void Terminate() override { terminated = true; }
  bool Terminating() const override { return terminated; }
  void QuitApplication() override { shown.push_back("quit"); }
  void ShowDistributionNotice() override { ++notices; }
  void RaiseAlarm() override { alarm = true; }
  void LowerAlarm() override { alarm = false; }

  std::vector<std::string> shown;
  bool terminated = false;
  bool alarm = false;
  int notices = 0;
};

}  // namespace zav::printer::testing
