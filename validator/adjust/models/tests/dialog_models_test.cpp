/*
 * Checks the dialog models without any window: the manufacture number with its year, month and
 * digit wheels, the model choice, and the port settings. Each test drives a model through the
 * calls its controls would make and reads back the result, including input that has to be ignored.
 */
#include "validator/adjust/models/dialog_models.h"

#include <gtest/gtest.h>

namespace zav::adjust {
namespace {

struct YearCase {
  int year;
  std::vector<std::string> items;
};

// Makes a failing case print its year instead of raw bytes.
void PrintTo(const YearCase& c, std::ostream* out) { *out << "year " << c.year; }

class YearListTest : public ::testing::TestWithParam<YearCase> {};

TEST_P(YearListTest, FiveYearsEitherSideNotBelowZero) {
  const YearCase& c = GetParam();
  ManufactureNoModel model({c.year, 1, 0}, c.year);
  EXPECT_EQ(model.YearItems(), c.items);
  // The index has to follow the shortened lists: it points at the starting year even when the list
  // begins at 0.
  EXPECT_EQ(model.Years()[static_cast<std::size_t>(model.YearIndex())], c.year);
}

// Year 5 just reaches 0 and keeps eleven entries, year 3 loses two at the bottom, and year 97
// stops at 99 with eight.
INSTANTIATE_TEST_SUITE_P(
    Years, YearListTest,
    ::testing::Values(YearCase{5, {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10"}},
                      YearCase{10, {"05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15"}},
                      YearCase{3, {"00", "01", "02", "03", "04", "05", "06", "07", "08"}},
                      YearCase{97, {"92", "93", "94", "95", "96", "97", "98", "99"}}));

TEST(ManufactureNoModel, HundredsWheelChangesOnlyItsDigit) {
  ManufactureNoModel model({5, 1, 1357}, 5);
  // Digits count from the units: in 1357 digit 0 is 7 and digit 2 is 3.
  EXPECT_EQ(model.Digit(2), 3);
  model.SetDigit(2, 4);
  EXPECT_EQ(model.Counter().counter, 1457);
  // Two digits of year, two of month and the counter padded to eight.
  EXPECT_EQ(model.ManufactureNo(), "050100001457");
}

TEST(ManufactureNoModel, WheelsStopAtZeroAndNine) {
  ManufactureNoModel model({5, 1, 900009}, 5);
  // In 900009 digits 0 and 5 are already 9 and digit 1 is 0, so a step beyond must be ignored,
  // without wrapping or carrying.
  model.SetDigit(0, 10);
  model.SetDigit(5, 10);
  EXPECT_EQ(model.Counter().counter, 900009);
  model.SetDigit(1, -1);
  EXPECT_EQ(model.Counter().counter, 900009);
}

TEST(ManufactureNoModel, YearAndMonthBoxes) {
  ManufactureNoModel model({10, 3, 42}, 10);
  // Both boxes take positions: the list for year 10 starts at 05, and month position 11 is
  // December.
  model.SelectYear(0);
  model.SelectMonth(11);
  EXPECT_EQ(model.ManufactureNo(), "051200000042");
  // Positions past the end of either list leave the number unchanged.
  model.SelectYear(99);
  model.SelectMonth(12);
  EXPECT_EQ(model.ManufactureNo(), "051200000042");
}

TEST(ModelChoiceModel, OkWithoutAChoiceStaysOpen) {
  ModelChoiceModel model;
  model.Show();
  EXPECT_EQ(model.Label(), "Unknown Selected");
  EXPECT_EQ(model.Colour(), ModelChoiceModel::LabelColour::kBlack);
  EXPECT_FALSE(model.Ok());
  EXPECT_EQ(model.Family(), 0);
  model.Choose(1);
  EXPECT_EQ(model.Label(), "ZAV-4x Selected");
  EXPECT_EQ(model.Colour(), ModelChoiceModel::LabelColour::kNavy);
  model.Choose(0);
  EXPECT_EQ(model.Label(), "ZAV-3x Selected");
  EXPECT_EQ(model.Colour(), ModelChoiceModel::LabelColour::kBlue);
  ASSERT_TRUE(model.Ok());
  EXPECT_EQ(model.Family(), 30);
  // Showing the dialog again forgets the earlier choice, so Ok is refused once more.
  model.Show();
  EXPECT_FALSE(model.Ok());
}

TEST(PortChoiceModel, ClicksStoreAtOnce) {
  PortChoiceModel model;
  model.Click(PortChoiceModel::kPort, 2);
  model.Click(PortChoiceModel::kBaud, 4);
  model.Click(PortChoiceModel::kStop, 1);
  model.Click(PortChoiceModel::kParity, 1);
  EXPECT_EQ(model.Stored().port, "COM3");
  EXPECT_EQ(model.Stored().baud, 38400);
  EXPECT_EQ(model.Stored().stop_bits, 2);
  EXPECT_EQ(model.Stored().parity, 2);  // "Even"
  EXPECT_EQ(model.Stored().byte_size, 8);
  model.Click(PortChoiceModel::kPort, 5);  // COM-6 stores nothing
  EXPECT_EQ(model.Stored().port, "COM3");
}

TEST(PortChoiceModel, CancelShowsTheStoredSettingsNotTheStartOnes) {
  PortChoiceModel model;
  model.Click(PortChoiceModel::kPort, 1);
  model.Click(PortChoiceModel::kParity, 2);  // "Odd" stores 1
  model.Click(PortChoiceModel::kPort, 6);    // shown, not stored
  // Port falls back from button 6 to 1, the last one that stored something. Parity shows button 2
  // although its stored value is 1, so Cancel has to map values back to buttons.
  model.Cancel();
  EXPECT_EQ(model.Selected(PortChoiceModel::kPort), 1);
  EXPECT_EQ(model.Selected(PortChoiceModel::kParity), 2);
  EXPECT_EQ(model.Selected(PortChoiceModel::kBaud), 0);
}

}  // namespace
}  // namespace zav::adjust
