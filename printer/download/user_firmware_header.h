#pragma once
// The distribution file of the firmware-release edition ("QVDAppDistrib.dat"): a 7628-byte header
// with up to three releases (current, back one, back two), each naming four files and carrying
// release notes further on in the file. Read only; read field by field at its offsets.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav::printer::download {

inline constexpr std::size_t kDistribHeaderSize = 7628;
inline constexpr int kReleaseCount = 3;  // 1 current, 2 back one, 3 back two
inline constexpr std::size_t kReleaseFiles = 4;
inline constexpr std::size_t kDistribPathSize = 256;
inline constexpr std::size_t kNotesChunk = 50;

// Download types of the header (and of the wizard's type choice).
inline constexpr std::uint8_t kLinkaraDownload = 1;
inline constexpr std::uint8_t kNormalDownload = 2;

struct ReleaseFile {
  std::string path;             // as stored: a Windows path
  std::uint64_t file_time = 0;  // 100 ns units since 1601-01-01 UTC
  std::uint32_t size = 0;
};

struct ReleaseBlock {
  std::array<ReleaseFile, kReleaseFiles> files;  // the fourth holds the notes
  std::uint32_t notes_a = 0;
  std::uint32_t notes_b = 0;
};

struct AppDistribHeader {
  std::uint8_t download_type = 0;
  std::uint8_t version_control = 0;
  std::array<bool, kReleaseCount> valid{};
  std::array<std::uint32_t, kReleaseCount> base{};
  std::string path;  // the distribution file's own path as its maker stored it
  std::array<ReleaseBlock, kReleaseCount> releases;

  bool Valid(int release) const { return release >= 1 && release <= kReleaseCount && valid[release - 1]; }
  bool AnyValid() const { return valid[0] || valid[1] || valid[2]; }
  int ValidCount() const { return int{valid[0]} + int{valid[1]} + int{valid[2]}; }
  const ReleaseBlock& Release(int release) const { return releases[static_cast<std::size_t>(release - 1)]; }
  // Where the release's notes begin: base + A + B, summed without wrapping.
  std::uint64_t NotesOffset(int release) const;
  std::uint32_t NotesLength(int release) const { return Release(release).files[3].size; }
};

// The header from the first bytes of the file; bytes past the end read as zero.
AppDistribHeader ReadAppDistribHeader(std::span<const std::uint8_t> bytes);

enum class DistribFileError { kNone, kOpen, kSeek, kRead };
struct DistribRead {
  DistribFileError error = DistribFileError::kNone;
  AppDistribHeader header;
};
// Opens the file read-only and reads its header (a short file leaves the rest zero).
DistribRead ReadAppDistribFile(const std::filesystem::path& path);

// The characters after the last backslash of a stored path; empty when there is no backslash after
// its first character.
std::string ReleaseFileName(std::string_view stored_path);

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};
// The local calendar date of a Windows file time; all zero when the time cannot be shown.
LocalDate FileTimeDate(std::uint64_t file_time);

// One memo line of a release: "%s  %02d/%02d/%04d %d Bytes   ".
std::string ReleaseLine(const ReleaseFile& file);
std::array<std::string, kReleaseFiles> ReleaseLines(const ReleaseBlock& block);

// The release notes: read from `offset` in chunks of at most 50 bytes until `length` bytes were read
// or the file ends. Each chunk is one memo line.
struct NotesRead {
  DistribFileError error = DistribFileError::kNone;
  std::vector<std::string> chunks;
};
NotesRead ReadReleaseNotes(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length);

// A release's file by its stored path: the plain name, looked up in `folder` (the distribution
// file's). Nothing when the name is empty or is not a plain name.
std::optional<std::filesystem::path> ReleaseFilePath(const std::filesystem::path& folder,
                                                     std::string_view stored_path);

// The status texts of the manual download, by sub-state 0 to 22.
inline constexpr int kSubStateCount = 23;
std::string_view SubStateText(int sub_state);

// The version choice: the release that becomes selected when `wanted` is chosen while `selected`
// is (0 none). A release that is not valid falls back to the current one.
int ChooseRelease(const AppDistribHeader& header, int selected, int wanted);

// The seven step flags of the wizard (0 to 6); a flag only rises.
enum WizardStep : std::size_t {
  kStepFileOpened = 1,
  kStepNotesRead = 2,
  kStepTypeChosen = 3,
  kStepValidRelease = 4,
  kStepDownloadStarted = 5,
  kStepDistMade = 6,
};
using StepFlags = std::array<bool, 7>;

// The marks of the status bar, in the order they are laid out.
enum class StepMark { kOne, kTwo, kThree, kLock, kFour, kLabel4, kSix };
struct MarkPlace {
  StepMark mark;
  int x = 0;
  friend bool operator==(const MarkPlace&, const MarkPlace&) = default;
};
struct MarkWidths {
  int one = 0, two = 0, three = 0, lock = 0, four = 0, label4 = 0, six = 0;
};
// UpdateUserStatusBar: the marks of the completed steps from x = 1 with one pixel between them; the
// download step's mark is followed by label 4.
std::vector<MarkPlace> StatusBarLayout(const StepFlags& flags, const MarkWidths& widths);

}  // namespace zav::printer::download
