#pragma once
// For window tests: navigation that records what the windows ask for, and a fixture with the
// shell, a scripted prompt and that navigation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "printer/core/ui/ui_context.h"

namespace zav::printer::testing {

class RecordingNavigator final : public Navigator {
 public:
  void ShowModal(const std::string& name, QWidget*) override { shown.push_back("modal " + name); }
  void ShowBeside(const std::string& name) override { shown.push_back("beside " + name); }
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

class WindowTest : public ::testing::Test {
 protected:
  // "caption: text" of every box shown or asked.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : prompt_.Messages())
      texts.push_back(m.caption.toStdString() + ": " + m.text.toStdString());
    return texts;
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 30, 0, 0}};
  PrinterShell shell_{ShellSetup{clock_, calendar_, folder_.path(), {}}};
  ui::ScriptedPrompt prompt_;
  RecordingNavigator nav_;
  UiContext context_{shell_, prompt_, nav_};
};

}  // namespace zav::printer::testing
