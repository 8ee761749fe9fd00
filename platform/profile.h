#pragma once
// INI files with the semantics of the Windows private-profile functions: case-insensitive sections
// and keys, the caller's default for a missing or empty value, truncation to the caller's buffer, a
// write keeps every other byte (line ends included) and creates the file. A bare file name lives in
// the Windows directory. Only regular files up to 16 MiB are read; anything else reads as missing.
// Rewrites go through a temporary file renamed over the file (or the file a link leads to) under a
// lock that every program of the suite takes (platform/profile_file.h).
// Threads: every call may come from any thread at any time; the calls of one process take turns.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $WINDIR, or ~/.config/zavsuite/windows ($XDG_CONFIG_HOME honoured).
std::filesystem::path windows_directory();

// A bare name resolves into windows_directory(); a name with a directory part is taken as it stands.
std::filesystem::path profile_path(std::string_view file);

// GetPrivateProfileString: the value, or default_value when the key (or the file) is missing or the
// value is empty; cut to buffer_size - 1 characters (buffer_size 0 gives an empty text).
std::string get_private_profile_string(std::string_view section, std::string_view key,
                                       std::string_view default_value, std::size_t buffer_size,
                                       std::string_view file);

// WritePrivateProfileString: sets the key (nullopt deletes it), creating section and file as
// needed. Returns false when the file cannot be written; the old file is then left intact. A new
// line takes the line end most lines of the file have (LF on a tie).
bool write_private_profile_string(std::string_view section, std::string_view key,
                                  std::optional<std::string_view> value, std::string_view file);

// The same two on the text of a file, without the file: the value that a read would give, and the
// text that a write would leave (unchanged when nothing changes; nullopt when the entry is refused).
std::string profile_string_in_text(std::string_view content, std::string_view section, std::string_view key,
                                   std::string_view default_value, std::size_t buffer_size);
std::optional<std::string> profile_text_with_entry(std::string_view content, std::string_view section,
                                                   std::string_view key, std::optional<std::string_view> value);

}  // namespace platform
