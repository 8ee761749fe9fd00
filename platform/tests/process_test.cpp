/*
 * Runs small shell scripts as child processes and checks how they start, what they inherit and how
 * they end. Scripts live in one temporary folder and run in another, so a wrong working directory
 * shows. A script reports back through its exit status or through a file. Calls that return an
 * error code are checked with EXPECT_FALSE for success, and a wait without a result gives nullopt.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kInheritable = 100;  // a descriptor of the parent without close-on-exec

class ProcessTest : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement. This matters because Linux
  // refuses to execute a file that is still open for writing.
  fs::path Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const fs::path path = folder_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << '\n';
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::TempFolder folder_;
  testing::TempFolder work_;
};

TEST_F(ProcessTest, RunsWithoutArgumentsInTheWorkingDirectoryWithTheEnvironment) {
  testing::ScopedEnv marker("ZAV_PROCESS_TEST", "inherited");
  const fs::path out = folder_.path() / "out";
  const fs::path script =
      Script("tool", "echo \"$# $(pwd) $ZAV_PROCESS_TEST\" > '" + out.string() + "'\nexit 7");
  ChildProcess child;
  ASSERT_FALSE(child.start(script, work_.path()));
  // The script may already have exited by now. The child still counts as running until its end has
  // been collected by wait().
  EXPECT_TRUE(child.running());
  EXPECT_EQ(child.wait(), 7);
  EXPECT_FALSE(child.running());
  // "$#" prints 0 because no arguments are passed. The path is made canonical since the temporary
  // folder may be reached through a link.
  EXPECT_EQ(Read(out), "0 " + fs::canonical(work_.path()).string() + " inherited\n");
}

TEST_F(ProcessTest, InheritsNoDescriptorBeyondTheStandardThree) {
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the copy, so a plain fork and exec would hand it on. New
  // descriptors take the lowest free number, so one the shell opens itself is unlikely to be taken
  // for 100.
  ASSERT_EQ(::dup2(fd, kInheritable), kInheritable);
  ::close(fd);
  const fs::path script =
      Script("tool", "[ -e /proc/$$/fd/" + std::to_string(kInheritable) + " ] && exit 1\nexit 0");
  ChildProcess child;
  ASSERT_FALSE(child.start(script, work_.path()));
  EXPECT_EQ(child.wait(), 0);
  ::close(kInheritable);
}

TEST_F(ProcessTest, AStartThatFailsIsKnownAtOnce) {
  ChildProcess child;
  // A missing program, a file without execute permission and a missing working directory are all
  // reported by start() itself, not later as an exit status.
  EXPECT_EQ(child.start(folder_.path() / "missing", work_.path()), std::errc::no_such_file_or_directory);
  EXPECT_EQ(child.start(Script("plain", "exit 0", 0644), work_.path()), std::errc::permission_denied);
  EXPECT_EQ(child.start(Script("tool", "exit 0"), work_.path() / "missing"),
            std::errc::no_such_file_or_directory);
  EXPECT_FALSE(child.running());
}

TEST_F(ProcessTest, AStopRequestEndsTheWaitAndTerminateEndsTheChild) {
  ChildProcess child;
  // exec replaces the shell with sleep, so terminate() reaches the sleeping process itself and
  // leaves no grandchild behind.
  ASSERT_FALSE(child.start(Script("tool", "exec sleep 30"), work_.path()));
  std::stop_source stop;
  // Starts as 0 so that the nullopt checked below must come from wait().
  std::optional<int> status = 0;
  std::thread waiter([&] { status = child.wait(stop.get_token()); });
  stop.request_stop();
  waiter.join();
  EXPECT_EQ(status, std::nullopt);
  EXPECT_TRUE(child.running());
  EXPECT_FALSE(child.terminate(SystemClock::instance(), 2s));
  EXPECT_FALSE(child.running());
}

TEST_F(ProcessTest, AChildThatIgnoresTheRequestIsForcedAfterTheGraceTime) {
  const fs::path ready = folder_.path() / "ready";
  ChildProcess child;
  ASSERT_FALSE(
      child.start(Script("tool", "trap '' TERM\ntouch '" + ready.string() + "'\nwhile :; do sleep 1; done"),
                  work_.path()));
  // The script creates the file after setting its trap. Terminating earlier could end the shell by
  // the plain request and would not test the forced end.
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(ready); }));
  ScaledClock fast(0.01);  // 2 s of grace last 20 ms
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.terminate(fast, 2s));
  EXPECT_FALSE(child.running());
  // Measured with the real clock: an end before 20 ms would mean that the grace time was skipped.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST_F(ProcessTest, PollTellsWhetherItHasEnded) {
  ChildProcess child;
  ASSERT_FALSE(child.start(Script("tool", "exit 3"), work_.path()));
  std::optional<int> status;
  EXPECT_TRUE(testing::WaitUntil([&] { return (status = child.poll()).has_value(); }));
  EXPECT_EQ(status, 3);
  EXPECT_FALSE(child.running());
  // A child that was never started has nothing to wait for, and terminating it counts as success.
  ChildProcess none;
  EXPECT_EQ(none.wait(), std::nullopt);
  EXPECT_FALSE(none.terminate(SystemClock::instance(), 2s));
}

}  // namespace
}  // namespace platform
