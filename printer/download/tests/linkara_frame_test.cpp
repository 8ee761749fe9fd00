/*
 * Checks the frame builder and its CRC step against fixed bytes, the stored packets and the
 * separate Crc16Kermit routine. A frame is 0x02, the address, a length byte, the payload and a CRC
 * that also covers the leading 0x02.
 */
#include "printer/download/linkara_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "printer/core/command_tables.h"
#include "validator/common/crc16_kermit.h"

namespace zav::printer::download {
namespace {

std::vector<std::uint8_t> Of(const std::string& text) { return {text.begin(), text.end()}; }

// The length byte counts the whole frame, payload plus 5: the 7 bytes of ^l|Ic|^ give 0x0C. The
// CRC goes low byte first: over 02 01 05 it is 0xFBCD, stored as CD FB.
TEST(LinkaraFrameTest, TheSixFixedFramesAreLinkaraFrames) {
  const struct {
    std::vector<std::uint8_t> payload;
    std::uint8_t address;
    std::vector<std::uint8_t> frame;
  } cases[] = {
      {{}, 0x12, {0x02, 0x12, 0x05, 0x34, 0x44}},
      {Of("^l|Ic|^"), 0x30, {0x02, 0x30, 0x0C, '^', 'l', '|', 'I', 'c', '|', '^', 0x8B, 0xAC}},
      {Of("^r|^"), 0x30, {0x02, 0x30, 0x09, '^', 'r', '|', '^', 0xA4, 0x0D}},
      {{0, 0, 0, 0, 0}, 0x30, {0x02, 0x30, 0x0A, 0, 0, 0, 0, 0, 0x2B, 0xF4}},
      {Of("^F|XALL-$0$|^"), 0x30, DefaultFactoryCommands().linkara_flush},
      {{}, 0x01, {0x02, 0x01, 0x05, 0xCD, 0xFB}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkaraFrame(c.payload, c.address), c.frame);
  EXPECT_EQ(LinkaraFrame(Of("^r|^")), DownloadPackets().linkara_poll);
  EXPECT_EQ(LinkaraFrame(std::vector<std::uint8_t>(5, 0)), DownloadPackets().linkara_empty_frame);
}

TEST(LinkaraFrameTest, TableFreeStepMatchesCrc16Kermit) {
  const std::string text = "123456789";
  std::uint16_t crc = 0;
  for (const char c : text) crc = PkLinkaraMessageBlkCrc(crc, static_cast<std::uint8_t>(c));
  EXPECT_EQ(crc, 0x2189);
  std::vector<std::uint8_t> bytes(256);
  // As 31 is odd, this yields each of the 256 byte values once.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  crc = 0;
  for (const auto byte : bytes) crc = PkLinkaraMessageBlkCrc(crc, byte);
  EXPECT_EQ(crc, Crc16Kermit(0, bytes));
}

// 250 + 5 = 255 is the most the length byte can hold; an uncut 300 would need 305.
TEST(LinkaraFrameTest, PayloadIsCutTo250Bytes) {
  const auto frame = LinkaraFrame(std::vector<std::uint8_t>(300, 'A'));
  ASSERT_EQ(frame.size(), 255u);
  EXPECT_EQ(frame[2], 255);
  EXPECT_EQ(Crc16Kermit(0, frame), 0);  // a frame with its CRC behind it checks to zero
}

}  // namespace
}  // namespace zav::printer::download
