// The handheld downloader's version check on a firmware file of any bytes: one or two lines, never
// a read outside the file.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "validator/handheld/core/handheld_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = zav::handheld::FileVersionLines(std::span(data, size));
  if (lines.empty() || lines.size() > 2) std::abort();
  return 0;
}
