#pragma once
// The printer tool bar: 17 buttons, each one command from the shared tables, sent over the editor
// link or appended to the workspace as a line.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "printer/editor/workspace.h"
#include "printer/editor/zym_link.h"

namespace zav::printer::editor {

struct ToolBarButton {
  const char* hint;
  int zym_entry;      // entry of the ZYM command table in ZYM mode
  int journal_entry;  // entry of the escape table in journal mode; -1: the ZYM entry in both modes
  bool mode_warning;
  const char* confirmation;  // nullptr: none
  int sets_mode;             // 0: none, else the mode it sets
  bool from_escape_table;    // the ZYM-mode entry comes from the escape table
};

std::span<const ToolBarButton> ToolBarButtons();

// Message boxes of the tool bar, answered by the window or a test.
class EditorPrompt {
 public:
  virtual ~EditorPrompt() = default;
  virtual void Message(const std::string& text, const std::string& caption) = 0;
  // OK = true.
  virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
};

inline constexpr char kNotReady[] = "Use Tools to Initialize Comm Port and Try Again!!!";

// SendToolbarCommand: the buffer queued as kind 5 while the link is ready.
void SendToolbarCommand(ZymLink& link, EditorPrompt& prompt);

// Presses button `index` (0-16).
void PressToolBarButton(int index, EditorState& editor, Workspace& workspace, ZymLink& link,
                        EditorPrompt& prompt);

}  // namespace zav::printer::editor
