/*
 * Builds a sample acceptance reading and encodes a reading as the byte stream the validator
 * serves. SampleStatistics fills a StatisticsContent, drawing its 16-bit counters from one Counter
 * in stream order; ClearStatistics zeroes such a content in place; EncodeStatisticsStream writes
 * it out through BigEndianWriter. The order of the writes is the wire layout, so moving one shifts
 * the offsets of the fields behind it.
 */
#include "devices/validator/statistics_stream.h"

#include <algorithm>
#include <string_view>

namespace standin {
namespace {

// Cuts text longer than N and pads shorter text with `fill`; text of N bytes or more gets no
// terminator.
template <std::size_t N>
std::array<std::uint8_t, N> Text(std::string_view text, std::uint8_t fill) {
  std::array<std::uint8_t, N> bytes{};
  bytes.fill(fill);
  std::copy_n(text.begin(), std::min(text.size(), N), bytes.begin());
  return bytes;
}

class BigEndianWriter {
 public:
  void U16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value & 0xFFu));
  }
  // High half first: 0x01020304 goes out as 01 02 03 04.
  void U32(std::uint32_t value) {
    U16(static_cast<std::uint16_t>(value >> 16));
    U16(static_cast<std::uint16_t>(value & 0xFFFFu));
  }
  template <typename Words>
  void Words16(const Words& words) {
    for (std::uint16_t word : words) U16(word);
  }
  template <typename Bytes>
  void Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Counter {
 public:
  std::uint16_t Next() { return value_++; }
  template <typename Words>
  void Fill(Words& words) {
    for (auto& word : words) word = Next();
  }

 private:
  // A format 2 sample draws 3060 values, the last being 0x1DF4, so the counter does not wrap and
  // repeat.
  std::uint16_t value_ = 0x1201;
};

}  // namespace

StatisticsContent SampleStatistics(int format, std::uint16_t header_word) {
  const bool first = format == 1;
  const std::size_t count = first ? 16 : 20;
  StatisticsContent content;
  content.format_word = first ? 1 : 2;
  content.header_word = header_word;
  content.model_text = Text<64>("ZAV-4X STATISTICS STAND-IN", 0);
  content.version_text = Text<64>("ZAV-SIM V1.00", 0);
  constexpr std::uint8_t kMantissa[] = {1, 2, 5};
  for (std::size_t i = 0; i < count; ++i) {
    const bool dollars = i < 10;
    // The power rises after every three mantissas: i = 4 gives mantissa 2, power 1. The index runs
    // on across the change of currency, so the first EUR entry, i = 10, has mantissa 2 and power
    // 3.
    content.denominations.push_back(
        {static_cast<std::uint8_t>(dollars ? 1 : 224), kMantissa[i % 3], static_cast<std::uint8_t>(i / 3),
         static_cast<std::uint8_t>(dollars ? 'U' : 'E'), static_cast<std::uint8_t>(dollars ? 'S' : 'U'),
         static_cast<std::uint8_t>(dollars ? 'D' : 'R')});
  }
  Counter counter;
  content.inserted_notes = counter.Next();
  for (auto& direction : content.directions) {
    // Sized before Fill, which only overwrites elements that exist.
    direction.resize(count * 17);
    counter.Fill(direction);
  }
  content.unknown = counter.Next();
  counter.Fill(content.reject_data);
  counter.Fill(content.abnormal_data);
  content.power_up = counter.Next();
  content.start_date = Text<8>("01022025", ' ');
  content.machine_number = Text<20>("MC-000123", ' ');
  content.last_notes = {0x01, 0x42, 0x83, 0xC4, 0x05, 0x46, 0x87, 0xC8, 0x09, 0x4A};
  content.accepted_tickets = counter.Next();
  counter.Fill(content.barcode_with_mark);
  counter.Fill(content.barcode_without_mark);
  for (std::size_t i = 0; i < content.further_counters.size(); ++i) {
    // Adds one to each of the four bytes per step, from 0x01020304 up to 0x0A0B0C0D, with no carry
    // between them.
    content.further_counters[i] = 0x01020304u + static_cast<std::uint32_t>(i) * 0x01010101u;
  }
  if (!first) {
    for (StatisticsRejectBlock& block : content.history) {
      counter.Fill(block.planes);
      counter.Fill(block.barcode);
      // Comparing addresses tells the two blocks apart: the first ends in A5 01, the second in A5
      // 02.
      block.last_word = {0xA5, static_cast<std::uint8_t>(&block == &content.history[0] ? 0x01 : 0x02)};
    }
  }
  return content;
}

// The format and header words, both texts, the denominations and a preset checksum stay as they
// were.
void ClearStatistics(StatisticsContent& content, const std::array<std::uint8_t, 8>& start_date,
                     const std::array<std::uint8_t, 20>& machine_number) {
  content.inserted_notes = 0;
  for (auto& direction : content.directions) std::fill(direction.begin(), direction.end(), 0);
  content.unknown = 0;
  content.reject_data.fill(0);
  content.abnormal_data.fill(0);
  content.power_up = 0;
  content.start_date = start_date;
  content.machine_number = machine_number;
  content.last_notes.fill(0);
  content.accepted_tickets = 0;
  content.barcode_with_mark.fill(0);
  content.barcode_without_mark.fill(0);
  content.further_counters.fill(0);
  content.history = {};
}

std::vector<std::uint8_t> EncodeStatisticsStream(const StatisticsContent& content) {
  const std::size_t count = content.Denominations();
  BigEndianWriter out;
  out.U16(content.format_word);
  out.U16(content.header_word);
  out.Raw(content.model_text);
  out.Raw(content.version_text);
  for (const auto& entry : content.denominations) out.Raw(entry);
  out.U16(content.inserted_notes);
  for (const auto& direction : content.directions) {
    // A short vector is padded with zeros and a long one cut, so the fields after it keep their
    // offsets.
    for (std::size_t i = 0; i < count * 17; ++i) out.U16(i < direction.size() ? direction[i] : 0);
  }
  out.U16(content.unknown);
  out.Words16(content.reject_data);
  out.Words16(content.abnormal_data);
  out.U16(content.power_up);
  out.Raw(content.start_date);
  out.Raw(content.machine_number);
  out.Raw(content.last_notes);
  out.U16(content.accepted_tickets);
  out.Words16(content.barcode_with_mark);
  out.Words16(content.barcode_without_mark);
  for (std::uint32_t value : content.further_counters) out.U32(value);
  // The sum is computed before U16 appends anything, so it covers just the bytes ahead of this
  // word: 2618 of them with 16 denominations.
  out.U16(content.checksum.value_or(StatisticsChecksum(out.bytes())));
  // The number of denominations, not format_word, decides whether the history follows. Its bytes
  // lie outside the checksum.
  if (count > 16) {
    for (const StatisticsRejectBlock& block : content.history) {
      out.Words16(block.planes);
      out.Words16(block.barcode);
      out.Raw(block.last_word);
    }
  }
  // bytes() returns a reference to a member, so without the move the whole vector would be copied.
  return std::move(out.bytes());
}

std::uint16_t StatisticsChecksum(const std::vector<std::uint8_t>& stream_before_checksum) {
  std::uint16_t sum = 0;
  // Wraps modulo 65536. The bytes 01 02 sum to 3 and give 0xFFFC.
  for (std::uint8_t byte : stream_before_checksum) sum = static_cast<std::uint16_t>(sum + byte);
  return static_cast<std::uint16_t>(0xFFFFu - sum);
}

}  // namespace standin
