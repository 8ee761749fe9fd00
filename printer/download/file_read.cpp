/*
 * Reads the head of a regular file into memory; a read error discards what was already read.
 */
#include "printer/download/file_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/regular_file.h"

namespace zav::printer::download {

std::optional<std::vector<std::uint8_t>> ReadFileHead(const std::filesystem::path& path, std::size_t limit) {
  std::error_code error;
  const platform::UniqueFd fd = platform::open_regular_file(path, false, error);
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return std::nullopt;
  const auto size = static_cast<std::uintmax_t>(std::max<off_t>(status.st_size, 0));
  // The smaller of file size and limit sizes the buffer: a 10-byte file with limit 4 gives 4.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t count = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  // A file that shrank after fstat ends the loop early, so the unfilled tail is cut off.
  bytes.resize(got);
  return bytes;
}

}  // namespace zav::printer::download
