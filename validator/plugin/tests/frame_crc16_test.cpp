/*
 * Checks the incremental FrameCrc16 against fixed values, its restart behaviour, and the separate
 * zav::Crc16Kermit on generated input. CrcOf computes each whole-buffer value on a new object, so
 * no state passes from one input to the next.
 */
#include "validator/plugin/frame_crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "validator/common/crc16_kermit.h"

namespace ostrel {
namespace {

std::uint16_t CrcOf(std::span<const std::uint8_t> bytes) {
  FrameCrc16 crc;
  crc.Add(bytes);
  return crc.value();
}

TEST(FrameCrc16Test, KnownValues) {
  const std::string_view digits = "123456789";
  EXPECT_EQ(CrcOf({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()}), 0x2189);
  EXPECT_EQ(CrcOf(std::vector<std::uint8_t>{}), 0x0000);

  // The two halves are read separately because a frame carries the low byte first: the value
  // 0x46A6 goes out as A6 46.
  FrameCrc16 request;
  request.Add(std::vector<std::uint8_t>{0xFC, 0x05, 0x01});
  EXPECT_EQ(request.low(), 0xA6);
  EXPECT_EQ(request.high(), 0x46);

  FrameCrc16 empty_frame;
  empty_frame.Add(std::vector<std::uint8_t>{0xFC, 0x04});
  EXPECT_EQ(empty_frame.low(), 0x8C);
  EXPECT_EQ(empty_frame.high(), 0x93);
}

TEST(FrameCrc16Test, StartingWithAByteResetsFirst) {
  FrameCrc16 crc;
  crc.Add(std::vector<std::uint8_t>{1, 2, 3});
  // Bytes 1, 2, 3 must leave no trace, so the result has to equal that of a new object given 0xFC
  // alone.
  crc.Start(0xFC);
  FrameCrc16 fresh;
  fresh.Add(0xFC);
  EXPECT_EQ(crc.value(), fresh.value());
  crc.Reset();
  EXPECT_EQ(crc.value(), 0);
}

TEST(FrameCrc16Test, MatchesTheFileCrcOnRandomInput) {
  // The fixed seed repeats the same inputs on each run with a given standard library, so a failure
  // at some length can be reproduced.
  std::mt19937 random(20240917);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length < 300; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    ASSERT_EQ(CrcOf(bytes), zav::Crc16Kermit(0, bytes)) << "length " << length;
  }
}

}  // namespace
}  // namespace ostrel
