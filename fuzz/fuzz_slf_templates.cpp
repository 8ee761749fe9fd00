// The SLF template reader and the inventory comparison on arbitrary bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "printer/download/slf_templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::printer::download;
  const std::span<const std::uint8_t> bytes(data, size);
  SLFTemplateTable table;
  table.lists[0] = TemplateList(bytes);
  if (table.lists[0].size() > size) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::array<bool, 4> results{};
  // The first byte is both the offset and part of the text, so the offset can lie past the end: a
  // single byte 0x41 gives offset 65 in a text of 1.
  const std::size_t offset = size == 0 ? 0 : data[0];
  if (InventoryIds(text, offset).size() > size) std::abort();
  // The remaining arguments follow from the input's length alone; 9 bytes give 4, 3 and true.
  TestSLFTemplates(text, offset, table, size % 5, static_cast<int>(size % 6), (size & 1) != 0, results);
  return 0;
}
