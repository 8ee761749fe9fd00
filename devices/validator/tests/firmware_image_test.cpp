/*
 * Checks generated firmware images against the downloader's own CheckFirmwareBytes, so generator
 * and check must agree on layout, texts and limits.
 */
#include "devices/validator/testing/firmware_image.h"

#include <gtest/gtest.h>

#include "validator/common/crc16_kermit.h"
#include "validator/common/firmware_file.h"

namespace standin::testing {
namespace {

using zav::CheckFirmwareBytes;
using zav::Crc16Kermit;
using zav::FirmwareCheck;
using zav::FirmwareVerdict;

TEST(FirmwareSpec, PassesTheDownloadersCheckWithItsTexts) {
  const FirmwareSpec sample{70000, "ZAV-TEST ", "V9.99"};
  const auto image = MakeFirmwareImage(sample);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 70000u);
  const FirmwareCheck check = CheckFirmwareBytes(*image);
  EXPECT_EQ(check.verdict, FirmwareVerdict::kValid);
  EXPECT_EQ(check.version_text, "ZAV-TEST V9.99");
  // The CRC runs over the whole image, starting from 0.
  EXPECT_EQ(check.crc, Crc16Kermit(0, *image));
}

TEST(FirmwareSpec, SmallestImageIsValidAndSmallerIsRefused) {
  FirmwareSpec sample;
  sample.size = MinimumFirmwareSize(sample);
  const auto image = MakeFirmwareImage(sample);
  ASSERT_TRUE(image);
  EXPECT_EQ(CheckFirmwareBytes(*image).verdict, FirmwareVerdict::kValid);
  // One byte below the minimum cuts into the second text's NUL, so no image is made.
  sample.size -= 1;
  EXPECT_FALSE(MakeFirmwareImage(sample));
}

TEST(FirmwareSpec, RefusesATextTheCheckWouldReject) {
  // The size leaves ample room, so only the text length can cause the refusal: 256 characters
  // fail, 255 pass.
  EXPECT_FALSE(MakeFirmwareImage({100000, std::string(256, 'x'), "V1"}));
  EXPECT_TRUE(MakeFirmwareImage({100000, std::string(255, 'x'), "V1"}));
}

}  // namespace
}  // namespace standin::testing
