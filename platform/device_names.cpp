#include "platform/device_names.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/config_home.h"

namespace platform {
namespace {

// The device namespace prefix: backslash, backslash, dot, backslash.
constexpr std::string_view kDeviceNamespace = "\\\\.\\";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

// "1" to "255", decimal, no sign and no leading zero.
std::optional<unsigned> port_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 255) return std::nullopt;
  return number;
}

struct DosName {
  std::string canonical;  // "COM3", "LPT1"
  std::filesystem::path fallback;
};

std::optional<DosName> parse_dos_name(std::string_view name) {
  if (starts_with_ignoring_case(name, kDeviceNamespace)) name.remove_prefix(kDeviceNamespace.size());
  struct Kind {
    std::string_view prefix;
    std::string_view fallback_prefix;
  };
  for (const Kind kind : {Kind{"COM", "/dev/ttyS"}, Kind{"LPT", "/dev/lp"}}) {
    if (!starts_with_ignoring_case(name, kind.prefix)) continue;
    const auto number = port_number(name.substr(kind.prefix.size()));
    if (!number) return std::nullopt;
    return DosName{std::string(kind.prefix) + std::to_string(*number),
                   std::string(kind.fallback_prefix) + std::to_string(*number - 1)};
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path device_folder() {
  if (const char* folder = std::getenv("DOSDEVICES"); folder != nullptr && *folder != '\0') return folder;
  return config_home() / "zavsuite" / "dosdevices";
}

std::optional<std::filesystem::path> resolve_device_name(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::filesystem::path(name);
  const auto dos_name = parse_dos_name(name);
  if (!dos_name) return std::nullopt;
  auto mapped = device_folder() / dos_name->canonical;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(mapped, error))) return mapped;
  return dos_name->fallback;
}

}  // namespace platform
