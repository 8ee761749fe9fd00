// The firmware container reader on arbitrary contents, and the readers of a combined container's
// SLF files on what it holds. A refused container leaves no SLF file behind for a later step to
// read. The first byte chooses whether the trailer is made to fit, so the introduction, the SLF
// forms and the directory are reached as well.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "printer/download/slf_templates.h"
#include "printer/download/vfx_container.h"

namespace {

using namespace zav::printer::download;

void CheckRefused(const ContainerRead& read) {
  if (read.message.empty()) std::abort();
  const ContainerInfo& info = read.info;
  if (info.slf_count != 0 || !info.first_slf_name.empty()) std::abort();
  for (const auto& name : info.slf_names) {
    if (!name.empty()) std::abort();
  }
}

// What the download reads of each SLF file that it unloads: the version line and the template ids.
void ReadSLFFiles(std::span<const std::uint8_t> file, const ContainerInfo& info) {
  SLFTemplateTable table;
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.slf_count); ++i) {
    const auto slf = file.subspan(info.slf_offsets[i], info.slf_lengths[i]);
    if (SLFVersionLine(slf.first(std::min<std::size_t>(slf.size(), 100))).size() > 18) std::abort();
    table.lists[i] = TemplateList(slf);
    if (table.lists[i].size() > slf.size()) std::abort();
  }
  const std::string_view inventory(reinterpret_cast<const char*>(file.data()), std::min<std::size_t>(file.size(), 512));
  std::array<bool, 4> results{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.slf_count); ++i) {
    TestSLFTemplates(inventory, 0, table, i, info.slf_count, (i & 1) != 0, results);
  }
}

void Check(std::span<const std::uint8_t> file) {
  const ContainerRead read = ParseContainer(file, "fuzz.vfx");
  if (!read.loaded) {
    CheckRefused(read);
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
  if (info.combined) ReadSLFFiles(file, info);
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
