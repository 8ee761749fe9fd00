// zav-standin-validator: its options, and the program itself on a pseudo-terminal.
#include "devices/validator/standin_options.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"

// Handed to posix_spawn below so that the program under test inherits this process's environment.
// POSIX leaves it to the user of this variable to declare it.
extern char** environ;

namespace standin::standin_program_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string_view>;

// The views in args point at string literals in the calls below, so they stay valid while the
// options are parsed.
ParsedOptions Parse(Args args) { return ParseProgramOptions(args); }

TEST(StandinOptions, DefaultsToAPlainValidatorOnCom1) {
  const ParsedOptions parsed = Parse({});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->link, "COM1");
  EXPECT_FALSE(parsed.options->dosdevices);
  EXPECT_FALSE(parsed.options->help);
  EXPECT_FALSE(parsed.options->model.silent);
  EXPECT_TRUE(parsed.options->model.returns_after_reset);
}

TEST(StandinOptions, TakesEveryOption) {
  // Both ways of giving a value are mixed in here: the next argument, as in --link COM4, and an
  // equals sign, as in --dosdevices=/tmp/dd. --override comes twice, and the entries must add up
  // in the order given.
  const ParsedOptions parsed =
      Parse({"--link", "COM4", "--dosdevices=/tmp/dd", "--version", "V 9", "--busy-polls", "3",
             "--reboot-ms", "150", "--no-return", "--byte-rate", "9600", "--silent", "--disconnect-after",
             "100", "--override", "D2:E20101:1:2", "--override", "0xDF:", "--framed-fault", "swap-crc"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const ProgramOptions& options = *parsed.options;
  EXPECT_EQ(options.link, "COM4");
  EXPECT_EQ(options.dosdevices, fs::path("/tmp/dd"));
  const ValidatorModel& model = options.model;
  EXPECT_EQ(model.version_text, "V 9");
  EXPECT_EQ(model.busy_polls_after_block, 3u);
  EXPECT_EQ(model.reboot_time, std::chrono::milliseconds(150));
  EXPECT_FALSE(model.returns_after_reset);
  EXPECT_EQ(model.byte_rate, std::optional<std::size_t>(9600));
  EXPECT_TRUE(model.silent);
  EXPECT_EQ(model.disconnect_after_bytes, std::optional<std::size_t>(100));
  ASSERT_EQ(model.overrides.size(), 2u);
  // D2:E20101:1:2 splits at the colons into the code D2, the reply bytes E2 01 01, a skip of 1 and
  // a count of 2.
  EXPECT_EQ(model.overrides[0].request_code, 0xD2);
  EXPECT_EQ(model.overrides[0].reply, (Bytes{0xE2, 0x01, 0x01}));
  EXPECT_EQ(model.overrides[0].skip, 1);
  EXPECT_EQ(model.overrides[0].times, 2);
  // 0xDF: shows that a 0x prefix is accepted and that nothing after the colon means an empty
  // reply. The fields left out fall back to skip 0 and times -1, which sets no limit.
  EXPECT_EQ(model.overrides[1].request_code, 0xDF);
  EXPECT_TRUE(model.overrides[1].reply.empty());
  EXPECT_EQ(model.overrides[1].skip, 0);
  EXPECT_EQ(model.overrides[1].times, -1);
  EXPECT_EQ(model.framed_fault, FramedFault::kSwapCrc);
}

TEST(StandinOptions, NamesEachFramedFault) {
  const std::pair<const char*, FramedFault> names[] = {
      {"none", FramedFault::kNone},         {"silent", FramedFault::kSilent},
      {"swap-crc", FramedFault::kSwapCrc},  {"cut", FramedFault::kCutAfterLength},
      {"noise", FramedFault::kNoiseBeforeSync}, {"chatter", FramedFault::kChatter}};
  for (const auto& [name, fault] : names) {
    const ParsedOptions parsed = Parse({"--framed-fault", name});
    ASSERT_TRUE(parsed.options) << name;
    EXPECT_EQ(parsed.options->model.framed_fault, fault) << name;
  }
}

// The parameter is a whole argument list, so a case can also leave out a value or give a stray
// word.
class BadOptionTest : public ::testing::TestWithParam<Args> {};

TEST_P(BadOptionTest, IsRefusedWithAReason) {
  const ParsedOptions parsed = Parse(GetParam());
  EXPECT_FALSE(parsed.options);
  EXPECT_FALSE(parsed.error.empty());
}

// Near misses matter most here: E0010 has an odd number of hex digits, 1D0 does not fit in one
// byte, -2 lies just below the permitted -1, and 0:1:9 has one field too many. The link cases
// refuse a name that climbs out of the folder as well as an empty one.
INSTANTIATE_TEST_SUITE_P(
    Values, BadOptionTest,
    ::testing::Values(Args{"--busy-polls", "x"},
                    Args{"--busy-polls", "-1"},
                    Args{"--busy-polls"},
                    Args{"--reboot-ms", "2s"},
                    Args{"--byte-rate", "0"},
                    Args{"--disconnect-after", ""},
                    Args{"--override", "D0"},
                    Args{"--override", "ZZ:00"},
                    Args{"--override", "D0:E0010"},
                    Args{"--override", "D0:E00100:-1"},
                    Args{"--override", "D0:E00100:0:-2"},
                    Args{"--override", "D0:E00100:0:1:9"},
                    Args{"--override", "1D0:00"},
                    Args{"--framed-fault", "loud"},
                    Args{"--link", "../COM1"},
                    Args{"--link", ""},
                    Args{"--dosdevices="},
                    Args{"--bogus", "1"},
                    Args{"stray"}));

TEST(StandinOptions, UsageListsEveryOption) {
  const std::string usage = ProgramUsage();
  // The last two entries are values of --framed-fault, so the help text must name the faults as
  // well as the options.
  for (const char* option : {"--link", "--dosdevices", "--version", "--busy-polls", "--reboot-ms", "--no-return",
                             "--byte-rate", "--silent", "--disconnect-after", "--override", "--framed-fault",
                             "--help", "swap-crc", "chatter"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

// Runs the program with stdout and stderr on pipes.
class Program {
 public:
  // Starts the program at once. If a pipe cannot be made, the constructor returns with pid_ and
  // both descriptors still at -1, so the reads give empty text.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 makes as
    // descriptors 1 and 2 do not carry the flag, so they alone survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The program's path becomes argv[0]. It has to go in before the pointers are collected,
    // because inserting moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), ZAV_STANDIN_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // After a failed spawn the value of pid_ is not to be relied on, so it is set back to -1 and
    // the destructor sends no signal.
    if (posix_spawn(&pid_, ZAV_STANDIN_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent then closes its own write ends. If it kept them open, the pipes would never
    // report end of file and ReadAllOut() and ReadAllErr() would run into their timeout.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // A test that stops early on a failed assertion still leaves no process behind: a child not yet
  // waited for is killed and reaped.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this wait ends soon after it.
      Wait();
    }
    ::close(out_);
    ::close(err_);
  }
  // A copy would kill the same child and close the same descriptors a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Gives the line without its newline and leaves later output in the pipe for the next read.
  std::string ReadLine() { return Read(out_, true); }
  // Returns when the child has closed its end, normally by exiting, or after ten seconds without a
  // byte.
  std::string ReadAllOut() { return Read(out_, false); }
  std::string ReadAllErr() { return Read(err_, false); }
  // Needs a child that has not been reaped yet, so it belongs before Wait().
  void Signal(int signal) { ::kill(pid_, signal); }
  // Blocks without a time limit until the child ends. The result is the exit status, or -1 for a
  // child ended by a signal; setting pid_ to -1 tells the destructor that nothing is left to kill.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads one byte at a time, so a line read never takes bytes beyond the newline. The ten seconds
  // start anew for each byte; a timeout, end of file or error returns the text so far, so the
  // caller sees a short result instead of a hang.
  static std::string Read(int fd, bool one_line) {
    std::string text;
    char c = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &c, 1) != 1) return text;
      if (one_line && c == '\n') return text;
      text += c;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

TEST(StandinProgram, ServesUntilTerminatedThenRemovesItsLink) {
  const platform::testing::TempFolder temp;
  const fs::path& folder = temp.path();
  Program program({"--dosdevices", folder.string(), "--link", "COM9", "--version", "PROGRAM 1"});
  // The program prints the slave's path once it is serving, so this read doubles as the wait for
  // readiness before the link is looked at.
  const std::string slave = program.ReadLine();
  ASSERT_TRUE(slave.starts_with("/dev/pts/")) << slave;
  EXPECT_EQ(fs::read_symlink(folder / "COM9"), fs::path(slave));

  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int fd = ::open((folder / "COM9").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios settings{};
  tcgetattr(fd, &settings);
  // Raw mode turns off echo and line buffering, which would otherwise hold the reply back until a
  // newline.
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
  const std::uint8_t request[] = {0xD4, 0x00};
  ASSERT_EQ(::write(fd, request, 2), 2);
  std::string reply;
  // The reply may come in pieces, so reading goes on until all 11 bytes are there: two of header
  // and nine of version text. Five seconds of silence end the loop and let the comparison fail.
  for (pollfd p{fd, POLLIN, 0}; reply.size() < 11 && ::poll(&p, 1, 5000) > 0;) {
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  // The second byte, 09, is the length of "PROGRAM 1".
  EXPECT_EQ(reply, std::string("\xE4\x09PROGRAM 1", 11));
  ::close(fd);

  program.Signal(SIGTERM);
  // Zero proves that the program handled SIGTERM and left by itself; being killed by the signal
  // would give -1.
  EXPECT_EQ(program.Wait(), 0);
  // symlink_status looks at the link itself. Following it would report a leftover link as missing,
  // since its target is gone by now.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "COM9")));
}

TEST(StandinProgram, HelpListsTheOptionsAndExitsWithZero) {
  Program program({"--help"});
  // The output is read to its end before waiting, so the child cannot get stuck on a full pipe
  // while the test waits for its exit.
  const std::string out = program.ReadAllOut();
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_NE(out.find("--override CODE:HEXBYTES[:SKIP[:TIMES]]"), std::string::npos);
}

TEST(StandinProgram, ABadValueExitsWithTwoAndSaysWhy) {
  Program program({"--busy-polls", "many"});
  const std::string err = program.ReadAllErr();
  // A refused option has its own exit status, 2, and the message on stderr names the option at
  // fault.
  EXPECT_EQ(program.Wait(), 2);
  EXPECT_NE(err.find("--busy-polls"), std::string::npos) << err;
}

}  // namespace
}  // namespace standin::standin_program_test
