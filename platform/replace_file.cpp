/*
 * Replaces a file's content by way of a temporary sibling and a rename, and opens regular files
 * without waiting. In replace_file() the first error is kept and carried to the end, where it
 * decides between the rename and removing the temporary.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/last_error.h"

namespace platform {

namespace {

bool write_fully(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

std::error_code replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    target = std::filesystem::weakly_canonical(path, error);
    if (error) return error;
  }
  const auto status = std::filesystem::status(target, error);  // a file not there yet is no error here
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return std::make_error_code(std::errc::invalid_argument);
  // status() sets error for a file not there yet; left in place, it would block the rename below.
  error.clear();
  std::string temp = target.string() + ".XXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd.valid()) return last_error();
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkstemp() creates the file with mode 0600, so the usual mode is set here: a umask of 022 gives
  // 0644. The fsync comes before the rename, so the name never moves to content that has not been
  // flushed.
  if (::fchmod(fd.get(), 0666 & ~mask) != 0 || !write_fully(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    error = last_error();
  }
  // release() gives up ownership, so the descriptor is closed once and a failing close is still
  // noticed.
  if (::close(fd.release()) != 0 && !error) error = last_error();
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = last_error();
  if (error) ::unlink(temp.c_str());
  return error;
}

UniqueFd open_regular_file(const std::filesystem::path& path, bool read_write, std::error_code& error) {
  UniqueFd fd(::open(path.c_str(), (read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    error = last_error();
    return fd;
  }
  struct stat info {};
  // Asks the descriptor, not the path, which may name another file by now.
  if (::fstat(fd.get(), &info) != 0) {
    error = last_error();
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  error.clear();
  return fd;
}

}  // namespace platform
