/*
 * Replaces a file in one step: the path is resolved to the regular file behind it, a temporary is
 * filled beside that file, and a rename puts it in place. Until the rename the old file is
 * untouched, so each earlier failure needs only the temporary removed.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>

#include "platform/last_error.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A bare file name has an empty parent, which could not be opened as a folder.
fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// The regular file a write replaces (the path, or where its links lead) and its mode, if it exists.
std::error_code resolve_target(const fs::path& path, fs::path& target, std::optional<mode_t>& mode) {
  target = path;
  struct stat info {};
  // A path that does not exist is no error: mode stays empty, which marks a new file.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    // The temporary and the rename must work on the real file; renaming over the link itself would
    // replace the link.
    target = fs::canonical(path, error);
    if (error) return error;
    if (::stat(target.c_str(), &info) != 0) return last_error();
  }
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  mode = static_cast<mode_t>(info.st_mode & 07777);
  return {};
}

// A new temporary file ".<name>.<six characters>" beside target, created 0666 less the umask.
UniqueFd create_temporary(const fs::path& target, fs::path& name) {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kChars[pick(generator)];
    name = folder_of(target) / ("." + target.filename().string() + "." + suffix);
    // O_EXCL makes the open fail if the name is taken, so an existing file is never reused; that
    // case alone earns another suffix.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return UniqueFd(fd);
  }
  errno = EEXIST;
  return UniqueFd();
}

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    // A short write is no failure; the loop goes on with the rest.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::error_code write_whole_file(const fs::path& path, std::string_view content) {
  fs::path target;
  std::optional<mode_t> mode;
  if (const auto error = resolve_target(path, target, mode)) return error;
  fs::path temporary;
  UniqueFd fd = create_temporary(target, temporary);
  if (!fd.valid()) return last_error();
  std::error_code error;
  // The flush comes before the rename, so that the name never leads to content not yet on disk.
  if ((mode && ::fchmod(fd.get(), *mode) != 0) || !write_all(fd.get(), content) || ::fsync(fd.get()) != 0)
    error = last_error();
  // Closed by hand because close can report a write error; release() keeps the destructor from
  // closing it a second time.
  if (::close(fd.release()) != 0 && !error) error = last_error();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // Flushing the folder makes the rename itself durable. Its result is not reported, as the new
  // content is already in place.
  const UniqueFd folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

}  // namespace platform
