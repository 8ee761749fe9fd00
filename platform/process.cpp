#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

extern char** environ;

namespace platform {
namespace {

constexpr int kFirstInheritedDescriptor = 3;
constexpr std::chrono::milliseconds kTerminateSlice{10};  // how often terminate looks at the clock

std::error_code LastError() { return {errno, std::generic_category()}; }

// Called directly: this C library's declarations of the two are not usable from C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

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

int StatusOf(const siginfo_t& info) {
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// Waits until fd is readable or `stop_fd` is; true for fd.
bool WaitReadable(int fd, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  const nfds_t count = stop_fd >= 0 ? 2 : 1;
  for (;;) {
    const int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace

ChildProcess::~ChildProcess() { forget(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    forget();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

void ChildProcess::forget() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

std::error_code ChildProcess::start(const std::filesystem::path& program,
                                    const std::filesystem::path& working_directory) {
  if (running()) return std::make_error_code(std::errc::operation_in_progress);
  SpawnSettings settings;
  if (int error = settings.Prepare(working_directory)) return {error, std::generic_category()};
  std::string name = program.filename().string();
  char* const argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  if (int error = posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(),
                              argv, environ)) {
    return {error, std::generic_category()};
  }
  // Not waited for yet, so the pid cannot name another process.
  const int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    const std::error_code error = LastError();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return error;
  }
  pid_ = pid;
  pidfd_ = pidfd;
  return {};
}

std::optional<int> ChildProcess::reap() {
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0 ||
      info.si_pid == 0) {
    return std::nullopt;
  }
  forget();
  return StatusOf(info);
}

std::optional<int> ChildProcess::poll() {
  if (!running()) return std::nullopt;
  return reap();
}

std::optional<int> ChildProcess::wait(std::stop_token stop) {
  if (!running()) return std::nullopt;
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) return std::nullopt;
  {
    const std::stop_callback wake(stop, [stop_fd] {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(stop_fd, &one, sizeof one);
    });
    while (!stop.stop_requested()) {
      if (!WaitReadable(pidfd_, stop_fd, -1)) continue;
      if (const auto status = reap()) {
        ::close(stop_fd);
        return status;
      }
    }
  }
  ::close(stop_fd);
  return std::nullopt;
}

std::error_code ChildProcess::terminate(const Clock& clock, Clock::Duration grace) {
  if (!running()) return {};
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (PidfdSendSignal(pidfd_, signal) != 0 && errno != ESRCH) return LastError();
    const Clock::TimePoint deadline = clock.now() + grace;
    for (;;) {
      if (reap()) return {};
      if (clock.now() >= deadline) break;
      WaitReadable(pidfd_, -1, static_cast<int>(kTerminateSlice.count()));
    }
  }
  return std::make_error_code(std::errc::timed_out);
}

}  // namespace platform
