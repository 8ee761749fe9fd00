#pragma once
// The statistics reader's files: the ".dat" image file (7868-byte images appended back to back; a
// load reads the first) and the comma-separated text export (a header line in a new file, then one
// line per saving; every field ends with ",", every line with a line feed).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "validator/statistics/core/acceptance_record.h"
#include "validator/statistics/core/derived_totals.h"
#include "validator/statistics/core/display_model.h"

namespace zav::statistics {

inline constexpr std::size_t kDatImageSize = 7868;
using DatImage = std::array<std::uint8_t, kDatImageSize>;

// The five blocks that an image holds.
struct StatisticsBlocks {
  AcceptanceRecord record;
  DerivedTotals totals;
  TicketTotals tickets;
  RejectHistory history;
  RejectHistorySums history_sums;
};

void WriteDatImage(const StatisticsBlocks& blocks, std::span<std::uint8_t, kDatImageSize> image);
void ReadDatImage(std::span<const std::uint8_t, kDatImageSize> image, StatisticsBlocks& blocks);

// Each returns true when it failed.
bool SaveDatFile(const std::filesystem::path& path, const StatisticsBlocks& blocks);
// A file that cannot be read, is not a regular file or is shorter than one image is a failed load;
// a short one leaves all five blocks cleared.
bool LoadDatFile(const std::filesystem::path& path, StatisticsBlocks& blocks);
bool ExportText(const std::filesystem::path& path, const DisplayModel& model);

std::string ExportHeaderLine(const DisplayModel& model);
std::string ExportDataLine(const DisplayModel& model);

// The chosen text name with the extension of its last component replaced by ".DAT" (or ".DAT" added).
std::filesystem::path DatPathFor(const std::filesystem::path& text_path);
// The name with ".<suffix>" added when its last component has no extension.
std::filesystem::path WithDefaultSuffix(const std::filesystem::path& path, const std::string& suffix);

}  // namespace zav::statistics
