/*
 * Builds the list of template ids for each SLF file and compares a printer's inventory with it.
 * Both sides are reduced to comma-joined text, TemplateList from the file and InventoryIds from
 * the answer, so the test is a plain string comparison in which order counts.
 */
#include "printer/download/slf_templates.h"

#include <algorithm>
#include <vector>

#include "printer/download/file_read.h"

namespace zav::printer::download {

std::string TemplateList(std::span<const std::uint8_t> slf) {
  std::string list;
  constexpr std::string_view kCommand = "^T|";
  // The size is tested first because the unsigned subtraction would wrap on shorter data.
  for (std::size_t i = 0; slf.size() >= 6 && i <= slf.size() - 6; ++i) {
    if (!std::equal(kCommand.begin(), kCommand.end(), slf.begin() + static_cast<std::ptrdiff_t>(i)) ||
        slf[i + 3] == 'x') {
      continue;
    }
    const auto id_start = slf.begin() + static_cast<std::ptrdiff_t>(i + 3);
    // Without a closing '|' the id runs to the end of the data.
    const auto id_end = std::find(id_start, slf.end(), '|');
    list.append(id_start, id_end);
    list += ',';
  }
  // Drops the comma after the last id: "^T|12|^T|x5|^T|7|" gives "12,7".
  if (!list.empty()) list.pop_back();
  return list;
}

SLFTemplateRead ReadAllSLFTemplates(int load_selection, int slf_count,
                                    const std::array<std::string, kMaxSLFFiles>& names,
                                    const std::filesystem::path& start_directory) {
  SLFTemplateRead read;
  if (load_selection == 1) return read;
  if (slf_count <= 0) {
    read.result = 3;
    return read;
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(slf_count), kMaxSLFFiles); ++i) {
    // An empty name within the count is logged like an unreadable file, and its list stays empty
    // with count 0.
    const auto bytes = names[i].empty() ? std::nullopt : ReadFileHead(start_directory / names[i], kMaxSLFFileSize);
    if (!bytes) {
      read.lines.push_back({"CANNOT Open  " + names[i]});
      continue;
    }
    read.table.lists[i] = TemplateList(*bytes);
    // Ids are one more than the commas, so "12,7" counts 2; an empty list needs its own case or it
    // would count 1.
    read.table.counts[i] = read.table.lists[i].empty()
                               ? 0
                               : static_cast<int>(std::count(read.table.lists[i].begin(), read.table.lists[i].end(), ',')) + 1;
  }
  return read;
}

std::string InventoryIds(std::string_view inventory, std::size_t offset) {
  std::string ids;
  for (std::size_t i = offset; i < inventory.size(); ++i) {
    const char c = inventory[i];
    if (c == '|' || c == '\0') break;
    if (c == '\r' || c == '\n' || c == ' ') continue;
    if (c == 'x') {
      // "12,7,x" loses its last comma and becomes "12,7", the form TemplateList gives. An 'x'
      // before any id is skipped and reading goes on.
      if (!ids.empty()) {
        ids.pop_back();
        break;
      }
      continue;
    }
    ids += c;
  }
  return ids;
}

bool TestSLFTemplates(std::string_view inventory, std::size_t offset, const SLFTemplateTable& table,
                      std::size_t slf_index, int slf_count, bool retransmission, std::array<bool, 4>& results) {
  if (slf_index >= kMaxSLFFiles) return false;
  results[slf_index] = false;
  const std::string ids = InventoryIds(inventory, offset);
  // With three files the last index is 2; a count of zero or less gives 0, and the upper bound
  // keeps the index inside the table.
  const std::size_t last = static_cast<std::size_t>(std::clamp(slf_count - 1, 0, static_cast<int>(kMaxSLFFiles) - 1));
  const std::size_t expected = retransmission ? slf_index : last;
  if (table.lists[slf_index].empty()) return false;
  if (ids != table.lists[expected]) return false;
  // Without retransmission a match marks the last file's entry, so testing file 0 of 3 sets entry
  // 2 and leaves entry 0 cleared.
  results[expected] = true;
  return true;
}

}  // namespace zav::printer::download
