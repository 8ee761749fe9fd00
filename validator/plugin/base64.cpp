/*
 * Converts bytes to base64 text and back, three bytes against four characters at a time. Both
 * directions go through a 24-bit group with the first byte in its top bits: encoding cuts sextets
 * from it starting at shift 18, and decoding shifts sextets in from the right.
 */
#include "validator/plugin/base64.h"

#include <algorithm>

namespace ostrel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Must stay the inverse of kAlphabet: lower case starts at 26, digits at 52.
std::uint32_t SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

char CharOf(std::uint32_t group, int shift) { return kAlphabet[(group >> shift) & 0x3F]; }

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                                bytes[i + 2];
    text += {CharOf(group, 18), CharOf(group, 12), CharOf(group, 6), CharOf(group, 0)};
  }
  const std::size_t tail = bytes.size() - i;
  if (tail == 1) {
    // The missing bytes count as zero bits: 0xFF gives the group 0xFF0000, sextets 63 and 48, so
    // "/w==".
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    text += {CharOf(group, 18), CharOf(group, 12), '=', '='};
  } else if (tail == 2) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    text += {CharOf(group, 18), CharOf(group, 12), CharOf(group, 6), '='};
  }
  return text;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  const std::size_t groups = text.size() / 4;
  bytes.reserve(groups * 3);
  std::size_t pads = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint32_t group = 0;
    for (const char c : text.substr(g * 4, 4)) {
      group = (group << 6) | SextetOf(c);
      if (c == '=') ++pads;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    bytes.push_back(static_cast<std::uint8_t>(group));
  }
  // "QQ==" decodes to 0x41 0x00 0x00 and its two pads cut that to 0x41. The min stops the size
  // from wrapping below zero, as "====" has four pads for three bytes.
  bytes.resize(bytes.size() - std::min(pads, bytes.size()));
  return bytes;
}

}  // namespace ostrel
