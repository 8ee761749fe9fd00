// The statistics reader's parsers of outside input. The first byte chooses: even, the rest is an
// acceptance stream from the validator (decoded, checked, derived, shown and exported as a data
// line); odd, the rest is a ".dat" file (loaded, derived, shown).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "validator/statistics/core/statistics_reader.h"

namespace {

using namespace zav::statistics;

void DeriveShowExport(StatisticsBlocks& blocks, std::size_t denominations) {
  DerivedBlocks derived{blocks.totals, blocks.tickets, blocks.history_sums, {}};
  DeriveTotals(blocks.record, blocks.history, derived);
  DisplayModel model;
  ShowAcceptanceData(model, ShownReading{blocks.record, derived, denominations, CivilDate{2026, 1, 2}});
  const std::string header = ExportHeaderLine(model);
  const std::string line = ExportDataLine(model);
  if (header.back() != '\n' || line.back() != '\n') __builtin_trap();
}

void FuzzStream(std::span<const std::uint8_t> bytes) {
  AcceptanceStream stream{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), stream.size()), stream.begin());
  StatisticsBlocks blocks;
  const int format = DecodeReading(stream, blocks);
  const std::size_t denominations = DenominationsOf(format);
  ChecksumSound(blocks.record, denominations);
  DeriveShowExport(blocks, denominations);
}

void FuzzDatFile(std::span<const std::uint8_t> bytes) {
  const int fd = ::memfd_create("statistics-dat", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    StatisticsBlocks blocks;
    if (!LoadDatFile("/proc/self/fd/" + std::to_string(fd), blocks)) {
      DeriveShowExport(blocks, DenominationsOf(blocks.record.format_word));
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    FuzzDatFile(rest);
  } else {
    FuzzStream(rest);
  }
  return 0;
}
