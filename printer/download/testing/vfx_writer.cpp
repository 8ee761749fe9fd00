/*
 * Builds a firmware container in one pass, from front to back: the introduction between two "*",
 * the marker, the scrambled image, the SLF files, an optional directory, then a trailer of two
 * words. Offsets are taken from the output's current size, so each must be read before its part is
 * appended. PutWord writes the directory and the trailer.
 */
#include "printer/download/testing/vfx_writer.h"

#include "printer/download/vfx_container.h"

namespace zav::printer::download::testing {
namespace {

// Low byte first, whatever the byte order of the host.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

}  // namespace

std::vector<std::uint8_t> WriteContainer(const ContainerSpec& spec) {
  const std::string head = "*" + spec.introduction + "*";
  std::vector<std::uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), kContainerMarker.begin(), kContainerMarker.end());
  const auto image_offset = static_cast<std::uint32_t>(out.size());
  // A copy, because UnscrambleBlock changes its block in place and the spec is const.
  std::vector<std::uint8_t> image = spec.image;
  UnscrambleBlock(image, spec.scramble_word);  // the same exclusive or both ways
  out.insert(out.end(), image.begin(), image.end());
  // Offset and length pairs, the image first and then each SLF file in order. They are collected
  // even when spec.directory is false, and then not written.
  std::vector<std::uint32_t> directory{image_offset, static_cast<std::uint32_t>(image.size())};
  for (const auto& slf : spec.slf_files) {
    directory.push_back(static_cast<std::uint32_t>(out.size()));
    directory.push_back(static_cast<std::uint32_t>(slf.size()));
    out.insert(out.end(), slf.begin(), slf.end());
  }
  if (spec.directory) {
    for (const std::uint32_t word : directory) PutWord(out, word);
  }
  // The sum covers everything before it, including the scrambled image and the directory, so it
  // has to come after them.
  PutWord(out, ByteSum(out));
  // The size already includes the sum word; the 4 adds this word itself. With 100 bytes before the
  // trailer it stores 104 + 4 = 108, the length of the finished container.
  PutWord(out, static_cast<std::uint32_t>(out.size() + 4));
  return out;
}

// Leaves out the surrounding "*", since WriteContainer adds them.
std::string Introduction(const std::string& version, const std::string& type, const std::string& tag,
                         const std::string& tail) {
  return "<<COPYRIGHT (C) ZAV>>" + version + " " + type + "<<<" + tag + ">>>" + tail;
}

}  // namespace zav::printer::download::testing
