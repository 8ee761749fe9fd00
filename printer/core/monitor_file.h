#pragma once
// A channel's saved display lines, read back a piece at a time so that a window stays live while a
// big file loads, and written whole.
//
// A file is opened without waiting (a FIFO or a device never holds the window) and only a regular
// file is read. None of the monitor's own files is larger than kMaxMonitorFileBytes: a display holds
// at most 32767 lines (the largest reset threshold) of at most about 6000 bytes (2000 bytes of a
// chunk, as hex five characters for two bytes, or as text up to three bytes a character once saved)
// with the tail and the line end; a larger file is refused before any of it is read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace zav::printer {

inline constexpr std::uint64_t kMaxMonitorFileBytes = 200ull << 20;
// A longer line (no monitor line is) is shown in pieces of this many bytes.
inline constexpr std::size_t kMaxLoadedLineBytes = 8192;
inline constexpr std::size_t kMonitorFilePiece = 1u << 20;

class MonitorFileReader {
 public:
  enum class Refusal { kNone, kNotFound, kCannotOpen, kNotAFile, kTooLarge };

  explicit MonitorFileReader(const std::filesystem::path& path);
  Refusal Refused() const { return refusal_; }
  std::uint64_t Size() const { return size_; }
  std::uint64_t Read() const { return read_; }
  bool AtEnd() const { return at_end_; }
  // The whole lines in up to `bytes` more of the file (line ends CR LF or LF); the last line once the
  // file has ended. A read error ends the file there.
  std::vector<std::string> Next(std::size_t bytes = kMonitorFilePiece);

 private:
  void Take(std::vector<std::string>& lines, std::string line);

  platform::UniqueFd fd_;
  Refusal refusal_ = Refusal::kNone;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
  bool at_end_ = false;
  std::string partial_;
};

// The lines, each followed by CR LF, as the whole new content of `path`; false when the file could
// not be written (the old content is kept) or `path` is not a regular file.
bool WriteMonitorFile(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace zav::printer
