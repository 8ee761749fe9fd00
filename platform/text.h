#pragma once
// Small text helpers that the settings files, device names and protocol headers share. ASCII only:
// the names and keys they compare are ASCII, and no locale may change a comparison.
// Threads: no state; any thread.
#include <string_view>

namespace platform {

// Space, tab, CR, LF, vertical tab and form feed.
inline constexpr std::string_view kBlanks = " \t\r\n\v\f";

// `text` without leading and trailing `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks = kBlanks);
// `text` without trailing `blanks`.
std::string_view trim_right(std::string_view text, std::string_view blanks = kBlanks);

// ASCII letters compared without regard to case; every other byte must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

}  // namespace platform
