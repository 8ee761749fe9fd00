#pragma once
// The validator port table "ZAV_COMPORTFILE_REV3.INI" shared by every validator tool: section
// "COMPORT", keys "INDEX1" to "INDEX20", port names of at most 9 characters in the order to try.
#include <array>
#include <cstddef>
#include <string>

namespace zav {

inline constexpr int kPortTableEntries = 20;
inline constexpr std::size_t kPortNameBuffer = 10;  // 9 characters and the terminator
inline constexpr char kPortTableFile[] = "ZAV_COMPORTFILE_REV3.INI";
inline constexpr char kPortTableSection[] = "COMPORT";

// "COM1".."COM9", then "\\.\COM10".."\\.\COM20".
std::string DefaultPortName(int position);
// "INDEX" and the position without leading zeros.
std::string PortTableKey(int position);

class PortTable {
 public:
  void Clear();
  // LoadPortTable: every entry from its key, the default where the key is missing or empty,
  // cut to 9 characters.
  void Load();
  // SavePortOrder(b), 2 <= b <= 20: writes all 20 keys with entry b first, entries 1..b-1 after it,
  // the rest unchanged. Does nothing for other b.
  void SavePortOrder(int found_position) const;

  // position 1..20 (std::out_of_range otherwise).
  const std::string& Entry(int position) const;
  // Cut to 9 characters, as an entry holds.
  void SetEntry(int position, std::string name);

 private:
  std::array<std::string, kPortTableEntries> entries_;
};

}  // namespace zav
