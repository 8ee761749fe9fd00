// libostrel.so as a host outside the suite uses it: loaded with dlopen, request blocks from
// malloc, response blocks freed with free, real time. The stand-in validator is COM4.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/testing/scoped_env.h"
#include "validator/plugin/ostrel.h"
#include "validator/plugin/tests/private_folders.h"
#include "validator/plugin/tests/session.h"

extern char** environ;

namespace ostrel {
namespace {

using namespace ostrel::testing;
using Bytes = std::vector<std::uint8_t>;

const Bytes kRequestFrame{0xFC, 0x05, 0x01};
const Bytes kEchoFrame{0xFC, 0x05, 0x01, 0xA6, 0x46};

template <typename Function>
Function EntryPoint(void* library, const char* name) {
  void* symbol = ::dlsym(library, name);
  EXPECT_NE(symbol, nullptr) << name;
  return reinterpret_cast<Function>(symbol);
}

// The library stays loaded for the whole test program, as in a host.
struct Library {
  Library() : handle(::dlopen(OSTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    load = EntryPoint<ostrel_load_fn>(handle, "load");
    request = EntryPoint<ostrel_request_fn>(handle, "request");
    unload = EntryPoint<ostrel_unload_fn>(handle, "unload");
  }
  void* handle;
  ostrel_load_fn load = nullptr;
  ostrel_request_fn request = nullptr;
  ostrel_unload_fn unload = nullptr;
};

Library& TheLibrary() {
  static Library library;
  return library;
}

struct Response {
  std::string text;
  int length = -1;
  bool null = false;
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib_.handle, nullptr) << ::dlerror();
    validator_.Start(folders_.devices(), "COM4");
  }
  void TearDown() override {
    lib_.unload();
    validator_.Stop();
  }

  // The request as a C host sends it: a malloc block of exactly the text, no terminating zero.
  Response Send(const std::string& text, int length) {
    char* block = static_cast<char*>(std::malloc(text.empty() ? 1 : text.size()));
    std::memcpy(block, text.data(), text.size());
    Response response;
    response.length = length;
    char* answer = static_cast<char*>(lib_.request(block, &response.length));
    if (answer == nullptr) {
      response.null = true;
      return response;
    }
    EXPECT_EQ(answer[response.length], '\0');
    response.text.assign(answer, static_cast<std::size_t>(response.length));
    std::free(answer);
    return response;
  }
  std::string Send(const std::string& text) { return Send(text, static_cast<int>(text.size())).text; }

  Library& lib_ = TheLibrary();
  PrivateFolders folders_;
  standin::StandinValidator validator_{platform::SystemClock::instance(), {}};
};

TEST_F(LibraryTest, OpenCommandClose) {
  ASSERT_TRUE(lib_.load());
  EXPECT_EQ(Send(OpenRequest("COM4")), kOk);
  const Response answer = Send(CommandRequest(kRequestFrame), 0x7FFF);  // longer than the block
  EXPECT_EQ(answer.text, FrameAnswer(kEchoFrame));
  EXPECT_EQ(answer.length, static_cast<int>(FrameAnswer(kEchoFrame).size()));
  EXPECT_EQ(Send(Request("Close")), kOk);
  EXPECT_EQ(Send(CommandRequest(kRequestFrame)), kMemoryFailure);
  EXPECT_EQ(Send(Request("Close")), kOk);
  EXPECT_TRUE(lib_.unload());
  EXPECT_EQ(validator_.Observe().framed_requests, std::vector<Bytes>{kEchoFrame});
}

TEST_F(LibraryTest, NoAnswerEndsWithProtocolError102) {
  standin::ValidatorModel silent;
  silent.framed_fault = standin::FramedFault::kSilent;
  validator_.SetModel(silent);
  ASSERT_TRUE(lib_.load());
  ASSERT_EQ(Send(OpenRequest("COM4")), kOk);
  EXPECT_EQ(Send(CommandRequest(kRequestFrame)), ProtocolError(102));  // after one second
}

TEST_F(LibraryTest, RequestWithoutAHandlerGetsAnEmptyResponse) {
  const Response before = Send(OpenRequest("COM4"), 40);
  EXPECT_FALSE(before.null);
  EXPECT_EQ(before.length, 0);
  EXPECT_EQ(before.text, "");
  ASSERT_TRUE(lib_.load());
  ASSERT_TRUE(lib_.unload());
  EXPECT_EQ(Send(Request("Close"), 20).length, 0);
}

TEST_F(LibraryTest, UnloadReleasesThePort) {
  ASSERT_TRUE(lib_.load());
  ASSERT_EQ(Send(OpenRequest("COM4")), kOk);
  ASSERT_TRUE(lib_.unload());
  ASSERT_TRUE(lib_.load());
  EXPECT_EQ(Send(OpenRequest("COM4")), kOk);
  EXPECT_EQ(Send(CommandRequest(kRequestFrame)), FrameAnswer(kEchoFrame));
}

TEST_F(LibraryTest, SecondLoadStartsAFreshHandlerAndReleasesThePort) {
  ASSERT_TRUE(lib_.load());
  ASSERT_EQ(Send(OpenRequest("COM4")), kOk);
  ASSERT_TRUE(lib_.load());
  EXPECT_EQ(Send(CommandRequest(kRequestFrame)), kMemoryFailure);  // the new handler has no link
  EXPECT_EQ(Send(OpenRequest("COM4")), kOk);
  EXPECT_EQ(Send(CommandRequest(kRequestFrame)), FrameAnswer(kEchoFrame));
}

TEST_F(LibraryTest, HostileBlocksAndLengths) {
  ASSERT_TRUE(lib_.load());
  int length = 5;
  EXPECT_EQ(lib_.request(nullptr, &length), nullptr);
  EXPECT_EQ(length, 5);
  void* kept = std::malloc(4);
  EXPECT_EQ(lib_.request(kept, nullptr), nullptr);
  std::free(kept);  // still the host's

  const Response negative = Send(Request("Close"), -1);
  EXPECT_EQ(negative.length, 0);
  EXPECT_EQ(Send("open\nMethod: Close", 0).text, "");
  EXPECT_EQ(Send(Request("Close"), 1 << 30).text, kOk);  // bounded by the block
  const char zero_inside[] = "x\nMethod: Close\0Method: Open";
  EXPECT_EQ(Send(std::string(zero_inside, sizeof(zero_inside) - 1), 100).text, kOk);
  EXPECT_EQ(Send(OpenRequest("COM4").substr(0, 27)), "");  // cut inside the method's value
}

// A program run to its end: its exit status and what it printed.
struct ProgramRun {
  int status = -1;  // the wait status
  std::string out;
  std::string err;
};

// Reads both pipes to their ends, whichever the program fills first; false when they were still
// open after `limit`.
bool ReadBoth(int out_fd, int err_fd, std::string& out, std::string& err, std::chrono::seconds limit) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int open_pipes = 2;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (open_pipes > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[512];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof(chunk));
      if (n > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  return open_pipes == 0;
}

// A program that runs longer than `limit` (hangs) is killed; its status then tells.
ProgramRun RunProgram(std::vector<std::string> arguments,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  ProgramRun run;
  if (::pipe(out) != 0) return run;
  if (::pipe(err) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  if (!ReadBoth(out[0], err[0], run.out, run.err, limit)) ::kill(child, SIGKILL);
  ::waitpid(child, &run.status, 0);
  return run;
}

// The C host program: a separate process, plain C, loading the library by path.
TEST_F(LibraryTest, HostProgramWrittenInC) {
  const std::vector<std::string> requests{OpenRequest("COM4"), CommandRequest(kRequestFrame), Request("open"),
                                          Request("Close")};
  std::vector<std::string> arguments{OSTREL_HOST_PATH, "-l", OSTREL_LIBRARY_PATH};
  arguments.insert(arguments.end(), requests.begin(), requests.end());
  const ProgramRun run = RunProgram(arguments);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;

  std::string expected;
  for (const std::string& response : {kOk, FrameAnswer(kEchoFrame), std::string(), kOk}) {
    expected += "length=" + std::to_string(response.size()) + "\n" + response + "--\n";
  }
  EXPECT_EQ(run.out, expected);
}

// A host that ends (exit) or unloads (dlclose) while another of its threads is inside request():
// in every state of that request, the library neither crashes nor touches freed memory (run under
// AddressSanitizer in the asan preset, where each mode runs many times over).
TEST(LibraryExitTest, HostMayExitOrUnloadWhileARequestRuns) {
  const char* const modes[] = {"exit-at-once", "exit-waiting", "exit-answered", "dlclose"};
  constexpr int kRuns = OSTREL_EXIT_RUNS;
  // The host ends without joining its thread on purpose; under ThreadSanitizer that is no finding.
  const char* tsan_options = std::getenv("TSAN_OPTIONS");
  const platform::testing::ScopedEnv no_thread_leaks(
      "TSAN_OPTIONS", std::string(tsan_options != nullptr ? tsan_options : "") + " report_thread_leaks=0");
  constexpr int kSideBySide = 4;
  std::vector<std::string> failures;
  std::map<std::string, int> failed_by_mode;
  std::mutex failures_mutex;
  std::atomic<int> next{0};
  {
    std::vector<std::jthread> runners;
    for (int r = 0; r < kSideBySide; ++r) {
      runners.emplace_back([&] {
        for (int i; (i = next++) < kRuns;) {
          const char* mode = modes[i % std::size(modes)];
          const ProgramRun run =
              RunProgram({OSTREL_EXIT_HOST_PATH, "-l", OSTREL_LIBRARY_PATH, mode}, std::chrono::seconds(20));
          const bool clean = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 && run.err.empty();
          if (!clean) {
            const std::lock_guard lock(failures_mutex);
            ++failed_by_mode[mode];
            failures.push_back(std::string(mode) + " (status " + std::to_string(run.status) +
                               "): " + run.err.substr(0, 2000));
          }
        }
      });
    }
  }
  std::string by_mode;
  for (const auto& [mode, count] : failed_by_mode) by_mode += " " + mode + ": " + std::to_string(count);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRuns << " runs failed (" << by_mode
                                << " ); first: " << (failures.empty() ? "" : failures.front());
}

}  // namespace
}  // namespace ostrel
