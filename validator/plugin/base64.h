#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

std::string Base64Encode(std::span<const std::uint8_t> bytes);

// Lenient decoding: the text is taken in whole groups of four characters (a shorter tail is
// ignored); a character outside the alphabet, "=" included, counts as zero bits; the output is
// then shortened by one byte per "=" met, down to nothing at most.
std::vector<std::uint8_t> Base64Decode(std::string_view text);

}  // namespace ostrel
