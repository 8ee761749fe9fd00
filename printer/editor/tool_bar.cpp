/*
 * Turns a tool bar press into a printer command: the button's row picks an entry of one of two
 * shared command tables, its text goes into the link's buffer, and the output preference decides
 * whether it is appended to the workspace or queued on the link. The editor's language mode, which
 * some buttons change, steers the choice of entry. Queueing needs a ready link; otherwise the user
 * gets a message.
 */
#include "printer/editor/tool_bar.h"

#include "printer/core/command_tables.h"

namespace zav::printer::editor {

namespace {
constexpr ToolBarButton kButtons[] = {
    {"Reset Printer", 0, 1, false, nullptr, 0, false},
    {"Printer To Journal Mode!", 1, -1, false, nullptr, kJournalMode, false},
    {"Printer To ZYM Mode!", 64, -1, false, nullptr, kZymMode, true},
    {"Paper Feed!", 30, 35, false, nullptr, 0, false},
    {"1", 9, -1, true, nullptr, 0, false},
    {"Clear Error Status", 20, -1, false, nullptr, 0, false},
    {"Adjust Darkness", 34, -1, true, nullptr, 0, false},
    {"Beep ", 24, -1, false, nullptr, 0, false},
    {"Print Head History", 23, -1, true, nullptr, 0, false},
    {"Partial Cut ", 27, -1, false, nullptr, 0, false},
    {"Full Cut ", 26, -1, false, nullptr, 0, false},
    {"Paper Specification", 13, -1, true, nullptr, 0, false},
    {"Printer Operation Mode", 15, -1, true, nullptr, 0, false},
    {"Query Ram Objects", 18, -1, true, nullptr, 0, false},
    {"Write Objects To Flash", 36, -1, true, nullptr, 0, false},
    {"Erase Flash", 19, -1, true, "You are about to erase All Objects in Flash Memory.", 0, false},
    {"Erase Ram", 8, -1, true, "You are about to erase ALL Objects in Ram Memory.", 0, false},
};

std::string EntryText(bool escape_table, int entry) {
  const auto& table = escape_table ? EscCommandTable() : ZymCommandTable();
  return AsText(table.at(static_cast<std::size_t>(entry)));
}
}  // namespace

std::span<const ToolBarButton> ToolBarButtons() { return kButtons; }

void SendToolbarCommand(ZymLink& link, EditorPrompt& prompt) {
  if (!link.state().ready) {
    prompt.Message(kNotReady, "ZYM Editor Help");
    return;
  }
  link.Queue(RequestKind::kCommand);
}

void PressToolBarButton(int index, EditorState& editor, Workspace& workspace, ZymLink& link,
                        EditorPrompt& prompt) {
  const auto& button = kButtons[index];
  // Set first, because the warning and the choice of entry below read the mode: the ZYM button
  // already counts as being in ZYM mode.
  if (button.sets_mode) editor.language_mode = button.sets_mode;
  // The warning only informs; the command still goes on.
  if (button.mode_warning && editor.language_mode != kZymMode)
    prompt.Message("Printer Should be in ZYM Mode for this Command!", "ZYM Help");
  if (button.confirmation && !prompt.Confirm(button.confirmation, "ZYM Help")) return;
  // Paper Feed takes escape entry 35 outside ZYM mode and ZYM entry 30 in it; a row with -1 uses
  // its zym_entry in both.
  const bool journal = button.journal_entry >= 0 && editor.language_mode != kZymMode;
  const auto command =
      journal ? EntryText(true, button.journal_entry) : EntryText(button.from_escape_table, button.zym_entry);
  link.buffer().Set(command);
  if (editor.preferences.output == ToolBarOutput::kEditor) {
    workspace.Append(command);
    return;
  }
  if (index == 0) {
    link.state().inventory_shown = false;
    link.ClearStatus();
  }
  SendToolbarCommand(link, prompt);
}

}  // namespace zav::printer::editor
