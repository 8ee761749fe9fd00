/*
 * Opens the path first and judges it afterwards through the descriptor, so the type checked
 * belongs to the very file handed back.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.h"

namespace platform {

UniqueFd open_regular_file(const std::filesystem::path& path, bool read_write, std::error_code& error) {
  UniqueFd fd(::open(path.c_str(), (read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    error = last_error();
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = last_error();
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // Drops any code left from an earlier call, so error tells only of this one.
  error.clear();
  return fd;
}

}  // namespace platform
