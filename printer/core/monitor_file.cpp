/*
 * Loads a saved display piece by piece and writes one whole. The constructor opens and checks the
 * file; each Next call then reads one piece, passes finished lines to Take and carries the
 * unfinished tail over in partial_. A refusal, the end of the file and a read error set at_end_,
 * after which Next returns nothing.
 */
#include "printer/core/monitor_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.h"
#include "platform/whole_file.h"

namespace zav::printer {

MonitorFileReader::MonitorFileReader(const std::filesystem::path& path) {
  std::error_code error;
  fd_ = platform::open_regular_file(path, false, error);
  if (!fd_.valid()) {
    refusal_ = error == std::errc::no_such_file_or_directory ? Refusal::kNotFound
               : error == std::errc::invalid_argument       ? Refusal::kNotAFile
                                                              : Refusal::kCannotOpen;
    at_end_ = true;
    return;
  }
  struct stat info {};
  ::fstat(fd_.get(), &info);
  size_ = static_cast<std::uint64_t>(info.st_size);
  if (size_ > kMaxMonitorFileBytes) {
    refusal_ = Refusal::kTooLarge;
    fd_.reset();
    at_end_ = true;
  }
}

// Drops one trailing CR, then cuts: a 20000-byte line becomes pieces of 8192, 8192 and 3616 bytes.
// An empty line is still added, so blank lines survive loading.
void MonitorFileReader::Take(std::vector<std::string>& lines, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  while (line.size() > kMaxLoadedLineBytes) {
    lines.push_back(line.substr(0, kMaxLoadedLineBytes));
    line.erase(0, kMaxLoadedLineBytes);
  }
  lines.push_back(std::move(line));
}

std::vector<std::string> MonitorFileReader::Next(std::size_t bytes) {
  std::vector<std::string> lines;
  if (at_end_) return lines;
  std::string piece(bytes, '\0');
  ssize_t got = 0;
  do {
    got = ::read(fd_.get(), piece.data(), piece.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    at_end_ = true;
    // A last line without a line end is delivered here, by the call that reads nothing more.
    if (!partial_.empty()) Take(lines, std::move(partial_));
    partial_.clear();
    return lines;
  }
  read_ += static_cast<std::uint64_t>(got);
  piece.resize(static_cast<std::size_t>(got));
  std::size_t start = 0;
  // Pieces may split a line anywhere: "ab\r\ncd" followed by "ef\n" gives "ab" from the first call
  // and "cdef" from the second. A CR and LF split between pieces also join up, since the CR is
  // removed only once the line is complete.
  for (std::size_t end = piece.find('\n'); end != std::string::npos; end = piece.find('\n', start)) {
    partial_.append(piece, start, end - start);
    Take(lines, std::move(partial_));
    partial_.clear();
    start = end + 1;
  }
  partial_.append(piece, start);
  // A line that never ends is not kept whole in memory.
  while (partial_.size() > kMaxLoadedLineBytes) {
    lines.push_back(partial_.substr(0, kMaxLoadedLineBytes));
    partial_.erase(0, kMaxLoadedLineBytes);
  }
  return lines;
}

bool WriteMonitorFile(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text.append(line).append("\r\n");
  return !platform::write_whole_file(path, text);
}

}  // namespace zav::printer
