/*
 * Checks how a validator's application flags become the list of service modes, and which program
 * serves a mode. FillServiceModes runs over a table of cases that compare texts, modes and the
 * preselected entry. ToolPath maps a mode number to a Windows-style relative path, and
 * ResolveToolPath turns such a path into a file below the suite folder.
 */
#include "validator/toolsuite/core/service_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zav::suite {
namespace {

struct FillCase {
  const char* name;
  ApplicationFlags flags;
  std::uint8_t current;
  std::vector<std::string> texts;
  std::vector<ServiceMode> modes;
  // Position in the list, not the mode number: mode 6 is entry 3 when four modes are offered.
  // Empty when the current mode is not in the list.
  std::optional<int> selected;
};

class FillServiceModesTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillServiceModesTest, ListsTheOfferedModesInBitOrder) {
  const FillCase& c = GetParam();
  const ServiceModeList list = FillServiceModes(c.flags, c.current);
  // Modes are compared as well as texts because two entries read "Sensor Adjustment" and differ in
  // their mode alone.
  std::vector<std::string> texts;
  std::vector<ServiceMode> modes;
  for (const auto& entry : list.entries) {
    texts.push_back(entry.text);
    modes.push_back(entry.mode);
  }
  EXPECT_EQ(texts, c.texts);
  EXPECT_EQ(modes, c.modes);
  EXPECT_EQ(list.selected, c.selected);
}

using M = ServiceMode;
// Bit n of the flags offers mode n: 0x0047 has bits 0, 1, 2 and 6 set, hence four entries. 0xFFB9
// lacks bits 1, 2 and 6, so Download is left, and its other set bits add no entry.
INSTANTIATE_TEST_SUITE_P(
    Flags, FillServiceModesTest,
    ::testing::Values(FillCase{"AllFourMode6",
                               0x0047,
                               6,
                               {"Download", "Statistics", "Sensor Adjustment", "Sensor Adjustment"},
                               {M::kDownload, M::kStatistics, M::kSensorAdj, M::kSensorAdjX4},
                               3},
                      FillCase{"AllFourMode2",
                               0x0047,
                               2,
                               {"Download", "Statistics", "Sensor Adjustment", "Sensor Adjustment"},
                               {M::kDownload, M::kStatistics, M::kSensorAdj, M::kSensorAdjX4},
                               2},
                      FillCase{"StatisticsOnly", 0x0002, 1, {"Statistics"}, {M::kStatistics}, 0},
                      FillCase{"DownloadOnly", 0x0001, 0, {"Download"}, {M::kDownload}, 0},
                      FillCase{"ModeNotOffered", 0x0002, 0, {"Statistics"}, {M::kStatistics}, std::nullopt},
                      FillCase{"OtherBitsIgnored", 0xFFB9, 1, {"Download"}, {M::kDownload}, std::nullopt},
                      FillCase{"OfflineNothing", 0x0008, 3, {}, {}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Modes 3 and 4 have a program although their flag bits put no entry in the list; 5 and 7 have
// none.
TEST(ToolTable, NamesEveryModesProgram) {
  EXPECT_EQ(ToolPath(0), ".\\Download\\ZAVDownloaderSuiteEdition.exe");
  EXPECT_EQ(ToolPath(1), ".\\Statistics\\NewTallix_ZAVSuiteEdition.exe");
  EXPECT_EQ(ToolPath(2), ".\\SensorAdj\\TRIMKIT_ZAVSuiteEdition.exe");
  EXPECT_EQ(ToolPath(3), ".\\SoftDev\\VigiloSuiteEdition.exe");
  EXPECT_EQ(ToolPath(4), ".\\DataCollection\\GatheraSuiteEdition.exe");
  EXPECT_EQ(ToolPath(5), std::nullopt);
  EXPECT_EQ(ToolPath(6), ".\\SensorAdjX4\\TRIMKIT_ZAVSuiteEdition_x4.exe");
  EXPECT_EQ(ToolPath(7), std::nullopt);
}

// The leading dot folder and the .exe ending are dropped, and backslashes become slashes.
TEST(ToolTable, PathsLieInTheSuiteFolder) {
  EXPECT_EQ(ResolveToolPath(".\\Statistics\\NewTallix_ZAVSuiteEdition.exe", "/opt/zav"),
            "/opt/zav/Statistics/NewTallix_ZAVSuiteEdition");
  EXPECT_EQ(ResolveToolPath(".\\SensorAdjX4\\TRIMKIT_ZAVSuiteEdition_x4.exe", "/opt/zav"),
            "/opt/zav/SensorAdjX4/TRIMKIT_ZAVSuiteEdition_x4");
}

}  // namespace
}  // namespace zav::suite
