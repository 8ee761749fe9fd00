#pragma once
// What the tools' window tests share: the shell, a scripted prompt and a navigator that records.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "printer/core/ui/tests/recording_navigator.h"
#include "printer/core/ui/ui_context.h"

namespace zav::printer::testing {

class WindowTest : public ::testing::Test {
 protected:
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : prompt_.Messages()) texts.push_back(m.caption.toStdString() + ": " + m.text.toStdString());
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
