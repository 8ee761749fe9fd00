/*
 * Drives a print job over the workspace's lines and checks those lines for bad IDs. The sending
 * functions share the link's cursor: they refresh its count, let JobCanStart refuse with a
 * message, and only then move the position and queue a request, which the link carries out on its
 * later ticks. The line checker touches the workspace alone and rewrites a refused line in place.
 */
#include "printer/editor/print_job.h"

#include "printer/core/format_text.h"

namespace zav::printer::editor {

namespace {
constexpr char kHelp[] = "ZYM Editor Help";

// The checks shared by the three sending buttons.
bool JobCanStart(ZymLink& link, const Workspace& workspace, EditorPrompt& prompt) {
  // The position test must come before the length test, which indexes lines() with that position:
  // with 3 lines, position 3 is refused before it is used as an index.
  const auto& cursor = link.cursor();
  const char* refusal = nullptr;
  if (cursor.count == 0)
    refusal = "The Editor Box is Empty. Nothing to Print!";
  else if (!link.state().ready)
    refusal = kNotReady;
  else if (cursor.position >= workspace.size())
    refusal = "The Last Item was Sent. Nothing to Print!";
  else if (workspace.lines()[cursor.position].size() >= CommandLineBuffer::kSize)
    refusal = "The Current Item is Too Large. Limit is 2000 Characters in a single line!";
  if (refusal) prompt.Message(refusal, kHelp);
  return refusal == nullptr;
}

// Needs a position below the workspace size. It is advanced before the caption is built, so the
// first of three lines shows as 1 of 3.
void HandFirstLine(ZymLink& link, const Workspace& workspace, PrintLogView& log) {
  auto& cursor = link.cursor();
  const auto& line = workspace.lines()[cursor.position];
  link.buffer().Set(line);
  ++cursor.position;
  cursor.count = workspace.size();
  log.SetLogCaption(OutputCaption(cursor.position, cursor.count));
  log.AppendLog(line);
}
}  // namespace

void ShowJobCaption(ZymLink& link, const Workspace& workspace, PrintLogView& log) {
  link.cursor().count = workspace.size();
  log.SetLogCaption(OutputCaption(link.cursor().position, link.cursor().count));
}

void ManualSending(ZymLink& link, const Workspace& workspace, PrintLogView& log, EditorPrompt& prompt) {
  link.cursor().count = workspace.size();
  if (!JobCanStart(link, workspace, prompt)) return;
  HandFirstLine(link, workspace, log);
  link.Queue(RequestKind::kCommand);
  auto& cursor = link.cursor();
  // After the last line the position wraps to 0; otherwise the next press would be refused as
  // already sent.
  if (cursor.count != 0 && cursor.position >= cursor.count) cursor.position = 0;
}

void SendAllWithDelay(ZymLink& link, const Workspace& workspace, PrintLogView& log, EditorPrompt& prompt) {
  link.cursor().count = workspace.size();
  if (!JobCanStart(link, workspace, prompt)) return;
  // Reset only after the checks, so a refused press leaves the position alone. No line is buffered
  // or logged here.
  link.cursor().position = 0;
  ShowJobCaption(link, workspace, log);
  link.Queue(RequestKind::kJobLine);
}

void SendAllNoDelay(ZymLink& link, const Workspace& workspace, PrintLogView& log, EditorPrompt& prompt) {
  link.cursor().count = workspace.size();
  if (!JobCanStart(link, workspace, prompt)) return;
  link.cursor().position = 0;
  HandFirstLine(link, workspace, log);
  link.Queue(RequestKind::kWholeJob);
}

void CancelPrintJob(ZymLink& link, const Workspace& workspace, PrintLogView& log) {
  link.cursor().position = 0;
  ShowJobCaption(link, workspace, log);
  link.CancelJob();
}

bool CkZymWorkSpaceLine(const std::string& line, std::size_t index, Workspace& workspace,
                        EditorPrompt& prompt) {
  const bool region = line.starts_with("^R|");
  const bool templ = line.starts_with("^T|");
  if (!region && !templ) return true;
  const char id = line.size() > 3 ? line[3] : '\0';
  const bool id_ok = region ? (id >= '0' && id <= '9') : id == '0';
  if (id_ok && line.size() > 4 && line[4] == '|') return true;
  std::string marked = line.substr(0, 3) + "??" + (id ? std::string(1, id) : std::string()) + "??";
  if (line.size() > 4) marked += line.substr(4);
  workspace.Replace(index, marked);
  prompt.Message(FormatText(region ? "Fix Invalid Print Region Line # %d = ??%c?? and try again!!!"
                                   : "Fix Invalid Template Definition Line # %d = ??%c?? and try again!!!",
                            static_cast<int>(index + 1), id),
                 "ZYM Help");
  return false;
}

void ZymLoadWorkSpace(Workspace& workspace, EditorPrompt& prompt) {
  if (workspace.empty()) {
    prompt.Message("Editor is Empty. Nothing to do!", "ZYM Help");
    return;
  }
  for (std::size_t i = 0; i < workspace.size(); ++i) {
    // A copy, because Replace changes the workspace while the line is still needed for the ID
    // check.
    const std::string line = workspace.lines()[i];
    if (i == 0 && line.starts_with('*')) continue;
    if (line.starts_with("^R|$")) continue;
    // An empty line is marked too. The loop then goes on, since the ID check passes such lines; a
    // refused ID ends it.
    if (!line.starts_with('^')) workspace.Replace(i, "???" + line);
    if (!CkZymWorkSpaceLine(line, i, workspace, prompt)) break;
  }
}

}  // namespace zav::printer::editor
