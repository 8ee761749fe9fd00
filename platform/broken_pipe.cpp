#include "platform/broken_pipe.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

// SIGPIPE blocked on this thread while it lives; a SIGPIPE that a write of its own raised meanwhile
// is taken off again before the old mask returns, so it is never delivered.
class PipeSignalHold {
 public:
  PipeSignalHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalHold() {
    if (raised_ && !was_pending_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHold(const PipeSignalHold&) = delete;
  PipeSignalHold& operator=(const PipeSignalHold&) = delete;

  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

bool write_best_effort(int fd, std::span<const std::byte> bytes) {
  pollfd ready{fd, POLLOUT, 0};
  while (::poll(&ready, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A pipe without a reader reports an error: nothing is written then.
  if ((ready.revents & POLLOUT) == 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  PipeSignalHold hold;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count < 0 && errno == EPIPE) hold.Raised();  // the reader went between the poll and the write
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  return done == bytes.size();
}

}  // namespace platform
