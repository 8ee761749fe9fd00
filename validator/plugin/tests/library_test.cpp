// libostrel.so as a host outside the suite uses it: loaded with dlopen, request blocks from
// malloc, response blocks freed with free, real time. The stand-in validator is COM4.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/validator/standin_validator.h"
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

// The C host program: a separate process, plain C, loading the library by path.
TEST_F(LibraryTest, HostProgramWrittenInC) {
  const std::vector<std::string> requests{OpenRequest("COM4"), CommandRequest(kRequestFrame),
                                          Request("open"), Request("Close")};
  std::vector<std::string> arguments{OSTREL_HOST_PATH, "-l", OSTREL_LIBRARY_PATH};
  arguments.insert(arguments.end(), requests.begin(), requests.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, OSTREL_HOST_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string printed;
  char chunk[512];
  for (ssize_t n; (n = ::read(output[0], chunk, sizeof(chunk))) > 0;) printed.append(chunk, static_cast<std::size_t>(n));
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string expected;
  for (const std::string& response : {kOk, FrameAnswer(kEchoFrame), std::string(), kOk}) {
    expected += "length=" + std::to_string(response.size()) + "\n" + response + "--\n";
  }
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace ostrel
