#pragma once
// Writing a user's file whole, and opening one to read, without ever waiting on a FIFO or a device.
// Threads: no state; any thread.
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/unique_fd.h"

namespace platform {

// `bytes` become the whole content of `path`: written to a temporary file in the same folder,
// flushed and renamed over the file (over the file a link leads to), so a failed write leaves the
// old content. A `path` that exists and is not a regular file (a FIFO, a device, a folder) is
// refused with errc::invalid_argument, untouched. The new file's mode follows the umask.
std::error_code replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Opens `path` for reading (and writing when asked) without waiting: a FIFO without a writer or a
// terminal returns at once. Anything but a regular file is closed again and refused with
// errc::invalid_argument. The descriptor is in blocking mode again when it is returned.
UniqueFd open_regular_file(const std::filesystem::path& path, bool read_write, std::error_code& error);

}  // namespace platform
