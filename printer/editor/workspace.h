#pragma once
// The editor's command workspace: a list of byte lines (control bytes and bytes >= 0x80 kept), the
// ".ZYM" files it is stored in, and the editor state that the editor's parts share.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zav::printer::editor {

class Workspace {
 public:
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  void Append(std::string line) { lines_.push_back(std::move(line)); }
  void Replace(std::size_t index, std::string line);
  void Clear() { lines_.clear(); }
  void SetLines(std::vector<std::string> lines) { lines_ = std::move(lines); }

 private:
  std::vector<std::string> lines_;
};

// Lines of a file's bytes: ended by CR LF, LF or CR; a last line without an end counts.
std::vector<std::string> SplitZymLines(std::string_view bytes);
// Each line followed by CR LF.
std::string JoinZymLines(const std::vector<std::string>& lines);

// A template is a list of commands that the link sends one line at a time, each line at most 2000
// bytes; a whole template stays far below a megabyte and far below ten thousand lines. A file past
// any of these bounds is not a template (a log, an image, a firmware file) and is refused before the
// workspace takes it; a megabyte of line ends alone would be a million lines, which the window takes
// seconds to show and to read back at every button.
inline constexpr std::uintmax_t kMaxZymFileBytes = 1u << 20;
inline constexpr std::size_t kMaxZymLineBytes = 2000;
inline constexpr std::size_t kMaxZymLines = 10000;
enum class ZymFileError { kNone, kNotFound, kUnreadable, kTooLarge, kLineTooLong, kTooManyLines };
struct ZymFileProblem {
  ZymFileError error = ZymFileError::kNone;
  std::size_t line = 0;  // kLineTooLong: the first such line, counted from 1
};
// Reads the file's lines; on failure nothing is returned and `problem` says why.
std::optional<std::vector<std::string>> ReadZymFile(const std::filesystem::path& path, ZymFileProblem& problem);
// What the user is told about a file that cannot be a template; empty for the other outcomes.
std::string RefusedZymFileText(const ZymFileProblem& problem);
// Writes through a temporary file renamed over the target, which keeps its mode; the error of the
// failing step, the file left as it was.
std::error_code WriteZymFile(const std::filesystem::path& path, const std::vector<std::string>& lines);
// The name a save takes: a name typed without an extension gets ".ZYM".
std::filesystem::path WithZymExtension(std::filesystem::path path);

// The extension test of the load: exactly ".ZYM" or ".zym" asks nothing.
bool HasZymExtension(const std::filesystem::path& path);

enum class ToolBarOutput : std::uint8_t { kPrinter, kEditor };
enum class FileNameDisplay : std::uint8_t { kFull, kShort };

struct EditorPreferences {
  bool show_command_tool_bar = true;
  bool show_editor_features = true;
  bool show_editor_strings = true;
  bool auto_arrange = true;
  bool expanded_help = false;
  ToolBarOutput output = ToolBarOutput::kEditor;
  FileNameDisplay file_name = FileNameDisplay::kFull;
  bool scale_in_inches = false;
  bool condensed_inventory = true;
  std::uint8_t orientation = 1;  // 1 portrait, 2 landscape
};

struct TemplateGeometry {
  char id = 0;
  int width = 0;
  std::string width_text;
  int length = 0;
  std::string length_text;
};

// The texts hold at most three digits: larger sizes are carried as 999.
std::string GeometryText(int value);

inline constexpr int kZymMode = 6;
inline constexpr int kJournalMode = 7;

enum class Tool : std::uint8_t {
  kText = 1,
  kBarCode = 2,
  kLine = 3,
  kBox = 4,
  kGraphics = 5,
  kIdle = 8,
  kTemplateCreated = 9,
  kRegionResized = 10,
  kTemplateString = 11,
  kPrintJob = 12,
};

inline constexpr char kSampleFile[] = "Sample.ZYM";

struct EditorState {
  bool active = false;
  int language_mode = kZymMode;
  int model_code = 0;
  std::string model_name = "QZL-81";
  std::string file_name = kSampleFile;
  std::string short_name = kSampleFile;
  TemplateGeometry geometry;
  Tool tool = Tool::kIdle;
  EditorPreferences preferences;
  std::string caption = "Pervane - ZYMEditor";
  bool file_loaded = false;  // a file was loaded: the caption names it
};

// SelectZYMPrinter: every row applies model code 7 and the 66 by 156 template.
void SelectZymPrinter(EditorState& state, std::string_view row_text);
// "^T|%c|R|%s|%s|%c|^" from the geometry.
std::string TemplateLine(const TemplateGeometry& geometry);
// "Harkon Instruments - ZYMEditor: %s" with the full or the short name.
std::string LoadedCaption(const EditorState& state);

// ZYMCursorHelpLabel: the help line's text for an area (1-10); empty for 0 and any other number.
std::string HelpLineText(int area);

inline constexpr const char* kModelRows[] = {"WQB112", "WQB112 W/CUTTER", "WQB80", "WQB80 W/CUTTER",
                                             "WQB60",  "WQB60 W/CUTTER",  "QZL-81"};

}  // namespace zav::printer::editor
