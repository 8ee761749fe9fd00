#pragma once
// For tests only: both ends of a pipe, each closed when it goes (either may be closed earlier).
#include <fcntl.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform::testing {

struct Pipe {
  // flags: those of pipe2 (O_CLOEXEC, O_NONBLOCK); both ends stay invalid when no pipe can be made.
  explicit Pipe(int flags = O_CLOEXEC) {
    int fds[2];
    if (::pipe2(fds, flags) == 0) {
      read_end.reset(fds[0]);
      write_end.reset(fds[1]);
    }
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

}  // namespace platform::testing
