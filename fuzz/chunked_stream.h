#pragma once
// For fuzz targets: a device's reply stream handed over in reads of at most `chunk` bytes (a pause
// of the device after each), as a serial port's read gives it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byte_channel.h"

namespace fuzzing {

struct ChunkedStream {
  std::span<const std::uint8_t> bytes;
  std::size_t chunk;

  platform::IoResult Read(std::span<std::uint8_t> into) {
    platform::IoResult result;
    result.count = std::min({into.size(), bytes.size(), chunk});
    std::copy_n(bytes.begin(), result.count, into.begin());
    bytes = bytes.subspan(result.count);
    return result;
  }
};

}  // namespace fuzzing
