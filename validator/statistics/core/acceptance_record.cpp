/*
 * Moves an acceptance record and its reject history between the received stream, the decoded
 * structs and the stored images, and checks the record's checksum. One walk per struct names the
 * fields in order; the visitor passed in decides whether they are read, written or summed, so a
 * change to a walk reaches all of its uses at once.
 */
#include "validator/statistics/core/acceptance_record.h"

#include <algorithm>

#include "validator/statistics/core/field_codec.h"

namespace zav::statistics {
namespace {

// Walks the fields in stream and image order. The stream carries `denominations` entries and
// counter sets; the image all 20, with two padding pairs.
template <typename Record, typename Visitor>
void VisitRecord(Record& record, std::size_t denominations, Visitor& visit) {
  // The sizes in the header follow from this walk: 16 denominations take 2620 stream bytes; 20
  // take 3188, or 3192 in an image with its padding.
  visit.Word(record.format_word);
  visit.Word(record.header_word);
  visit.Bytes(record.model_text);
  visit.Bytes(record.version_text);
  for (std::size_t i = 0; i < denominations; ++i) {
    auto& entry = record.denominations[i];
    visit.Byte(entry.currency);
    visit.Byte(entry.mantissa);
    visit.Byte(entry.power);
    visit.Bytes(entry.text);
  }
  visit.Word(record.inserted_notes);
  for (auto& direction : record.directions) {
    for (std::size_t i = 0; i < denominations * kWordsPerDenomination; ++i) visit.Word(direction[i]);
  }
  visit.Word(record.unknown);
  for (auto& word : record.reject_data) visit.Word(word);
  for (auto& word : record.abnormal_data) visit.Word(word);
  visit.Word(record.power_up);
  visit.Bytes(record.start_date);
  visit.Bytes(record.machine_number);
  visit.Bytes(record.last_notes);
  visit.Word(record.accepted_tickets);
  for (auto& word : record.barcode_with_mark) visit.Word(word);
  for (auto& word : record.barcode_without_mark) visit.Word(word);
  // Moves the image offset from 3146 to 3148, a multiple of 4, ahead of the 32-bit counters.
  visit.Padding(2);
  for (auto& value : record.further_counters) visit.Long(value);
  visit.Checksum(record.checksum);
  visit.Padding(2);
}

template <typename History, typename Visitor>
void VisitHistory(History& history, Visitor& visit) {
  for (auto& block : history.blocks) {
    for (auto& word : block.planes) visit.Word(word);
    for (auto& word : block.barcode) visit.Word(word);
    visit.Bytes(block.last_word);
  }
}

}  // namespace

void DecodeAcceptanceFormat1(std::span<const std::uint8_t> stream, AcceptanceRecord& record) {
  FieldReader reader(stream, true, false);
  VisitRecord(record, 16, reader);
}

void DecodeAcceptanceFormat2(std::span<const std::uint8_t> stream, AcceptanceRecord& record,
                             RejectHistory& history) {
  FieldReader reader(stream, true, false);
  VisitRecord(record, kMaxDenominations, reader);
  const std::size_t history_at = reader.position();
  // In a full stream the history starts at byte 3188. The clamp keeps the subspan offset within
  // the span when the stream is shorter.
  FieldReader history_reader(stream.subspan(std::min(history_at, stream.size())), true, false);
  VisitHistory(history, history_reader);
}

// Wraps modulo 65536: 258 bytes of 0xFF add up to 65790 and give 254.
std::uint16_t ByteSum16(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  for (std::uint8_t byte : bytes) sum = static_cast<std::uint16_t>(sum + byte);
  return sum;
}

// The bound keeps the walk inside the 20-entry array. A byte sum is the same in either byte order,
// so the decoded words serve as well as the stream.
std::uint16_t RecordChecksum(const AcceptanceRecord& record, std::size_t denominations) {
  ByteSummer summer(SumSink{});
  VisitRecord(record, std::min(denominations, kMaxDenominations), summer);
  return summer.sink().sum;
}

// The count must fit the record's format, as format 1 covers 16 slots only. A sum of 0x1234 needs
// a stored 0xEDCB; a default-constructed record fails, since sum 0 needs 0xFFFF.
bool ChecksumSound(const AcceptanceRecord& record, std::size_t denominations) {
  return record.checksum == static_cast<std::uint16_t>(0xFFFFu - RecordChecksum(record, denominations));
}

void WriteRecordImage(const AcceptanceRecord& record, std::span<std::uint8_t, kRecordImageSize> image) {
  FieldWriter writer(ImageSink{image});
  VisitRecord(record, kMaxDenominations, writer);
}

void ReadRecordImage(std::span<const std::uint8_t, kRecordImageSize> image, AcceptanceRecord& record) {
  // Images are little-endian with padding, the stream big-endian without, hence the opposite
  // flags.
  FieldReader reader(image, false, true);
  VisitRecord(record, kMaxDenominations, reader);
}

void WriteHistoryImage(const RejectHistory& history, std::span<std::uint8_t, kRejectHistoryImageSize> image) {
  FieldWriter writer(ImageSink{image});
  VisitHistory(history, writer);
}

void ReadHistoryImage(std::span<const std::uint8_t, kRejectHistoryImageSize> image, RejectHistory& history) {
  FieldReader reader(image, false, true);
  VisitHistory(history, reader);
}

}  // namespace zav::statistics
