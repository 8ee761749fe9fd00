/*
 * Looks up and edits entries in INI text, with names compared without regard to case and the first
 * match winning. parse() splits the text into lines that keep their own line ends, find_section()
 * and find_key() locate an entry by line index, apply() changes the lines and serialise() joins
 * them again. Two of the public functions work on text alone; the get and write functions add the
 * path lookup and the file access. Section names, keys and values are passed around as views into
 * the lines, so they hold only until those lines change.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/config_home.h"
#include "platform/profile_file.h"
#include "platform/text.h"

namespace platform {
namespace {

// Strips one matching pair: "a" in double quotes becomes a, while a lone quote or a value with two
// different quotes stays as it is.
std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// One line of an INI file with its own line end: "\n", "\r\n", or none for a last line without.
struct Line {
  std::string text;
  std::string end;
};

// One INI file as its lines, so that a rewrite keeps every line it does not change byte for byte.
struct IniText {
  std::vector<Line> lines;
};

// "[ Main ] x" gives "Main": text after the bracket is ignored. A header without "]" takes the
// rest of the line, so "[Main" gives "Main" too.
std::optional<std::string_view> section_name(std::string_view line) {
  const auto text = trim(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const auto close = text.find(']');
  return trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The first "=" splits the line, so "a = b=c" gives key "a" and value "b=c". Lines without "=" are
// not entries.
std::optional<KeyLine> key_line(std::string_view line) {
  const auto text = trim(line);
  if (text.empty() || text.front() == ';' || text.front() == '[') return std::nullopt;
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{trim(text.substr(0, equals)), unquote(trim(text.substr(equals + 1)))};
}

// Lines [begin, end) of the first section of that name, header excluded.
struct SectionRange {
  std::size_t header;
  std::size_t begin;
  std::size_t end;
};

// For the lines "[a]", "x=1", "[b]", section "a" gives header 0, begin 1, end 2. A later section
// of the same name is not looked at.
std::optional<SectionRange> find_section(const IniText& ini, std::string_view section) {
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    const auto name = section_name(ini.lines[i].text);
    if (!name || !equal_ignoring_case(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < ini.lines.size() && !section_name(ini.lines[end].text)) ++end;
    return SectionRange{i, i + 1, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> find_key(const IniText& ini, const SectionRange& range, std::string_view key) {
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const auto line = key_line(ini.lines[i].text);
    if (line && equal_ignoring_case(line->key, key)) return i;
  }
  return std::nullopt;
}

// "a=1\r\nb" becomes {"a=1", "\r\n"} and {"b", ""}. Just the last line can lack an end, and a
// final line break adds no empty line, so serialise() gives back the same text.
IniText parse(std::string_view content) {
  IniText ini;
  while (!content.empty()) {
    const auto end = content.find('\n');
    if (end == std::string_view::npos) {
      ini.lines.push_back({std::string(content), ""});
      break;
    }
    // The test for end > 0 keeps the look at the previous character inside the text when a line is
    // empty.
    const bool crlf = end > 0 && content[end - 1] == '\r';
    ini.lines.push_back({std::string(content.substr(0, crlf ? end - 1 : end)), crlf ? "\r\n" : "\n"});
    content.remove_prefix(end + 1);
  }
  return ini;
}

std::string serialise(const IniText& ini) {
  std::string content;
  for (const auto& line : ini.lines) content.append(line.text).append(line.end);
  return content;
}

// The line end most lines of the file have; LF on a tie and in a file without line ends.
std::string usual_line_end(const IniText& ini) {
  const auto count = [&ini](std::string_view end) {
    return std::count_if(ini.lines.begin(), ini.lines.end(),
                         [end](const Line& line) { return line.end == end; });
  };
  return count("\r\n") > count("\n") ? "\r\n" : "\n";
}

// A new line takes the usual line end; after a last line without one, that line gets it instead,
// so the file still ends as it did.
void insert_line(IniText& ini, std::size_t at, std::string text) {
  auto end = usual_line_end(ini);
  // Adding "b=2" after a final "a=1" without a line end gives "a=1\nb=2": the old last line takes
  // the new end and the new one stays without.
  if (at > 0 && ini.lines[at - 1].end.empty()) std::swap(end, ini.lines[at - 1].end);
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at),
                   Line{std::move(text), std::move(end)});
}

bool has_line_break_or_nul(std::string_view text) {
  // The length is given because the NUL is one of the characters searched for; a plain literal
  // would stop before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names and values that would break the line structure of the file are refused.
bool writable_entry(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
  if (section.empty() || key.empty()) return false;
  // A "]" would end the name early when the header is read back, so the section would not be found
  // again.
  if (has_line_break_or_nul(section) || section.find(']') != std::string_view::npos) return false;
  // Key "a=b" with value "c" would be written as "a=b=c" and read back as key "a".
  if (has_line_break_or_nul(key) || key.find('=') != std::string_view::npos) return false;
  // Such a line would be read back as a header or a comment, not as an entry.
  if (key.front() == '[' || key.front() == ';') return false;
  // No value means a deletion, which has no text to check.
  return !value || !has_line_break_or_nul(*value);
}

std::string entry_line(std::string_view key, std::string_view value) {
  std::string line(key);
  line.append("=").append(value);
  return line;
}

// Applies the change to ini; false when nothing changes (deleting what is not there).
bool apply(IniText& ini, std::string_view section, std::string_view key,
           std::optional<std::string_view> value) {
  const auto range = find_section(ini, section);
  if (!range) {
    if (!value) return false;
    // A blank line sets the new section apart, unless the file is empty or already ends in one.
    // Adding y=2 in section b to "[a]\nx=1\n" gives "[a]\nx=1\n\n[b]\ny=2\n".
    if (!ini.lines.empty() && !trim(ini.lines.back().text).empty()) insert_line(ini, ini.lines.size(), "");
    insert_line(ini, ini.lines.size(), "[" + std::string(section) + "]");
    insert_line(ini, ini.lines.size(), entry_line(key, *value));
    return true;
  }
  if (const auto line = find_key(ini, *range, key)) {
    const auto it = ini.lines.begin() + static_cast<std::ptrdiff_t>(*line);
    if (!value) {
      // The header stays even when this was the section's last entry.
      ini.lines.erase(it);
    } else {
      // The key keeps the file's spelling, but spaces and quotes go: writing 2 to NAME turns "Name
      // = 1" into "Name=2".
      it->text = entry_line(key_line(it->text)->key, *value);
    }
    return true;
  }
  if (!value) return false;
  // A new entry goes right after the section's last entry, so blank lines and comments that trail
  // the section stay below it. Without entries it goes directly under the header.
  std::size_t insert_at = range->begin;
  for (std::size_t i = range->begin; i < range->end; ++i) {
    if (key_line(ini.lines[i].text)) insert_at = i + 1;
  }
  insert_line(ini, insert_at, entry_line(key, *value));
  return true;
}

// The text with the change applied; nullopt when nothing changes.
std::optional<std::string> changed_text(std::string_view content, std::string_view section, std::string_view key,
                                        std::optional<std::string_view> value) {
  auto ini = parse(content);
  if (!apply(ini, section, key, value)) return std::nullopt;
  return serialise(ini);
}

}  // namespace

std::filesystem::path windows_directory() {
  // Read anew at each call; an empty WINDIR counts as unset.
  if (const char* folder = std::getenv("WINDIR"); folder != nullptr && *folder != '\0') return folder;
  return config_home() / "zavsuite" / "windows";
}

std::filesystem::path profile_path(std::string_view file) {
  const std::filesystem::path path(file);
  // "app.ini" goes to the Windows folder, while "sub/app.ini" is used as given, relative to the
  // current directory.
  if (path.has_parent_path()) return path;
  return windows_directory() / path;
}

std::string profile_string_in_text(std::string_view content, std::string_view section, std::string_view key,
                                   std::string_view default_value, std::size_t buffer_size) {
  // buffer_size counts the terminating NUL, as in the Win32 call: 4 leaves room for 3 bytes. Zero
  // must return here, or buffer_size - 1 below would wrap around.
  if (buffer_size == 0) return {};
  section = trim(section);
  key = trim(key);
  const auto ini = parse(content);
  std::string_view value;
  if (const auto range = find_section(ini, section)) {
    if (const auto line = find_key(ini, *range, key)) value = key_line(ini.lines[*line].text)->value;
  }
  // An entry with an empty value, such as "key=", falls back to the default just like a missing
  // one.
  if (value.empty()) value = trim_right(default_value);
  return std::string(value.substr(0, buffer_size - 1));
}

std::optional<std::string> profile_text_with_entry(std::string_view content, std::string_view section,
                                                   std::string_view key, std::optional<std::string_view> value) {
  section = trim(section);
  key = trim(key);
  if (!writable_entry(section, key, value)) return std::nullopt;
  // Deleting an absent entry returns the content unchanged, so nullopt tells the caller that the
  // names or the value were refused.
  return changed_text(content, section, key, value).value_or(std::string(content));
}

std::string get_private_profile_string(std::string_view section, std::string_view key,
                                       std::string_view default_value, std::size_t buffer_size,
                                       std::string_view file) {
  if (buffer_size == 0) return {};
  // A file that yields no content is treated as empty text, so the caller gets the default.
  return profile_string_in_text(read_profile_file(profile_path(file)).value_or(""), section, key, default_value,
                                buffer_size);
}

bool write_private_profile_string(std::string_view section, std::string_view key,
                                  std::optional<std::string_view> value, std::string_view file) {
  section = trim(section);
  key = trim(key);
  // Checked before the rewrite starts, so a refused entry does not touch the file.
  if (!writable_entry(section, key, value)) return false;
  return rewrite_profile_file(profile_path(file), [&](std::string_view content) {
    // The change is worked out from the content handed to the callback, not from an earlier read;
    // nullopt reports that there is nothing to change.
    return changed_text(content, section, key, value);
  });
}

}  // namespace platform
