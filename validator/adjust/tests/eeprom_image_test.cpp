/*
 * Checks how a raw EEPROM byte image is decoded into fields, and how the 36-byte identity is built
 * from such an image and put back into it. The decode tests feed bytes whose values give away
 * their position, so a field that moved shows up as a wrong number. The identity tests set the
 * stored number and tail, build the block for a series, writer, family and date, and compare it
 * whole, with NULs made visible.
 */
#include "validator/adjust/core/eeprom_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace zav::adjust {
namespace {

// Byte i holds i modulo 256, so a decoded value names the offset it came from. Past 255 the count
// wraps, which is why offset 257 reads as 1.
std::vector<std::uint8_t> Counting(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(EepromImage, DecodesEveryFieldAtItsOffset) {
  const auto image = DecodeEepromImage(Counting(265));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->model_id[0], 0);
  EXPECT_EQ(image->date[0], 6);
  EXPECT_EQ(image->manufacture_no[11], 23);
  EXPECT_EQ(image->tail[0], 24);
  EXPECT_EQ(image->da[0], 36);
  EXPECT_EQ(image->da[50], 86);
  EXPECT_EQ(image->gains[0], 87);
  EXPECT_EQ(image->second_levels[0], 138);
  EXPECT_EQ(image->second_gains[0], 162);
  EXPECT_EQ(image->black[0], 186);
  EXPECT_EQ(image->black[49], 235);
  EXPECT_EQ(image->offsets[0], 236);
  EXPECT_EQ(image->mag_means[7], 249);
  EXPECT_EQ(image->pwm_point, 250);
  EXPECT_EQ(image->speed, 251);
  EXPECT_EQ(image->width_da, 252);
  EXPECT_EQ(image->pbin_da, 253);
  EXPECT_EQ(image->down_bar_da, 254);
  EXPECT_EQ(image->down_bar_offset, 257 & 0xFF);
}

// The accepted lengths are exactly 254 and 265. Offset 254 is the first byte the short form lacks,
// so down_bar_da stays 0 there, and lengths in between are refused rather than decoded in part.
TEST(EepromImage, OnlyTheTwoFormatsDecode) {
  const auto format1 = DecodeEepromImage(Counting(254));
  ASSERT_TRUE(format1);
  EXPECT_EQ(format1->pbin_da, 253);
  EXPECT_EQ(format1->down_bar_da, 0);
  for (std::size_t length : {0u, 253u, 255u, 260u, 266u}) {
    EXPECT_FALSE(DecodeEepromImage(Counting(length))) << length;
  }
}

// With no NUL in the data, the text has to end at the array's width: six characters for the model,
// twelve for the tail.
TEST(EepromImage, TextsWithoutNulKeepTheirFieldWidth) {
  std::vector<std::uint8_t> bytes(254, 'A');
  const auto image = DecodeEepromImage(bytes);
  EXPECT_EQ(FieldText(image->model_id), "AAAAAA");
  EXPECT_EQ(FieldText(image->tail).size(), 12u);
}

std::string Bytes36(const Identity& identity) {
  std::string text;
  for (std::uint8_t byte : identity) text.push_back(byte == 0 ? '.' : static_cast<char>(byte));
  return text;
}

TEST(EepromIdentity, WriterSeriesAndStoredTail) {
  struct Case {
    const char* name;
    const SeriesProfile* series;
    Writer writer;
    int family;
    std::array<char, 12> tail;
    const char* expected;  // NUL shown as '.'
  };
  const std::array<char, 12> full{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
  const std::array<char, 12> short_tail{'A', 'B'};
  const std::array<char, 12> after_nul{'M', '4', '0', '0', 0, 'x', 'y', 'z', 'q', 'r', 's', 't'};
  const SeriesProfile* x4 = &SeriesProfile::X4();
  const SeriesProfile* zav3x = &SeriesProfile::Zav3x();
  // The expected text splits into model 6, date 6, number 12 and tail 12. Engineer and service
  // append their code to at most eight characters of the old tail: abcdefgh plus E400, or AB plus
  // S400. Manufacture and checker write the code and a NUL over the first five bytes and keep what
  // follows, manufacture only up to the eighth byte: abcdefghijkl becomes M400, NUL, fgh and four
  // NULs.
  const Case cases[] = {
      {"x4 engineer, full tail", x4, Writer::kEngineer, 40, full, "ZAV400250117NUMBER123456abcdefghE400"},
      {"x4 service, short tail", x4, Writer::kService, 30, short_tail,
       "ZAV301250117NUMBER123456ABS400......"},
      {"x4 manufacture", x4, Writer::kManufacture, 40, full, "ZAV400250117NUMBER123456M400.fgh...."},
      {"x4 manufacture, text after NUL", x4, Writer::kManufacture, 0, after_nul,
       "ZAV301250117NUMBER123456M400.xyz...."},
      {"x4 checker", x4, Writer::kChecker, 40, full, "---400250117NUMBER123456C400.fghijkl"},
      {"3x engineer", zav3x, Writer::kEngineer, 40, short_tail, "ZAV300250117NUMBER123456ABE305......"},
      {"3x service", zav3x, Writer::kService, 0, full, "ZAV300250117NUMBER123456abcdefghS305"},
      {"3x manufacture", zav3x, Writer::kManufacture, 0, full, "ZAV300250117NUMBER123456M305.fgh...."},
      {"3x checker", zav3x, Writer::kChecker, 0, after_nul, "------250117NUMBER123456C305.xyzqrst"},
  };
  for (const Case& c : cases) {
    EepromImage image;
    SetField(image.manufacture_no, "NUMBER123456");
    image.tail = c.tail;
    const Identity identity = BuildIdentity(*c.series, image, c.writer, c.family, {2025, 1, 17});
    EXPECT_EQ(Bytes36(identity), c.expected) << c.name;
  }
}

TEST(EepromIdentity, ZeroedNumberIsWrittenAsItIs) {
  EepromImage image;
  const Identity identity = BuildIdentity(SeriesProfile::X4(), image, Writer::kChecker, 40, {2009, 12, 3});
  EXPECT_EQ(Bytes36(identity), "---400091203............C400........");
}

TEST(EepromIdentity, ApplyReplacesModelDateAndTailOnly) {
  EepromImage image;
  SetField(image.manufacture_no, "111111111111");
  const Identity identity = BuildIdentity(SeriesProfile::X4(), image, Writer::kManufacture, 40, {2025, 3, 4});
  ApplyIdentity(image, identity);
  EXPECT_EQ(FieldText(image.model_id), "ZAV400");
  EXPECT_EQ(FieldText(image.date), "250304");
  EXPECT_EQ(FieldText(image.tail), "M400");
  EXPECT_EQ(FieldText(image.manufacture_no), "111111111111");
}

// Two digits of year, two of month and eight of counter fill the twelve bytes of the field: year
// 5, month 12 and 999999 give 05, 12 and 00999999.
TEST(ManufactureNo, Format) {
  EXPECT_EQ(FormatManufactureNo(2025, 1, 1457), "250100001457");
  EXPECT_EQ(FormatManufactureNo(5, 12, 999999), "051200999999");
}

}  // namespace
}  // namespace zav::adjust
