/*
 * Decodes the distribution file's fixed-offset header and turns its fields into what the wizard
 * shows: release lines, notes, status texts and step marks. ReadAppDistribFile loads the bytes and
 * hands them to ReadAppDistribHeader, which picks out each field through a bounds-checked byte
 * reader. The resulting header then supplies the offset and length that ReadReleaseNotes needs to
 * go back to the file. The functions share no state, and file failures come back as error values
 * beside whatever was read.
 */
#include "printer/download/user_firmware_header.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace zav::printer::download {
namespace {

constexpr std::size_t kDownloadTypeAt = 97;
constexpr std::size_t kVersionControlAt = 101;
constexpr std::size_t kValidAt = 103;
constexpr std::size_t kBaseAt = 112;
constexpr std::size_t kPathAt = 1404;
// Offsets inside a release block are relative to these starts, which lie 1556 bytes apart. The
// last field read ends at 1112 + 3 * 52 + 16 + 4 = 1288 within its block, so the third release
// ends at 6328 + 1288 = 7616, inside the 7628-byte header.
constexpr std::array<std::size_t, kReleaseCount> kReleaseAt{3216, 4772, 6328};
constexpr std::size_t kNotesAAt = 1028;
constexpr std::size_t kNotesBAt = 1032;
constexpr std::size_t kFileInfoAt = 1112;
constexpr std::size_t kFileInfoSize = 52;
constexpr std::size_t kFileSizeInGroup = 16;

// Reads little-endian fields of the header; bytes past the header's end read as zero.
class HeaderBytes {
 public:
  explicit HeaderBytes(std::span<const std::uint8_t> bytes)
      : bytes_(bytes.first(std::min(bytes.size(), kDistribHeaderSize))) {}

  std::uint8_t Byte(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  // Starts at the highest byte and shifts down to the lowest: bytes 10 02 00 00 (hex) give 0x210,
  // or 528. A size above 8 would push the high bytes out of the result.
  std::uint64_t Number(std::size_t at, int size) const {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | Byte(at + static_cast<std::size_t>(i));
    return value;
  }
  std::uint32_t Long(std::size_t at) const { return static_cast<std::uint32_t>(Number(at, 4)); }
  // Stops at the first zero byte or after `size` characters, so a field filled to its end needs no
  // terminator.
  std::string Text(std::size_t at, std::size_t size) const {
    std::string text;
    for (std::size_t i = 0; i < size && Byte(at + i) != 0; ++i) text += static_cast<char>(Byte(at + i));
    return text;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The distribution file is only read: a regular file opened read-only.
std::ifstream OpenForReading(const std::filesystem::path& path) {
  std::error_code error;
  std::ifstream in;
  // Anything but a regular file leaves the stream closed, which callers test with is_open. The
  // error_code overload reports a failed lookup without throwing.
  if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
  return in;
}

ReleaseBlock ReadReleaseBlock(const HeaderBytes& bytes, std::size_t at) {
  ReleaseBlock block;
  for (std::size_t i = 0; i < kReleaseFiles; ++i) {
    ReleaseFile& file = block.files[i];
    file.path = bytes.Text(at + i * kDistribPathSize, kDistribPathSize);
    // Each file has its own group: for the third file (i = 2) it starts 1112 + 2 * 52 = 1216 bytes
    // into the block, with the time first and the size 16 bytes further on.
    const std::size_t group = at + kFileInfoAt + i * kFileInfoSize;
    file.file_time = bytes.Number(group, 8);
    file.size = bytes.Long(group + kFileSizeInGroup);
  }
  block.notes_a = bytes.Long(at + kNotesAAt);
  block.notes_b = bytes.Long(at + kNotesBAt);
  return block;
}

}  // namespace

// `release` must be 1 to 3, since it indexes the arrays unchecked. Widening the base first makes
// the whole sum 64-bit: base 8000, A 100 and B 20 give 8120.
std::uint64_t AppDistribHeader::NotesOffset(int release) const {
  const ReleaseBlock& block = Release(release);
  return std::uint64_t{base[static_cast<std::size_t>(release - 1)]} + block.notes_a + block.notes_b;
}

AppDistribHeader ReadAppDistribHeader(std::span<const std::uint8_t> raw) {
  const HeaderBytes bytes(raw);
  AppDistribHeader header;
  header.download_type = bytes.Byte(kDownloadTypeAt);
  header.version_control = bytes.Byte(kVersionControlAt);
  for (std::size_t k = 0; k < kReleaseCount; ++k) {
    // Only the value 1 marks a release as valid; any other nonzero byte counts as not valid.
    header.valid[k] = bytes.Byte(kValidAt + k) == 1;
    header.base[k] = bytes.Long(kBaseAt + 4 * k);
    header.releases[k] = ReadReleaseBlock(bytes, kReleaseAt[k]);
  }
  header.path = bytes.Text(kPathAt, kDistribPathSize);
  return header;
}

DistribRead ReadAppDistribFile(const std::filesystem::path& path) {
  DistribRead read;
  std::ifstream in = OpenForReading(path);
  if (!in.is_open()) {
    read.error = DistribFileError::kOpen;
    return read;
  }
  std::vector<std::uint8_t> bytes(kDistribHeaderSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the header sets eofbit and failbit but not badbit, so it is no error here;
  // gcount then tells how many bytes are real.
  if (in.bad()) {
    read.error = DistribFileError::kRead;
    return read;
  }
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  read.header = ReadAppDistribHeader(bytes);
  return read;
}

// "C:\rel\a.bin" gives "a.bin". "a.bin", "\a.bin" and "C:\rel\" all give an empty name.
std::string ReleaseFileName(std::string_view stored_path) {
  const auto slash = stored_path.rfind('\\');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(stored_path.substr(slash + 1));
}

LocalDate FileTimeDate(std::uint64_t file_time) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsTo1970 = 11'644'473'600;
  if (file_time >= 0x8000'0000'0000'0000u) return {};  // not a time the system can show
  // The subtraction is signed so that times before 1970 become negative seconds instead of
  // wrapping. A file time of 116444736000000000 divides to 11644473600 seconds and gives 0, the
  // start of 1970 in UTC; the local date may be the day before.
  const std::time_t seconds =
      static_cast<std::time_t>(static_cast<std::int64_t>(file_time / kTicksPerSecond) - kSecondsTo1970);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string ReleaseLine(const ReleaseFile& file) {
  const LocalDate date = FileTimeDate(file.file_time);
  const std::string name = ReleaseFileName(file.path);
  char line[400];
  const int length = std::snprintf(line, sizeof line, "%s  %02d/%02d/%04d %u Bytes   ", name.c_str(),
                                   date.month, date.day, date.year, file.size);
  // snprintf returns the length the full text would have had, which can exceed the buffer. The
  // clamp keeps at most 399 characters and turns a negative error result into an empty line.
  return std::string(line, static_cast<std::size_t>(std::clamp<int>(length, 0, sizeof line - 1)));
}

std::array<std::string, kReleaseFiles> ReleaseLines(const ReleaseBlock& block) {
  std::array<std::string, kReleaseFiles> lines;
  for (std::size_t i = 0; i < kReleaseFiles; ++i) lines[i] = ReleaseLine(block.files[i]);
  return lines;
}

// The length is first cut to what the file holds. In a 10000-byte file, offset 9880 and length 500
// leave 120 bytes, which become chunks of 50, 50 and 20. An offset at or past the end gives no
// chunks and no error.
NotesRead ReadReleaseNotes(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length) {
  NotesRead read;
  std::ifstream in = OpenForReading(path);
  if (!in.is_open()) {
    read.error = DistribFileError::kOpen;
    return read;
  }
  std::error_code error;
  const auto file_size = std::filesystem::file_size(path, error);
  if (error) {
    read.error = DistribFileError::kSeek;
    return read;
  }
  if (offset >= file_size) return read;  // the notes lie past the end: nothing to read
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) {
    read.error = DistribFileError::kSeek;
    return read;
  }
  // The offset test above keeps this unsigned subtraction from wrapping.
  std::uint64_t left = std::min<std::uint64_t>(length, file_size - offset);
  while (left > 0) {
    std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(left, kNotesChunk)), '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Chunks read before the failure stay in the result beside the error.
    if (in.bad()) {
      read.error = DistribFileError::kRead;
      return read;
    }
    chunk.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // Ends the loop if the file became shorter after its size was taken; otherwise `left` would
    // never reach zero.
    if (chunk.empty()) break;
    left -= chunk.size();
    read.chunks.push_back(std::move(chunk));
  }
  return read;
}

std::optional<std::filesystem::path> ReleaseFilePath(const std::filesystem::path& folder,
                                                     std::string_view stored_path) {
  const std::string name = ReleaseFileName(stored_path);
  // ReleaseFileName splits at backslashes only, so a forward slash or a dot name could still lead
  // out of `folder`. The explicit length 2 is needed because the zero character would otherwise
  // end the search set after the slash.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  return folder / name;
}

std::string_view SubStateText(int sub_state) {
  // The position in this table is the sub-state number, so the order must match the sub-state
  // constants. A number outside the table shows the text of sub-state 0.
  static constexpr std::array<std::string_view, kSubStateCount> kTexts = {"ServiceThread Not Active",
                                                                          "Sending Flush To Printer",
                                                                          "Wait For Flush Acknowledge",
                                                                          "PrinterAcknowledged Flush",
                                                                          "Starting SLoader Down Load",
                                                                          "SLoader Reading Info Fm File",
                                                                          "SLoader Building Packet",
                                                                          "SLoader Waiting For Comm",
                                                                          "SLoader File Read Error",
                                                                          "SLoader Complete",
                                                                          "SLWaitForCommSignal",
                                                                          "SLoader File Read Complete",
                                                                          "SLoader DL Complete",
                                                                          "Starting BEX Down Load",
                                                                          "BEX Read Info Fm File",
                                                                          "BEX Build Packet",
                                                                          "BEX Wait For Comm",
                                                                          "BEX File Read Error",
                                                                          "BEX Complete",
                                                                          "BEX For Comm Signal",
                                                                          "BEX File Read Complete",
                                                                          "BEX Down Load Complete",
                                                                          "Services Thread Not Active "};
  if (sub_state < 0 || sub_state >= kSubStateCount) return kTexts[0];
  return kTexts[static_cast<std::size_t>(sub_state)];
}

// With releases 1 and 3 valid and 3 selected, wanting 2 gives 1. If release 1 is not valid either,
// the selection stays as it was, which may be 0. Numbers outside 1 to 3 count as not valid.
int ChooseRelease(const AppDistribHeader& header, int selected, int wanted) {
  if (!header.Valid(wanted)) return header.Valid(1) ? 1 : selected;
  return wanted;
}

// Steps not done take no room. With steps 1 and 3 done and the first mark 10 wide, that mark
// stands at x = 1 and the third at 1 + 10 + 1 = 12.
std::vector<MarkPlace> StatusBarLayout(const StepFlags& flags, const MarkWidths& widths) {
  std::vector<MarkPlace> places;
  int x = 1;
  const auto place = [&](StepMark mark, int width) {
    places.push_back({mark, x});
    x += width + 1;
  };
  if (flags[kStepFileOpened]) place(StepMark::kOne, widths.one);
  if (flags[kStepNotesRead]) place(StepMark::kTwo, widths.two);
  if (flags[kStepTypeChosen]) place(StepMark::kThree, widths.three);
  if (flags[kStepValidRelease]) place(StepMark::kLock, widths.lock);
  if (flags[kStepDownloadStarted]) {
    place(StepMark::kFour, widths.four);
    place(StepMark::kLabel4, widths.label4);
  }
  if (flags[kStepDistMade]) place(StepMark::kSix, widths.six);
  return places;
}

}  // namespace zav::printer::download
