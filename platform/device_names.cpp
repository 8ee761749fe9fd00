/*
 * Turns a Windows port name into the Linux path to open. An absolute path passes unchanged;
 * anything else must get through parse_dos_port_name(), and a name it refuses yields no path. A
 * parsed port is looked up by its canonical name in the device folder, with a numbered kernel
 * device as the fallback.
 */
#include "platform/device_names.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/config_home.h"
#include "platform/text.h"

namespace platform {
namespace {

// The device namespace prefix: backslash, backslash, dot, backslash.
constexpr std::string_view kDeviceNamespace = "\\\\.\\";

// "1" to "255", decimal, no sign and no leading zero.
std::optional<unsigned> port_number(std::string_view digits) {
  // Three digits at most keep the sum below 1000, so it cannot overflow before the range check.
  // Refusing a leading zero also refuses 0 itself.
  if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 255) return std::nullopt;
  return number;
}

}  // namespace

std::string DosPortName::canonical() const {
  return (kind == Kind::com ? "COM" : "LPT") + std::to_string(number);
}

std::optional<DosPortName> parse_dos_port_name(std::string_view name) {
  DosPortName parsed;
  if (starts_with_ignoring_case(name, kDeviceNamespace)) {
    name.remove_prefix(kDeviceNamespace.size());
    parsed.device_namespace = true;
  }
  if (starts_with_ignoring_case(name, "COM")) {
    parsed.kind = DosPortName::Kind::com;
  } else if (starts_with_ignoring_case(name, "LPT")) {
    parsed.kind = DosPortName::Kind::lpt;
  } else {
    return std::nullopt;
  }
  // Takes all that follows the three letters, so "COM3:" fails on the colon and a bare "COM" on
  // its empty digits.
  const auto number = port_number(name.substr(3));
  if (!number) return std::nullopt;
  parsed.number = *number;
  return parsed;
}

bool is_com_port_name(std::string_view name) {
  const auto parsed = parse_dos_port_name(name);
  return parsed && parsed->kind == DosPortName::Kind::com && !parsed->device_namespace;
}

std::filesystem::path device_folder() {
  if (const char* folder = std::getenv("DOSDEVICES"); folder != nullptr && *folder != '\0') return folder;
  return config_home() / "zavsuite" / "dosdevices";
}

std::optional<std::filesystem::path> resolve_device_name(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::filesystem::path(name);
  const auto port = parse_dos_port_name(name);
  if (!port) return std::nullopt;
  // "com3" and "\\.\COM3" both look for the entry "COM3".
  auto mapped = device_folder() / port->canonical();
  std::error_code error;
  // Looks at the link and not at its target: a link whose device is absent still counts as mapped
  // and does not divert to the fallback port.
  if (std::filesystem::exists(std::filesystem::symlink_status(mapped, error))) return mapped;
  const char* fallback = port->kind == DosPortName::Kind::com ? "/dev/ttyS" : "/dev/lp";
  return fallback + std::to_string(port->number - 1);
}

}  // namespace platform
