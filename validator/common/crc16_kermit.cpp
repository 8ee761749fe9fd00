/*
 * Computes CRC-16/KERMIT in two ways that give equal values: a table form that takes eight bytes a
 * round, and a nibble form that replaces its table with a multiplication. The tables are built at
 * compile time and only read afterwards.
 */
#include "validator/common/crc16_kermit.h"

#include <cstdio>

namespace zav {
namespace {

constexpr std::uint16_t kReflectedPolynomial = 0x8408;

using Table = std::array<std::uint16_t, 256>;

constexpr Table MakeTable() {
  Table table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    unsigned crc = i;
    // For i = 1 the eight steps give 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312 and
    // 0x1189, so entry 1 is 0x1189.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1u) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

// Slicing by 8: kSlices[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes are
// folded in with eight independent lookups. kSlices[0] is the byte table.
constexpr std::size_t kSliceCount = 8;

constexpr std::array<Table, kSliceCount> MakeSlices() {
  std::array<Table, kSliceCount> slices{};
  slices[0] = MakeTable();
  for (std::size_t k = 1; k < kSliceCount; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned previous = slices[k - 1][i];
      // Feeds one more zero byte into the CRC from the slice before.
      slices[k][i] = static_cast<std::uint16_t>((previous >> 8) ^ slices[0][previous & 0xFFu]);
    }
  }
  return slices;
}

constexpr std::array<Table, kSliceCount> kSlices = MakeSlices();
constexpr const Table& kTable = kSlices[0];

}  // namespace

const std::array<std::uint16_t, 256>& Crc16KermitTable() { return kTable; }

std::uint16_t Crc16Kermit(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  unsigned value = crc;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= kSliceCount; left -= kSliceCount, p += kSliceCount) {
    // The 16-bit running value reaches only the first two bytes. It never exceeds 0xFFFF, so value
    // >> 8 needs no mask to stay inside the table.
    value = kSlices[7][(value ^ p[0]) & 0xFFu] ^ kSlices[6][(value >> 8) ^ p[1]] ^
            kSlices[5][p[2]] ^ kSlices[4][p[3]] ^ kSlices[3][p[4]] ^ kSlices[2][p[5]] ^
            kSlices[1][p[6]] ^ kSlices[0][p[7]];
  }
  // Takes the last 0 to 7 bytes.
  for (; left > 0; --left, ++p) value = (value >> 8) ^ kTable[(value ^ *p) & 0xFFu];
  return static_cast<std::uint16_t>(value);
}

std::uint16_t Crc16KermitNibble(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  // The product n * 0x1081 equals the 16-entry table's value for n, because the shifted copies of
  // a nibble never overlap. Byte 0x01 from 0 gives 0x1081, then 0x0108 ^ 0x1081 = 0x1189.
  constexpr unsigned kNibbleStep = 0x1081;
  unsigned value = crc;
  for (std::uint8_t byte : bytes) {
    value = (value >> 4) ^ (((value ^ byte) & 0x0Fu) * kNibbleStep);
    value = (value >> 4) ^ (((value ^ (byte >> 4)) & 0x0Fu) * kNibbleStep);
  }
  return static_cast<std::uint16_t>(value);
}

std::string CrcText(std::uint16_t crc) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(crc));
  return text;
}

}  // namespace zav
