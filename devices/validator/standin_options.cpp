/*
 * Turns the command line into ProgramOptions, or into the first complaint met. ParseProgramOptions
 * walks the arguments in order, sends flags to ApplyFlag and pairs each other option with a value
 * for ApplyValue. ApplyValue handles its own options first, then offers the rest to the
 * information and statistics dialects, which share the same ValidatorModel. Order matters: a
 * repeated single-value option overwrites the earlier one, overrides pile up, and a sensor fault
 * needs its mode set before it.
 */
#include "devices/validator/standin_options.h"

#include "devices/validator/adjust_control.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "devices/validator/option_values.h"

namespace standin {
namespace {

// Keeps empty parts: "D2:" gives "D2" and "", and empty text gives one empty part. The parts are
// views, so the text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// CODE:HEXBYTES[:SKIP[:TIMES]]
std::optional<ReplyOverride> ParseOverride(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, ':');
  // Two to four parts: "D2:E20101:1:1" is code D2, three reply bytes, skip 1, times 1.
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  const auto code = ParseNumber<std::uint8_t>(parts[0], 16);
  const auto reply = ParseHexBytes(parts[1]);
  if (!code || !reply) return std::nullopt;
  // Without the optional parts the override starts at once (skip 0) and has no limit (times -1).
  ReplyOverride entry{*code, *reply, 0, -1};
  if (parts.size() >= 3) {
    const auto skip = ParseNumber<int>(parts[2]);
    // An empty SKIP is not a default: "D2:E20101:" is refused because ParseNumber rejects empty
    // text.
    if (!skip || *skip < 0) return std::nullopt;
    entry.skip = *skip;
  }
  if (parts.size() == 4) {
    const auto times = ParseNumber<int>(parts[3]);
    // -1 is the lowest value taken, since it means always; 0 passes too.
    if (!times || *times < -1) return std::nullopt;
    entry.times = *times;
  }
  return entry;
}

std::optional<FramedFault> ParseFramedFault(std::string_view text) {
  if (text == "none") return FramedFault::kNone;
  if (text == "silent") return FramedFault::kSilent;
  if (text == "swap-crc") return FramedFault::kSwapCrc;
  if (text == "cut") return FramedFault::kCutAfterLength;
  if (text == "noise") return FramedFault::kNoiseBeforeSync;
  if (text == "chatter") return FramedFault::kChatter;
  return std::nullopt;
}

bool IsPlainLinkName(std::string_view name) {
  // Without a slash and without the two dot names, the name can only mean an entry directly in the
  // device folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// These options take no value. A flag added here also needs a branch in ApplyFlag, where whatever
// is not matched counts as a request for help.
bool IsFlag(std::string_view option) {
  return option == "--help" || option == "-h" || option == "--no-return" || option == "--silent";
}

void ApplyFlag(std::string_view option, ProgramOptions& options) {
  if (option == "--no-return") {
    options.model.returns_after_reset = false;
  } else if (option == "--silent") {
    options.model.silent = true;
  } else {
    options.help = true;
  }
}

// Empty result: applied; otherwise the complaint.
std::string ApplyValue(std::string_view option, std::string_view value, ProgramOptions& options) {
  ValidatorModel& model = options.model;
  const std::string bad = "bad value for " + std::string(option) + ": \"" + std::string(value) + "\"";
  if (option == "--link") {
    if (!IsPlainLinkName(value)) return bad + " (a plain name such as COM3)";
    options.link = value;
  } else if (option == "--dosdevices") {
    if (value.empty()) return bad;
    options.dosdevices = std::filesystem::path(value);
  } else if (option == "--version") {
    if (value.size() > 255) return bad + " (at most 255 characters)";
    model.version_text = value;
  } else if (option == "--busy-polls") {
    // An unsigned type makes ParseNumber refuse a minus sign, so "-1" is a bad value and does not
    // wrap to a huge count.
    const auto polls = ParseNumber<unsigned>(value);
    if (!polls) return bad;
    model.busy_polls_after_block = *polls;
  } else if (option == "--reboot-ms") {
    const auto ms = ParseNumber<std::uint32_t>(value);
    if (!ms) return bad;
    model.reboot_time = std::chrono::milliseconds(*ms);
  } else if (option == "--byte-rate") {
    const auto rate = ParseNumber<std::size_t>(value);
    if (!rate || *rate == 0) return bad + " (bytes per second, at least 1)";
    model.byte_rate = *rate;
  } else if (option == "--disconnect-after") {
    const auto bytes = ParseNumber<std::size_t>(value);
    if (!bytes) return bad;
    model.disconnect_after_bytes = *bytes;
  } else if (option == "--override") {
    const auto entry = ParseOverride(value);
    if (!entry) return bad + " (CODE:HEXBYTES[:SKIP[:TIMES]], e.g. D2:E20101:1:1)";
    // Appended, not replaced, so several overrides can be given, even for one code, and they keep
    // their command-line order.
    model.overrides.push_back(*entry);
  } else if (option == "--adjust-mode") {
    if (value != "2" && value != "6") return bad + " (service mode 2 or 6)";
    // Assigns a whole new model, so a fault set by an earlier --adjust-fault does not carry over
    // when the mode is given again.
    model.adjust = AdjustModel::ForMode(value == "2" ? 2 : 6);
  } else if (option == "--adjust-fault") {
    const auto fault = SensorFaultByName(value);
    // The fault lives inside the adjustment model, which exists only once --adjust-mode has been
    // handled; the reverse order is refused.
    if (!fault || !model.adjust) return bad + " (after --adjust-mode; one of: " + SensorFaultNames() + ")";
    model.adjust->fault = *fault;
  } else if (option == "--framed-fault") {
    const auto fault = ParseFramedFault(value);
    if (!fault) return bad + " (none, silent, swap-crc, cut, noise or chatter)";
    model.framed_fault = *fault;
  } else if (auto info = ApplyInfoOption(option, value, model.info)) {
    // The dialect returns nothing for an option that is not its own, and only then does the chain
    // go on. Any text, even an empty one meaning applied, ends the search here.
    return *info;
  } else if (auto statistics = ApplyStatisticsOption(option, value, model)) {
    return *statistics;
  } else {
    return "unknown option: " + std::string(option);
  }
  return {};
}

}  // namespace

ParsedOptions ParseProgramOptions(std::span<const std::string_view> args) {
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view option = args[i];
    if (IsFlag(option)) {
      ApplyFlag(option, options);
      continue;
    }
    std::string_view value;
    // Split at the first equals sign, so "--link=COM4" gives "--link" and "COM4", and further
    // equals signs stay in the value. "--link=" passes an empty value on for ApplyValue to judge.
    if (const std::size_t equals = option.find('='); option.starts_with("--") && equals != option.npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, and the increment keeps the loop
      // from reading it again as an option.
      value = args[++i];
    } else {
      // The last argument has nothing after it. With two leading dashes it is reported as lacking
      // a value, even if its name is unknown; "-x" or a bare "--" is reported as unknown.
      return {std::nullopt, option.starts_with("--") && option != "--"
                                ? "missing value for " + std::string(option)
                                : "unknown option: " + std::string(option)};
    }
    // Parsing stops at the first complaint and drops all options gathered so far. Help does not
    // end the loop, so a bad option after --help still yields an error.
    if (std::string error = ApplyValue(option, value, options); !error.empty()) {
      return {std::nullopt, error};
    }
  }
  return {std::move(options), {}};
}

std::string ProgramUsage() {
  // The dialects supply their own sections, so their options are described beside the code that
  // parses them. The defaults in this text are written by hand and do not follow a change in the
  // model.
  return R"(Usage: zav-standin-validator [options]
A stand-in ZAV validator on a pseudo-terminal. Prints the pseudo-terminal's path as its first line,
links it into the device folder and answers the download protocol (D0 status, D1 download start,
D2 data blocks, D3 CRC, D4 version, DF connection check, 40 reset) and framed requests (sync FC)
until SIGINT or SIGTERM; then it removes the link and exits with 0.

Options (a value may also follow an equals sign: --link=COM4):
  --link COMn             name of the link in the device folder (default COM1)
  --dosdevices DIR        device folder (default: $DOSDEVICES, else ~/.config/zavsuite/dosdevices)
  --version TEXT          version text answered to D4 (default "ZAV-SIM V1.00")
  --busy-polls N          status requests answered busy after each data block (default 0)
  --reboot-ms N           milliseconds gone after a reset (default 2000)
  --no-return             stay gone after a reset
  --byte-rate N           take in at most N bytes per second (default: no limit)
  --silent                answer nothing at all
  --disconnect-after N    hang up after receiving N bytes
  --override CODE:HEXBYTES[:SKIP[:TIMES]]
                          answer request CODE with HEXBYTES instead, after SKIP normal answers
                          (default 0), TIMES times (default -1: always); empty HEXBYTES: silence.
                          Repeatable. Example: --override D2:E20101:1:1 refuses the second block
  --adjust-mode 2|6       speak the adjustment dialect of service mode 2 (ZAV-3x, 254-byte image)
                          or 6 (ZAV-4x, 265-byte image) instead; the paper follows the commands
                          unless a line on standard input says otherwise: "paper white|black|uv|
                          none|mag", "follow" (the commands again), "fault NAME"
  --adjust-fault NAME     a sensor fault from the start (after --adjust-mode): amp-offset,
                          gain-over, ... (see "fault" lines; "none" for none)
  --framed-fault none|silent|swap-crc|cut|noise|chatter
                          how framed requests are answered (default none: the data echoed)
  --help                  this text

)" + InfoOptionsUsage() + R"(
)" + StatisticsUsage() + R"(
Exit status: 0 after SIGINT or SIGTERM, 1 when the device cannot be set up, 2 for a bad option.
)";
}

}  // namespace standin
