// Rates, labels, reject places, reason texts and the derivation of the totals.
#include "validator/statistics/core/derived_totals.h"

#include <gtest/gtest.h>

#include <string>

namespace zav::statistics {
namespace {

// The rate is in tenths of a percent: 334 stands for 33.4%.
struct RateCase {
  std::uint16_t accepted;
  std::uint16_t rejected;
  std::uint16_t rate;
  const char* text;
};

// 1 of 3 is 333.3 and becomes 334, while an exact 987 of 1000 stays 987. Two counts of 65535 add
// up to 131070, more than 16 bits hold, and must still give 500. No notes at all give 0 instead of
// a division by zero.
TEST(DerivedTotalsTest, AcceptRateRoundsUpAndNeverOverflows) {
  const RateCase cases[] = {
      {1, 2, 334, "33.4%"}, {2, 1, 667, "66.7%"},         {0, 5, 0, "0.0%"},       {5, 0, 1000, "100.0%"},
      {0, 0, 0, "0.0%"},    {65535, 65535, 500, "50.0%"}, {987, 13, 987, "98.7%"},
  };
  for (const RateCase& c : cases) {
    EXPECT_EQ(AcceptRatePermille(c.accepted, c.rejected), c.rate) << c.accepted << "/" << c.rejected;
    EXPECT_EQ(RateText(c.rate), c.text);
  }
}

TEST(DerivedTotalsTest, LabelsTakeSymbolValueAndSuffix) {
  struct LabelCase {
    DenominationEntry entry;
    const char* label;
  };
  // Each entry gives the currency number, the mantissa and the count of zeros to append. Thousands
  // and millions are shortened by cutting, not rounding: 25 with two zeros is 2500 and gives "2K".
  // A zero mantissa without zeros gives no label, but with three zeros it gives "$0".
  const LabelCase cases[] = {
      {{1, 2, 1, {}}, "$20"}, {{0, 5, 3, {}}, "5K"},   {{0, 25, 2, {}}, "2K"},  {{0, 15, 2, {}}, "1K"},
      {{0, 2, 6, {}}, "2M"},  {{0, 99, 1, {}}, "990"}, {{6, 10, 0, {}}, "R10"}, {{1, 0, 0, {}}, ""},
      {{224, 5, 0, {}}, "5"}, {{230, 5, 0, {}}, "5"},  {{1, 0, 3, {}}, "$0"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(DenominationLabel(c.entry), c.label);
}

// Numbers without an entry, inside the range or past its end, give the code "***". Number 224 has
// a code but an empty symbol, which is why its label above is a bare "5".
TEST(DerivedTotalsTest, CurrencyTableAndItsEnd) {
  EXPECT_STREQ(Currency(0).code, "***");
  EXPECT_STREQ(Currency(1).code, "USA");
  EXPECT_STREQ(Currency(1).symbol, "$");
  EXPECT_STREQ(Currency(6).symbol, "R");
  EXPECT_STREQ(Currency(136).code, "TJK");
  EXPECT_STREQ(Currency(150).code, "***");
  EXPECT_STREQ(Currency(201).code, "S/E");
  EXPECT_STREQ(Currency(224).code, "EUR");
  EXPECT_STREQ(Currency(224).symbol, "");
  EXPECT_STREQ(Currency(225).code, "***");
  EXPECT_STREQ(Currency(255).symbol, "");
}

// A place holds the count and the reason number counted from 1, so index 15 appears as 16. A zero
// count never takes a place: what is left over stays {0, 0}.
TEST(DerivedTotalsTest, TopThreeRejectsTakesLargestFirstIndexOnTies) {
  std::array<std::uint16_t, 16> counts{};
  EXPECT_EQ(TopThreeRejects(counts), (std::array<RejectPlace, 3>{}));
  counts[0] = 300;
  counts[1] = 300;
  counts[2] = 5;
  EXPECT_EQ(TopThreeRejects(counts), (std::array<RejectPlace, 3>{{{300, 1}, {300, 2}, {5, 3}}}));
  counts = {};
  counts[15] = 65535;
  counts[7] = 1;
  EXPECT_EQ(TopThreeRejects(counts), (std::array<RejectPlace, 3>{{{65535, 16}, {1, 8}, {0, 0}}}));
}

// Numbers outside 1 to 16 give an empty note text. Ticket texts put a blank after a one-digit
// number, so the bracket starts in the same column for 9 and 10.
TEST(DerivedTotalsTest, ReasonTexts) {
  EXPECT_EQ(NoteRejectReasonText(0), "");
  EXPECT_EQ(NoteRejectReasonText(1), "Crooked Insertion(ERR1)");
  EXPECT_EQ(NoteRejectReasonText(9), "Bill was disabled by dip switch or command(ERR9)");
  EXPECT_EQ(NoteRejectReasonText(16), "Reserved(ERR16)");
  EXPECT_EQ(NoteRejectReasonText(17), "");
  EXPECT_EQ(TicketRejectReasonText(0), "");
  EXPECT_EQ(TicketRejectReasonText(9), "RejectErrorReason9 (ERR9)");
  EXPECT_EQ(TicketRejectReasonText(10), "RejectErrorReason10(ERR10)");
}

// A direction holds 17 words per slot: word 0 counts accepted notes, words 1 to 16 the rejects by
// reason. Slots 16 and 20 are the last ones of format 1 and format 2. In all, 200 notes are
// accepted and 100 rejected.
AcceptanceRecord RecordWithNotes(std::uint16_t format_word) {
  AcceptanceRecord record;
  record.format_word = format_word;
  record.directions[kFA][17 * 0 + 0] = 100;   // slot 1 accepted
  record.directions[kBB][17 * 15 + 0] = 100;  // slot 16 accepted
  record.directions[kFB][17 * 3 + 5] = 60;    // slot 4, reason 5
  record.directions[kBA][17 * 19 + 16] = 40;  // slot 20, reason 16
  return record;
}

// 200 of 300 is 666.7, rounded up to 667. The reject in slot 20 counts even when the format word
// is 1, and an unknown format 7 gives the same totals.
TEST(DerivedTotalsTest, OverallRateCountsEachNoteOnceWhateverTheFormatWord) {
  for (int format_word : {1, 2, 7}) {
    DerivedBlocks derived;
    DeriveTotals(RecordWithNotes(static_cast<std::uint16_t>(format_word)), {}, derived);
    EXPECT_EQ(derived.totals.overall_rate, 667) << format_word;
    EXPECT_EQ(derived.totals.total_accepted, 200);
    EXPECT_EQ(derived.totals.total_rejected, 100);
  }
}

TEST(DerivedTotalsTest, PerDenominationDirectionAndReasonFigures) {
  DerivedBlocks derived;
  DeriveTotals(RecordWithNotes(2), {}, derived);
  const DerivedTotals& t = derived.totals;
  EXPECT_EQ(t.accepted[0], 100);
  EXPECT_EQ(t.accepted[15], 100);
  EXPECT_EQ(t.rejected[3], 60);
  EXPECT_EQ(t.rejected[19], 40);
  // The share is measured against accepted notes only: 100 of 200 gives 500, where all 300 notes
  // would give 334.
  EXPECT_EQ(t.share[0], 500);
  EXPECT_EQ(t.share[1], 0);
  // Reason arrays count from 0, so reason 5 is at index 4.
  EXPECT_EQ(t.rejected_by_reason[4], 60);
  EXPECT_EQ(t.rejected_by_reason[15], 40);
  EXPECT_EQ(t.direction_rejected[kFB][3], 60);
  EXPECT_EQ(t.direction_rate[kFA][0], 1000);
  EXPECT_EQ(t.direction_rate[kFB][3], 0);
  EXPECT_EQ(t.direction_accepted_total[kBB], 100);
  EXPECT_EQ(t.direction_rejected_total[kBA], 40);
  EXPECT_EQ(t.direction_rate_total[kBA], 0);
  EXPECT_EQ(t.direction_rate_total[kFA], 1000);
  EXPECT_EQ(t.direction_rate_total[kFB], 0);
}

// A wrapped total must not be divided by; the shares become 0 although notes were accepted.
TEST(DerivedTotalsTest, ShareIsZeroWhenTheDivisorWrapsToZero) {
  AcceptanceRecord record;
  record.directions[kFA][0] = 40000;
  record.directions[kFA][17] = 25536;  // 65536 in all: the 16-bit total is 0
  DerivedBlocks derived;
  DeriveTotals(record, {}, derived);
  EXPECT_EQ(derived.totals.share_divisor, 0);
  EXPECT_EQ(derived.totals.share[0], 0);
  EXPECT_EQ(derived.totals.share[1], 0);
}

// Only reason 1 counts as rejected, 4 + 6 = 10, so 100 tickets were inserted and the rate is 900.
// Reasons 9 and 11 still appear in the sums by reason.
TEST(DerivedTotalsTest, TicketsLeaveReasons9And11OutOfRejectsButNotOutOfTheSums) {
  AcceptanceRecord record;
  record.accepted_tickets = 90;
  record.barcode_with_mark[0] = 4;
  record.barcode_without_mark[0] = 6;
  record.barcode_with_mark[8] = 7;      // reason 9
  record.barcode_without_mark[10] = 3;  // reason 11
  DerivedBlocks derived;
  // Set beforehand to show that the derivation leaves this word as it finds it.
  derived.tickets.kept = 0x4242;
  DeriveTotals(record, {}, derived);
  EXPECT_EQ(derived.tickets.rejected, 10);
  EXPECT_EQ(derived.tickets.inserted, 100);
  EXPECT_EQ(derived.tickets.rate, 900);
  EXPECT_EQ(derived.tickets.barcode_by_reason[0], 10);
  EXPECT_EQ(derived.tickets.barcode_by_reason[8], 7);
  EXPECT_EQ(derived.tickets.barcode_by_reason[10], 3);
  EXPECT_EQ(derived.tickets.kept, 0x4242);
}

// Index 37 is filled with 1, 2, 3 and 4 in the four planes, so its sum is 10. Only block 1 gets
// them, so a mix-up of the two blocks would show in block 0.
TEST(DerivedTotalsTest, HistorySumsAddTheFourPlanes) {
  RejectHistory history;
  for (std::size_t plane = 0; plane < 4; ++plane)
    history.blocks[1].planes[200 * plane + 10 * 3 + 7] = static_cast<std::uint16_t>(plane + 1);
  history.blocks[0].barcode[2] = 9;
  DerivedBlocks derived;
  DeriveTotals({}, history, derived);
  EXPECT_EQ(derived.history_sums.blocks[1].sums[37], 10);
  EXPECT_EQ(derived.history_sums.blocks[0].sums[37], 0);
  EXPECT_EQ(derived.history_sums.blocks[0].barcode[2], 9);
}

}  // namespace
}  // namespace zav::statistics
