/*
 * Advances the CRC by one byte at a time on two separate halves, using a lookup table split once
 * into low and high bytes.
 */
#include "validator/plugin/frame_crc16.h"

#include <array>

#include "validator/common/crc16_kermit.h"

namespace ostrel {
namespace {

struct SplitTables {
  std::array<std::uint8_t, 256> low{};
  std::array<std::uint8_t, 256> high{};
};

const SplitTables& Tables() {
  static const SplitTables tables = [] {
    SplitTables split;
    const auto& table = zav::Crc16KermitTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
      split.low[i] = static_cast<std::uint8_t>(table[i] & 0xFF);
      split.high[i] = static_cast<std::uint8_t>(table[i] >> 8);
    }
    return split;
  }();
  return tables;
}

}  // namespace

void FrameCrc16::Add(std::uint8_t byte) {
  const auto& tables = Tables();
  const auto index = static_cast<std::uint8_t>(byte ^ low_);
  // The order matters: low_ needs the old high_, and index the old low_. Together this is crc =
  // table[(crc ^ byte) & 0xFF] ^ (crc >> 8).
  low_ = static_cast<std::uint8_t>(tables.low[index] ^ high_);
  high_ = tables.high[index];
}

}  // namespace ostrel
