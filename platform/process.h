#pragma once
// Child processes started by path, as the suite's launcher starts its tools: no arguments (the
// program's name only), a working directory, the environment of this process, and no descriptor
// beyond standard input, output and error. A start that fails (no such program, not executable, no
// such working directory) is known at once. The wait ends when the child ends or when a stop is
// requested; terminate asks first (SIGTERM) and forces (SIGKILL) after a grace time on a Clock.
//
// Threads: one thread at a time uses a ChildProcess.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/unique_fd.h"

namespace platform {

class ChildProcess {
 public:
  // A child that still runs when the object goes is left running (terminate() it first).
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    return *this;
  }

  // Starts `program` in `working_directory`. The errno of the failed step otherwise (ENOENT,
  // EACCES, ENOEXEC...); logic_error (as an error code: operation_in_progress) while a child of
  // this object still runs.
  std::error_code start(const std::filesystem::path& program, const std::filesystem::path& working_directory);

  // True from a successful start until the child has been waited for.
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until the child ends: its exit code, or 128 + the signal that ended it. Nothing when no
  // child runs or when `stop` is requested first (the child then still runs).
  std::optional<int> wait(std::stop_token stop = {});
  // The exit status without waiting; nothing while it runs.
  std::optional<int> poll();

  // SIGTERM; when the child has not ended after `grace` on `clock`, SIGKILL. Returns once the
  // child is gone (and waited for). An error when a signal cannot be sent or the child is still
  // there 5 s (real time) after SIGKILL.
  std::error_code terminate(const Clock& clock, Clock::Duration grace);

 private:
  // Reaps the child when it has ended; its status then.
  std::optional<int> reap();
  std::error_code Signal(int signal) const;
  // Reaps the child, waiting for it to end until the deadline; false when it still runs.
  bool ReapBy(const Deadline& deadline);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
};

}  // namespace platform
