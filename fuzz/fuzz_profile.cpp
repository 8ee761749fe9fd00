// A settings file of any bytes: a read never fails hard, and a write of one key changes no byte
// outside the line of that key, except that it may insert whole lines at a line boundary (a new
// key or section). The first byte picks the section, key and value; the rest is the file's text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile.h"

namespace {

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};

constexpr Entry kEntries[] = {
    {"COMPORT", "INDEX1", "COM9"},
    {"comport", "index2", "\\\\.\\COM12"},
    {"USBDOWNLOAD", "DOWN LOAD FILE", "/srv/fw.bin"},
    {"S", "K", ""},
    {"S", "K", "  \"quoted\"  "},
    {"[x", "k y", "v=w;z"},
    {"USBDOWNLOAD", "FILE EXTENSION TYPE", "2"},
    {"a b", "\t K ", "V"},
};

enum class LineEnd { none, lf, crlf };

LineEnd end_of_line_at(std::string_view text, std::size_t from) {
  const auto newline = text.find('\n', from);
  if (newline == std::string_view::npos) return LineEnd::none;
  return newline > 0 && text[newline - 1] == '\r' ? LineEnd::crlf : LineEnd::lf;
}

// `after` is `before` with the text of one line replaced (its line end kept), or with lines
// inserted where a line begins or at the end.
bool changes_one_line_or_adds_lines(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;

  const std::size_t tail = std::min(suffix, shorter - prefix);
  const auto removed = before.substr(prefix, before.size() - prefix - tail);
  const auto added = after.substr(prefix, after.size() - prefix - tail);
  if (removed.find('\n') == std::string_view::npos && added.find('\n') == std::string_view::npos &&
      end_of_line_at(before, prefix) == end_of_line_at(after, prefix)) {
    return true;
  }
  if (after.size() < before.size() || prefix + suffix < before.size()) return false;
  for (std::size_t at = before.size() - suffix; at <= std::min(prefix, before.size()); ++at) {
    if (at == 0 || at == before.size() || before[at - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Entry& entry = kEntries[data[0] % std::size(kEntries)];
  const std::string_view before(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto old_value = platform::profile_string_in_text(before, entry.section, entry.key, "", 64);
  if (old_value.size() > 63) std::abort();
  const std::optional<std::string> after =
      platform::profile_text_with_entry(before, entry.section, entry.key, entry.value);
  if (!after || !changes_one_line_or_adds_lines(before, *after)) std::abort();

  // A value without blanks or quotes reads back as written (an empty one as the default).
  const std::string_view written(entry.value);
  const auto read_back = platform::profile_string_in_text(*after, entry.section, entry.key, "<none>", 64);
  if (written.find_first_of(" \"") == std::string_view::npos &&
      read_back != (written.empty() ? "<none>" : written)) {
    std::abort();
  }
  return 0;
}
