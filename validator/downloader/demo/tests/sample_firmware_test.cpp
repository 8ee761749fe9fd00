/*
 * Checks that generated sample images pass the same firmware check that judges real files, and
 * pins the limits at which no image is made: the minimum size and the text length.
 */
#include "validator/downloader/demo/sample_firmware.h"

#include <gtest/gtest.h>

#include "validator/common/crc16_kermit.h"
#include "validator/common/firmware_file.h"

namespace zav::demo {
namespace {

TEST(SampleFirmware, PassesTheDownloadersCheckWithItsTexts) {
  const SampleFirmware sample{70000, "ZAV-TEST ", "V9.99"};
  const auto image = MakeSampleFirmware(sample);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 70000u);
  const FirmwareCheck check = CheckFirmwareBytes(*image);
  EXPECT_EQ(check.verdict, FirmwareVerdict::kValid);
  // The two texts are read back joined with nothing between them; the space comes from the end of
  // the first.
  EXPECT_EQ(check.version_text, "ZAV-TEST V9.99");
  EXPECT_EQ(check.crc, Crc16Kermit(0, *image));
}

TEST(SampleFirmware, SmallestImageIsValidAndSmallerIsRefused) {
  SampleFirmware sample;
  sample.size = MinimumSampleSize(sample);
  const auto image = MakeSampleFirmware(sample);
  ASSERT_TRUE(image);
  EXPECT_EQ(CheckFirmwareBytes(*image).verdict, FirmwareVerdict::kValid);
  // One byte under the minimum must already give no image.
  sample.size -= 1;
  EXPECT_FALSE(MakeSampleFirmware(sample));
}

// 255 characters is the last length accepted; 256 gives no image.
TEST(SampleFirmware, RefusesATextTheCheckWouldReject) {
  EXPECT_FALSE(MakeSampleFirmware({100000, std::string(256, 'x'), "V1"}));
  EXPECT_TRUE(MakeSampleFirmware({100000, std::string(255, 'x'), "V1"}));
}

}  // namespace
}  // namespace zav::demo
