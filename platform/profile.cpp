#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/config_home.h"

namespace platform {
namespace {

// Serialises read-modify-write cycles of this process; other processes share the files unlocked.
std::mutex& profile_mutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string_view trim_right(std::string_view text) {
  const auto last = text.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_upper(x) == to_upper(y); });
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// One INI file as its lines, so that a rewrite keeps every line it does not change.
struct IniText {
  std::vector<std::string> lines;
  std::string line_end = "\n";
};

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

std::optional<SectionRange> find_section(const IniText& ini, std::string_view section) {
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    const auto name = section_name(ini.lines[i]);
    if (!name || !equal_ignoring_case(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < ini.lines.size() && !section_name(ini.lines[end])) ++end;
    return SectionRange{i, i + 1, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> find_key(const IniText& ini, const SectionRange& range, std::string_view key) {
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const auto line = key_line(ini.lines[i]);
    if (line && equal_ignoring_case(line->key, key)) return i;
  }
  return std::nullopt;
}

IniText parse(std::string_view content) {
  IniText ini;
  if (const auto first_end = content.find('\n');
      first_end != std::string_view::npos && first_end > 0 && content[first_end - 1] == '\r') {
    ini.line_end = "\r\n";
  }
  while (!content.empty()) {
    const auto end = content.find('\n');
    auto line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ini.lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return ini;
}

std::string serialise(const IniText& ini) {
  std::string content;
  for (const auto& line : ini.lines) content.append(line).append(ini.line_end);
  return content;
}

enum class ReadOutcome { ok, missing, failed };

ReadOutcome read_file(const std::filesystem::path& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  content.clear();
  char buffer[8192];
  for (;;) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return ReadOutcome::failed;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ReadOutcome::ok;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes content to a temporary file beside target, flushes it to disk and renames it over target.
bool replace_file(const std::filesystem::path& target, std::string_view content) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;

  std::string temp_name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old_file {};
  const mode_t mode = ::stat(target.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp_name.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_name.c_str());
    return false;
  }
  if (const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool has_line_break_or_nul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Names and values that would break the line structure of the file are refused.
bool writable_entry(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
  if (section.empty() || key.empty()) return false;
  if (has_line_break_or_nul(section) || section.find(']') != std::string_view::npos) return false;
  if (has_line_break_or_nul(key) || key.find('=') != std::string_view::npos) return false;
  if (key.front() == '[' || key.front() == ';') return false;
  return !value || !has_line_break_or_nul(*value);
}

std::string entry_line(std::string_view key, std::string_view value) {
  std::string line(key);
  line.append("=").append(value);
  return line;
}

// Applies the change to ini; false when nothing changes (deleting what is not there).
bool apply(IniText& ini, std::string_view section, std::string_view key, std::optional<std::string_view> value) {
  const auto range = find_section(ini, section);
  if (!range) {
    if (!value) return false;
    if (!ini.lines.empty() && !trim(ini.lines.back()).empty()) ini.lines.emplace_back();
    ini.lines.push_back("[" + std::string(section) + "]");
    ini.lines.push_back(entry_line(key, *value));
    return true;
  }
  if (const auto line = find_key(ini, *range, key)) {
    const auto it = ini.lines.begin() + static_cast<std::ptrdiff_t>(*line);
    if (!value) {
      ini.lines.erase(it);
    } else {
      *it = entry_line(key_line(*it)->key, *value);
    }
    return true;
  }
  if (!value) return false;
  std::size_t insert_at = range->begin;
  for (std::size_t i = range->begin; i < range->end; ++i) {
    if (key_line(ini.lines[i])) insert_at = i + 1;
  }
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry_line(key, *value));
  return true;
}

}  // namespace

std::filesystem::path windows_directory() {
  if (const char* folder = std::getenv("WINDIR"); folder != nullptr && *folder != '\0') return folder;
  return config_home() / "zavsuite" / "windows";
}

std::filesystem::path profile_path(std::string_view file) {
  const std::filesystem::path path(file);
  if (path.has_parent_path()) return path;
  return windows_directory() / path;
}

std::string get_private_profile_string(std::string_view section, std::string_view key,
                                       std::string_view default_value, std::size_t buffer_size,
                                       std::string_view file) {
  if (buffer_size == 0) return {};
  section = trim(section);
  key = trim(key);
  std::string content;
  {
    const std::lock_guard lock(profile_mutex());
    if (read_file(profile_path(file), content) != ReadOutcome::ok) content.clear();
  }
  const auto ini = parse(content);
  std::string_view value;
  if (const auto range = find_section(ini, section)) {
    if (const auto line = find_key(ini, *range, key)) value = key_line(ini.lines[*line])->value;
  }
  if (value.empty()) value = trim_right(default_value);
  return std::string(value.substr(0, buffer_size - 1));
}

bool write_private_profile_string(std::string_view section, std::string_view key,
                                  std::optional<std::string_view> value, std::string_view file) {
  section = trim(section);
  key = trim(key);
  if (!writable_entry(section, key, value)) return false;
  const auto path = profile_path(file);
  const std::lock_guard lock(profile_mutex());
  std::string content;
  if (read_file(path, content) == ReadOutcome::failed) return false;
  auto ini = parse(content);
  if (!apply(ini, section, key, value)) return true;
  return replace_file(path, serialise(ini));
}

}  // namespace platform
