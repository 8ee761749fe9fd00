#pragma once
// A view that records what the core shows: the list as it stands (newest first), every progress
// position and every box.
#include <mutex>
#include <string>
#include <vector>

#include "validator/handheld/core/handheld_view.h"

namespace zav::handheld::testing {

class RecordingView final : public HandheldView {
 public:
  struct Box {
    std::string text;
    std::string caption;
    bool operator==(const Box&) const = default;
  };

  void InsertLine(const std::string& line) override { list.insert(list.begin(), line); }
  void ClearLines() override { list.clear(); }
  void SetProgress(int position) override { progress.push_back(position); }
  void SetButtonsEnabled(bool enabled) override { buttons.push_back(enabled); }
  void Repaint() override { ++repaints; }
  void ShowMessage(const std::string& text, const std::string& caption) override { boxes.push_back({text, caption}); }

  // The lines in the order they were inserted.
  std::vector<std::string> Inserted() const { return {list.rbegin(), list.rend()}; }

  std::vector<std::string> list;
  std::vector<int> progress;
  std::vector<bool> buttons;
  std::vector<Box> boxes;
  int repaints = 0;
};

}  // namespace zav::handheld::testing
