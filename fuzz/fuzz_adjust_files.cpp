// The adjustment tool's parsers of outside input: INI values, the counter file, the EEPROM image
// and the log line made from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "validator/adjust/core/adjust_files.h"
#include "validator/adjust/core/eeprom_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"MODE=", "EXIT=", "MODEL="}) {
    const int value = zav::adjust::ParseIniValueText(key, text);
    if (value < -9 || value > 99) std::abort();
  }
  const int counter = zav::adjust::ParseCounterText(text);
  if (counter < 0 || counter > 999999) std::abort();
  const auto bytes = std::span(data, size);
  if (const auto image = zav::adjust::DecodeEepromImage(bytes)) {
    if (size != 254 && size != 265) std::abort();
    if (zav::adjust::FormatLogLine(*image).size() != 39 + 218 * 4 + 2) std::abort();
  }
  return 0;
}
