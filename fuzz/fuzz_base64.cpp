// Base64 of frames from a host: decoding any text, and encoding then decoding any bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validator/plugin/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint8_t> decoded = ostrel::Base64Decode(text);
  if (decoded.size() > size / 4 * 3) std::abort();

  const std::span<const std::uint8_t> bytes(data, size);
  const std::string encoded = ostrel::Base64Encode(bytes);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  if (ostrel::Base64Decode(encoded) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
  return 0;
}
