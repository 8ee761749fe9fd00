// The display model: fixed texts, the reset, and the fill rules that a table of cases shows best.
#include "validator/statistics/core/display_model.h"

#include <gtest/gtest.h>

namespace zav::statistics {
namespace {

// Carries one reading from the record to the display. A test fills the record and history, then
// calls Show; the model lives on between calls, so a second Show works on what the first one left
// behind.
struct Shown {
  AcceptanceRecord record;
  RejectHistory history;
  DerivedBlocks derived;
  DisplayModel model;

  void Show(std::size_t denominations = 20) {
    DeriveTotals(record, history, derived);
    ShowAcceptanceData(model, ShownReading{record, derived, denominations, CivilDate{2026, 3, 4}});
  }
};

// The texts are present in a new model, before any reading. At() takes the row first and the
// column second.
TEST(DisplayModelTest, FixedTextsOfTheGrids) {
  const DisplayModel model;
  EXPECT_EQ(model.grids.size(), 17u);
  EXPECT_EQ(model.grid("DirctionGrid").At(5, 0), "Total");
  EXPECT_EQ(model.grid("DirctionGrid").At(0, 21), "Total");
  EXPECT_EQ(model.grid("RejectedGrid").At(0, 14), "Error15");
  EXPECT_EQ(model.grid("FAGrid").At(3, 0), "Rate");
  EXPECT_EQ(model.grid("BBGrid").At(0, 0), "Accept");
  EXPECT_EQ(model.grid("LastGrid").At(0, 1), "1(Last)");
  EXPECT_EQ(model.grid("LastGrid").At(0, 5), "5");
  EXPECT_EQ(model.grid("LastGrid").At(0, 10), "10(Before)");
  EXPECT_EQ(model.grid("LastGrid").At(2, 0), "Direction");
  EXPECT_EQ(model.grid("Rej2Grid").At(0, 14), "15");
  EXPECT_EQ(model.grid("StringGrid2").At(0, 15), "16");
  EXPECT_EQ(model.grid("FRejectGrid").At(0, 20), "20");
  EXPECT_EQ(model.grid("FRejectGrid").At(0, 1), "01");
  EXPECT_EQ(model.grid("SRejectGrid").At(1, 0), "Error00");
  EXPECT_EQ(model.grid("SRejectGrid").At(8, 0), "Error13");
  EXPECT_EQ(model.grid("FBarRejectGrid").At(0, 0), "Error01");
  EXPECT_EQ(model.grid("StringGrid3").At(0, 19), "20");
}

// A reading is shown first, so the reset has figures to remove. Row headings such as "FA" survive
// it, and so does the summary row of the earlier reading.
TEST(DisplayModelTest, ResetShowsGrayZerosAndPlaceholders) {
  Shown shown;
  shown.record.inserted_notes = 7;
  shown.Show();
  ResetDisplay(shown.model);
  EXPECT_TRUE(shown.model.numbers_gray);
  EXPECT_TRUE(shown.model.history_gray);
  EXPECT_EQ(shown.model.inserted_notes, "0");
  EXPECT_EQ(shown.model.ticket_rate, "0");
  EXPECT_EQ(shown.model.ticket_rejects[2].reason, "RejectErrorReason3");
  EXPECT_EQ(shown.model.ticket_rejects[2].count, "0");
  EXPECT_EQ(shown.model.unknown, "");
  EXPECT_EQ(shown.model.grid("DirctionGrid").At(1, 1), "");
  EXPECT_EQ(shown.model.grid("DirctionGrid").At(1, 0), "FA");
  EXPECT_EQ(shown.model.summary.size(), 1u);
}

TEST(DisplayModelTest, LastNotesShowLabelAndDirection) {
  struct LastCase {
    std::uint8_t value;
    const char* denomination;
    const char* direction;
  };
  const LastCase cases[] = {
      {0x41, "$5", "FB"},  {0x00, "", ""},     {0x15, "???", "FA"},
      {0xFF, "???", "BB"}, {0x01, "$5", "FA"}, {0x94, "", "BA"},
  };
  Shown shown;
  shown.record.denominations[0] = {1, 5, 0, {}};
  for (std::size_t i = 0; i < std::size(cases); ++i) shown.record.last_notes[i] = cases[i].value;
  shown.Show();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const int column = static_cast<int>(i) + 1;
    EXPECT_EQ(shown.model.grid("LastGrid").At(1, column), cases[i].denomination) << i;
    EXPECT_EQ(shown.model.grid("LastGrid").At(2, column), cases[i].direction) << i;
  }
}

TEST(DisplayModelTest, StatisticsSheetTextsAndTopRejects) {
  Shown shown;
  const char machine[] = "M-7";
  std::copy(machine, machine + 3, shown.record.machine_number.begin());
  // The literal is split because "\025" in one piece would be read as a single octal character.
  // The two zero bytes show as blanks in the date.
  const char date[] =
      "0102\0\0"
      "25";
  std::copy(date, date + 8, shown.record.start_date.begin());
  shown.record.model_text[0] = 'Z';
  shown.record.model_text[2] = 'V';
  shown.record.format_word = 1;
  // Slot 1 and slot 16 accept 100 notes each, and 100 + 5 are rejected; 200 of 305 is 655.7 and
  // rounds up to 65.6%.
  shown.record.directions[kFA][0] = 100;
  shown.record.directions[kFA][15 * 17] = 100;  // slot 16
  shown.record.directions[kFB][9] = 100;        // slot 1, reason 9
  shown.record.directions[kFB][2] = 5;          // slot 1, reason 2
  shown.record.barcode_with_mark[8] = 3;
  shown.record.barcode_without_mark[10] = 4;
  shown.record.accepted_tickets = 10;
  shown.Show(16);
  const DisplayModel& m = shown.model;
  EXPECT_EQ(m.machine_number, "M-7");
  EXPECT_EQ(m.start_date, "01/02/  25");
  // The date passed in is 4 March 2026, shown with the day first.
  EXPECT_EQ(m.download_date, "04/03/2026");
  // Zero bytes in the model text become blanks, so the shown text keeps its full 64 characters.
  EXPECT_EQ(m.model_text.substr(0, 4), "Z V ");
  EXPECT_EQ(m.model_text.size(), 64u);
  EXPECT_EQ(m.note_rate, "65.6%");  // 200 of 305, slot 16 counted once
  EXPECT_EQ(m.note_rejects[0].count, "100");
  EXPECT_EQ(m.note_rejects[0].reason, "Bill was disabled by dip switch or command(ERR9)");
  EXPECT_EQ(m.note_rejects[1].reason, "Magnetic Pattern Error(ERR2)");
  EXPECT_EQ(m.note_rejects[2].count, "0");
  EXPECT_EQ(m.note_rejects[2].reason, "");
  // Reasons 9 and 11 are counted here, 3 + 4 = 7, and not among the rejected tickets, so 10
  // accepted tickets give a rate of 100.0%.
  EXPECT_EQ(m.backside_tickets, "7");
  EXPECT_EQ(m.rejected_tickets, "0");
  EXPECT_EQ(m.ticket_rate, "100.0%");
  // The list of top rejects does include these two reasons; reason 11 leads with 4 against 3.
  EXPECT_EQ(m.ticket_rejects[0].reason, "RejectErrorReason11(ERR11)");
  EXPECT_EQ(m.summary[0].values[7], "65.6%");
  EXPECT_EQ(m.summary[0].values[3], "ZWQ");
}

// Slot 2 stays blank on this sheet, yet its 6 notes count in the total: slot 1 shows 40.0%, 4 of
// 10. The direction grid shows the 6 even without a label.
TEST(DisplayModelTest, UnlabelledSlotShowsNoFiguresOnTheDenominationSheet) {
  Shown shown;
  shown.record.denominations[0] = {1, 1, 0, {'U', 'S', 'D'}};
  shown.record.directions[kFA][0] = 4;
  shown.record.directions[kFA][17] = 6;  // slot 2 has no label
  shown.Show(16);
  const Grid& denomi = shown.model.grid("DenomiGrid");
  EXPECT_EQ(denomi.At(1, 0), "4");
  EXPECT_EQ(denomi.At(2, 0), "40.0%");
  EXPECT_EQ(denomi.At(1, 1), "");
  EXPECT_EQ(shown.model.grid("FAGrid").At(1, 2), "6");
  EXPECT_EQ(shown.model.grid("FAGrid").At(1, 21), "10");
  EXPECT_EQ(shown.model.grid("DirctionGrid").At(5, 21), "10");
  // Row 1 takes the code from the currency table, "USA" for number 1, while row 4 shows the three
  // characters stored in the record, "USD".
  EXPECT_EQ(shown.model.grid("StringGrid3").At(1, 0), "USA");
  EXPECT_EQ(shown.model.grid("StringGrid3").At(4, 0), "USD");
  EXPECT_EQ(shown.model.grid("StringGrid3").At(1, 16), "");
}

TEST(DisplayModelTest, HistorySheetsOnlyForFormatTwo) {
  Shown shown;
  shown.record.format_word = 2;
  // Index 199 is the last cell of the first plane: slot 20, reason index 9. Both count from 1 in
  // the grid, hence row 10 and column 20.
  shown.history.blocks[0].planes[10 * 19 + 9] = 3;
  shown.history.blocks[1].barcode[14] = 8;
  shown.Show();
  EXPECT_FALSE(shown.model.history_gray);
  EXPECT_EQ(shown.model.grid("FRejectGrid").At(10, 20), "3");
  EXPECT_EQ(shown.model.grid("SBarRejectGrid").At(1, 14), "8");
  // The history still holds its counts, so the empty cell below comes from the format word alone.
  shown.record.format_word = 1;
  shown.Show(16);
  EXPECT_TRUE(shown.model.history_gray);
  EXPECT_EQ(shown.model.grid("FRejectGrid").At(10, 20), "");
  // Each Show adds a summary row, so the second reading stands as "Data2" beside the first.
  EXPECT_EQ(shown.model.summary.size(), 2u);
  EXPECT_EQ(shown.model.summary[1].label, "Data2");
}

}  // namespace
}  // namespace zav::statistics
