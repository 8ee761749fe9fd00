#pragma once
// Event lines that a download step produces; the caller posts them to the event log in order.
#include <string>
#include <vector>

#include "printer/core/event_log.h"

namespace zav::printer::download {

struct LogLine {
  std::string text;
  int level = kNormal;
  LineColour colour = kDefaultColour;
  bool operator==(const LogLine&) const = default;
};
using LogLines = std::vector<LogLine>;

// A line in the default colour.
inline LogLine Line(std::string text, int level = kNormal) { return {std::move(text), level, kDefaultColour}; }

}  // namespace zav::printer::download
