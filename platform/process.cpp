/*
 * Starts a child with posix_spawn and holds a pidfd for it, through which it is signalled, waited
 * for and reaped. After a successful start, reap() is the one place that collects the exit status;
 * it also clears the pid and the pidfd, which makes running() false. poll(), wait() and
 * terminate() all build on it. They sleep on the pidfd, which becomes readable when the child
 * ends, and a stop request interrupts wait() through a wake event.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/fd_wait.h"

extern char** environ;

namespace platform {
namespace {

constexpr int kFirstInheritedDescriptor = 3;
// How long a killed child may take to be gone (the kernel's work, in real time).
constexpr std::chrono::seconds kKillLimit{5};

std::error_code LastError() { return {errno, std::generic_category()}; }

// Called directly: this C library's declarations of the two are not usable from C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Ties the two spawn objects to a scope, so that start() frees them on each of its return paths.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // The working directory, no descriptor beyond 0-2, default signal handling and no blocked
  // signal, whatever this process has set.
  int Prepare(const std::filesystem::path& working_directory) {
    // The posix_spawn family returns its error number instead of setting errno, so the result is
    // passed on directly.
    if (int error = posix_spawn_file_actions_addchdir_np(&actions_, working_directory.c_str())) {
      return error;
    }
    if (int error = posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstInheritedDescriptor)) {
      return error;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // An exec keeps the signal mask and ignored signals, so both are reset here. The two values
    // count only because the flags below name them.
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Exit code 3 gives 3; a child ended by SIGKILL (9) gives 128 + 9 = 137.
int StatusOf(const siginfo_t& info) {
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

}  // namespace

std::error_code ChildProcess::start(const std::filesystem::path& program,
                                    const std::filesystem::path& working_directory) {
  if (running()) return std::make_error_code(std::errc::operation_in_progress);
  SpawnSettings settings;
  if (int error = settings.Prepare(working_directory)) return {error, std::generic_category()};
  // argv points into this string, so it must live until posix_spawn returns.
  std::string name = program.filename().string();
  char* const argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  if (int error =
          posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(), argv, environ)) {
    return {error, std::generic_category()};
  }
  // Not waited for yet, so the pid cannot name another process.
  const int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    // Saved before kill and waitpid can change errno. Without a pidfd this object cannot manage
    // the child, so the child is ended and reaped at once.
    const std::error_code error = LastError();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return error;
  }
  pid_ = pid;
  pidfd_.reset(pidfd);
  return {};
}

std::optional<int> ChildProcess::reap() {
  siginfo_t info{};
  // With WNOHANG, waitid also succeeds while the child runs and then leaves si_pid at 0, hence the
  // zeroed info and the second test.
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) {
    return std::nullopt;
  }
  pidfd_.reset();
  pid_ = -1;
  return StatusOf(info);
}

std::optional<int> ChildProcess::poll() {
  if (!running()) return std::nullopt;
  return reap();
}

std::optional<int> ChildProcess::wait(std::stop_token stop) {
  if (!running()) return std::nullopt;
  const WakeEvent wake;
  // If stop was already requested, the callback runs right here. It is declared after wake, so it
  // is unregistered before wake is destroyed.
  const std::stop_callback on_stop(stop, [&wake] { wake.signal(); });
  while (!stop.stop_requested()) {
    const FdWaitResult waited = wait_fd(pidfd_.get(), POLLIN, wake.fd(), Deadline::never());
    // Reaped before the wait's result is looked at, so a child that ended just as the stop came
    // still yields its status.
    if (const auto status = reap()) return status;
    if (waited.result == FdReady::failed) return std::nullopt;
  }
  return std::nullopt;
}

std::error_code ChildProcess::terminate(const Clock& clock, Clock::Duration grace) {
  if (!running()) return {};
  if (const std::error_code error = Signal(SIGTERM)) return error;
  // The grace time runs on the caller's clock, the limit after SIGKILL in real time.
  if (ReapBy(Deadline::after(clock, grace))) return {};
  if (const std::error_code error = Signal(SIGKILL)) return error;
  return ReapBy(Deadline::in_real(kKillLimit)) ? std::error_code{}
                                               : std::make_error_code(std::errc::timed_out);
}

std::error_code ChildProcess::Signal(int signal) const {
  // ESRCH means that the child has already ended; it counts as success, and the ReapBy() that
  // follows collects the status.
  if (PidfdSendSignal(pidfd_.get(), signal) != 0 && errno != ESRCH) return LastError();
  return {};
}

bool ChildProcess::ReapBy(const Deadline& deadline) {
  for (;;) {
    // Tried before the deadline test, so even a grace time of zero collects a child that has
    // ended.
    if (reap()) return true;
    if (deadline.passed()) return false;
    wait_fd(pidfd_.get(), POLLIN, -1, deadline);
  }
}

}  // namespace platform
