#pragma once
// Field-by-field readers and writers of the statistics images and stream. Each offers Byte, Bytes,
// Word, Long, Checksum and Padding, so one walk over a block's fields serves decoding, encoding and
// summing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zav::statistics {

// Reads numbers big-endian (stream) or little-endian (image); bytes past the end read as 0.
class FieldReader {
 public:
  FieldReader(std::span<const std::uint8_t> bytes, bool big_endian, bool with_padding)
      : bytes_(bytes), big_endian_(big_endian), with_padding_(with_padding) {}

  void Byte(std::uint8_t& value) { value = Next(); }
  template <std::size_t N>
  void Bytes(std::array<std::uint8_t, N>& values) {
    for (std::uint8_t& value : values) value = Next();
  }
  void Word(std::uint16_t& value) {
    const unsigned first = Next();
    const unsigned second = Next();
    value = static_cast<std::uint16_t>(big_endian_ ? first << 8 | second : second << 8 | first);
  }
  void Long(std::uint32_t& value) {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    Word(first);
    Word(second);
    value = big_endian_ ? std::uint32_t{first} << 16 | second : std::uint32_t{second} << 16 | first;
  }
  void Checksum(std::uint16_t& value) { Word(value); }
  void Padding(std::size_t count) {
    if (with_padding_) position_ += count;
  }
  std::size_t position() const { return position_; }

 private:
  std::uint8_t Next() {
    const std::size_t at = position_++;
    return at < bytes_.size() ? bytes_[at] : 0;
  }

  std::span<const std::uint8_t> bytes_;
  bool big_endian_;
  bool with_padding_;
  std::size_t position_ = 0;
};

// Puts numbers little-endian, byte by byte, into a sink: an image (with the checksum and the padding)
// or a byte sum (without them).
template <typename Sink>
class LittleEndianFields {
 public:
  explicit LittleEndianFields(Sink sink) : sink_(sink) {}

  void Byte(std::uint8_t value) { sink_.Put(value); }
  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& values) {
    for (std::uint8_t value : values) Byte(value);
  }
  void Word(std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(value & 0xFFu));
    Byte(static_cast<std::uint8_t>(value >> 8));
  }
  void Long(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value & 0xFFFFu));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  void Checksum(std::uint16_t value) {
    if constexpr (Sink::kWholeImage) Word(value);
  }
  void Padding(std::size_t count) {
    if constexpr (Sink::kWholeImage) {
      for (std::size_t i = 0; i < count; ++i) Byte(0);
    }
  }
  const Sink& sink() const { return sink_; }

 private:
  Sink sink_;
};

struct ImageSink {
  static constexpr bool kWholeImage = true;
  std::span<std::uint8_t> image;
  std::size_t position = 0;
  void Put(std::uint8_t value) { image[position++] = value; }
};

struct SumSink {
  static constexpr bool kWholeImage = false;  // the checksum and the padding are not summed
  std::uint16_t sum = 0;
  void Put(std::uint8_t value) { sum = static_cast<std::uint16_t>(sum + value); }
};

using FieldWriter = LittleEndianFields<ImageSink>;
using ByteSummer = LittleEndianFields<SumSink>;

}  // namespace zav::statistics
