#pragma once
// What the launcher offers: the Service Mode combo's entries for the validator's application
// flags, and the tool that serves each mode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "validator/toolsuite/core/info_protocol.h"

namespace zav::suite {

struct ServiceModeEntry {
  std::string text;
  ServiceMode mode;
  friend bool operator==(const ServiceModeEntry&, const ServiceModeEntry&) = default;
};

struct ServiceModeList {
  std::vector<ServiceModeEntry> entries;  // the combo map: entry index -> mode
  std::optional<int> selected;            // the entry of the current mode; none when not offered
};

// Bits 0, 1, 2 and 6 in this order: "Download", "Statistics", "Sensor Adjustment" (mode 2),
// "Sensor Adjustment" (mode 6); the entry whose mode is `current` is selected.
ServiceModeList FillServiceModes(ApplicationFlags flags, std::uint8_t current);

// The program of a mode as the suite names it (".\Statistics\NewTallix_ZAVSuiteEdition.exe");
// nothing for a mode without a program.
std::optional<std::string_view> ToolPath(std::uint8_t mode);

// Where such a path lies in the suite folder: ".\" and ".exe" dropped, backslashes become "/",
// resolved against `suite_root`.
std::filesystem::path ResolveToolPath(std::string_view tool_path, const std::filesystem::path& suite_root);

}  // namespace zav::suite
