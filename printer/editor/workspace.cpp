/*
 * Turns the bytes of a ZYM file into the lines the workspace holds and back, and builds the texts
 * and start values around them. Loading applies the size bound to the raw bytes, then
 * SplitZymLines, then the line length and line count bounds. The caller gets either the complete
 * list or a ZymFileProblem, which RefusedZymFileText can turn into the user's message. The
 * functions from GeometryText on touch no files; they work on the values passed in.
 */
#include "printer/editor/workspace.h"

#include <algorithm>
#include <fstream>

#include "platform/whole_file.h"

namespace zav::printer::editor {

// An index at or past the end is ignored, so the list does not grow here.
void Workspace::Replace(std::size_t index, std::string line) {
  if (index < lines_.size()) lines_[index] = std::move(line);
}

std::vector<std::string> SplitZymLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string current;
  bool pending = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // gathered.
      current.clear();
      pending = false;
      // The LF of a CR LF pair is skipped, or it would add an empty line: "A\r\n\nB" gives "A", ""
      // and "B".
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    current.push_back(c);
    pending = true;
  }
  // pending is true only if bytes followed the last line end, so "A\r\n" gives one line and not a
  // second, empty one.
  if (pending) lines.push_back(std::move(current));
  return lines;
}

std::string JoinZymLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::optional<std::vector<std::string>> ReadZymFile(const std::filesystem::path& path, ZymFileProblem& problem) {
  problem = {};
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A failing status query counts as not found, just as a missing file does.
  if (ec || !std::filesystem::exists(status)) {
    problem.error = ZymFileError::kNotFound;
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    problem.error = ZymFileError::kUnreadable;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    problem.error = ZymFileError::kUnreadable;
    return std::nullopt;
  }
  // One byte more than the bound tells a file that is too large, however it grows meanwhile.
  std::string bytes(kMaxZymFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the stream's end and fail bits, which is the normal case
  // here; only bad() means a read error.
  if (in.bad()) {
    problem.error = ZymFileError::kUnreadable;
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxZymFileBytes) {
    problem.error = ZymFileError::kTooLarge;
    return std::nullopt;
  }
  auto lines = SplitZymLines(bytes);
  // 2000 bytes pass and 2001 do not. This test comes before the line count, so a file past both
  // bounds is reported by its long line.
  const auto long_line = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.size() > kMaxZymLineBytes; });
  if (long_line != lines.end()) {
    problem.error = ZymFileError::kLineTooLong;
    problem.line = static_cast<std::size_t>(long_line - lines.begin()) + 1;
    return std::nullopt;
  }
  if (lines.size() > kMaxZymLines) {
    problem.error = ZymFileError::kTooManyLines;
    return std::nullopt;
  }
  return lines;
}

std::string RefusedZymFileText(const ZymFileProblem& problem) {
  switch (problem.error) {
    case ZymFileError::kTooLarge:
      return "This File is Too Large for a ZYM Template. Limit is " + std::to_string(kMaxZymFileBytes) +
             " Bytes!";
    case ZymFileError::kLineTooLong:
      return "Line # " + std::to_string(problem.line) + " is Too Large for a ZYM Template. Limit is " +
             std::to_string(kMaxZymLineBytes) + " Characters in a single line!";
    case ZymFileError::kTooManyLines:
      return "This File has Too Many Lines for a ZYM Template. Limit is " + std::to_string(kMaxZymLines) +
             " Lines!";
    default: return {};
  }
}

std::error_code WriteZymFile(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  return platform::write_whole_file(path, JoinZymLines(lines));
}

// "label" becomes "label.ZYM", while "label.txt" stays as it is.
std::filesystem::path WithZymExtension(std::filesystem::path path) {
  if (!path.has_extension()) path += ".ZYM";
  return path;
}

// Mixed case such as ".Zym" does not match.
bool HasZymExtension(const std::filesystem::path& path) {
  const auto extension = path.extension().string();
  return extension == ".ZYM" || extension == ".zym";
}

// -5 gives "0" and 1200 gives "999".
std::string GeometryText(int value) { return std::to_string(std::clamp(value, 0, 999)); }

// Numbers and texts are set as pairs and must stay in step, because TemplateLine reads the texts:
// after this call it gives "^T|0|R|66|156|1|^".
void SelectZymPrinter(EditorState& state, std::string_view row_text) {
  state.model_name = std::string(row_text.substr(0, 255));
  state.model_code = 7;
  state.geometry.id = '0';
  state.geometry.width = 66;
  state.geometry.width_text = "66";
  state.geometry.length = 156;
  state.geometry.length_text = "156";
}

std::string TemplateLine(const TemplateGeometry& geometry) {
  return std::string("^T|") + geometry.id + "|R|" + geometry.width_text + '|' + geometry.length_text + "|1|^";
}

std::string LoadedCaption(const EditorState& state) {
  return "Harkon Instruments - ZYMEditor: " +
         (state.preferences.file_name == FileNameDisplay::kFull ? state.file_name : state.short_name);
}

std::string HelpLineText(int area) {
  static constexpr const char* kTexts[] = {
      "Left Click to Drag and Drop Workspace, Right Click To Find and Adjust Templates!!!",
      "Left Click to Drag and Drop Template, Right Click To Adjust Templates!!!",
      "Move, Size or define Template or Region!",
      "Editor Commands! Use Top Left ++ Corner to Drag and Drop Tool Bar.",
      "Printer Commands! Use Top Left ++ Corner to Drag and Drop Tool Bar.",
      "Modify Commands! Use Top Left ++ Corner to Drag and Drop Tool Bar.",
      "Editor Preferences! Use Top Left ++ Corner to Drag and Drop Tool Bar.",
      "Move WorkSpace! Use Top Left ++ Corner to Drag and Drop Tool Bar.",
      "Loads Editor Scripts into the Editor Workspace!",
      "Clears Editor Workspace!"};
  // Areas count from 1 and the table from 0: area 10 reads kTexts[9].
  if (area < 1 || area > static_cast<int>(std::size(kTexts))) return {};
  return kTexts[area - 1];
}

}  // namespace zav::printer::editor
