/*
 * Maps the validator's application flags to combo entries, and a service mode to the program that
 * serves it. The two tables are separate: kSoftDev and kDataCollection have a tool but no flag, so
 * FillServiceModes does not offer them.
 */
#include "validator/toolsuite/core/service_modes.h"

#include <algorithm>
#include <array>

namespace zav::suite {
namespace {

struct OfferedMode {
  ApplicationFlags flag;
  const char* text;
  ServiceMode mode;
};

// The order here is the order in the combo. Both sensor entries show the same text and differ in
// their mode.
constexpr std::array<OfferedMode, 4> kOfferedModes{{
    {kFlagDownload, "Download", ServiceMode::kDownload},
    {kFlagStatistics, "Statistics", ServiceMode::kStatistics},
    {kFlagSensorAdj, "Sensor Adjustment", ServiceMode::kSensorAdj},
    {kFlagSensorAdjX4, "Sensor Adjustment", ServiceMode::kSensorAdjX4},
}};

struct Tool {
  ServiceMode mode;
  std::string_view path;
};

constexpr std::array<Tool, 6> kTools{{
    {ServiceMode::kDownload, ".\\Download\\ZAVDownloaderSuiteEdition.exe"},
    {ServiceMode::kStatistics, ".\\Statistics\\NewTallix_ZAVSuiteEdition.exe"},
    {ServiceMode::kSensorAdj, ".\\SensorAdj\\TRIMKIT_ZAVSuiteEdition.exe"},
    {ServiceMode::kSoftDev, ".\\SoftDev\\VigiloSuiteEdition.exe"},
    {ServiceMode::kDataCollection, ".\\DataCollection\\GatheraSuiteEdition.exe"},
    {ServiceMode::kSensorAdjX4, ".\\SensorAdjX4\\TRIMKIT_ZAVSuiteEdition_x4.exe"},
}};

}  // namespace

ServiceModeList FillServiceModes(ApplicationFlags flags, std::uint8_t current) {
  ServiceModeList list;
  for (const OfferedMode& offered : kOfferedModes) {
    if ((flags & offered.flag) == 0) continue;
    if (static_cast<std::uint8_t>(offered.mode) == current) {
      // The size before the push is the index of the entry about to be added: flags 0x0043 with
      // current mode 1 give three entries and selected 1.
      list.selected = static_cast<int>(list.entries.size());
    }
    list.entries.push_back({offered.text, offered.mode});
  }
  return list;
}

std::optional<std::string_view> ToolPath(std::uint8_t mode) {
  const auto tool = std::find_if(kTools.begin(), kTools.end(),
                                 [mode](const Tool& t) { return static_cast<std::uint8_t>(t.mode) == mode; });
  if (tool == kTools.end()) return std::nullopt;
  return tool->path;
}

std::filesystem::path ResolveToolPath(std::string_view tool_path, const std::filesystem::path& suite_root) {
  std::string relative(tool_path);
  // Must come before the test for "./", which the stored ".\" would not match. The Download entry
  // ends up as Download/ZAVDownloaderSuiteEdition under the root.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.starts_with("./")) relative.erase(0, 2);
  if (relative.ends_with(".exe")) relative.resize(relative.size() - 4);
  return suite_root / relative;
}

}  // namespace zav::suite
