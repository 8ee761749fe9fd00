#pragma once
// The validator's acceptance statistics: the big-endian stream it sends (format 1: 16
// denominations; format 2: 20 denominations and a reject history), the decoded AcceptanceRecord and
// RejectHistory, their checksum, and their little-endian images (a file format: written field by
// field, padding bytes 0).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zav::statistics {

inline constexpr std::size_t kMaxDenominations = 20;
inline constexpr std::size_t kWordsPerDenomination = 17;  // accepted, reasons 1 to 16
inline constexpr std::size_t kDirectionWords = kMaxDenominations * kWordsPerDenomination;
inline constexpr std::size_t kAcceptanceStreamSize = 8192;
inline constexpr std::size_t kRecordImageSize = 3192;
inline constexpr std::size_t kRejectHistoryImageSize = 3268;
inline constexpr std::size_t kFormat1StreamSize = 2620;
inline constexpr std::size_t kFormat2StreamSize = 6456;

enum Direction : std::size_t { kFA = 0, kFB = 1, kBA = 2, kBB = 3 };
inline constexpr std::size_t kDirections = 4;
// Each direction's name and the name of its grid on the statistics page.
inline constexpr const char* kDirectionNames[kDirections] = {"FA", "FB", "BA", "BB"};
inline constexpr const char* kDirectionGrids[kDirections] = {"FAGrid", "FBGrid", "BAGrid", "BBGrid"};

struct DenominationEntry {
  std::uint8_t currency = 0;  // index into the currency table
  std::uint8_t mantissa = 0;
  std::uint8_t power = 0;  // face value mantissa * 10^power
  std::array<std::uint8_t, 3> text{};
  bool Names() const { return mantissa != 0 || power != 0; }
  friend bool operator==(const DenominationEntry&, const DenominationEntry&) = default;
};

struct AcceptanceRecord {
  std::uint16_t format_word = 0;
  std::uint16_t header_word = 0;
  std::array<std::uint8_t, 64> model_text{};
  std::array<std::uint8_t, 64> version_text{};
  std::array<DenominationEntry, kMaxDenominations> denominations{};
  std::uint16_t inserted_notes = 0;
  // FA, FB, BA, BB: word 17 * d + k, k 0 accepted, 1 to 16 rejected by reason.
  std::array<std::array<std::uint16_t, kDirectionWords>, kDirections> directions{};
  std::uint16_t unknown = 0;
  std::array<std::uint16_t, 16> reject_data{};
  std::array<std::uint16_t, 16> abnormal_data{};
  std::uint16_t power_up = 0;
  std::array<std::uint8_t, 8> start_date{};
  std::array<std::uint8_t, 20> machine_number{};
  std::array<std::uint8_t, 10> last_notes{};
  std::uint16_t accepted_tickets = 0;
  std::array<std::uint16_t, 16> barcode_with_mark{};
  std::array<std::uint16_t, 16> barcode_without_mark{};
  std::array<std::uint32_t, 10> further_counters{};
  std::uint16_t checksum = 0;

  std::uint16_t Word(Direction direction, std::size_t denomination, std::size_t k) const {
    return directions[direction][kWordsPerDenomination * denomination + k];
  }
  friend bool operator==(const AcceptanceRecord&, const AcceptanceRecord&) = default;
};

struct RejectBlock {
  std::array<std::uint16_t, 800> planes{};  // four directions of 200 words, index 10 * d + r
  std::array<std::uint16_t, 16> barcode{};
  std::array<std::uint8_t, 2> last_word{};  // kept as the stream had it
  friend bool operator==(const RejectBlock&, const RejectBlock&) = default;
};

struct RejectHistory {
  std::array<RejectBlock, 2> blocks{};
  friend bool operator==(const RejectHistory&, const RejectHistory&) = default;
};

// The stream is at least kFormat1StreamSize (format 1) or kFormat2StreamSize (format 2) bytes;
// shorter streams decode as if filled with zeros. Format 1 leaves denominations 16 to 19 as they are.
void DecodeAcceptanceFormat1(std::span<const std::uint8_t> stream, AcceptanceRecord& record);
void DecodeAcceptanceFormat2(std::span<const std::uint8_t> stream, AcceptanceRecord& record,
                             RejectHistory& history);

std::uint16_t ByteSum16(std::span<const std::uint8_t> bytes);
// The 16-bit byte sum of the record's fields of `denominations` denominations, checksum excluded.
std::uint16_t RecordChecksum(const AcceptanceRecord& record, std::size_t denominations);
// The stored checksum is 0xFFFF minus RecordChecksum.
bool ChecksumSound(const AcceptanceRecord& record, std::size_t denominations);

// Little-endian images, field by field.
void WriteRecordImage(const AcceptanceRecord& record, std::span<std::uint8_t, kRecordImageSize> image);
void ReadRecordImage(std::span<const std::uint8_t, kRecordImageSize> image, AcceptanceRecord& record);
void WriteHistoryImage(const RejectHistory& history, std::span<std::uint8_t, kRejectHistoryImageSize> image);
void ReadHistoryImage(std::span<const std::uint8_t, kRejectHistoryImageSize> image, RejectHistory& history);

}  // namespace zav::statistics
