/*
 * Lays out a small firmware image in memory and writes bytes to disk. MakeFirmwareImage checks the
 * sizes first, then places the marker, the record and the texts with the Put helpers and fills the
 * rest with generated bytes. The helpers index without bounds checks and rely on that earlier size
 * test.
 */
#include "devices/validator/testing/firmware_image.h"

#include <fstream>
#include <stdexcept>

#include "validator/common/firmware_file.h"

namespace standin::testing {
namespace {

constexpr std::size_t kRecordOffset = 0x20;  // H, stored big-endian at byte 14
constexpr std::size_t kTextsOffset = 0x30;

void PutBigEndian16(std::vector<std::uint8_t>& image, std::size_t at, std::size_t value) {
  image[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// A record slot: the 20-bit offset little-endian in its first three bytes.
void PutSlot(std::vector<std::uint8_t>& image, std::size_t at, std::size_t offset) {
  image[at] = static_cast<std::uint8_t>(offset & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>((offset >> 8) & 0xFF);
  image[at + 2] = static_cast<std::uint8_t>((offset >> 16) & 0x0F);
  image[at + 3] = 0;
}

// Returns the position after the NUL, where the next text can start.
std::size_t PutText(std::vector<std::uint8_t>& image, std::size_t at, const std::string& text) {
  for (const char c : text) image[at++] = static_cast<std::uint8_t>(c);
  image[at++] = 0;
  return at;
}

}  // namespace

// The default texts need 0x30 + 10 + 6 = 64 bytes, each text counted with its NUL.
std::size_t MinimumFirmwareSize(const FirmwareSpec& sample) {
  return kTextsOffset + sample.first_text.size() + 1 + sample.second_text.size() + 1;
}

std::optional<std::vector<std::uint8_t>> MakeFirmwareImage(const FirmwareSpec& sample) {
  if (sample.first_text.size() > zav::kVersionTextLimit || sample.second_text.size() > zav::kVersionTextLimit)
    return std::nullopt;
  const std::size_t texts_end = MinimumFirmwareSize(sample);
  // A slot holds 20 bits, hence the 0xFFFFF limit.
  if (sample.size < texts_end || texts_end > 0xFFFFF) return std::nullopt;

  std::vector<std::uint8_t> image(sample.size, 0);
  PutText(image, 0, "VCF");
  PutBigEndian16(image, 14, kRecordOffset);
  // With the default first text the second one starts at 0x3A.
  const std::size_t second_at = PutText(image, kTextsOffset, sample.first_text);
  PutText(image, second_at, sample.second_text);
  PutSlot(image, kRecordOffset, kTextsOffset);
  PutSlot(image, kRecordOffset + 4, second_at);

  std::uint32_t noise = 0x2F6B1D3Bu;  // a fixed payload, so the CRC is the same every time
  for (std::size_t i = texts_end; i < image.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    image[i] = static_cast<std::uint8_t>(noise >> 24);
  }
  return image;
}

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so one check afterwards catches a failed open, write
  // or flush.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace standin::testing
