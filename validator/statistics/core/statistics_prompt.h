#pragma once
// What the statistics reader's core asks of the person at the window: error boxes and the two file
// dialogs. The window implements it with the suite's prompt; tests answer it from a script.
#include <optional>
#include <string>

namespace zav::statistics {

class StatisticsPrompt {
 public:
  virtual ~StatisticsPrompt() = default;
  // A modal box with the caption "ERROR" and the error icon.
  virtual void ShowError(const std::string& text) = 0;
  // The text file to save into (filter "*.txt *.TXT"); nothing when cancelled. The name as the
  // dialog gives it; the core adds ".TXT" when it has no extension.
  virtual std::optional<std::string> ChooseTextFile() = 0;
  // The ".dat" file to read (filter "*.dat *.DAT"); nothing when cancelled.
  virtual std::optional<std::string> ChooseDatFile() = 0;
};

}  // namespace zav::statistics
