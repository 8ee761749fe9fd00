#pragma once
// The file contents viewer's core: a file as a hexadecimal dump of 16 bytes a line (address, hex
// and character columns), search by hex text in the dump, and the dump's hex column written back
// as bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav::printer::tools {

inline constexpr std::size_t kDumpLineBytes = 16;
inline constexpr char kNoFileSelected[] = "No File Selected!";

// The viewed file, also read by the automatic download window (its loaded flag).
struct ViewedFile {
  std::string name;  // without directory
  std::string path;  // full path
  std::string date;  // "File Date:MM/DD/YYYY "
  bool loaded = false;
};

// Appends one dump line (no line end) for up to 16 bytes at `offset`: "%010x || <hex>  || <chars>".
// Bytes past the end of a short line print as 00 in the hex column; the character column holds the
// bytes up to the first 00, with CR, LF, FF and VT shown as 01.
void AppendDumpLine(std::string& out, std::uint64_t offset, std::span<const std::uint8_t> bytes);
std::string DumpLine(std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Search texts: hex digits and blanks only.
bool IsHexText(std::string_view text);
std::string UpperCased(std::string_view text);
// The first occurrence of `needle` in `listing` at or after `from`.
std::optional<std::size_t> FindText(std::string_view listing, std::string_view needle, std::size_t from);

// "File Date:%02d/%02d/%04d " of the file's last write time in local time; empty when unknown.
std::string FileDateText(const std::filesystem::path& path);

// Receives a dump while it is read: lines in batches (each line ends with '\n'), and the count of
// lines every 100 lines.
class DumpSink {
 public:
  virtual ~DumpSink() = default;
  virtual void Opened(std::uint64_t size) = 0;
  virtual void Lines(std::string_view text) = 0;
  virtual void Progress(std::size_t lines) = 0;
};

struct DumpResult {
  enum class Status { kLoaded, kCannotOpen, kReadError };
  Status status = Status::kCannotOpen;
  std::uint64_t size = 0;
  std::size_t lines = 0;
};

// Reads the file 16 bytes at a time and hands the dump lines to `sink`, `batch_lines` at a time.
DumpResult LoadDump(const std::filesystem::path& path, DumpSink& sink, std::size_t batch_lines = 1024);

// The bytes of a dump's hex column, cut to `loaded_size`; none when a line does not hold exactly 16
// hex pairs (blanks aside) or the dump is shorter than `loaded_size`.
std::optional<std::vector<std::uint8_t>> DumpBytes(std::string_view listing, std::uint64_t loaded_size);

enum class SaveResult { kSaved, kBadListing, kWriteFailed };
// Writes DumpBytes to `path` through a temporary file beside it, renamed over it when complete; a
// file saved over keeps its mode.
SaveResult SaveDump(std::string_view listing, std::uint64_t loaded_size, const std::filesystem::path& path);

}  // namespace zav::printer::tools
