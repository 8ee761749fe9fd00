/*
 * Turns command-line arguments into a list of download ports, each with its own printer model. A
 * --download argument appends a port and each later option changes the last port in the list, so
 * the order of the arguments matters. Three tables tie the other option names to a status bit, a
 * switch or a setter that parses a value; both the parser and the list of option names read them.
 * A wrong option is reported through the error text, while the return value only tells whether the
 * option belongs here. The one-line exit report of a printer is also put together here.
 */
#include "devices/printer/download_options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "platform/device_names.h"

namespace zav::devices::printer {
namespace {

// The whole text must be the number: from_chars stops at the first foreign character, so "12x"
// fails on the end check, and a number too large for the type fails with an error code.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Wants five comma-separated hex values without 0x: "20,0,0,0,0" sets byte 0 to 0x20, while "20,0"
// fails because index ends at 2.
bool ParseHexBytes(std::string_view text, std::array<std::uint8_t, 5>& bytes) {
  std::size_t index = 0;
  while (!text.empty()) {
    const auto comma = text.find(',');
    // The index test stands first so that a sixth value is refused before bytes[5] is touched.
    if (index == bytes.size() || !ParseNumber(text.substr(0, comma), bytes[index++], 16)) return false;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return index == bytes.size();
}

// An empty id between two commas is kept, but a comma at the very end adds none: "A,,B," gives A,
// an empty id and B.
std::vector<std::string> SplitIds(std::string_view text) {
  std::vector<std::string> ids;
  while (!text.empty()) {
    const auto comma = text.find(',');
    ids.emplace_back(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return ids;
}

struct StatusFlag {
  // Counts from 0, whereas the help text numbers the status bytes 1-5.
  std::size_t byte;
  std::uint8_t bit;
};
const std::map<std::string_view, StatusFlag>& StatusFlags() {
  static const std::map<std::string_view, StatusFlag> flags{
      {"--busy", {0, 0x20}},      {"--system-error", {0, 0x10}},  {"--platen-open", {0, 0x08}},
      {"--paper-out", {0, 0x04}}, {"--command-error", {2, 0x20}}, {"--chute", {2, 0x08}},
      {"--head-error", {0, 0x02}}, {"--volt-error", {0, 0x01}},   {"--temp-error", {1, 0x20}}};
  return flags;
}

using ValueSetter = std::function<bool(std::string_view value, DownloadPortOptions& port)>;

// Captures by value because the setter lives on in the static table after this call. Zero is
// refused unless allowed; the boot rate allows it, and the printer then hears every rate.
ValueSetter Rate(std::uint32_t PrinterModel::*field, bool zero_allowed = false) {
  return [=](std::string_view value, DownloadPortOptions& port) {
    std::uint32_t rate = 0;
    if (!ParseNumber(value, rate) || (rate == 0 && !zero_allowed)) return false;
    port.model.*field = rate;
    return true;
  };
}

// `make` turns the parsed 32-bit number into the field's own type, so one template serves sizes,
// milliseconds and the poll count.
template <typename Field, typename Make>
ValueSetter Count(Field PrinterModel::*field, Make make) {
  return [=](std::string_view value, DownloadPortOptions& port) {
    std::uint32_t count = 0;
    if (!ParseNumber(value, count)) return false;
    port.model.*field = make(count);
    return true;
  };
}

ValueSetter Version(std::string PrinterModel::*field) {
  return [=](std::string_view value, DownloadPortOptions& port) {
    port.model.*field = std::string(value.substr(0, 20));
    return !value.empty();
  };
}

const std::map<std::string_view, ValueSetter>& ValueOptions() {
  const auto size = [](std::uint32_t n) { return std::size_t{n}; };
  const auto ms = [](std::uint32_t n) { return std::chrono::milliseconds(n); };
  // The digest poll count is clamped before its cast: 3000000000 fits the 32-bit parse but not an
  // int, and becomes 1000000.
  static const std::map<std::string_view, ValueSetter> options{
      {"--rate", Rate(&PrinterModel::rs232_baud)},
      {"--networked-rate", Rate(&PrinterModel::networked_baud)},
      {"--boot-rate", Rate(&PrinterModel::boot_baud, true)},
      {"--version-before", Version(&PrinterModel::version_before)},
      {"--version-after", Version(&PrinterModel::version_after)},
      {"--package-size", Count(&PrinterModel::package_size, size)},
      {"--image-size", Count(&PrinterModel::image_size, size)},
      {"--digest-polls",
       Count(&PrinterModel::digest_polls,
             [](std::uint32_t n) { return static_cast<int>(std::min<std::uint32_t>(n, 1'000'000)); })},
      {"--xoff-every", Count(&PrinterModel::xoff_every, size)},
      {"--xon-delay", Count(&PrinterModel::xon_delay, ms)},
      {"--xoff-headroom", Count(&PrinterModel::xoff_headroom, size)},
      {"--answer-delay", Count(&PrinterModel::answer_delay, ms)},
      {"--boot-quiet", Count(&PrinterModel::boot_quiet_requests, size)},
      {"--generation",
       [](std::string_view value, DownloadPortOptions& port) {
         if (value.size() != 2) return false;
         port.model.generation = {value[0], value[1]};
         return true;
       }},
      {"--broadcast",
       [](std::string_view value, DownloadPortOptions& port) {
         std::uint16_t bytes = 0;
         // Four digits at most fill 16 bits, so the parse cannot overflow; 1234 becomes 0x12 and
         // 0x34, high byte first.
         if (value.size() != 4 || !ParseNumber(value, bytes, 16)) return false;
         port.model.broadcast = {static_cast<std::uint8_t>(bytes >> 8), static_cast<std::uint8_t>(bytes)};
         return true;
       }},
      {"--status", [](std::string_view value,
                      DownloadPortOptions& port) { return ParseHexBytes(value, port.model.status_bits); }},
      {"--list-ids",
       [](std::string_view value, DownloadPortOptions& port) {
         port.model.listed_ids = SplitIds(value);
         return true;
       }},
      {"--replug-after-ticket", [](std::string_view value, DownloadPortOptions& port) {
         std::uint32_t gap = 0;
         if (!ParseNumber(value, gap)) return false;
         // Zero is a valid gap and differs from the option being absent, which leaves the optional
         // empty.
         port.replug_after_ticket = std::chrono::milliseconds(gap);
         return true;
       }}};
  return options;
}

const std::map<std::string_view, bool PrinterModel::*>& SwitchOptions() {
  static const std::map<std::string_view, bool PrinterModel::*> switches{
      {"--networked", &PrinterModel::networked},
      {"--silent", &PrinterModel::silent},
      {"--nak", &PrinterModel::nak},
      {"--qjx2", &PrinterModel::qjx2},
      {"--stay-flushed", &PrinterModel::stay_flushed}};
  return switches;
}

}  // namespace

bool ParseDownloadOption(const std::vector<std::string_view>& args, std::size_t& i,
                         std::vector<DownloadPortOptions>& ports, std::string& error) {
  const std::string_view arg = args[i];
  // A missing value and an empty one look the same from here on; the options that need a value
  // refuse both.
  const std::string_view value = i + 1 < args.size() ? args[i + 1] : std::string_view();
  if (arg == "--download") {
    ++i;
    const auto dos = platform::parse_dos_port_name(std::string(value));
    if (!dos || dos->kind != platform::DosPortName::Kind::com || dos->device_namespace) {
      error = "not a port name: " + std::string(value);
    } else if (ports.size() == kMaxDownloadPorts) {
      error = "at most 8 download ports";
    } else {
      // Stores the canonical name rather than the text typed. After either error above nothing is
      // appended, so the previous port stays the last one.
      ports.push_back({dos->canonical(), {}, {}});
    }
    return true;
  }
  const auto flag = StatusFlags().find(arg);
  const auto on_off = SwitchOptions().find(arg);
  const auto setter = ValueOptions().find(arg);
  if (flag == StatusFlags().end() && on_off == SwitchOptions().end() && setter == ValueOptions().end())
    return false;
  if (ports.empty()) {
    error = std::string(arg) + " before any --download";
    return true;
  }
  PrinterModel& model = ports.back().model;
  if (flag != StatusFlags().end()) {
    // Bits add up: --busy and --paper-out together set 0x24 in byte 0. A later --status writes all
    // five bytes and so drops flags given before it.
    model.status_bits[flag->second.byte] |= flag->second.bit;
  } else if (on_off != SwitchOptions().end()) {
    model.*(on_off->second) = true;
  } else {
    // Steps onto the value even when it turns out bad, so it is not taken for an option next; the
    // caller still has to step past it.
    ++i;
    if (value.empty() || !setter->second(value, ports.back())) {
      error = "bad value for " + std::string(arg) + ": " + std::string(value);
    }
  }
  return true;
}

std::vector<std::string_view> DownloadOptionNames() {
  std::vector<std::string_view> names{"--download"};
  for (const auto& [name, flag] : StatusFlags()) names.push_back(name);
  for (const auto& [name, field] : SwitchOptions()) names.push_back(name);
  for (const auto& [name, setter] : ValueOptions()) names.push_back(name);
  return names;
}

// Lists one size per SLF, so two of 120 and 80 bytes and one ticket end the line with "SLF 120 80,
// tickets 1".
std::string DownloadReport(const std::string& com_name, const DownloadPrinter& printer) {
  std::string report = com_name + ": version " + printer.version() + ", flushes " +
                       std::to_string(printer.flushes()) + ", soft loader " +
                       std::to_string(printer.package().size()) + " bytes, image " +
                       std::to_string(printer.image().size()) + " bytes, SLF";
  for (const auto& slf : printer.slfs()) report += " " + std::to_string(slf.size());
  return report + ", tickets " + std::to_string(printer.tickets().size());
}

}  // namespace zav::devices::printer
