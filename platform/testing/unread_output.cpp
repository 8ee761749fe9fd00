// zav-unread-output PROGRAM [ARGUMENT...]: runs the program with its standard output and standard
// error a pipe that nobody reads, standard input empty and SIGPIPE at its default and unblocked, as
// a tool that the launcher started and whose output goes nowhere. Exit status 0 when the program
// ended by itself with status 0; otherwise 1, and standard error says how it ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/broken_pipe.h"

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "usage: zav-unread-output PROGRAM [ARGUMENT...]\n"
        "Runs PROGRAM with its output and errors a pipe nobody reads and SIGPIPE at its default;\n"
        "exit status 0 when it ended by itself with status 0.\n",
        argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::perror("zav-unread-output: pipe");
    return 1;
  }
  ::close(pipe_fds[0]);  // no reader, ever
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("zav-unread-output: fork");
    return 1;
  }
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int empty = ::open("/dev/null", O_RDONLY);
    if (empty < 0 || ::dup2(empty, STDIN_FILENO) < 0 || ::dup2(pipe_fds[1], STDOUT_FILENO) < 0 ||
        ::dup2(pipe_fds[1], STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("zav-unread-output: waitpid");
      return 1;
    }
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "%s: ended by signal %d (%s)\n", argv[1], WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    return 1;
  }
  if (WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: exit status %d\n", argv[1], WEXITSTATUS(status));
    return 1;
  }
  return 0;
}
