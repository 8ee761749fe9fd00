#pragma once
// Whole-file writes of the files a user saves (templates, string lists, edited dumps). The new
// content goes to a temporary file beside the target, is flushed to disk and renamed over it, so a
// write that fails half way leaves the old file whole. The file replaced keeps its mode (a new one
// gets 0666 less the umask); a link is followed and the file it leads to is replaced.
//
// Any thread may call it; two writers of one file at once leave one of the two contents whole.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// Writes all of `data` to the descriptor, riding out interruptions; false on an error (errno says it).
bool write_all(int fd, std::string_view data);

// None when the file holds `content`; otherwise the failing step's error, the file left as it was.
// Anything but a regular file (or a link to one) is refused.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace platform
