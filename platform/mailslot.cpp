/*
 * Carries mailslot messages as Unix datagrams through socket files in a folder that only its owner
 * may use. A path is built only from a checked name and a checked folder. The reader binds the
 * socket file and removes it on close; writers send without waiting, so a message is lost, and
 * false returned, when no reader is there or its queue is full. MailslotWriter keeps its socket,
 * address and folder check between messages, while mailslot_write() does all of it each time.
 */
#include "platform/mailslot.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/fd_wait.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr std::size_t kMaxNameLength = 64;

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The array must hold the closing zero too: of its 108 bytes on Linux a path can use 107. A
  // longer one is refused, since cutting it would name another socket.
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::optional<std::filesystem::path> mailslot_path(std::string_view name) {
  if (!is_mailslot_name(name)) return std::nullopt;
  auto folder = mailslot_folder();
  if (!folder) return std::nullopt;
  return *folder / std::string(name);
}

UniqueFd datagram_socket() { return UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

// A socket file that nobody receives on any more (its reader died without removing it).
bool is_stale_socket(const std::filesystem::path& path, const sockaddr_un& address) {
  struct stat status {};
  // lstat() does not follow links, so only a socket file itself can be found stale and then
  // removed.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  const UniqueFd probe = datagram_socket();
  if (!probe.valid()) return false;
  const int result = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // ECONNREFUSED means that the file is there but no socket is bound to it. Any other outcome
  // leaves the file in place.
  return result != 0 && errno == ECONNREFUSED;
}

std::filesystem::path mailslot_folder_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "zavsuite-mailslots";
  return "/tmp/zavsuite-mailslots-" + std::to_string(::geteuid());
}

// A folder's change time moves with its owner and mode, which the writer's remembered check relies
// on. It also moves when a socket file comes or goes, so a full check follows then too.
std::int64_t change_time_ns(const struct stat& status) {
  return std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
}

}  // namespace

std::optional<std::filesystem::path> mailslot_folder() {
  const std::filesystem::path folder = mailslot_folder_path();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return std::nullopt;
  // Another user may already hold this name in /tmp, so an existing folder must pass the same test
  // as a new one: mode 0700 passes, 0750 does not, and a symbolic link is no directory to lstat().
  const bool private_folder =
      S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  if (!private_folder) return std::nullopt;
  return folder;
}

bool is_mailslot_name(std::string_view name) {
  // A slash, "." or ".." could lead out of the folder, and a zero byte would cut the path short in
  // the system calls.
  return !name.empty() && name.size() <= kMaxNameLength && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool mailslot_write(std::string_view name, std::span<const std::uint8_t> data) {
  const auto path = mailslot_path(name);
  if (!path) return false;
  const auto address = socket_address(*path);
  if (!address) return false;
  const UniqueFd sender = datagram_socket();
  if (!sender.valid()) return false;
  const ssize_t sent = ::sendto(sender.get(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  // An empty message is sent as a datagram of 0 bytes and counts as a success.
  return sent >= 0 && static_cast<std::size_t>(sent) == data.size();
}

MailslotWriter::MailslotWriter(std::string name) : name_(std::move(name)) {}

MailslotWriter::~MailslotWriter() = default;

// Does the full check only when the folder's path, device, inode or change time differs from what
// was recorded, so a usual write costs one lstat() here.
bool MailslotWriter::check_folder() {
  const std::filesystem::path folder = mailslot_folder_path();
  const auto same_folder = [this](const struct stat& status) {
    return status.st_dev == device_ && status.st_ino == inode_ && change_time_ns(status) == change_ns_;
  };
  struct stat now {};
  if (checked_ && folder == folder_ && ::lstat(folder.c_str(), &now) == 0 && same_folder(now)) return true;
  // Cleared first, so a failure at any point below makes the next write start the check over.
  checked_ = false;
  if (!is_mailslot_name(name_)) return false;
  const auto address = socket_address(folder / name_);
  // The folder the check saw is the one recorded: it looked the same before and after it.
  struct stat before {};
  if (!address || !mailslot_folder() || ::lstat(folder.c_str(), &before) != 0) return false;
  folder_ = folder;
  device_ = before.st_dev;
  inode_ = before.st_ino;
  change_ns_ = change_time_ns(before);
  if (!mailslot_folder() || ::lstat(folder.c_str(), &now) != 0 || !same_folder(now)) return false;
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&*address);
  address_.assign(raw, raw + sizeof(*address));
  checked_ = true;
  return true;
}

bool MailslotWriter::write(std::span<const std::uint8_t> data) {
  if (!check_folder()) return false;
  // The socket is made at the first write and stays unconnected. Each sendto() looks up the path
  // afresh, so a reader that was closed and opened again is reached.
  if (!fd_.valid()) {
    fd_ = datagram_socket();
    if (!fd_.valid()) return false;
  }
  const ssize_t sent =
      ::sendto(fd_.get(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(address_.data()), static_cast<socklen_t>(address_.size()));
  return sent >= 0 && static_cast<std::size_t>(sent) == data.size();
}

MailslotReader::~MailslotReader() { close(); }

std::error_code MailslotReader::open(std::string_view name) {
  // Without this, opening the same name again would meet this reader's own live socket. After a
  // failed open the reader is closed.
  close();
  const auto path = mailslot_path(name);
  if (!path) return std::make_error_code(std::errc::permission_denied);
  const auto address = socket_address(*path);
  if (!address) return std::make_error_code(std::errc::filename_too_long);
  UniqueFd reader = datagram_socket();
  if (!reader.valid()) return {errno, std::generic_category()};
  const auto* raw = reinterpret_cast<const sockaddr*>(&*address);
  if (::bind(reader.get(), raw, sizeof(*address)) != 0) {
    const int bind_error = errno;
    // bind() refuses a path that exists, even one left by a dead reader, so a stale file has to go
    // before the second try. A live reader keeps its name and the caller gets EADDRINUSE.
    if (bind_error != EADDRINUSE || !is_stale_socket(*path, *address)) {
      return {bind_error, std::generic_category()};
    }
    ::unlink(path->c_str());
    if (::bind(reader.get(), raw, sizeof(*address)) != 0) return {errno, std::generic_category()};
  }
  // Set only after a successful bind, so close() does not unlink a file that another reader owns.
  fd_ = std::move(reader);
  path_ = *path;
  return {};
}

void MailslotReader::close() {
  if (!fd_.valid()) return;
  fd_.reset();
  ::unlink(path_.c_str());
  path_.clear();
}

std::optional<std::vector<std::uint8_t>> MailslotReader::receive(std::chrono::milliseconds timeout) {
  if (!fd_.valid()) return std::nullopt;
  if (wait_fd(fd_.get(), POLLIN, -1, Deadline::in_real(timeout)).result != FdReady::ready) {
    return std::nullopt;
  }
  // MSG_TRUNC returns the datagram's full length although no buffer is given, and MSG_PEEK leaves
  // it queued. The second recv() needs a buffer of that size, because whatever does not fit is
  // lost.
  const ssize_t size = ::recv(fd_.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (size < 0) return std::nullopt;
  // An empty datagram gives an empty vector, which the caller can tell from nothing received.
  std::vector<std::uint8_t> message(static_cast<std::size_t>(size));
  const ssize_t got = ::recv(fd_.get(), message.data(), message.size(), MSG_DONTWAIT);
  if (got < 0) return std::nullopt;
  message.resize(static_cast<std::size_t>(got));
  return message;
}

}  // namespace platform
