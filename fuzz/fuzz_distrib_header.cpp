// The distribution header reader on arbitrary contents: every field stays in its bounds, the notes
// offset never wraps, and every release line and lookup name is made without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "printer/download/user_firmware_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::printer::download;
  const AppDistribHeader header = ReadAppDistribHeader(std::span(data, size));
  if (header.path.size() > kDistribPathSize) std::abort();
  for (int k = 1; k <= kReleaseCount; ++k) {
    const ReleaseBlock& block = header.Release(k);
    const std::uint64_t sum =
        std::uint64_t{header.base[static_cast<std::size_t>(k - 1)]} + block.notes_a + block.notes_b;
    if (header.NotesOffset(k) != sum) std::abort();
    for (const ReleaseFile& file : block.files) {
      if (file.path.size() > kDistribPathSize) std::abort();
      const LocalDate date = FileTimeDate(file.file_time);
      if (date.month < 0 || date.month > 12 || date.day < 0 || date.day > 31) std::abort();
      if (ReleaseLine(file).empty()) std::abort();
      if (const auto path = ReleaseFilePath("/dist", file.path); path && path->parent_path() != "/dist")
        std::abort();
    }
  }
  return 0;
}
