#pragma once
// The acceptance statistics that the stand-in validator holds, and the big-endian byte stream it
// serves them as (format 1: 16 denominations, 2620 bytes; format 2: 20 denominations and the reject
// history, 6456 bytes). Tests use the same generator to build streams with known contents.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace standin {

inline constexpr std::size_t kStatisticsStreamFormat1 = 2620;
inline constexpr std::size_t kStatisticsStreamFormat2 = 6456;
inline constexpr std::size_t kStatisticsHistoryOffset = 3188;  // format 2: after the checksum

struct StatisticsRejectBlock {
  std::array<std::uint16_t, 800> planes{};  // four directions of 200 words, index 10 * d + r
  std::array<std::uint16_t, 16> barcode{};
  std::array<std::uint8_t, 2> last_word{};  // sent as it stands
};

struct StatisticsContent {
  std::uint16_t format_word = 2;
  std::uint16_t header_word = 1;
  std::array<std::uint8_t, 64> model_text{};
  std::array<std::uint8_t, 64> version_text{};
  // 16 entries for format 1, 20 for format 2: currency index, mantissa, power, three characters.
  std::vector<std::array<std::uint8_t, 6>> denominations;
  std::uint16_t inserted_notes = 0;
  // FA, FB, BA, BB: 17 words per denomination (accepted, then reasons 1 to 16).
  std::array<std::vector<std::uint16_t>, 4> directions;
  std::uint16_t unknown = 0;
  std::array<std::uint16_t, 16> reject_data{};
  std::array<std::uint16_t, 16> abnormal_data{};
  std::uint16_t power_up = 0;
  std::array<std::uint8_t, 8> start_date{};  // DDMMYYYY
  std::array<std::uint8_t, 20> machine_number{};
  std::array<std::uint8_t, 10> last_notes{};
  std::uint16_t accepted_tickets = 0;
  std::array<std::uint16_t, 16> barcode_with_mark{};
  std::array<std::uint16_t, 16> barcode_without_mark{};
  std::array<std::uint32_t, 10> further_counters{};
  std::optional<std::uint16_t> checksum;           // nothing: the right one
  std::array<StatisticsRejectBlock, 2> history{};  // format 2 only

  std::size_t Denominations() const { return denominations.size(); }
};

// A reading whose every number differs from every other (so a slip of offset or byte order shows),
// with plausible denominations and texts. format 1 or 2 (anything else is taken as 2).
StatisticsContent SampleStatistics(int format, std::uint16_t header_word = 1);

// What an initialise leaves: every counter 0, the date and machine number as sent.
void ClearStatistics(StatisticsContent& content, const std::array<std::uint8_t, 8>& start_date,
                     const std::array<std::uint8_t, 20>& machine_number);

// The stream: 2620 bytes for 16 denominations, 6456 for 20 (the history follows the checksum).
std::vector<std::uint8_t> EncodeStatisticsStream(const StatisticsContent& content);

// 0xFFFF minus the 16-bit sum of the bytes before the checksum word.
std::uint16_t StatisticsChecksum(const std::vector<std::uint8_t>& stream_before_checksum);

}  // namespace standin
