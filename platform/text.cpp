/*
 * Trims and compares views without copying, so a trimmed result points into the caller's text and
 * lives no longer than it. Both comparisons fold through to_upper, which knows only 'a' to 'z' and
 * leaves other bytes alone.
 */
#include "platform/text.h"

#include <algorithm>

namespace platform {
namespace {

char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letter(char a, char b) { return to_upper(a) == to_upper(b); }

}  // namespace

std::string_view trim(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  // For "  ab " first is 2 and last is 3, giving two characters.
  return text.substr(first, last - first + 1);
}

std::string_view trim_right(std::string_view text, std::string_view blanks) {
  const auto last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes go first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_letter);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace platform
