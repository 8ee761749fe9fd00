/*
 * Checks that writing to a pipe or socket nobody reads comes back as a failure instead of ending
 * the process. The cases where SIGPIPE could strike run inside EXPECT_EXIT, in a child that sets
 * the signal to its default and gives its verdict as exit status; a child killed by the signal
 * would not match ExitedWithCode(0). The remaining cases run in the test process itself.
 */
#include "platform/broken_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/testing/pipe.h"

namespace platform::broken_pipe_test {
namespace {

constexpr std::array<std::byte, 1> kBel{std::byte{0x07}};

using testing::Pipe;

TEST(WriteBestEffort, APipeWithAReaderGetsTheBytes) {
  Pipe pipe;
  ASSERT_TRUE(pipe.write_end.valid());
  EXPECT_TRUE(write_best_effort(pipe.write_end.get(), kBel));
  std::byte got{};
  ASSERT_EQ(::read(pipe.read_end.get(), &got, 1), 1);
  EXPECT_EQ(got, std::byte{0x07});
}

// SIGPIPE at its default, as a program started by the launcher has it.
TEST(WriteBestEffort, APipeWithoutReaderNeitherEndsTheProgramNorGetsAnything) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A SIGPIPE blocked during the write but left pending would still end the program once
  // unblocked, so status 0 needs both a false result and an empty pending set.
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        Pipe pipe;
        pipe.read_end.reset();
        const bool written = write_best_effort(pipe.write_end.get(), kBel);
        sigset_t pending;
        sigpending(&pending);
        std::_Exit(!written && sigismember(&pending, SIGPIPE) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A socket whose peer stopped reading looks writable, yet the write raises SIGPIPE.
TEST(WriteBestEffort, AReaderThatLeavesAfterTheCheckDoesNotEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::_Exit(2);
        ::shutdown(fds[1], SHUT_RD);
        const bool written = write_best_effort(fds[0], kBel);
        sigset_t pending;
        sigpending(&pending);
        std::_Exit(!written && sigismember(&pending, SIGPIPE) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WriteBestEffort, AFullPipeIsNotWaitedFor) {
  Pipe pipe;
  const int fd = pipe.write_end.get();
  const int flags = ::fcntl(fd, F_GETFL);
  ASSERT_EQ(::fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
  // Fills the pipe byte by byte; with O_NONBLOCK the write that finds no room fails with EAGAIN
  // instead of hanging the test.
  while (::write(fd, kBel.data(), kBel.size()) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(fd, F_SETFL, flags), 0);  // blocking again: a plain write would wait for ever
  EXPECT_FALSE(write_best_effort(fd, kBel));
}

TEST(IgnoreBrokenPipes, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An ignored signal stays ignored across exec, so the default is set first: the EPIPE must come
  // from ignore_broken_pipes, not from an inherited setting.
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        ignore_broken_pipes();
        Pipe pipe;
        pipe.read_end.reset();
        const ssize_t written = ::write(pipe.write_end.get(), kBel.data(), kBel.size());
        std::_Exit(written < 0 && errno == EPIPE ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::broken_pipe_test
