#pragma once
// The file side of the profile functions. Only regular files of at most kProfileSizeLimit bytes
// are read; opening never waits (a FIFO or a device reads as missing). A rewrite holds an advisory
// lock on a companion file ".<name>.lock" beside the settings file from the read to the rename, so
// concurrent writers of any program of the suite never lose each other's changes. Readers take no
// lock: the rename shows them either the whole old file or the whole new one.
//
// Both calls may run from any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kProfileSizeLimit = std::size_t{16} << 20;

// The content of the file (a link is followed); nullopt for a missing file, anything but a regular
// file, a file over the size limit or a read error.
std::optional<std::string> read_profile_file(const std::filesystem::path& path);

// Gets the current content ("" for a missing file) and returns the new content, or nullopt to leave
// the file as it is.
using ProfileEdit = std::function<std::optional<std::string>(std::string_view content)>;

// Rewrites the file under the lock: through a temporary file ".<name>.rewrite-XXXXXX" in the folder
// of the file that a link leads to, renamed over that file, whose mode it keeps (a new file gets
// 0666 less the umask). Temporaries of that pattern left by a writer that died are removed first.
// False, with the file left as it was, when the file (or its link) is not a regular file, is over
// the size limit or would grow over it, or cannot be read or written.
bool rewrite_profile_file(const std::filesystem::path& path, const ProfileEdit& edit);

}  // namespace platform
