#pragma once
// Control lines for the stand-in in service mode 2 or 6 (the program reads them from its standard
// input): "paper white|black|uv|none|mag" puts that paper in (and stops the paper following the
// commands), "follow" lets it follow the commands again, "fault NAME" switches a sensor fault on
// ("fault none" off).
#include <optional>
#include <string>
#include <string_view>

#include "devices/validator/adjust_dialect.h"

namespace standin {

// Every fault's name, as "fault" and --adjust-fault take it: "amp-offset", "gain-over", ...
std::optional<SensorFault> SensorFaultByName(std::string_view name);
std::string SensorFaultNames();  // the names, blank separated

// Applies one line; false (and nothing changed) when it is not a control line.
bool ApplyAdjustControl(std::string_view line, AdjustDialect& dialect);

}  // namespace standin
