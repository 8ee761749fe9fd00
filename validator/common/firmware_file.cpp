#include "validator/common/firmware_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "validator/common/crc16_kermit.h"

namespace zav {
namespace {

constexpr std::size_t kMagicSize = sizeof(kFirmwareMagic) - 1;
constexpr std::size_t kSlotSize = 4;

std::string CrcText(std::uint16_t crc) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(crc));
  return text;
}

bool HasMagic(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMagicSize) return false;
  return std::equal(bytes.begin(), bytes.begin() + kMagicSize, kFirmwareMagic);
}

// The VersionRecord's position, when the offset bytes and the whole record lie within the bytes.
std::optional<std::size_t> VersionRecordAt(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kVersionOffsetPosition + 2) return std::nullopt;
  const std::size_t record =
      std::size_t{bytes[kVersionOffsetPosition]} << 8 | bytes[kVersionOffsetPosition + 1];
  if (record + kVersionRecordSize > bytes.size()) return std::nullopt;
  return record;
}

// One text of the record: kVersionRecordNg when its offset is not within the bytes, kVersionTextNg
// when it has no NUL within kVersionTextLimit characters and within the bytes.
struct TextLookup {
  FirmwareVerdict verdict = FirmwareVerdict::kValid;
  std::string_view text;
};

TextLookup TextAt(std::span<const std::uint8_t> bytes, std::size_t slot_position) {
  const std::uint32_t offset = VersionSlotOffset(bytes.subspan(slot_position).first<kSlotSize>());
  if (offset >= bytes.size()) return {FirmwareVerdict::kVersionRecordNg, {}};
  const auto rest = bytes.subspan(offset);
  const auto window = rest.first(std::min(rest.size(), kVersionTextLimit + 1));
  const auto nul = std::find(window.begin(), window.end(), std::uint8_t{0});
  if (nul == window.end()) return {FirmwareVerdict::kVersionTextNg, {}};
  const auto length = static_cast<std::size_t>(nul - window.begin());
  return {FirmwareVerdict::kValid,
          std::string_view(reinterpret_cast<const char*>(window.data()), length)};
}

FirmwareCheck Rejected(FirmwareCheck check, FirmwareVerdict verdict) {
  check.verdict = verdict;
  check.version_text =
      verdict == FirmwareVerdict::kVersionTextNg ? kVersionTextNgText : kVersionRecordNgText;
  return check;
}

}  // namespace

std::uint32_t VersionSlotOffset(std::span<const std::uint8_t, 4> slot) {
  return std::uint32_t{slot[0]} | std::uint32_t{slot[1]} << 8 |
         (std::uint32_t{slot[2]} & 0x0Fu) << 16;
}

FirmwareCheck CheckFirmwareBytes(std::span<const std::uint8_t> bytes) {
  bytes = bytes.first(std::min(bytes.size(), kFirmwareCheckLimit));
  FirmwareCheck check;
  if (!HasMagic(bytes)) {
    check.verdict = FirmwareVerdict::kNotTarget;
    return check;
  }
  check.crc = Crc16Kermit(0, bytes);
  check.crc_text = CrcText(check.crc);

  const auto record = VersionRecordAt(bytes);
  if (!record) return Rejected(std::move(check), FirmwareVerdict::kVersionRecordNg);
  const TextLookup first = TextAt(bytes, *record);
  if (first.verdict != FirmwareVerdict::kValid) return Rejected(std::move(check), first.verdict);
  const TextLookup second = TextAt(bytes, *record + kSlotSize);
  if (second.verdict != FirmwareVerdict::kValid) return Rejected(std::move(check), second.verdict);

  check.verdict = FirmwareVerdict::kValid;
  check.version_text = std::string(first.text) + std::string(second.text);
  if (check.version_text.size() > kVersionFieldLimit) check.version_text.resize(kVersionFieldLimit);
  return check;
}

FirmwareCheck CheckFirmwareFile(const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return {};
  std::vector<std::uint8_t> bytes(kFirmwareCheckLimit);
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) return {};
  bytes.resize(read);
  return CheckFirmwareBytes(bytes);
}

}  // namespace zav
