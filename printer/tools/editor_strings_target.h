#pragma once
// The strings pop-up's way into the ZYM editor: the printer over the editor's link, or a line of
// its workspace, by the editor's "Tool Bar Output" preference.
#include <functional>
#include <string>

#include "printer/editor/tool_bar.h"
#include "printer/editor/zym_editor.h"
#include "printer/tools/command_strings.h"

namespace zav::printer::tools {

class EditorWorkspaceTarget final : public EditorStringTarget {
 public:
  EditorWorkspaceTarget(editor::ZymEditor& editor, editor::EditorPrompt& prompt,
                        std::function<void()> workspace_changed)
      : editor_(editor), prompt_(prompt), workspace_changed_(std::move(workspace_changed)) {}

  bool ToolBarOutput() const override {
    return editor_.state.preferences.output == editor::ToolBarOutput::kPrinter;
  }
  void SendToolbarCommand(const std::string& command) override {
    editor_.link.buffer().Set(command);
    editor::SendToolbarCommand(editor_.link, prompt_);
  }
  void AppendWorkspaceLine(const std::string& line) override {
    editor_.workspace.Append(line);
    if (workspace_changed_) workspace_changed_();
  }

 private:
  editor::ZymEditor& editor_;
  editor::EditorPrompt& prompt_;
  std::function<void()> workspace_changed_;
};

}  // namespace zav::printer::tools
