#pragma once
// Windows device names on Linux. "COMn", "\\.\COMn" and "LPTn" resolve through one device folder of
// symbolic links (environment variable DOSDEVICES: COM3 -> /dev/ttyACM0); an unmapped COMn falls back
// to /dev/ttyS(n-1), LPTn to /dev/lp(n-1); an absolute path is taken as it stands. Callers keep and
// store the name exactly as they read it; only the open resolves it.
//
// Threads: no shared state; any thread (device_folder() reads the environment, which nothing may
// change meanwhile).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A Windows port name: "COMn" or "LPTn", optionally behind the device namespace prefix "\\.\",
// n from 1 to 255 in decimal without sign or leading zero, the letters in any case.
struct DosPortName {
  enum class Kind { com, lpt };
  Kind kind = Kind::com;
  unsigned number = 0;
  bool device_namespace = false;  // written as "\\.\COMn"
  std::string canonical() const;  // "COM3", "LPT1"
};
std::optional<DosPortName> parse_dos_port_name(std::string_view name);

// The bare form "COMn" (no prefix), n as above: the names of the port table and the plug-in.
bool is_com_port_name(std::string_view name);

// $DOSDEVICES, or ~/.config/zavsuite/dosdevices ($XDG_CONFIG_HOME honoured).
std::filesystem::path device_folder();

// The device path a name opens, or nothing when the name is neither a COM/LPT name nor an absolute
// path (so a name can never reach a relative or arbitrary file). Case-insensitive in the prefix.
std::optional<std::filesystem::path> resolve_device_name(std::string_view name);

}  // namespace platform
