#pragma once
// The command-string sender's core: the ready-made lists of printer command strings, the strings
// box as lines of bytes, "Strings.txt" and the routing of a send onto the printer ports.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "printer/editor/workspace.h"

namespace zav::printer::tools {

struct StringRow {
  enum class Table { kZym, kEsc, kNone, kOwnText };
  std::string text;  // what the list shows
  Table table;
  int entry;  // the table entry sent (kNone: an empty string; kOwnText: the row text)
};

const std::vector<StringRow>& ZymStringRows();            // 46 rows
const std::vector<StringRow>& LinePrinterStringRows();    // 66 rows
const std::vector<StringRow>& ZymTicketStringRows();      // 9 rows, the editor pop-up's own
const std::vector<StringRow>& LinkaraTicketStringRows();  // 1 row, the pop-up's hidden networked list

// The string a row adds: its table entry up to the first 00 (at most 255 bytes), or its own text.
std::string RowString(const StringRow& row);
// The Epson list has no rows; its first index would take the ZYM mode escape, any other nothing.
std::string EpsonString(int index);

// The editable strings box: byte lines, as the editor's workspace keeps them.
using StringsBox = editor::Workspace;
void DeleteEmptyLines(StringsBox& box);

// "Strings.txt": one string a line, lines ended by CR LF, bytes kept. Save drops empty lines first
// and writes through a temporary file (a file saved over keeps its mode); the failing step's error.
std::error_code SaveStringFile(StringsBox& box, const std::filesystem::path& path);
// Loads the file into the box; on failure the box stays as it was. Files past a megabyte are not
// string lists and are refused (file_too_large).
inline constexpr std::uintmax_t kMaxStringFileBytes = 1u << 20;
std::error_code DisplayStringFile(StringsBox& box, const std::filesystem::path& path);

// What the sender needs of the port layer.
class PrinterOutput {
 public:
  virtual ~PrinterOutput() = default;
  virtual bool SerialSelected() const = 0;
  virtual bool SerialOpen() const = 0;
  virtual int SerialPortNumber() const = 0;
  virtual bool ParallelSelected() const = 0;
  virtual bool PassThroughOn() const = 0;
  // One string to the serial printer.
  virtual void SerialString(std::string_view bytes) = 0;
  // One string to the parallel printer (control-character escapes applied on the way).
  virtual void ParallelString(std::string_view text) = 0;
  // The whole box to the Windows printer of the parallel port by pass-through.
  virtual void PassThroughParallel(const std::vector<std::string>& lines) = 0;
};

inline constexpr std::size_t kLongestSentString = 2999;
inline constexpr char kNoPortMessage[] = "No Printer Port is Selected! Setup Port and Try Again.";
inline constexpr char kSendCaption[] = "Printer Strings Help!";

// The send button's hint.
std::string SendHint(const PrinterOutput& output);

struct SendOutcome {
  std::string message;  // empty: sent
};
// The send button: routes the box onto the selected ports; empty lines leave the box as they are
// passed over. A line longer than 2999 bytes refuses the whole send.
SendOutcome SendStrings(StringsBox& box, PrinterOutput& output);

// The opened-from mark of the sender.
enum class OpenedFrom { kOther = 1, kRs232Window = 2, kPortSettings = 3 };
// The mark by the object name of the window that opens the sender.
OpenedFrom OpenedFromWindow(std::string_view opener);

// The editor pop-up's target: the printer over the editor's link or the editor's workspace.
class EditorStringTarget {
 public:
  virtual ~EditorStringTarget() = default;
  virtual bool ToolBarOutput() const = 0;
  virtual void SendToolbarCommand(const std::string& command) = 0;
  virtual void AppendWorkspaceLine(const std::string& line) = 0;
};
inline constexpr std::size_t kLongestTicketRow = 499;
// A row chosen in the pop-up; ticket rows of 500 characters or more are ignored.
void ChooseEditorString(const StringRow& row, EditorStringTarget& target);

}  // namespace zav::printer::tools
