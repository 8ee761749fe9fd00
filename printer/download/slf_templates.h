#pragma once
// The template ids that each SLF file defines ("^T|id|"), and the test of a printer's library
// inventory against them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "printer/download/download_log.h"
#include "printer/download/vfx_container.h"

namespace zav::printer::download {

// The ids of one SLF file joined by ",": every "^T|" not followed by 'x', up to the next '|'. The
// list is kept whole.
std::string TemplateList(std::span<const std::uint8_t> slf);

// An SLF file is read for its template list up to this size (a container holds no larger one).
inline constexpr std::size_t kMaxSLFFileSize = kMaxContainerSize;

struct SLFTemplateTable {
  std::array<std::string, kMaxSLFFiles> lists;
  std::array<int, kMaxSLFFiles> counts{};
};

// ReadAllSLFTemplates: 0 done or nothing to do (LoadSelection 1), 3 an SLF is wanted but none is
// named. Files that cannot be read add a "CANNOT Open  %s" line (level 1).
struct SLFTemplateRead {
  int result = 0;
  SLFTemplateTable table;
  LogLines lines;
};
SLFTemplateRead ReadAllSLFTemplates(int load_selection, int slf_count,
                                    const std::array<std::string, kMaxSLFFiles>& names,
                                    const std::filesystem::path& start_directory);

// The ids a library inventory lists from `offset`: up to '|' or NUL, without CR, LF and blanks; an
// 'x' removes the character before it and ends the list.
std::string InventoryIds(std::string_view inventory, std::size_t offset);

// TestSLFTemplates: whether the inventory from `offset` lists exactly the expected ids: those of
// `slf_index` when the container allows retransmission, else those of the last SLF. Sets the
// matching entry of `results`.
bool TestSLFTemplates(std::string_view inventory, std::size_t offset, const SLFTemplateTable& table,
                      std::size_t slf_index, int slf_count, bool retransmission, std::array<bool, 4>& results);

}  // namespace zav::printer::download
