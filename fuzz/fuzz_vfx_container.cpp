// The firmware container reader on arbitrary contents. The first byte chooses whether the trailer is
// made to fit, so the introduction, the SLF forms and the directory are reached as well.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "printer/download/vfx_container.h"

namespace {

void Check(std::span<const std::uint8_t> file) {
  using namespace zav::printer::download;
  const ContainerRead read = ParseContainer(file, "fuzz.vfx");
  if (!read.loaded) {
    if (read.message.empty()) std::abort();
    return;
  }
  const ContainerInfo& info = read.info;
  if (info.firmware_offset > file.size() || info.firmware_length > file.size() - info.firmware_offset) std::abort();
  if (info.slf_count < 0 || info.slf_count > 4) std::abort();
  for (const auto* text : {&info.version_text, &info.type_text, &info.product_tag}) {
    if (text->size() >= kContainerTextSize) std::abort();
  }
  for (std::size_t i = 0; i < kMaxSLFFiles; ++i) {
    const auto& name = info.slf_names[i];
    const bool escapes = name.find_first_of("/\\") != std::string::npos || name == "." || name == "..";
    if (name.size() >= kContainerTextSize || escapes) std::abort();
    if (info.combined && info.slf_lengths[i] > file.size() - std::min<std::size_t>(info.slf_offsets[i], file.size())) {
      std::abort();
    }
  }
  std::vector<std::uint8_t> image(file.begin() + info.firmware_offset,
                                  file.begin() + info.firmware_offset + info.firmware_length);
  UnscrambleBlock(image, kDefaultScrambleWord);
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    Check(rest);
    return 0;
  }
  std::vector<std::uint8_t> file(rest.begin(), rest.end());
  PutWord(file, zav::printer::download::ByteSum(file));
  PutWord(file, static_cast<std::uint32_t>(file.size() + 4));
  Check(file);
  return 0;
}
