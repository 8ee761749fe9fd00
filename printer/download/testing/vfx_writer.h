#pragma once
// Test support: writes firmware containers the way the reader expects them, scrambled with the
// same word the reader takes from its setting.
#include <cstdint>
#include <string>
#include <vector>

namespace zav::printer::download::testing {

struct ContainerSpec {
  // The text between the two "*", beginning "<<COPYRIGHT (C".
  std::string introduction;
  std::vector<std::uint8_t> image;  // plain; the writer scrambles it
  std::vector<std::vector<std::uint8_t>> slf_files;  // placed behind the image, with a directory
  std::uint32_t scramble_word = 0;
  bool directory = false;  // combined container: offsets and lengths in front of the trailer
};

std::vector<std::uint8_t> WriteContainer(const ContainerSpec& spec);
// "<<COPYRIGHT (C) ZAV>>" version " " type "<<<" tag ">>>" then `tail` (SLF forms, "<<<<COMBOVFX").
std::string Introduction(const std::string& version, const std::string& type, const std::string& tag,
                         const std::string& tail = {});

}  // namespace zav::printer::download::testing
