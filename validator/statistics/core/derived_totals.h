#pragma once
// Figures derived from an acceptance record: totals, rates (tenths of a percent), ticket figures,
// reject-history sums, denomination labels; the currency table and the reject reason texts. Every
// count and sum is 16-bit and wraps. The three derived blocks are file formats (little-endian images).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "validator/statistics/core/acceptance_record.h"

namespace zav::statistics {

inline constexpr std::size_t kDerivedTotalsImageSize = 504;
inline constexpr std::size_t kTicketTotalsImageSize = 40;
inline constexpr std::size_t kHistorySumsImageSize = 864;

struct DerivedTotals {
  std::uint16_t overall_rate = 0;
  std::uint16_t share_divisor = 0;  // total accepted notes
  std::uint16_t total_accepted = 0;
  std::uint16_t total_rejected = 0;
  std::array<std::uint16_t, 20> accepted{};  // per denomination, all directions
  std::array<std::uint16_t, 20> rejected{};
  std::array<std::uint16_t, 20> share{};
  std::array<std::uint16_t, 16> rejected_by_reason{};
  std::array<std::array<std::uint16_t, 20>, kDirections> direction_rejected{};
  std::array<std::array<std::uint16_t, 20>, kDirections> direction_rate{};
  std::array<std::uint16_t, kDirections> direction_accepted_total{};
  std::array<std::uint16_t, kDirections> direction_rejected_total{};
  std::array<std::uint16_t, kDirections> direction_rate_total{};
  friend bool operator==(const DerivedTotals&, const DerivedTotals&) = default;
};

struct TicketTotals {
  std::uint16_t inserted = 0;
  std::uint16_t kept = 0;  // not derived: keeps what a loaded file held
  std::uint16_t rate = 0;
  std::uint16_t rejected = 0;
  std::array<std::uint16_t, 16> barcode_by_reason{};
  friend bool operator==(const TicketTotals&, const TicketTotals&) = default;
};

struct RejectHistorySums {
  struct Block {
    std::array<std::uint16_t, 200> sums{};  // index 10 * d + r
    std::array<std::uint16_t, 16> barcode{};
    friend bool operator==(const Block&, const Block&) = default;
  };
  std::array<Block, 2> blocks{};
  friend bool operator==(const RejectHistorySums&, const RejectHistorySums&) = default;
};

using DenominationLabels = std::array<std::string, 20>;

struct CurrencyEntry {
  const char* code;
  const char* symbol;
};
inline constexpr std::size_t kCurrencyEntries = 225;
// Index 225 or more names no entry: "***" and no symbol.
CurrencyEntry Currency(std::size_t index);

// 1000 * accepted / (accepted + rejected) rounded up; 0 when both are 0.
std::uint16_t AcceptRatePermille(std::uint16_t accepted, std::uint16_t rejected);
// "98.7%".
std::string RateText(std::uint16_t rate);

struct RejectPlace {
  std::uint16_t count = 0;
  int reason = 0;  // 1 to 16; 0: nothing
  friend bool operator==(const RejectPlace&, const RejectPlace&) = default;
};
std::array<RejectPlace, 3> TopThreeRejects(const std::array<std::uint16_t, 16>& counts);

std::string NoteRejectReasonText(int reason);
std::string TicketRejectReasonText(int reason);

// "%s%d%s": symbol, value, "K" or "M"; empty for an entry that names nothing.
std::string DenominationLabel(const DenominationEntry& entry);

struct DerivedBlocks {
  DerivedTotals totals;
  TicketTotals tickets;
  RejectHistorySums history_sums;
  DenominationLabels labels;
};
// Over all 20 slots. tickets.kept stays as it was.
void DeriveTotals(const AcceptanceRecord& record, const RejectHistory& history, DerivedBlocks& derived);

void WriteTotalsImage(const DerivedTotals& totals, std::span<std::uint8_t, kDerivedTotalsImageSize> image);
void ReadTotalsImage(std::span<const std::uint8_t, kDerivedTotalsImageSize> image, DerivedTotals& totals);
void WriteTicketsImage(const TicketTotals& tickets, std::span<std::uint8_t, kTicketTotalsImageSize> image);
void ReadTicketsImage(std::span<const std::uint8_t, kTicketTotalsImageSize> image, TicketTotals& tickets);
void WriteSumsImage(const RejectHistorySums& sums, std::span<std::uint8_t, kHistorySumsImageSize> image);
void ReadSumsImage(std::span<const std::uint8_t, kHistorySumsImageSize> image, RejectHistorySums& sums);

}  // namespace zav::statistics
