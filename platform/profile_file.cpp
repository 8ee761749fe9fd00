#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <utility>

#include "platform/unique_fd.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Temporary files are ".<name>.rewrite-" and six of these characters.
constexpr std::string_view kTempInfix = ".rewrite-";
constexpr std::string_view kTempChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempRandomChars = 6;

enum class Found { file, missing, refused };

struct FileRead {
  Found found = Found::refused;
  std::string content;
  mode_t mode = 0;
};

bool read_to_end(int fd, std::size_t expected, std::string& content) {
  content.reserve(expected);
  char buffer[8192];
  while (content.size() <= kProfileSizeLimit) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return false;  // grew over the limit while being read
}

// Opens without waiting (a FIFO would wait for a writer) and takes only a bounded regular file.
FileRead read_regular_file(const fs::path& path, int extra_flags) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags));
  if (!fd.valid()) return {errno == ENOENT ? Found::missing : Found::refused, {}, 0};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (static_cast<std::uintmax_t>(info.st_size) > kProfileSizeLimit) return {};
  FileRead read{Found::file, {}, static_cast<mode_t>(info.st_mode & 07777)};
  if (!read_to_end(fd.get(), static_cast<std::size_t>(info.st_size), read.content)) return {};
  return read;
}

fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// The file a rewrite replaces: the settings file, or the file its links lead to. Nullopt for a
// dangling link, a loop, or anything but a regular file.
std::optional<fs::path> rewrite_target(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::optional(path) : std::nullopt;
  fs::path target = path;
  if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    target = fs::canonical(path, error);
    if (error || ::stat(target.c_str(), &info) != 0) return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return target;
}

// Serialises this process's writers; flock alone would also do it, except where a file system
// emulates flock with per-process locks.
std::mutex& writers_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The companion lock file, held exclusively until the descriptor closes; none when it cannot be had.
UniqueFd lock_beside(const fs::path& target) {
  const auto name = folder_of(target) / ("." + target.filename().string() + ".lock");
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return UniqueFd();
  }
  return fd;
}

std::string temp_prefix(const fs::path& target) {
  return "." + target.filename().string() + std::string(kTempInfix);
}

bool is_temporary_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kTempRandomChars) return false;
  return name.find_first_not_of(kTempChars, prefix.size()) == std::string_view::npos;
}

// Under the lock no writer is between creating and renaming its temporary, so any left is stale.
void remove_stale_temporaries(const fs::path& target) {
  const auto prefix = temp_prefix(target);
  std::error_code error;
  for (fs::directory_iterator it(folder_of(target), error), end; !error && it != end; it.increment(error)) {
    const auto& entry = it->path();
    std::error_code ignored;
    if (!is_temporary_of(entry.filename().string(), prefix)) continue;
    if (fs::is_regular_file(fs::symlink_status(entry, ignored))) fs::remove(entry, ignored);
  }
}

std::string random_chars(std::size_t count) {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTempChars.size() - 1);
  std::string chars;
  for (std::size_t i = 0; i < count; ++i) chars += kTempChars[pick(generator)];
  return chars;
}

// A new temporary file beside target; the umask applies to `mode` as for any new file.
UniqueFd create_temporary(const fs::path& target, mode_t mode, fs::path& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder_of(target) / (temp_prefix(target) + random_chars(kTempRandomChars));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return UniqueFd(fd);
  }
  return UniqueFd();
}

void sync_folder(const fs::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// Writes content to a temporary file, flushes it to disk and renames it over target. The file
// replaced keeps its mode; a new file is created 0666 less the umask.
bool replace_file(const fs::path& target, std::string_view content, const FileRead& replaced) {
  const bool existed = replaced.found == Found::file;
  fs::path temp;
  UniqueFd fd = create_temporary(target, existed ? 0600 : 0666, temp);
  if (!fd.valid()) return false;
  bool ok = (!existed || ::fchmod(fd.get(), replaced.mode) == 0) && write_all(fd.get(), content) &&
            ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(folder_of(target));
  return true;
}

}  // namespace

std::optional<std::string> read_profile_file(const fs::path& path) {
  auto read = read_regular_file(path, 0);
  if (read.found != Found::file) return std::nullopt;
  return std::move(read.content);
}

bool rewrite_profile_file(const fs::path& path, const ProfileEdit& edit) {
  const auto target = rewrite_target(path);
  if (!target) return false;
  std::error_code error;
  fs::create_directories(folder_of(*target), error);
  if (error) return false;

  const std::lock_guard in_process(writers_mutex());
  const UniqueFd lock = lock_beside(*target);
  if (!lock.valid()) return false;
  remove_stale_temporaries(*target);
  const auto current = read_regular_file(*target, O_NOFOLLOW);
  if (current.found == Found::refused) return false;
  const auto updated = edit(current.content);
  if (!updated) return true;
  if (updated->size() > kProfileSizeLimit) return false;
  return replace_file(*target, *updated, current);
}

}  // namespace platform
