// A registry file of any bytes reads as keys and values without failing, and what is read writes
// back to a file that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ce/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto keys = platform::ce::ParseRegistry(content);
  const auto again = platform::ce::ParseRegistry(platform::ce::FormatRegistry(keys));
  if (again.size() != keys.size()) std::abort();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (again[i].path != keys[i].path || again[i].values != keys[i].values) std::abort();
  }
  return 0;
}
