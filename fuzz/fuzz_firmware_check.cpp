// The firmware file check on arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "validator/common/crc16_kermit.h"
#include "validator/common/firmware_file.h"

// An empty input goes through the same checks as any other, as a file of no bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const zav::FirmwareCheck check = zav::CheckFirmwareBytes(bytes);
  if (check.version_text.size() > zav::kVersionFieldLimit) std::abort();
  // The bytes are already in memory, so this verdict must not come back.
  if (check.verdict == zav::FirmwareVerdict::kUnreadable) std::abort();
  // Every other verdict has to carry the CRC of the whole input, started from 0, and its
  // four-character text.
  if (check.verdict != zav::FirmwareVerdict::kNotTarget) {
    if (check.crc != zav::Crc16Kermit(0, bytes) || check.crc_text.size() != 4) std::abort();
  }
  return 0;
}
