/*
 * Decides whether a file is a validator firmware image, and reads one whole for sending. The file
 * check opens the path through a descriptor wrapper that keeps regular files only, reads a bounded
 * number of bytes and hands them to the byte check. That goes from magic to CRC to version record
 * to the two texts and stops at the first step that fails. Offsets come from the file itself, so
 * each is compared with the byte count before it is followed. The image reader shares the wrapper
 * and the size limit but does not look at the content.
 */
#include "validator/common/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "validator/common/crc16_kermit.h"

namespace zav {
namespace {

// sizeof counts the literal's terminator, which is no part of the magic, so 3 bytes are compared.
constexpr std::size_t kMagicSize = sizeof(kFirmwareMagic) - 1;
constexpr std::size_t kSlotSize = 4;

bool HasMagic(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMagicSize) return false;
  return std::equal(bytes.begin(), bytes.begin() + kMagicSize, kFirmwareMagic);
}

// The VersionRecord's position, when the offset bytes and the whole record lie within the bytes.
std::optional<std::size_t> VersionRecordAt(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kVersionOffsetPosition + 2) return std::nullopt;
  const std::size_t record =
      std::size_t{bytes[kVersionOffsetPosition]} << 8 | bytes[kVersionOffsetPosition + 1];
  // Bytes 01 20 give 0x0120 = 288, so at least 296 bytes must be there. TextAt takes its 4-byte
  // slots without a bounds check and relies on this one.
  if (record + kVersionRecordSize > bytes.size()) return std::nullopt;
  return record;
}

// One text of the record: kVersionRecordNg when its offset is not within the bytes, kVersionTextNg
// when it has no NUL within kVersionTextLimit characters and within the bytes.
struct TextLookup {
  FirmwareVerdict verdict = FirmwareVerdict::kValid;
  // Points into the checked bytes, so it has to be copied before they go away.
  std::string_view text;
};

TextLookup TextAt(std::span<const std::uint8_t> bytes, std::size_t slot_position) {
  const std::uint32_t offset = VersionSlotOffset(bytes.subspan(slot_position).first<kSlotSize>());
  if (offset >= bytes.size()) return {FirmwareVerdict::kVersionRecordNg, {}};
  const auto rest = bytes.subspan(offset);
  // One byte more than the text limit: a text of 255 characters has its NUL at index 255, still
  // inside the window.
  const auto window = rest.first(std::min(rest.size(), kVersionTextLimit + 1));
  const auto nul = std::find(window.begin(), window.end(), std::uint8_t{0});
  if (nul == window.end()) return {FirmwareVerdict::kVersionTextNg, {}};
  const auto length = static_cast<std::size_t>(nul - window.begin());
  return {FirmwareVerdict::kValid,
          std::string_view(reinterpret_cast<const char*>(window.data()), length)};
}

// A read-only descriptor of a regular file. The open does not wait (a FIFO's would, for a writer),
// and anything but a regular file is closed again at once; a regular file's reads never wait.
class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat info {};
    // fstat looks at the open descriptor, not at the path again, so the file tested here is the
    // one read later.
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<std::uint64_t>(info.st_size);
    } else {
      Close();
    }
  }
  ~RegularFile() { Close(); }
  // A copy would close the same descriptor a second time.
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Size() const { return size_; }

  // Reads until the buffer is full or the file ends: the bytes read, or nothing on an error.
  std::optional<std::size_t> ReadInto(std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t count = ::read(fd_, buffer.data() + done, buffer.size() - done);
      // A signal that arrives before any data is no read error; the same read is tried again.
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return std::nullopt;
      if (count == 0) break;
      done += static_cast<std::size_t>(count);
    }
    return done;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  std::uint64_t size_ = 0;
};

FirmwareCheck Rejected(FirmwareCheck check, FirmwareVerdict verdict) {
  check.verdict = verdict;
  check.version_text =
      verdict == FirmwareVerdict::kVersionTextNg ? kVersionTextNgText : kVersionRecordNgText;
  return check;
}

}  // namespace

// Bytes 34 12 F5 00 give 0x34 | 0x1200 | 0x50000 = 0x51234; the high half of the third byte and
// the whole fourth byte are ignored.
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
  // Taken before the version is looked up, so a file rejected for its record or texts still
  // carries its CRC.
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
  // Two texts of 255 characters make 510, which is 11 more than the field shows.
  if (check.version_text.size() > kVersionFieldLimit) check.version_text.resize(kVersionFieldLimit);
  return check;
}

FirmwareCheck CheckFirmwareFile(const std::filesystem::path& path) {
  const RegularFile file(path);
  if (!file.IsOpen()) return {};
  if (file.Size() > kFirmwareSizeLimit) {
    FirmwareCheck too_large;
    too_large.verdict = FirmwareVerdict::kNotTarget;
    return too_large;
  }
  std::vector<std::uint8_t> bytes(kFirmwareCheckLimit);
  const std::optional<std::size_t> read = file.ReadInto(bytes);
  if (!read) return {};
  // Drops the unread zeros of the buffer, which would otherwise count in the CRC and as valid
  // offset targets.
  bytes.resize(*read);
  return CheckFirmwareBytes(bytes);
}

FirmwareImage ReadFirmwareImage(const std::filesystem::path& path) {
  const RegularFile file(path);
  if (!file.IsOpen() || file.Size() > kFirmwareSizeLimit) return {};
  FirmwareImage image;
  try {
    image.bytes.assign(static_cast<std::size_t>(file.Size()), 0);
  } catch (const std::bad_alloc&) {
    return {ImageRead::kNoMemory, {}};
  }
  const std::optional<std::size_t> read = file.ReadInto(image.bytes);
  // A file that shrank after the open reads short, say 900 of 1000 bytes, and would leave 100
  // zeros at the end. An empty file passes with 0 of 0.
  if (!read || *read != image.bytes.size()) return {};
  image.status = ImageRead::kDone;
  return image;
}

}  // namespace zav
