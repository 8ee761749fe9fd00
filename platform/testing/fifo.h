#pragma once
// For tests only: FIFOs that stand where a program expects a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace platform::testing {

// Creates a FIFO; false when none can be made.
inline bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Opens the FIFO for writing and closes it again, once a reader waits in its open (tried for about
// two seconds), so that reader goes on and reads an end of file. Frees a thread that a test found
// waiting for a writer.
inline void ReleaseFifoReader(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace platform::testing
