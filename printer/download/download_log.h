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

}  // namespace zav::printer::download
