/*
 * Runs chosen string rows through EditorWorkspaceTarget into a real editor, showing that the
 * output preference decides between a new workspace line, reported through the callback, and the
 * printer, which with no open link ends in a prompt message.
 */
#include "printer/tools/editor_strings_target.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"

namespace zav::printer::tools {
namespace {

class RecordingPrompt final : public editor::EditorPrompt {
 public:
  void Message(const std::string& text, const std::string&) override { messages.push_back(text); }
  bool Confirm(const std::string&, const std::string&) override { return true; }
  std::vector<std::string> messages;
};

TEST(EditorWorkspaceTarget, WorkspaceLineOrPrinterByThePreference) {
  platform::ManualClock clock{false};
  platform::testing::ScriptedPorts ports;
  editor::ZymEditor editor{clock, ports.opener(), [](std::string_view, int) {}};
  RecordingPrompt prompt;
  int changes = 0;
  EditorWorkspaceTarget target(editor, prompt, [&] { ++changes; });

  ChooseEditorString(ZymTicketStringRows()[6], target);
  EXPECT_EQ(editor.workspace.lines(), std::vector<std::string>{"^P|6|1||||||||^"});
  EXPECT_EQ(changes, 1);

  editor.state.preferences.output = editor::ToolBarOutput::kPrinter;
  ChooseEditorString(ZymStringRows()[6], target);  // the link is not open
  EXPECT_EQ(prompt.messages, std::vector<std::string>{"Use Tools to Initialize Comm Port and Try Again!!!"});
  // The workspace still holds only the first row: a failed printer send does not fall back to
  // adding a line.
  EXPECT_EQ(editor.workspace.size(), 1u);
}

}  // namespace
}  // namespace zav::printer::tools
