#include "printer/editor/workspace.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace zav::printer::editor {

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
      current.clear();
      pending = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    current.push_back(c);
    pending = true;
  }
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

std::optional<std::vector<std::string>> ReadZymFile(const std::filesystem::path& path, ZymFileError& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    error = ZymFileError::kNotFound;
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status) || std::filesystem::file_size(path, ec) > kMaxZymFileBytes ||
      ec) {
    error = ZymFileError::kUnreadable;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !in.is_open()) {
    error = ZymFileError::kUnreadable;
    return std::nullopt;
  }
  error = ZymFileError::kNone;
  return SplitZymLines(bytes);
}

ZymFileError WriteZymFile(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  const auto temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const auto bytes = JoinZymLines(lines);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return ZymFileError::kUnwritable;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    return ZymFileError::kUnwritable;
  }
  return ZymFileError::kNone;
}

bool HasZymExtension(const std::filesystem::path& path) {
  const auto extension = path.extension().string();
  return extension == ".ZYM" || extension == ".zym";
}

std::string GeometryText(int value) { return std::to_string(std::clamp(value, 0, 999)); }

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
  if (area < 1 || area > static_cast<int>(std::size(kTexts))) return {};
  return kTexts[area - 1];
}

}  // namespace zav::printer::editor
