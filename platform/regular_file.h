#pragma once
// Opening a user's file without ever waiting on a FIFO or a device (writing one: whole_file.h).
// Threads: no state; any thread.
#include <filesystem>
#include <system_error>

#include "platform/unique_fd.h"

namespace platform {

// Opens `path` for reading (and writing when asked) without waiting: a FIFO without a writer or a
// terminal returns at once. Anything but a regular file is closed again and refused with
// errc::invalid_argument. The descriptor is in blocking mode again when it is returned.
UniqueFd open_regular_file(const std::filesystem::path& path, bool read_write, std::error_code& error);

}  // namespace platform
