#include "validator/common/crc16_kermit.h"

namespace zav {
namespace {

constexpr std::uint16_t kReflectedPolynomial = 0x8408;

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

const std::array<std::uint16_t, 256>& Crc16KermitTable() { return kTable; }

std::uint16_t Crc16Kermit(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  unsigned value = crc;
  for (std::uint8_t byte : bytes) value = (value >> 8) ^ kTable[(value ^ byte) & 0xFFu];
  return static_cast<std::uint16_t>(value);
}

std::uint16_t Crc16KermitNibble(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  constexpr unsigned kNibbleStep = 0x1081;
  unsigned value = crc;
  for (std::uint8_t byte : bytes) {
    value = (value >> 4) ^ (((value ^ byte) & 0x0Fu) * kNibbleStep);
    value = (value >> 4) ^ (((value ^ (byte >> 4)) & 0x0Fu) * kNibbleStep);
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace zav
