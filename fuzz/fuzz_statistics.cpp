// The statistics reader's parsers of outside input. The first byte chooses: even, the rest is an
// acceptance stream from the validator (decoded, checked and derived); odd, the rest is the image
// of a ".dat" file (read and derived; what is saved of it loads the same).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "validator/statistics/core/statistics_files.h"
#include "validator/statistics/core/statistics_reader.h"

namespace {

using namespace zav::statistics;

void Derive(const StatisticsBlocks& blocks) {
  DerivedBlocks derived{blocks.totals, blocks.tickets, blocks.history_sums, {}};
  DeriveTotals(blocks.record, blocks.history, derived);
}

void FuzzStream(std::span<const std::uint8_t> bytes) {
  AcceptanceStream stream{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), stream.size()), stream.begin());
  StatisticsBlocks blocks;
  const int format = DecodeReading(stream, blocks);
  ChecksumSound(blocks.record, DenominationsOf(format));
  Derive(blocks);
}

// What a load reads: the first image of the file; a shorter file loads nothing.
void FuzzDatImage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDatImageSize) return;
  const auto image = bytes.first<kDatImageSize>();
  StatisticsBlocks blocks;
  ReadDatImage(image, blocks);
  Derive(blocks);
  DatImage saved{};
  WriteDatImage(blocks, saved);
  StatisticsBlocks loaded;
  ReadDatImage(saved, loaded);
  DatImage saved_again{};
  WriteDatImage(loaded, saved_again);
  if (saved != saved_again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    FuzzDatImage(rest);
  } else {
    FuzzStream(rest);
  }
  return 0;
}
