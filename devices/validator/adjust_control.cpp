/*
 * Turns text lines into changes of a running AdjustDialect: the paper in it, whether the paper
 * follows the commands, and the sensor fault in its model. Two constant tables map the words to
 * enum values, and the fault table serves both the lookup and the list of names. A line is
 * trimmed, matched by its first word, and changes the dialect only after its argument was found.
 */
#include "devices/validator/adjust_control.h"

#include <utility>

namespace standin {
namespace {

// SensorFaultNames lists the names in this order. A fault that is missing here can't be switched
// on by name.
constexpr std::pair<std::string_view, SensorFault> kFaults[] = {
    {"none", SensorFault::kNone},
    {"amp-offset", SensorFault::kAmpOffset},
    {"gain-over", SensorFault::kGainOver},
    {"gain-up", SensorFault::kGainUp},
    {"gain-max", SensorFault::kGainMax},
    {"bar-gain-max", SensorFault::kBarGainMax},
    {"white-da", SensorFault::kWhiteDa},
    {"white-da-window", SensorFault::kWhiteDaWindow},
    {"second-group", SensorFault::kSecondGroup},
    {"bar-offset", SensorFault::kBarOffset},
    {"bar-da", SensorFault::kBarDa},
    {"black-level", SensorFault::kBlackLevel},
    {"uv-offset", SensorFault::kUvOffset},
    {"uv-gain-over", SensorFault::kUvGainOver},
    {"uv-gain-up", SensorFault::kUvGainUp},
    {"uv-gain-max", SensorFault::kUvGainMax},
    {"uv-da", SensorFault::kUvDa},
    {"ad-level", SensorFault::kAdLevel},
    {"sensor-da", SensorFault::kSensorDa},
    {"sensor-level", SensorFault::kSensorLevel},
    {"mag-level", SensorFault::kMagLevel},
    {"mag-under", SensorFault::kMagUnder},
    {"mag-gain", SensorFault::kMagGain},
    {"down-bar-gain-max", SensorFault::kDownBarGainMax},
    {"down-bar-offset", SensorFault::kDownBarOffset},
    {"down-bar-da", SensorFault::kDownBarDa},
    {"down-bar-black", SensorFault::kDownBarBlack},
    {"motor-speed", SensorFault::kMotorSpeed},
    {"solenoid-on", SensorFault::kSolenoidOn},
    {"solenoid-off", SensorFault::kSolenoidOff},
    {"pb-unit", SensorFault::kPbUnit},
    {"dip", SensorFault::kDip},
};

constexpr std::pair<std::string_view, Paper> kPapers[] = {
    {"white", Paper::kWhite}, {"black", Paper::kBlack},  {"uv", Paper::kUv},
    {"none", Paper::kNone},   {"mag", Paper::kMagBoard},
};

// The result is a view into the caller's text, so it lives no longer than that text. Line ends are
// cut only from the back, blanks from both sides.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<SensorFault> SensorFaultByName(std::string_view name) {
  for (const auto& [known, fault] : kFaults) {
    if (known == name) return fault;
  }
  return std::nullopt;
}

std::string SensorFaultNames() {
  std::string names;
  for (const auto& [name, fault] : kFaults) {
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names;
}

// Because the line is trimmed first, a bare "paper " loses its blank, no longer matches the prefix
// and ends as false.
bool ApplyAdjustControl(std::string_view line, AdjustDialect& dialect) {
  line = Trim(line);
  if (line == "follow") {
    dialect.Model().paper_follows_commands = true;
    return true;
  }
  if (line.starts_with("paper ")) {
    // The second trim allows extra blanks before the name, as in "paper   uv".
    const std::string_view name = Trim(line.substr(6));
    for (const auto& [known, paper] : kPapers) {
      if (known != name) continue;
      // With following left on, the next command that implies a paper would replace the one set
      // here.
      dialect.Model().paper_follows_commands = false;
      dialect.SetPaper(paper);
      return true;
    }
    return false;
  }
  if (line.starts_with("fault ")) {
    const auto fault = SensorFaultByName(Trim(line.substr(6)));
    // An unknown name leaves the fault that is already set in place.
    if (!fault) return false;
    dialect.Model().fault = *fault;
    return true;
  }
  return false;
}

}  // namespace standin
