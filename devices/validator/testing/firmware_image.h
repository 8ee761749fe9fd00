#pragma once
// For tests, benchmarks and the demo: a valid validator firmware image ("VCF", the version record
// offset at byte 14, the record, its two texts) whose fixed pseudo-random payload fills it to the
// asked size, and a writer for it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin::testing {

struct FirmwareSpec {
  std::size_t size = 100000;  // four data blocks
  std::string first_text = "ZAV-DEMO ";
  std::string second_text = "V3.02";
};

// The smallest image that holds the header, the record and both texts.
std::size_t MinimumFirmwareSize(const FirmwareSpec& sample);

// The image, or nothing when the size is below the minimum or a text is longer than 255
// characters.
std::optional<std::vector<std::uint8_t>> MakeFirmwareImage(const FirmwareSpec& sample);

// Writes bytes as the whole file; throws std::runtime_error when it cannot.
void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace standin::testing
