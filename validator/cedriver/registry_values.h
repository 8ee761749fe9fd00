#pragma once
// The driver's registry work: a table of values written or read in one go, and the "Port%d" values
// under HKLM\Tamrel\Ports through which each active device announces its name.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ce/registry.h"
#include "validator/cedriver/device_context.h"
#include "validator/cedriver/zavdownload.h"

namespace zav::cedriver {

inline constexpr int kPortValues = 9;
inline constexpr std::size_t kDeviceNameLimit = 16;

// One entry of a value table; the table ends at an entry without a name. Sizes are in bytes: a
// string (length + 1) * 2, a number 4, a multi-string the sum of (length + 1) of its strings plus 1,
// times 2.
struct RegistryEntry {
  std::u16string name;
  platform::ce::RegType type = platform::ce::RegType::kString;
  DWORD size = 0;
  std::vector<std::uint8_t> data;
};

RegistryEntry StringEntry(std::u16string_view name, std::u16string_view text);

// With set: when the key exists and create is false, writes nothing (success); else creates the
// key and writes the values in order until the end entry (success), an error or a type other than
// string, number or multi-string (failure). Without set: reads the existing key's values in order
// into the entries' data.
bool WriteRegistryValues(std::u16string_view key, std::vector<RegistryEntry>& table, bool set, bool create);

bool RegisterPort(std::u16string_view active_key, std::u16string& port_value_name);
bool UnregisterPort(std::u16string_view port_value_name);

}  // namespace zav::cedriver
