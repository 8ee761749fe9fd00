// Decoding the acceptance stream, its checksum and the record's little-endian image.
#include "validator/statistics/core/acceptance_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "devices/validator/statistics_stream.h"

namespace zav::statistics {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected image, written at the offsets of the record's table.
class ImageBuilder {
 public:
  // The zero fill matters: offsets that no call writes, such as the two bytes at 0xC4A, are
  // thereby expected to be zero.
  explicit ImageBuilder(std::size_t size) : bytes_(size, 0) {}
  // Low byte first, so 0x1234 becomes 0x34, 0x12. The at() access throws when an offset lies
  // outside the image, so a wrong offset ends the test instead of writing past the buffer.
  void U16(std::size_t at, std::uint16_t value) {
    bytes_.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    bytes_.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
  }
  // The low half goes first, which keeps the whole value little-endian: 0x11223344 becomes 44 33
  // 22 11.
  void U32(std::size_t at, std::uint32_t value) {
    U16(at, static_cast<std::uint16_t>(value & 0xFFFF));
    U16(at + 2, static_cast<std::uint16_t>(value >> 16));
  }
  template <typename Container>
  void Raw(std::size_t at, const Container& values) {
    for (std::uint8_t value : values) bytes_.at(at++) = value;
  }
  template <typename Container>
  void Words(std::size_t at, const Container& values) {
    for (std::uint16_t value : values) {
      U16(at, value);
      at += 2;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Builds the expectation from the sample content with literal offsets, without the writer under
// test, so a field that moves in the record's image shows up as a difference. The checksum is
// passed in because the caller takes it from the encoded stream.
Bytes ExpectedRecordImage(const standin::StatisticsContent& content, std::uint16_t checksum) {
  ImageBuilder image(3192);
  image.U16(0x000, content.format_word);
  image.U16(0x002, content.header_word);
  image.Raw(0x004, content.model_text);
  image.Raw(0x044, content.version_text);
  for (std::size_t i = 0; i < content.denominations.size(); ++i)
    image.Raw(0x084 + 6 * i, content.denominations[i]);
  image.U16(0x0FC, content.inserted_notes);
  // Each direction takes 680 bytes, 20 slots of 17 words, so 0x0FE + 680 gives 0x3A6 and so on.
  const std::size_t direction_at[] = {0x0FE, 0x3A6, 0x64E, 0x8F6};
  for (std::size_t x = 0; x < 4; ++x) image.Words(direction_at[x], content.directions[x]);
  image.U16(0xB9E, content.unknown);
  image.Words(0xBA0, content.reject_data);
  image.Words(0xBC0, content.abnormal_data);
  image.U16(0xBE0, content.power_up);
  image.Raw(0xBE2, content.start_date);
  image.Raw(0xBEA, content.machine_number);
  image.Raw(0xBFE, content.last_notes);
  image.U16(0xC08, content.accepted_tickets);
  image.Words(0xC0A, content.barcode_with_mark);
  image.Words(0xC2A, content.barcode_without_mark);
  // The 32-bit counters start at 0xC4C, two bytes after the preceding words end at 0xC4A; that gap
  // stays zero.
  for (std::size_t i = 0; i < 10; ++i) image.U32(0xC4C + 4 * i, content.further_counters[i]);
  image.U16(0xC74, checksum);
  return image.bytes();
}

// Each of the two blocks takes 1634 bytes: 1600 for the planes, 32 for the barcode words and 2 for
// the last word.
Bytes ExpectedHistoryImage(const standin::StatisticsContent& content) {
  ImageBuilder image(3268);
  for (std::size_t b = 0; b < 2; ++b) {
    const std::size_t at = 1634 * b;
    image.Words(at, content.history[b].planes);
    image.Words(at + 1600, content.history[b].barcode);
    image.Raw(at + 1632, content.history[b].last_word);
  }
  return image.bytes();
}

// The stream carries its words high byte first, the opposite of the image.
std::uint16_t StreamChecksum(const Bytes& stream, std::size_t at) {
  return static_cast<std::uint16_t>(stream[at] << 8 | stream[at + 1]);
}

// The stream's checksum sits at 3186, and the 3268 bytes after it are exactly as many as the
// history image has. Both images are also read back, so the writer and the reader have to agree on
// every field that the comparison covers.
TEST(AcceptanceRecordTest, FormatTwoRoundTripGivesTheRecordAndHistoryImagesByteForByte) {
  const standin::StatisticsContent content = standin::SampleStatistics(2);
  const Bytes stream = standin::EncodeStatisticsStream(content);
  ASSERT_EQ(stream.size(), 6456u);
  AcceptanceRecord record;
  RejectHistory history;
  DecodeAcceptanceFormat2(stream, record, history);

  // The 0xEE fill shows any byte that the writer leaves untouched, gaps included.
  Bytes image(3192, 0xEE);
  WriteRecordImage(record, std::span<std::uint8_t, 3192>(image));
  EXPECT_EQ(image, ExpectedRecordImage(content, StreamChecksum(stream, 3186)));
  Bytes history_image(3268, 0xEE);
  WriteHistoryImage(history, std::span<std::uint8_t, 3268>(history_image));
  EXPECT_EQ(history_image, ExpectedHistoryImage(content));
  EXPECT_TRUE(ChecksumSound(record, 20));

  AcceptanceRecord reread;
  ReadRecordImage(std::span<const std::uint8_t, 3192>(image), reread);
  EXPECT_EQ(reread, record);
  RejectHistory history_reread;
  ReadHistoryImage(std::span<const std::uint8_t, 3268>(history_image), history_reread);
  EXPECT_EQ(history_reread, history);
}

// Format 1 has four slots fewer. They account for 4 * 6 denomination bytes and 4 directions * 4
// slots * 34 bytes, 568 in all, which is the distance between the checksum offsets 2618 and 3186.
TEST(AcceptanceRecordTest, FormatOneRoundTripLeavesSlots16To19AndTheHistoryAlone) {
  const standin::StatisticsContent content = standin::SampleStatistics(1);
  const Bytes stream = standin::EncodeStatisticsStream(content);
  ASSERT_EQ(stream.size(), 2620u);
  AcceptanceRecord record;
  DecodeAcceptanceFormat1(stream, record);

  Bytes image(3192, 0xEE);
  WriteRecordImage(record, std::span<std::uint8_t, 3192>(image));
  EXPECT_EQ(image, ExpectedRecordImage(content, StreamChecksum(stream, 2618)));
  EXPECT_TRUE(ChecksumSound(record, 16));
  // The untouched slots are outside the checksum: filling them leaves it sound.
  record.directions[kBB][17 * 19 + 3] = 0x1234;
  record.denominations[18].mantissa = 5;
  EXPECT_TRUE(ChecksumSound(record, 16));
  // Counting 20 slots takes in the added bytes 0x12, 0x34 and 5, so the sum no longer fits the
  // stored checksum.
  EXPECT_FALSE(ChecksumSound(record, 20));
}

TEST(AcceptanceRecordTest, ChecksumIsTheComplementOfTheByteSum) {
  standin::StatisticsContent content = standin::SampleStatistics(2);
  content.checksum = 0;  // the bytes before the checksum are summed below
  const Bytes stream = standin::EncodeStatisticsStream(content);
  const std::uint16_t sum = ByteSum16(std::span(stream).first(3186));
  AcceptanceRecord record;
  RejectHistory history;
  DecodeAcceptanceFormat2(stream, record, history);
  // The sum over the decoded fields must equal the sum over the stream's bytes, although the words
  // are stored in another byte order.
  EXPECT_EQ(RecordChecksum(record, 20), sum);

  AcceptanceRecord plain;
  plain.format_word = 0x1234;  // bytes 0x34 and 0x12: a sum of 0x46
  plain.model_text[0] = 0xFF;
  plain.further_counters[0] = 0x11000000;  // + 0x11
  // 0x46 + 0xFF + 0x11 = 0x156; add bytes to reach 0x1234.
  std::uint16_t missing = static_cast<std::uint16_t>(0x1234 - 0x156);
  // Spreads the missing 0x10DE (4318) over the model text: sixteen bytes of 0xFF make 4080 and a
  // seventeenth of 0xEE adds the last 238.
  for (std::size_t i = 1; i < plain.model_text.size() && missing > 0; ++i) {
    const std::uint8_t take = static_cast<std::uint8_t>(std::min<std::uint16_t>(missing, 0xFF));
    plain.model_text[i] = take;
    missing = static_cast<std::uint16_t>(missing - take);
  }
  ASSERT_EQ(missing, 0);
  EXPECT_EQ(RecordChecksum(plain, 20), 0x1234);
  // 0xEDCB is the bitwise complement of 0x1234, so the two add up to 0xFFFF; one less must already
  // fail.
  plain.checksum = 0xEDCB;
  EXPECT_TRUE(ChecksumSound(plain, 20));
  plain.checksum = 0xEDCA;
  EXPECT_FALSE(ChecksumSound(plain, 20));
}

// A byte sum does not depend on the order of the bytes, so a sound checksum does not prove that
// the words were read in the right byte order.
TEST(AcceptanceRecordTest, SwappedCounterBytesChangeTheValueButNotTheChecksum) {
  const Bytes stream = standin::EncodeStatisticsStream(standin::SampleStatistics(2));
  Bytes swapped = stream;
  std::swap(swapped[252], swapped[253]);  // inserted notes
  AcceptanceRecord a;
  AcceptanceRecord b;
  RejectHistory history;
  DecodeAcceptanceFormat2(stream, a, history);
  DecodeAcceptanceFormat2(swapped, b, history);
  EXPECT_NE(a.inserted_notes, b.inserted_notes);
  EXPECT_EQ(a.inserted_notes, static_cast<std::uint16_t>(b.inserted_notes << 8 | b.inserted_notes >> 8));
  EXPECT_TRUE(ChecksumSound(b, 20));
}

TEST(AcceptanceRecordTest, ShortStreamsDecodeAsZerosWithoutReadingPastThem) {
  const Bytes stream = standin::EncodeStatisticsStream(standin::SampleStatistics(2));
  // The cuts leave nothing, one and a half words, a part of the counters, and everything up to the
  // checksum. In each case the checksum lies beyond the end and has to decode as 0.
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{2000}, std::size_t{3186}}) {
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
    AcceptanceRecord record;
    RejectHistory history;
    DecodeAcceptanceFormat2(cut, record, history);
    EXPECT_EQ(record.checksum, 0) << size;
  }
}

}  // namespace
}  // namespace zav::statistics
