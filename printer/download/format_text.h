#pragma once
// printf-style texts of any length, as the download's messages are built.
#include <cstdio>
#include <string>

namespace zav::printer::download {

template <typename... Args>
std::string FormatText(const char* format, Args... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

// The same, cut to `Capacity` - 1 characters as a fixed text buffer holds it.
template <std::size_t Capacity, typename... Args>
std::string FormatCut(const char* format, Args... values) {
  std::string text = FormatText(format, values...);
  if (text.size() >= Capacity) text.resize(Capacity - 1);
  return text;
}

}  // namespace zav::printer::download
