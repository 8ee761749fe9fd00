#pragma once
// Windows device names on Linux. "COMn", "\\.\COMn" and "LPTn" resolve through one device folder of
// symbolic links (environment variable DOSDEVICES: COM3 -> /dev/ttyACM0); an unmapped COMn falls back
// to /dev/ttyS(n-1), LPTn to /dev/lp(n-1); an absolute path is taken as it stands. Callers keep and
// store the name exactly as they read it; only the open resolves it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// $DOSDEVICES, or ~/.config/zavsuite/dosdevices ($XDG_CONFIG_HOME honoured).
std::filesystem::path device_folder();

// The device path a name opens, or nothing when the name is neither a COM/LPT name nor an absolute
// path (so a name can never reach a relative or arbitrary file). Case-insensitive in the prefix.
std::optional<std::filesystem::path> resolve_device_name(std::string_view name);

}  // namespace platform
