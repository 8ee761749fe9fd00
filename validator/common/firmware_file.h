#pragma once
// The validator firmware file: "VCF" at offset 0, a big-endian offset H at byte 14 leading to the
// 8-byte VersionRecord, whose two slots hold 20-bit little-endian offsets of two NUL-terminated
// texts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zav {

inline constexpr std::size_t kFirmwareCheckLimit = 2098176;  // bytes read by the check
// The largest firmware file the validator takes: what the check reads. A larger file is no
// firmware file at all.
inline constexpr std::uint64_t kFirmwareSizeLimit = kFirmwareCheckLimit;
inline constexpr std::size_t kVersionTextLimit = 255;        // characters of one text
inline constexpr std::size_t kVersionFieldLimit = 499;       // characters the Version field shows

inline constexpr char kFirmwareMagic[] = "VCF";
inline constexpr std::size_t kVersionOffsetPosition = 14;  // big-endian H
inline constexpr std::size_t kVersionRecordSize = 8;

// What the check shows.
inline constexpr char kNotTargetText[] = "Not a target file!";
inline constexpr char kNotTargetCaption[] = "File";
inline constexpr char kVersionRecordNgText[] = "Download File Version NG!";
inline constexpr char kVersionTextNgText[] = "Version NG!";

enum class FirmwareVerdict {
  kUnreadable,       // cannot be opened or read: nothing is shown
  kNotTarget,        // message box "Not a target file!", caption "File"
  kVersionRecordNg,  // CRC shown, Version "Download File Version NG!"
  kVersionTextNg,    // CRC shown, Version "Version NG!"
  kValid,            // CRC and version shown; the file may be downloaded
};

struct FirmwareCheck {
  FirmwareVerdict verdict = FirmwareVerdict::kUnreadable;
  std::uint16_t crc = 0;  // over the bytes read (at most kFirmwareCheckLimit)
  std::string crc_text;   // "%04X", empty when no CRC is shown
  // What the Version field shows ("" when nothing): the verdict's text, or for a valid file the
  // first text followed by the second, cut to kVersionFieldLimit characters.
  std::string version_text;
};

// The check on bytes already read; only the first kFirmwareCheckLimit of them count. Reads nothing
// outside the bytes: a header or VersionRecord beyond them gives kVersionRecordNg.
FirmwareCheck CheckFirmwareBytes(std::span<const std::uint8_t> bytes);
// Both file functions read regular files only: anything else (a FIFO, a device, a folder) counts as
// a file that cannot be opened, so no read ever waits for a writer.
// CheckFirmwareFile: reads at most kFirmwareCheckLimit bytes of the file and checks them; a file
// larger than kFirmwareSizeLimit is kNotTarget without being read.
FirmwareCheck CheckFirmwareFile(const std::filesystem::path& path);

enum class ImageRead { kDone, kOpenFailed, kNoMemory };

struct FirmwareImage {
  ImageRead status = ImageRead::kOpenFailed;
  std::vector<std::uint8_t> bytes;  // the whole file when kDone
};

// The whole file, as a download sends it. A file larger than kFirmwareSizeLimit (one that grew
// since its check), or one that changes size while it is read, counts as one that cannot be
// opened: nothing larger is ever held in memory, and no zero-filled tail is ever sent.
FirmwareImage ReadFirmwareImage(const std::filesystem::path& path);

// The 20-bit offset of a VersionRecord slot: b0 | b1 << 8 | (b2 & 0x0F) << 16.
std::uint32_t VersionSlotOffset(std::span<const std::uint8_t, 4> slot);

}  // namespace zav
