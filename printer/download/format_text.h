#pragma once
// printf-style texts of any length, as the download's messages are built.
#include <string>

#include "printer/core/format_text.h"

namespace zav::printer::download {

// The same, cut to `Capacity` - 1 characters as a fixed text buffer holds it.
template <std::size_t Capacity, typename... Args>
std::string FormatCut(const char* format, Args... values) {
  std::string text = FormatText(format, values...);
  if (text.size() >= Capacity) text.resize(Capacity - 1);
  return text;
}

}  // namespace zav::printer::download
