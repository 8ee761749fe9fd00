#pragma once
// The print job window's sending buttons and the workspace line checker.
#include <string>

#include "printer/editor/tool_bar.h"
#include "printer/editor/workspace.h"
#include "printer/editor/zym_link.h"

namespace zav::printer::editor {

// The window's activation: the count read again and the caption shown.
void ShowJobCaption(ZymLink& link, const Workspace& workspace, PrintLogView& log);
// "Manual  Sending", "Send All with Delay", "Send All NO Delay", "Cancel Print Job".
void ManualSending(ZymLink& link, const Workspace& workspace, PrintLogView& log, EditorPrompt& prompt);
void SendAllWithDelay(ZymLink& link, const Workspace& workspace, PrintLogView& log, EditorPrompt& prompt);
void SendAllNoDelay(ZymLink& link, const Workspace& workspace, PrintLogView& log, EditorPrompt& prompt);
void CancelPrintJob(ZymLink& link, const Workspace& workspace, PrintLogView& log);

// CkZYMWorkSpaceLine: false for a region or template line with a refused ID; the line is then
// marked in the workspace and the message shown.
bool CkZymWorkSpaceLine(const std::string& line, std::size_t index, Workspace& workspace,
                        EditorPrompt& prompt);
// ZYMLoadWorkSpace.
void ZymLoadWorkSpace(Workspace& workspace, EditorPrompt& prompt);

}  // namespace zav::printer::editor
