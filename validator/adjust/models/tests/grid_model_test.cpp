/*
 * Checks the grid texts, error marks and edits of AdjustGrids cell by cell. Most tests fill the
 * grids from SampleValues, whose numbers reveal which array and index a cell came from, then call
 * Show, Mark or Edit and compare texts or stored values. One test lets a whole simulated run drive
 * Show and Mark through the view's callbacks, which ties the marks to real pass flags.
 */
#include "validator/adjust/models/grid_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "validator/adjust/tests/run_support.h"

namespace zav::adjust {
namespace {

// Includes the row name in column 0, so element 1 is the first value column.
std::vector<std::string> Row(const Grid& grid, int row) {
  std::vector<std::string> cells;
  for (int col = 0; col < grid.ColCount(); ++col) cells.push_back(grid.Cell(col, row));
  return cells;
}

TEST(AdjustGrids, EveryGridByNameWithItsHeaders) {
  AdjustGrids grids(true);
  const std::vector<std::string> names = {
      "WhiteGrid1", "WhiteGrid2", "WhiteGrid3", "WhiteGrid4", "WhiteGrid5", "BlackGrid1", "BlackGrid2",
      "BlackGrid3", "BlackGrid4", "BlackGrid5", "UVGrid",     "NonGrid1",   "NonGrid2",   "NonGrid3",
      "MagGrid",    "EEPGrid1",   "EEPGrid2",   "EEPGrid3",   "EEPGrid4",   "OtherGrid"};
  // The equal count, with each name found below, rules out extra grids.
  ASSERT_EQ(grids.All().size(), names.size());
  for (const auto& name : names) EXPECT_NE(grids.Find(name), nullptr) << name;

  const Grid& white1 = *grids.Find("WhiteGrid1");
  EXPECT_EQ(white1.Cell(1, 0), " l5t_ni");
  // Column 0 holds the row names, so channel 9 sits in column 10 and the two offsets follow in 11
  // and 12.
  EXPECT_EQ(white1.Cell(10, 0), " r5t_ni");
  EXPECT_EQ(white1.Cell(11, 0), " OFF1(up)");
  EXPECT_EQ(white1.Cell(12, 0), " OFF2(up)");
  EXPECT_EQ(grids.Find("WhiteGrid2")->Cell(12, 0), " OFF4(Dn)");
  EXPECT_EQ(
      (std::vector<std::string>{"", " A/D ", " D/A ", " GAIN "}),
      (std::vector<std::string>{white1.Cell(0, 0), white1.Cell(0, 1), white1.Cell(0, 2), white1.Cell(0, 3)}));
  EXPECT_EQ(Row(*grids.Find("BlackGrid5"), 0),
            (std::vector<std::string>{"", " b0u_ir", " B-OFF", " b0d_ir", " DB-OFF"}));
  EXPECT_EQ(Row(*grids.Find("UVGrid"), 0), (std::vector<std::string>{"", " UV ", " UV-OFF"}));
  const Grid& sensors = *grids.Find("NonGrid3");
  EXPECT_EQ(Row(sensors, 0), (std::vector<std::string>{"", " f0t_ir", " w0t_ir", " p0t_ir", " e0t_ir"}));
  EXPECT_EQ(sensors.Cell(0, 1), " KS-xxx");
  EXPECT_EQ(sensors.Cell(0, 2), " KS-non");
  EXPECT_EQ(sensors.Cell(0, 3), "  D/A  ");
  EXPECT_EQ(grids.Find("MagGrid")->Cell(9, 0), " SELECT");
  // The down bar column is added last, which lets back() tell the two builds apart.
  EXPECT_EQ(Row(*grids.Find("EEPGrid1"), 0).back(), "DW-BAR");
  EXPECT_EQ(grids.Find("EEPGrid3")->Cell(0, 1), " --- ");
  EXPECT_EQ(grids.Find("OtherGrid")->Cell(2, 0), " No.1");
}

TEST(AdjustGrids, NoDownBarColumnsInTheZav3xBuild) {
  AdjustGrids grids(false);
  // Without a down bar the bar's own offset remains, and both down bar columns are gone.
  EXPECT_EQ(Row(*grids.Find("BlackGrid5"), 0), (std::vector<std::string>{"", " b0u_ir", " B-OFF"}));
  EXPECT_EQ(Row(*grids.Find("EEPGrid1"), 0).back(), "BAR");
}

// Gives the sources different number ranges so that a mixed-up array shows: readings start at 100,
// second group readings at 200, and offsets at 10. Every channel passes until a test clears its
// flag.
AdjustValues SampleValues() {
  AdjustValues values;
  for (std::size_t c = 0; c < 51; ++c) {
    values.readings[c] = static_cast<std::uint8_t>(100 + c);
    values.image.da[c] = static_cast<std::uint8_t>(c);
    // Wraps at 16 to stay within the ordinary gain limit of 15: channel 48 gets gain 0.
    values.image.gains[c] = static_cast<std::uint8_t>(c % 16);
  }
  // Half the channel number, so a black level cannot be taken for the reading of the same channel.
  for (std::size_t c = 0; c < 50; ++c) values.black[c] = static_cast<std::uint8_t>(c / 2);
  for (std::size_t c = 0; c < 24; ++c) {
    values.second[c] = static_cast<std::uint8_t>(200 + c);
    values.image.second_gains[c] = static_cast<std::uint8_t>(c % 8);
  }
  values.image.offsets = {10, 11, 12, 13, 14, 15};
  values.pass.fill(1);
  return values;
}

TEST(AdjustGrids, ShowWritesReadingsDaAndGainsAndOffsets) {
  AdjustGrids grids(true);
  const AdjustValues values = SampleValues();
  grids.Show(Display::kWhite, values);
  const Grid& white2 = *grids.Find("WhiteGrid2");
  // WhiteGrid2 starts at channel 10, giving reading 100 + 10 and D/A and gain 10.
  EXPECT_EQ(Row(white2, 1)[1], "110");
  EXPECT_EQ(Row(white2, 2)[1], "10");
  EXPECT_EQ(Row(white2, 3)[1], "10");
  EXPECT_EQ(white2.Cell(11, 2), "14");  // OFF3(Dn): offset 4
  // The bar is channel 48, so its reading is 100 + 48.
  EXPECT_EQ(grids.Find("WhiteGrid5")->Cell(1, 1), "148");

  grids.Show(Display::kBlack, values);
  const Grid& black5 = *grids.Find("BlackGrid5");
  // The black level of channel 48 is 48 / 2 = 24; the ordinary reading would have been 148.
  EXPECT_EQ(black5.Cell(1, 1), "24");
  EXPECT_EQ(black5.Cell(2, 2), "11");  // B-OFF: offset 1

  grids.Show(Display::kUv, values);
  // The UV channel is 49, read from the ordinary readings.
  EXPECT_EQ(Row(*grids.Find("UVGrid"), 1)[1], "149");
  EXPECT_EQ(grids.Find("UVGrid")->Cell(2, 2), "10");
}

TEST(AdjustGrids, NoPaperRowsTwoAndThreeAndTheSensors) {
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  values.sensors_paper = {1, 2, 3, 4};
  values.sensors_no_paper = {5, 6, 7, 8};
  // Set in the run's values, not in the image, because the sensor grid takes its D/A row from
  // there.
  values.width_da = 190;
  values.pbin_da = 191;
  grids.Show(Display::kNoPaper, values);
  grids.Show(Display::kSensors, values);
  const Grid& non2 = *grids.Find("NonGrid2");
  EXPECT_EQ(non2.Cell(1, 1), "210");  // SecondGroup 10
  EXPECT_EQ(non2.Cell(1, 2), "10");   // D/A of channel 10 of the 51
  EXPECT_EQ(non2.Cell(1, 3), "2");    // SecondGroup gain 10
  const Grid& sensors = *grids.Find("NonGrid3");
  EXPECT_EQ(Row(sensors, 1), (std::vector<std::string>{" KS-xxx", "1", "2", "3", "4"}));
  EXPECT_EQ(Row(sensors, 2), (std::vector<std::string>{" KS-non", "5", "6", "7", "8"}));
  // Only the second and third sensors have a D/A value; the outer two cells stay blank.
  EXPECT_EQ(Row(sensors, 3), (std::vector<std::string>{"  D/A  ", "", "190", "191", ""}));
}

// One failed pass flag and the single cell that has to carry the mark. For the sensor grid
// failed_channel is 20 plus the sensor index.
struct MarkCase {
  Display display;
  std::size_t failed_channel;
  const char* grid;
  int col;
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.grid << " column " << c.col; }

class MarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkTest, ErrPrefixOnTheFailedReadingOnly) {
  const MarkCase& c = GetParam();
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  grids.Show(c.display, values);
  const Grid& grid = *grids.Find(c.grid);
  const std::string before = grid.Cell(c.col, 1);
  // Cleared after the first text has been saved, so the expected result is that same text with the
  // prefix.
  values.pass[c.failed_channel] = 0;
  grids.Mark(c.display, values);
  grids.Mark(c.display, values);  // marked once however often
  EXPECT_EQ(grid.Cell(c.col, 1), "Err :" + before);
  for (const Grid& other : grids.All()) {
    for (int col = 1; col < other.ColCount(); ++col) {
      // On the white display, columns from 11 on in the tested grid may carry offset marks, which
      // the offset test below checks, so they are passed over here.
      if (&other == &grid && (col == c.col || (c.display == Display::kWhite && col >= 11))) continue;
      EXPECT_FALSE(other.Cell(col, 1).starts_with("Err :")) << other.Name() << " " << col;
    }
  }
}

// The column follows from the first channel of the grid: BlackGrid4 starts at 34, so channel 40 is
// in column 40 - 34 + 1 = 7. Flag 22 is sensor 2 and column 3; its cell is still empty after
// kNoPaper, so only the bare prefix is expected.
INSTANTIATE_TEST_SUITE_P(Displays, MarkTest,
                         ::testing::Values(MarkCase{Display::kWhite, 3, "WhiteGrid1", 4},
                                           MarkCase{Display::kWhite, 48, "WhiteGrid5", 1},
                                           MarkCase{Display::kBlack, 40, "BlackGrid4", 7},
                                           MarkCase{Display::kUv, 49, "UVGrid", 1},
                                           MarkCase{Display::kNoPaper, 12, "NonGrid2", 3},
                                           MarkCase{Display::kNoPaper, 22, "NonGrid3", 3},
                                           MarkCase{Display::kMag, 50, "MagGrid", 1}));

// The offset check fails a channel when the offset that moves it is used up: offsets 2 to 5
// (" OFF1(up)" .. " OFF4(Dn)") move channels 1, 11, 10 and 0.
TEST(AdjustGrids, OffsetCheckFailuresMarkTheColumnOfTheChannelsOffset) {
  struct OffsetColumn {
    std::size_t channel;
    const char* grid;
    int col;
    const char* header;
  };
  // The offset columns do not follow the channel order: channel 1 belongs to the first offset and
  // channel 0 to the last, in the other grid.
  for (const OffsetColumn& c :
       {OffsetColumn{1, "WhiteGrid1", 11, " OFF1(up)"}, OffsetColumn{11, "WhiteGrid1", 12, " OFF2(up)"},
        OffsetColumn{10, "WhiteGrid2", 11, " OFF3(Dn)"}, OffsetColumn{0, "WhiteGrid2", 12, " OFF4(Dn)"}}) {
    SCOPED_TRACE(c.header);
    // Fresh grids for each case, so that marks from the previous one cannot remain.
    AdjustGrids grids(true);
    AdjustValues values = SampleValues();
    grids.Show(Display::kWhite, values);
    values.pass[c.channel] = 0;
    grids.Mark(Display::kWhite, values);
    ASSERT_EQ(grids.Find(c.grid)->Cell(c.col, 0), c.header);
    for (const char* name : {"WhiteGrid1", "WhiteGrid2"}) {
      for (int col : {11, 12}) {
        // Converted to std::string so that the characters are compared and not the two pointers.
        const bool marked = name == std::string(c.grid) && col == c.col;
        // Offset columns have no reading, so a mark there is the prefix alone.
        EXPECT_EQ(grids.Find(name)->Cell(col, 1), marked ? "Err :" : "") << name << " " << col;
      }
    }
  }
}

// From the validator's bytes to the cells: channel 0's dark level never comes down, so its offset
// (offset 5, " OFF4(Dn)") runs out.
TEST(AdjustGrids, ARunWhoseChannel0OffsetRunsOutMarksOff4) {
  standin::AdjustModel model = standin::AdjustModel::ForMode(6);
  model.fault = standin::SensorFault::kAmpOffset;
  testing::Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=00\nMODEL=40\n");
  AdjustGrids grids(true);
  // Both callbacks have to be set before the run starts, since the grids learn of the run only
  // through them.
  bench.view.on_show = [&grids](Display display, const AdjustValues& values) { grids.Show(display, values); };
  bench.view.on_mark = [&grids](Display display, const AdjustValues& values) { grids.Mark(display, values); };
  bench.StartRun();
  // Stops here when no error was reported, as front() on an empty list would be undefined.
  ASSERT_FALSE(bench.view.red.empty());
  EXPECT_EQ(bench.view.red.front(), " OFFSET Error (6-A)");
  EXPECT_TRUE(grids.Find("WhiteGrid2")->Cell(12, 1).starts_with("Err :"));
  EXPECT_TRUE(grids.Find("WhiteGrid1")->Cell(1, 1).starts_with("Err :"));  // channel 0 itself
  // The three other offsets must stay unmarked, which shows that the failure follows the channel
  // and not the whole page.
  EXPECT_FALSE(grids.Find("WhiteGrid1")->Cell(11, 1).starts_with("Err :"));
  EXPECT_FALSE(grids.Find("WhiteGrid1")->Cell(12, 1).starts_with("Err :"));
  EXPECT_FALSE(grids.Find("WhiteGrid2")->Cell(11, 1).starts_with("Err :"));
}

TEST(AdjustGrids, MagGridShowsTheLiveLevelWhateverMeansAreStored) {
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  values.image.mag_means = {40, 45, 50, 55, 60, 65, 70, 75};  // from an earlier adjustment
  values.mag_level = 23;
  grids.Show(Display::kMag, values);
  const Grid& mag = *grids.Find("MagGrid");
  EXPECT_EQ(mag.Cell(1, 1), "23");
  // Only the first mean gives way to the live level; column 2 still shows the second one.
  EXPECT_EQ(mag.Cell(2, 1), "45");
  EXPECT_EQ(mag.Cell(8, 0), " GAIN8");
  // A new level must replace the old text on a second Show, not just fill an empty cell.
  values.mag_level = 31;
  grids.Show(Display::kMag, values);
  EXPECT_EQ(mag.Cell(1, 1), "31");
}

TEST(AdjustGrids, ModeEnablesTheEditableGridsOnlyInChangeData) {
  AdjustGrids grids(true);
  const std::vector<std::string> editable = {"WhiteGrid1", "WhiteGrid5", "BlackGrid5",
                                             "UVGrid",     "NonGrid1",   "NonGrid2"};
  // Change-data comes first, so the later modes also prove that enabled grids are disabled again.
  for (RunMode mode : {RunMode::kChangeData, RunMode::kStep, RunMode::kFreeRun, RunMode::kNormal}) {
    grids.SetMode(mode);
    for (const auto& name : editable) EXPECT_EQ(grids.Find(name)->Enabled(), mode == RunMode::kChangeData);
    // The other black grids and the EEPROM page stay disabled in change-data mode too.
    EXPECT_FALSE(grids.Find("BlackGrid1")->Enabled());
    EXPECT_FALSE(grids.Find("EEPGrid1")->Enabled());
  }
}

// A typed text and what the cell has to show afterwards: the clamped number or the earlier text.
struct EditCase {
  const char* grid;
  int col;
  int row;
  const char* text;
  const char* shown;
};

void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.grid << " (" << c.col << "," << c.row << ") \"" << c.text << "\"";
}

class EditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTest, ClampedStoredOrRestored) {
  const EditCase& c = GetParam();
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  // Fills the cells first, since a refused edit has to bring back a real text.
  for (Display d : {Display::kWhite, Display::kBlack, Display::kUv, Display::kNoPaper}) grids.Show(d, values);
  grids.SetMode(RunMode::kChangeData);
  // The returned text and the cell itself must agree, whether the edit was taken or refused.
  EXPECT_EQ(grids.Edit(c.grid, c.col, c.row, c.text, values), c.shown);
  EXPECT_EQ(grids.Find(c.grid)->Cell(c.col, c.row), c.shown);
}

// Covers both limits and the refusals. A D/A of 300 stops at 255 and an ordinary gain of 20 at 15,
// while the bar keeps 20 and stops at 31, except in BlackGrid5, where 15 applies. Text, a negative
// number and an empty entry restore the D/A of channel 1, which is 1.
INSTANTIATE_TEST_SUITE_P(
    Cells, EditTest,
    ::testing::Values(EditCase{"WhiteGrid1", 1, 2, "300", "255"}, EditCase{"WhiteGrid1", 1, 3, "20", "15"},
                      EditCase{"WhiteGrid5", 1, 3, "20", "20"}, EditCase{"WhiteGrid5", 1, 3, "40", "31"},
                      EditCase{"UVGrid", 1, 3, "32", "31"}, EditCase{"BlackGrid5", 1, 3, "20", "15"},
                      EditCase{"WhiteGrid1", 1, 1, "77", "100"}, EditCase{"WhiteGrid1", 11, 1, "5", ""},
                      EditCase{"WhiteGrid1", 2, 2, "abc", "1"}, EditCase{"WhiteGrid1", 2, 2, "-4", "1"},
                      EditCase{"WhiteGrid1", 2, 2, "", "1"}, EditCase{"NonGrid1", 2, 2, "999", "255"},
                      EditCase{"NonGrid1", 2, 3, "16", "15"}));

TEST(AdjustGrids, EditsBecomeTheDisplayedValues) {
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  // No Show comes before the edits, so the values change even though the cells are still blank.
  grids.SetMode(RunMode::kChangeData);
  grids.Edit("WhiteGrid2", 3, 2, "77", values);   // channel 12 D/A
  grids.Edit("WhiteGrid2", 12, 2, "33", values);  // OFF4(Dn): offset 5
  grids.Edit("BlackGrid5", 2, 2, "9", values);    // B-OFF: offset 1
  // The stored offset has to be the clamped one, 255, since 300 does not fit into a byte.
  grids.Edit("UVGrid", 2, 2, "300", values);      // UV-OFF: offset 0
  grids.Edit("WhiteGrid5", 1, 3, "25", values);   // bar gain
  grids.Edit("NonGrid1", 5, 3, "7", values);      // SecondGroup gain 4
  const std::uint8_t da_before = values.image.da[4];
  grids.Edit("NonGrid1", 5, 2, "99", values);  // clamped, not stored
  EXPECT_EQ(values.image.da[12], 77);
  EXPECT_EQ(values.image.offsets[5], 33);
  EXPECT_EQ(values.image.offsets[1], 9);
  EXPECT_EQ(values.image.offsets[0], 255);
  EXPECT_EQ(values.image.gains[48], 25);
  EXPECT_EQ(values.image.second_gains[4], 7);
  // The D/A typed into a second group column must not reach the channel that shares its index.
  EXPECT_EQ(values.image.da[4], da_before);
}

TEST(AdjustGrids, DisabledGridsTakeNoEdit) {
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  grids.Show(Display::kWhite, values);
  grids.SetMode(RunMode::kStep);
  // The answer is the D/A of channel 0 as shown, so the caller can put the old text back.
  EXPECT_EQ(grids.Edit("WhiteGrid1", 1, 2, "50", values), "0");
  EXPECT_EQ(values.image.da[0], 0);
}

TEST(AdjustGrids, EepromPageAndOtherData) {
  AdjustGrids grids(true);
  AdjustValues values = SampleValues();
  values.image.black[48] = 7;
  values.image.down_bar_da = 90;
  values.image.mag_means = {1, 2, 3, 4, 5, 6, 7, 8};
  // The selected MAG gain sits in the slot of channel 50 and must come before the eight means in
  // OtherGrid.
  values.image.gains[50] = 3;
  SetField(values.image.model_id, "E40001");
  SetField(values.image.manufacture_no, "050100001457");
  values.image.pwm_point = 250;
  grids.Show(Display::kEeprom, values);
  const Grid& g1 = *grids.Find("EEPGrid1");
  EXPECT_EQ(g1.Cell(11, 2), "12");  // AMP0 OFF: offset 2
  EXPECT_EQ(g1.Cell(13, 1), "11");  // BAR: offset 1
  EXPECT_EQ(g1.Cell(13, 2), "48");  // BAR D/A
  EXPECT_EQ(g1.Cell(13, 4), "7");   // BAR black
  EXPECT_EQ(g1.Cell(14, 2), "90");  // DW-BAR D/A
  // The selected gain 3 stands ahead of means 1 to 8, so a shift by one column would show at once.
  EXPECT_EQ(Row(*grids.Find("OtherGrid"), 1),
            (std::vector<std::string>{" M-GAIN ", "3", "1", "2", "3", "4", "5", "6", "7", "8"}));
  // Showing the EEPROM page also fills the separate texts, which are not grid cells.
  EXPECT_EQ(grids.OtherData().id_no, "E40001");
  EXPECT_EQ(grids.OtherData().manufacture_no, "050100001457");
  EXPECT_EQ(grids.OtherData().pwm_point, "250");
}

}  // namespace
}  // namespace zav::adjust
