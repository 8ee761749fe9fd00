#pragma once
// What the handheld downloader's core asks of its window. The core runs its handlers on a worker
// thread; the Qt window posts each call to the window thread. ShowMessage blocks the worker until
// the box is closed.
#include <string>

namespace zav::handheld {

class HandheldView {
 public:
  virtual ~HandheldView() = default;
  // The message list: every line goes in at the top, so the newest is shown first.
  virtual void InsertLine(const std::string& line) = 0;
  virtual void ClearLines() = 0;
  virtual void SetProgress(int position) = 0;  // 0 to 100
  // "...", Exit, Reset and Download together.
  virtual void SetButtonsEnabled(bool enabled) = 0;
  // Lets the window paint what has changed.
  virtual void Repaint() = 0;
  // A modal box; the caption ("Error", "Information" or "Warning") chooses its icon.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};

}  // namespace zav::handheld
