#pragma once
// printf-style texts of any length, for the messages and log lines written as formats.
#include <cstdio>
#include <string>

namespace zav::printer {

template <typename... Args>
std::string FormatText(const char* format, Args... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

}  // namespace zav::printer
