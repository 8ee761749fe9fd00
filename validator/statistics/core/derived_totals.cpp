/*
 * Computes the figures shown and stored beside an acceptance record: note totals and rates, ticket
 * totals, reject-history sums and denomination labels. DeriveTotals runs the separate derivations,
 * which read only the record and the history and add in 16 bits. One walk per derived block fixes
 * its image layout, and the write and read functions share that walk. The lookup functions turn
 * currency indexes and reject reasons into text and answer out-of-range values with a placeholder
 * or an empty string.
 */
#include "validator/statistics/core/derived_totals.h"

#include "validator/statistics/core/field_codec.h"

namespace zav::statistics {
namespace {

// The position is the currency index held in a record, so entries must not be moved or removed.
// Codes may repeat, as USA does at 1, 27 and 46. A shorter list would still compile and leave null
// pointers at its end.
constexpr const char* kCurrencyCodes[kCurrencyEntries] = {
    "***", "USA", "AUS", "ESP", "DEU", "SWE", "ZAF", "NOR", "CAN", "MEX", "JPN", "ITA", "BRA", "NZL", "ARG",
    "AUT", "BRB", "TTO", "THA", "NLD", "PRT", "KOR", "CHE", "GBR", "FRA", "COL", "POL", "USA", "ARE", "TWN",
    "GRC", "VEN", "FIN", "MYS", "SGP", "BEL", "EST", "EST", "GBR", "RUS", "ITA", "POL", "IRL", "RUS", "CZE",
    "CHN", "USA", "PER", "HUN", "URY", "URY", "KOR", "DEU", "DEU", "CHE", "AUT", "VEN", "CHE", "DNK", "NAM",
    "NLD", "GRC", "GBR", "NZL", "SGP", "SVK", "QAT", "VEN", "GBR", "MYS", "LVA", "MUS", "CAN", "ISL", "PHL",
    "NZL", "ROM", "CRI", "CHL", "LTU", "NOR", "KAZ", "TZA", "SVN", "DEU", "POL", "SAU", "SAU", "ISR", "HKG",
    "ITA", "VEN", "UKR", "BGR", "UKR", "PHL", "KAZ", "MLT", "CYP", "IND", "NIR", "LKA", "LSO", "MWI", "BLR",
    "SUR", "BWA", "ANT", "MAR", "GTM", "HRV", "HND", "IDN", "KWT", "DOM", "MKD", "YUG", "BIH", "GEO", "ALB",
    "IRN", "SWZ", "WAS", "TUR", "ARM", "OMN", "MDA", "ZMB", "PAK", "TUN", "MAC", "KEN", "GMB", "NIC", "UZB",
    "MDG", "TJK", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***",
    "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***",
    "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***",
    "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***",
    "***", "***", "***", "***", "***", "***", "S/E", "***", "***", "***", "***", "***", "***", "***", "***",
    "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "***", "EUR",
};

// Element 0 belongs to reason 1; NoteRejectReasonText takes off the 1.
constexpr const char* kNoteReasons[16] = {
    "Crooked Insertion(ERR1)",
    "Magnetic Pattern Error(ERR2)",
    "Idle Detection(ERR3)",
    "Data Amplitude Error(ERR4)",
    "Feed Error(ERR5)",
    "Reserved(ERR6)",
    "Photo Pattern Error(ERR7)",
    "Photo Level Error(ERR8)",
    "Bill was disabled by dip switch or command(ERR9)",
    "Return by controller command(ERR10)",
    "Reserved(ERR11)",
    "Escrow Sensor Check Error(ERR12)",
    "Bill Length Error(ERR13)",
    "Color Pattern Error(ERR14)",
    "Magnetic Pattern Error(ERR15)",
    "Reserved(ERR16)",
};

constexpr const char* kTicketReasons[16] = {
    "RejectErrorReason1 (ERR1)",
    "RejectErrorReason2 (ERR2)",
    "RejectErrorReason3 (ERR3)",
    "RejectErrorReason4 (ERR4)",
    "RejectErrorReason5 (ERR5)",
    "RejectErrorReason6 (ERR6)",
    "RejectErrorReason7 (ERR7)",
    "RejectErrorReason8 (ERR8)",
    "RejectErrorReason9 (ERR9)",
    "RejectErrorReason10(ERR10)",
    "RejectErrorReason11(ERR11)",
    "RejectErrorReason12(ERR12)",
    "RejectErrorReason13(ERR13)",
    "RejectErrorReason14(ERR14)",
    "RejectErrorReason15(ERR15)",
    "RejectErrorReason16(ERR16)",
};

// Goes by index, not by code, so entries with the same code can differ: CAN has "$" at index 8 and
// no symbol at 72.
const char* CurrencySymbol(std::size_t index) {
  switch (index) {
    case 1:
    case 2:
    case 8:
    case 27:
    case 29:
    case 34:
    case 46: return "$";
    case 6: return "R";
    default: return "";
  }
}

// The operands are added as int and the cast brings the result back to 16 bits: 65535 and 2 give
// 1.
std::uint16_t Add(std::uint16_t a, std::uint16_t b) { return static_cast<std::uint16_t>(a + b); }

template <typename Totals, typename Visitor>
void VisitTotals(Totals& totals, Visitor& visit) {
  // The order here is the file layout. It comes to 252 words, which are the 504 bytes of the
  // image, with no padding between them.
  visit.Word(totals.overall_rate);
  visit.Word(totals.share_divisor);
  visit.Word(totals.total_accepted);
  visit.Word(totals.total_rejected);
  for (auto& word : totals.accepted) visit.Word(word);
  for (auto& word : totals.rejected) visit.Word(word);
  for (auto& word : totals.share) visit.Word(word);
  for (auto& word : totals.rejected_by_reason) visit.Word(word);
  for (auto& direction : totals.direction_rejected) {
    for (auto& word : direction) visit.Word(word);
  }
  for (auto& direction : totals.direction_rate) {
    for (auto& word : direction) visit.Word(word);
  }
  for (auto& word : totals.direction_accepted_total) visit.Word(word);
  for (auto& word : totals.direction_rejected_total) visit.Word(word);
  for (auto& word : totals.direction_rate_total) visit.Word(word);
}

template <typename Tickets, typename Visitor>
void VisitTickets(Tickets& tickets, Visitor& visit) {
  // Four words and 16 reason counts make 20 words, the 40 bytes of the image. The kept word is
  // stored too, though nothing here derives it.
  visit.Word(tickets.inserted);
  visit.Word(tickets.kept);
  visit.Word(tickets.rate);
  visit.Word(tickets.rejected);
  for (auto& word : tickets.barcode_by_reason) visit.Word(word);
}

template <typename Sums, typename Visitor>
void VisitSums(Sums& sums, Visitor& visit) {
  // Each block takes 200 sums and 16 barcode counts, so two blocks fill 432 words or 864 bytes.
  for (auto& block : sums.blocks) {
    for (auto& word : block.sums) visit.Word(word);
    for (auto& word : block.barcode) visit.Word(word);
  }
}

void DeriveNotes(const AcceptanceRecord& record, DerivedTotals& totals) {
  // The totals below are built up by adding, so figures from an earlier reading must go first.
  totals = {};
  for (std::size_t d = 0; d < kMaxDenominations; ++d) {
    std::uint16_t accepted = 0;
    std::uint16_t rejected = 0;
    for (std::size_t x = 0; x < kDirections; ++x) {
      const auto direction = static_cast<Direction>(x);
      std::uint16_t direction_rejected = 0;
      // Word 0 of a denomination is its accepted count, so the reject reasons start at 1 and land
      // in rejected_by_reason one place lower.
      for (std::size_t k = 1; k <= 16; ++k) {
        direction_rejected = Add(direction_rejected, record.Word(direction, d, k));
        totals.rejected_by_reason[k - 1] =
            Add(totals.rejected_by_reason[k - 1], record.Word(direction, d, k));
      }
      const std::uint16_t direction_accepted = record.Word(direction, d, 0);
      accepted = Add(accepted, direction_accepted);
      rejected = Add(rejected, direction_rejected);
      totals.direction_rejected[x][d] = direction_rejected;
      // The rate works on the wrapped 16-bit reject sum, the same figure that is stored beside it.
      totals.direction_rate[x][d] = AcceptRatePermille(direction_accepted, direction_rejected);
      totals.direction_accepted_total[x] = Add(totals.direction_accepted_total[x], direction_accepted);
      totals.direction_rejected_total[x] = Add(totals.direction_rejected_total[x], direction_rejected);
    }
    totals.accepted[d] = accepted;
    totals.rejected[d] = rejected;
    // Receives the same additions as total_accepted, so the two are equal after this function; the
    // image holds them as separate words.
    totals.share_divisor = Add(totals.share_divisor, accepted);
    totals.total_accepted = Add(totals.total_accepted, accepted);
    totals.total_rejected = Add(totals.total_rejected, rejected);
  }
  // Needs a second pass, because the divisor is complete only after all denominations have been
  // added.
  for (std::size_t d = 0; d < kMaxDenominations; ++d) {
    // A divisor that wrapped to 0 gives no share.
    if (totals.accepted[d] != 0 && totals.share_divisor != 0) {
      // The product is taken in 32 bits, as 1000 times a count soon exceeds 16. The division
      // rounds down, unlike AcceptRatePermille: three equal denominations get 333 each, 999
      // together.
      totals.share[d] =
          static_cast<std::uint16_t>(std::uint32_t{totals.accepted[d]} * 1000u / totals.share_divisor);
    }
  }
  // Rates of totals are computed from the summed counts, not averaged from the single rates, so
  // large denominations weigh more.
  totals.overall_rate = AcceptRatePermille(totals.total_accepted, totals.total_rejected);
  for (std::size_t x = 0; x < kDirections; ++x) {
    totals.direction_rate_total[x] =
        AcceptRatePermille(totals.direction_accepted_total[x], totals.direction_rejected_total[x]);
  }
}

void DeriveTickets(const AcceptanceRecord& record, TicketTotals& tickets) {
  // Only the running sum is reset. Clearing the whole struct would lose the kept word.
  tickets.rejected = 0;
  for (std::size_t m = 0; m < 16; ++m) {
    tickets.barcode_by_reason[m] = Add(record.barcode_with_mark[m], record.barcode_without_mark[m]);
    // Reasons 9 and 11 keep their own counts but stay out of the rejected total. With 90 accepted,
    // 10 rejected for reason 1 and 5 for reason 9, rejected is 10, inserted 100 and the rate 900.
    const bool counted = m + 1 != 9 && m + 1 != 11;  // backside tickets and inhibits
    if (counted) tickets.rejected = Add(tickets.rejected, tickets.barcode_by_reason[m]);
  }
  tickets.inserted = Add(record.accepted_tickets, tickets.rejected);
  tickets.rate = AcceptRatePermille(record.accepted_tickets, tickets.rejected);
}

void DeriveHistorySums(const RejectHistory& history, RejectHistorySums& sums) {
  sums = {};
  for (std::size_t b = 0; b < 2; ++b) {
    const RejectBlock& block = history.blocks[b];
    for (std::size_t i = 0; i < 200; ++i) {
      std::uint16_t sum = 0;
      // The four directions lie 200 words apart. For denomination 3 and row 2, i is 32 and the
      // words added are 32, 232, 432 and 632.
      for (std::size_t plane = 0; plane < kDirections; ++plane) sum = Add(sum, block.planes[200 * plane + i]);
      sums.blocks[b].sums[i] = sum;
    }
    // The barcode counts have no split by direction, so they are copied as they are.
    sums.blocks[b].barcode = block.barcode;
  }
}

}  // namespace

CurrencyEntry Currency(std::size_t index) {
  if (index >= kCurrencyEntries) return {"***", ""};
  return {kCurrencyCodes[index], CurrencySymbol(index)};
}

// Adding all - 1 before dividing rounds up: 2 accepted and 1 rejected give 2002 / 3 = 667. Any
// accepted note therefore gives at least 1, and 1000 accepted with 1 rejected already gives 1000.
// The 32-bit sum cannot wrap, so the zero test catches only two zero counts.
std::uint16_t AcceptRatePermille(std::uint16_t accepted, std::uint16_t rejected) {
  const std::uint32_t all = std::uint32_t{accepted} + rejected;
  if (all == 0) return 0;
  return static_cast<std::uint16_t>((all + 1000u * accepted - 1u) / all);
}

// The last digit is the tenth: 987 becomes "98.7%", 5 becomes "0.5%" and 1000 becomes "100.0%".
std::string RateText(std::uint16_t rate) {
  return std::to_string(rate / 10) + "." + std::to_string(rate % 10) + "%";
}

// Picks the largest remaining count three times. Places that find only zero counts stay at count
// 0, reason 0: with 5 for reasons 2 and 5 and nothing else, the result is {5, 2}, {5, 5}, {0, 0}.
std::array<RejectPlace, 3> TopThreeRejects(const std::array<std::uint16_t, 16>& counts) {
  std::array<bool, 16> taken{};
  std::array<RejectPlace, 3> places{};
  for (RejectPlace& place : places) {
    std::size_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (taken[i]) continue;
      // The first free index is taken whatever its count, since index 0 may already be used. The
      // strict comparison lets the lower reason win a tie.
      if (!found || counts[i] > counts[best]) {
        best = i;
        found = true;
      }
    }
    if (!found || counts[best] == 0) continue;
    taken[best] = true;
    place = {counts[best], static_cast<int>(best) + 1};
  }
  return places;
}

// Reason 0, which TopThreeRejects gives for an unfilled place, yields an empty text.
std::string NoteRejectReasonText(int reason) {
  if (reason < 1 || reason > 16) return {};
  return kNoteReasons[reason - 1];
}

std::string TicketRejectReasonText(int reason) {
  if (reason < 1 || reason > 16) return {};
  return kTicketReasons[reason - 1];
}

// Currency 1 with mantissa 5 and power 3 makes 5000 and reads "$5K". An entry whose mantissa and
// power are both 0 gets no label, and ShowSheet2 takes an empty label as an unused slot.
std::string DenominationLabel(const DenominationEntry& entry) {
  if (!entry.Names()) return {};
  std::uint32_t value = 1;
  for (unsigned i = 0; i < entry.power && i < 10; ++i) value *= 10u;
  value *= entry.mantissa;
  const char* suffix = "";
  // Millions are tested first, as they would pass the thousands test too. The remainder is
  // dropped: 1500 reads "1K".
  if (value >= 1000000u) {
    value /= 1000000u;
    suffix = "M";
  } else if (value >= 1000u) {
    value /= 1000u;
    suffix = "K";
  }
  return std::string(Currency(entry.currency).symbol) + std::to_string(value) + suffix;
}

// The derivations do not depend on each other, so their order is free. An empty history simply
// gives zero sums.
void DeriveTotals(const AcceptanceRecord& record, const RejectHistory& history, DerivedBlocks& derived) {
  DeriveNotes(record, derived.totals);
  DeriveTickets(record, derived.tickets);
  DeriveHistorySums(history, derived.history_sums);
  for (std::size_t i = 0; i < kMaxDenominations; ++i)
    derived.labels[i] = DenominationLabel(record.denominations[i]);
}

void WriteTotalsImage(const DerivedTotals& totals, std::span<std::uint8_t, kDerivedTotalsImageSize> image) {
  FieldWriter writer(ImageSink{image});
  VisitTotals(totals, writer);
}

// Overwrites every field with the stored figures and recomputes nothing.
void ReadTotalsImage(std::span<const std::uint8_t, kDerivedTotalsImageSize> image, DerivedTotals& totals) {
  FieldReader reader(image, false, true);
  VisitTotals(totals, reader);
}

void WriteTicketsImage(const TicketTotals& tickets, std::span<std::uint8_t, kTicketTotalsImageSize> image) {
  FieldWriter writer(ImageSink{image});
  VisitTickets(tickets, writer);
}

// Reading an image is how the kept word gets a value that DeriveTickets later leaves alone.
void ReadTicketsImage(std::span<const std::uint8_t, kTicketTotalsImageSize> image, TicketTotals& tickets) {
  FieldReader reader(image, false, true);
  VisitTickets(tickets, reader);
}

void WriteSumsImage(const RejectHistorySums& sums, std::span<std::uint8_t, kHistorySumsImageSize> image) {
  FieldWriter writer(ImageSink{image});
  VisitSums(sums, writer);
}

void ReadSumsImage(std::span<const std::uint8_t, kHistorySumsImageSize> image, RejectHistorySums& sums) {
  FieldReader reader(image, false, true);
  VisitSums(sums, reader);
}

}  // namespace zav::statistics
