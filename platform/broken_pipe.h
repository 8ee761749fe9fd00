#pragma once
// Pipes and sockets without a reader. By default a write to one ends the program with SIGPIPE; the
// suite's programs are started with default signals (the launcher resets them for its tools), so
// each program sets itself up at the very start of main() and such a write fails with EPIPE
// instead.
//
// Threads: ignore_broken_pipes() before any other thread exists; write_best_effort() from any
// thread.
#include <cstddef>
#include <span>

namespace platform {

// SIGPIPE ignored for the whole process.
void ignore_broken_pipes();

// Writes a few bytes (at most PIPE_BUF) to `fd` if it can take them now: a full pipe or a pipe
// without a reader gets nothing, so the call never waits, and it never raises SIGPIPE, whatever
// the process has set for it. True when every byte went out.
bool write_best_effort(int fd, std::span<const std::byte> bytes);

}  // namespace platform
