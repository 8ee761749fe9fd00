/*
 * Makes predictable byte vectors, counts how often one occurs in another, and writes them to files
 * for the download tests.
 */
#pragma once
// For tests only: recognisable byte patterns and files made of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zav::printer::download::testing {

// Byte i is i * step + seed modulo 256: Pattern(3, 250) gives 250, 1, 8. An odd step such as 7
// runs through 256 different values before repeating; a step of 16 repeats after 16 bytes.
inline std::vector<std::uint8_t> Pattern(std::size_t size, int seed, std::size_t step = 7) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * step + static_cast<std::size_t>(seed));
  return bytes;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// How often `part` occurs in `bytes`.
inline std::size_t Occurrences(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
  std::size_t count = 0;
  // Moves on by one byte after a match, so overlapping matches count: "aa" occurs twice in "aaa".
  // An empty part counts once per byte.
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), part.begin(), part.end())) != bytes.end(); ++at) {
    ++count;
  }
  return count;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zav::printer::download::testing
