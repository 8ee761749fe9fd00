/*
 * Checks the two CRC forms, table and nibble, against fixed values, against Boost and against each
 * other. The random inputs come from fixed seeds, so a failing case comes back on the next run.
 */
#include "validator/common/crc16_kermit.h"

#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace zav {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  // Draws int because the standard distribution does not allow 8-bit types; the range keeps the
  // cast lossless.
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(size);
  for (auto& value : bytes) value = static_cast<std::uint8_t>(byte(generator));
  return bytes;
}

struct CheckValue {
  std::string_view text;
  std::uint16_t crc;
};

class Crc16KermitCheckValue : public ::testing::TestWithParam<CheckValue> {};

TEST_P(Crc16KermitCheckValue, BothFormsGiveThePublishedValue) {
  EXPECT_EQ(Crc16Kermit(0, Bytes(GetParam().text)), GetParam().crc);
  EXPECT_EQ(Crc16KermitNibble(0, Bytes(GetParam().text)), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Published, Crc16KermitCheckValue,
                         ::testing::Values(CheckValue{"123456789", 0x2189},
                                           CheckValue{"abc", 0x58E9}, CheckValue{"", 0x0000}));

TEST(Crc16Kermit, PiecesContinueTheRunningValue) {
  const auto data = RandomBytes(10000, 1);
  const std::uint16_t whole = Crc16Kermit(0, data);
  // Cuts at 0 and 10000 leave one piece empty, which must pass the running value through
  // unchanged; 1 and 9999 leave a piece of a single byte.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{9999}, std::size_t{10000}}) {
    const std::span<const std::uint8_t> all(data);
    EXPECT_EQ(Crc16Kermit(Crc16Kermit(0, all.first(cut)), all.subspan(cut)), whole) << cut;
    EXPECT_EQ(Crc16KermitNibble(Crc16KermitNibble(0, all.first(cut)), all.subspan(cut)), whole)
        << cut;
  }
}

TEST(Crc16Kermit, FormsAgreeWithEachOtherAndWithBoostOnRandomData) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    // Lengths run from 1 to 1844 bytes in steps of 97, so odd and even sizes alternate.
    const auto data = RandomBytes(1 + seed * 97, seed);
    // Polynomial 0x1021 with initial value 0, no final XOR, and both input and output reflected.
    boost::crc_optimal<16, 0x1021, 0, 0, true, true> reference;
    reference.process_bytes(data.data(), data.size());
    const std::uint16_t table = Crc16Kermit(0, data);
    EXPECT_EQ(table, reference.checksum()) << seed;
    EXPECT_EQ(Crc16KermitNibble(0, data), table) << seed;
  }
}

// From a running value of 0, one byte's table step reduces to the entry at that byte. The nibble
// form therefore checks every entry without going through the table form.
TEST(Crc16Kermit, TableEntryIsTheCrcOfItsIndexByte) {
  const auto& table = Crc16KermitTable();
  for (unsigned index = 0; index < table.size(); ++index) {
    const std::uint8_t byte = static_cast<std::uint8_t>(index);
    EXPECT_EQ(table[index], Crc16KermitNibble(0, std::span(&byte, 1))) << index;
  }
}

}  // namespace
}  // namespace zav
