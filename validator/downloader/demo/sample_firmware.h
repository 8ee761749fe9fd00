#pragma once
// A small valid validator firmware image for demonstrations: "VCF", the version record offset at
// byte 14, the record, its two texts and a payload that fills the image to the asked size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zav::demo {

struct SampleFirmware {
  std::size_t size = 100000;  // four data blocks
  std::string first_text = "ZAV-DEMO ";
  std::string second_text = "V3.02";
};

// The smallest image that holds the header, the record and both texts.
std::size_t MinimumSampleSize(const SampleFirmware& sample);

// The image, or nothing when the size is below the minimum or a text is longer than 255
// characters.
std::optional<std::vector<std::uint8_t>> MakeSampleFirmware(const SampleFirmware& sample);

}  // namespace zav::demo
