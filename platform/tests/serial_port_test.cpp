#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "platform/testing/case_name.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempEnvFolder;
using testing::WaitUntil;
using Bytes = std::vector<std::uint8_t>;
using RealClock = std::chrono::steady_clock;

constexpr CommTimeouts kNoTimeouts{};
constexpr CommTimeouts kNormalTimeouts{0, 50, 300, 200, 1000};

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Waits (real time, bounded) until the line has `count` bytes queued for reading.
bool wait_for_input(SerialPort& port, std::uint32_t count) {
  return WaitUntil(
      [&] {
        CommStatus status;
        return !port.clear_comm_error(&status) && status.in_queue >= count;
      },
      2s);
}

// Runs `call` on a thread of its own; returns once the call waits in the port (blocked in ppoll,
// where every wait of the port happens).
std::jthread run_blocked(std::function<void()> call) {
  auto thread_id = std::make_shared<std::atomic<pid_t>>(0);
  std::jthread thread([thread_id, call = std::move(call)] {
    *thread_id = ::gettid();
    call();
  });
  EXPECT_TRUE(WaitUntil([&] { return thread_id->load() != 0; }));
  EXPECT_TRUE(testing::WaitUntilInSystemCall(thread_id->load(), SYS_ppoll)) << "the call never blocked";
  return thread;
}

class SerialPortTest : public ::testing::Test {
 protected:
  void open_port() {
    ASSERT_FALSE(port_.open(pty_.slave_path()));
    ASSERT_TRUE(port_.is_open());
  }
  termios slave_settings() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(pty_.slave(), &settings), 0);
    return settings;
  }

  PseudoTerminal pty_ = PseudoTerminal::open();
  ScaledClock clock_{0.2};
  SerialPort port_{clock_};
};

TEST_F(SerialPortTest, OpensAWindowsNameFromTheDeviceFolderAndKeepsTheNameAsGiven) {
  TempEnvFolder folder("DOSDEVICES");
  fs::create_symlink(pty_.slave_path(), folder.path() / "COM12");
  EXPECT_FALSE(port_.open("\\\\.\\com12"));
  EXPECT_TRUE(port_.is_open());
  EXPECT_EQ(port_.name(), "\\\\.\\com12");
  EXPECT_EQ(&port_.clock(), &clock_);
}

TEST_F(SerialPortTest, ASecondHandleOnTheSameLineIsRefusedUntilTheFirstCloses) {
  TempEnvFolder folder("DOSDEVICES");
  fs::create_symlink(pty_.slave_path(), folder.path() / "COM3");
  open_port();
  SerialPort second;
  EXPECT_EQ(second.open(pty_.slave_path()), std::errc::device_or_resource_busy);
  EXPECT_EQ(second.open("COM3"), std::errc::device_or_resource_busy);
  EXPECT_FALSE(second.is_open());
  EXPECT_TRUE(port_.is_open());
  port_.close();
  EXPECT_FALSE(second.open("COM3"));
}

TEST_F(SerialPortTest, OpeningAnotherLineReleasesTheFirst) {
  const auto other = PseudoTerminal::open();
  open_port();
  EXPECT_FALSE(port_.open(other.slave_path()));
  SerialPort second;
  EXPECT_FALSE(second.open(pty_.slave_path()));
}

TEST(SerialPortOpenTest, RefusesAnythingThatIsNotATerminalAndWritesNothing) {
  TempEnvFolder folder("DOSDEVICES");
  const auto file = folder.path() / "COM4";
  std::ofstream(file) << "keep";
  for (const char* name : {"COM4", "/dev/null"}) {
    SerialPort port;
    EXPECT_EQ(port.open(name), std::errc::inappropriate_io_control_operation) << name;
    EXPECT_FALSE(port.is_open());
    EXPECT_TRUE(port.set_timeouts(kNormalTimeouts)) << name;
    const Bytes probe{0xDF, 0x00};
    EXPECT_FALSE(port.write(probe)) << name;
  }
  EXPECT_EQ(fs::file_size(file), 4u);
  std::stringstream content;
  content << std::ifstream(file).rdbuf();
  EXPECT_EQ(content.str(), "keep");
}

// Reports opens of the watched files (inotify IN_OPEN).
class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watch(const fs::path& path) { return fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0; }
  // Whether a watched file was opened since the watch began.
  bool opened() const {
    alignas(inotify_event) std::array<char, 4096> events{};
    return ::read(fd_, events.data(), events.size()) > 0;
  }

 private:
  int fd_;
};

struct RefusalCase {
  const char* name;
  std::function<fs::path(const fs::path& folder)> make;  // what COM4 links to
  std::errc error;
  // Whether no open may be seen: devices that other programs open all the time cannot be watched.
  bool watch = true;
};

class SerialPortRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Opening a device can act on it (a watchdog starts counting when opened), so anything that is not
// a terminal is refused before it is opened, as far as the name shows it.
TEST_P(SerialPortRefusalTest, RefusedWithoutBeingOpened) {
  const RefusalCase& c = GetParam();
  TempEnvFolder folder("DOSDEVICES");
  const fs::path target = c.make(folder.path());
  if (!fs::exists(target)) GTEST_SKIP() << target << " is not on this machine";
  fs::create_symlink(target, folder.path() / "COM4");
  OpenWatch watch;
  ASSERT_TRUE(watch.watch(target)) << target;

  for (const std::string& name : {std::string("COM4"), target.string()}) {
    SerialPort port;
    EXPECT_EQ(port.open(name), c.error) << name;
    EXPECT_FALSE(port.is_open()) << name;
  }
  if (c.watch) {
    EXPECT_FALSE(watch.opened()) << target << " was opened";
  }
}

fs::path regular_file(const fs::path& folder) {
  const fs::path path = folder / "notes.txt";
  std::ofstream(path) << "keep";
  return path;
}

fs::path fifo(const fs::path& folder) {
  const fs::path path = folder / "line.fifo";
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

fs::path directory(const fs::path& folder) {
  const fs::path path = folder / "folder";
  fs::create_directory(path);
  return path;
}

// A character device of another class than tty; where sysfs cannot tell its class, only the
// terminal check after the open refuses it.
bool device_class_known(const char* sysfs_entry) { return fs::exists(sysfs_entry); }

INSTANTIATE_TEST_SUITE_P(
    Targets, SerialPortRefusalTest,
    ::testing::Values(
        RefusalCase{"RegularFile", regular_file, std::errc::inappropriate_io_control_operation},
        RefusalCase{"Fifo", fifo, std::errc::inappropriate_io_control_operation},
        RefusalCase{"Directory", directory, std::errc::is_a_directory},
        RefusalCase{"NullDevice", [](const fs::path&) { return fs::path("/dev/null"); },
                    std::errc::inappropriate_io_control_operation, false},
        RefusalCase{"FullDevice", [](const fs::path&) { return fs::path("/dev/full"); },
                    std::errc::inappropriate_io_control_operation,
                    device_class_known("/sys/dev/char/1:7/subsystem")}),
    testing::CaseName());

fs::path device(const char* path) { return path; }

// Terminals that are not serial lines: a stale device link to one must never switch it to raw
// mode. Other programs open these all the time, so no open can be watched for.
INSTANTIATE_TEST_SUITE_P(
    Terminals, SerialPortRefusalTest,
    ::testing::Values(
        RefusalCase{"Multiplexer", [](const fs::path&) { return device("/dev/ptmx"); }, std::errc::permission_denied,
                    false},
        RefusalCase{"DevptsMultiplexer", [](const fs::path&) { return device("/dev/pts/ptmx"); },
                    std::errc::permission_denied, false},
        RefusalCase{"ControllingTerminalAlias", [](const fs::path&) { return device("/dev/tty"); },
                    std::errc::permission_denied, false},
        RefusalCase{"Console", [](const fs::path&) { return device("/dev/console"); }, std::errc::permission_denied,
                    false},
        RefusalCase{"ForegroundConsole", [](const fs::path&) { return device("/dev/tty0"); },
                    std::errc::permission_denied, false},
        RefusalCase{"VirtualConsole", [](const fs::path&) { return device("/dev/tty1"); },
                    std::errc::permission_denied, false}),
    testing::CaseName());

// A pseudo-terminal that is the controlling terminal of the program (its login's terminal) is
// refused, also through a device link. Runs in a child that makes the terminal its own.
TEST(SerialPortOpenTest, RefusesTheControllingTerminal) {
  TempEnvFolder folder("DOSDEVICES");
  const auto terminal = PseudoTerminal::open();
  fs::create_symlink(terminal.slave_path(), folder.path() / "COM5");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(10);
    const int fd = ::open(terminal.slave_path().c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(11);
    SerialPort port;
    if (port.open("COM5") != std::errc::permission_denied) ::_exit(1);
    if (port.open(terminal.slave_path()) != std::errc::permission_denied) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened through the link, 2: opened by path, 10+: setup";
  SerialPort port;
  EXPECT_FALSE(port.open("COM5")) << "another process's terminal is a line like any other";
}

TEST(SerialPortOpenTest, RefusesNamesThatAreNoDeviceNames) {
  TempEnvFolder folder("DOSDEVICES");
  SerialPort port;
  EXPECT_EQ(port.open("relative/tty"), std::errc::invalid_argument);
  EXPECT_EQ(port.open("COMx"), std::errc::invalid_argument);
  EXPECT_EQ(port.open(""), std::errc::invalid_argument);
  EXPECT_EQ(port.open((folder.path() / "absent").string()), std::errc::no_such_file_or_directory);
  EXPECT_EQ(port.open(folder.path().string()), std::errc::is_a_directory);
  EXPECT_FALSE(port.is_open());
}

TEST(SerialPortClosedTest, EveryCallFailsOnAClosedPort) {
  SerialPort port;
  const CommTimeouts wanted{1, 2, 3, 4, 5};
  EXPECT_TRUE(port.set_timeouts(wanted));
  EXPECT_EQ(port.timeouts(), kNoTimeouts);
  Bytes buffer(4);
  EXPECT_EQ(port.read(buffer).error, std::errc::bad_file_descriptor);
  EXPECT_EQ(port.write(buffer).error, std::errc::bad_file_descriptor);
  EXPECT_TRUE(port.purge(kPurgeAll));
  EXPECT_TRUE(port.clear_comm_error());
  EXPECT_TRUE(port.set_dtr(true));
  EXPECT_TRUE(port.set_rts(true));
  std::uint32_t status = 0;
  EXPECT_TRUE(port.modem_status(status));
  LineSettings settings;
  EXPECT_TRUE(port.get_line_settings(settings));
  EXPECT_TRUE(port.set_line_settings(settings));
  port.close();
  port.close();
}

TEST_F(SerialPortTest, OpenMakesTheLineRawButKeepsSpeedAndFraming) {
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  termios cooked = slave_settings();
  cooked.c_iflag |= ICRNL | IXON | IXOFF;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_cflag = (cooked.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | PARODD | CSTOPB;
  cfsetispeed(&cooked, B4800);
  cfsetospeed(&cooked, B4800);
  ASSERT_EQ(::tcsetattr(pty_.slave(), TCSANOW, &cooked), 0);
  const tcflag_t framing = slave_settings().c_cflag & kFraming;  // what the pseudo-terminal kept

  open_port();
  const termios raw = slave_settings();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(raw.c_cflag & kFraming, framing);
  EXPECT_NE(raw.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B4800));
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

TEST_F(SerialPortTest, ControlBytesPassUnchangedBothWays) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts(kNormalTimeouts));
  const Bytes bytes{0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x1A, 0x1C, 0x7F, 0x00, 0xFF, 0x15, 0x17, 0x12, 0x16, 0x0D};
  pty_.send(bytes);
  Bytes received(bytes.size());
  const auto read = port_.read(received);
  EXPECT_FALSE(read.error);
  EXPECT_EQ(read.count, bytes.size());
  EXPECT_EQ(received, bytes);
  EXPECT_TRUE(pty_.receive(20ms).empty()) << "the line echoed";

  const auto written = port_.write(bytes);
  EXPECT_FALSE(written.error);
  EXPECT_EQ(written.count, bytes.size());
  EXPECT_EQ(pty_.receive(), bytes);
}

struct Feed {
  std::chrono::milliseconds at;  // clock time after the read began
  Bytes bytes;
};

struct ReadCase {
  const char* name;
  CommTimeouts timeouts;
  std::size_t count;
  Bytes queued_before;  // already waiting when the read begins
  std::vector<Feed> feeds;
  std::size_t expected_count;
  std::chrono::milliseconds expected_time;
};

TEST_F(SerialPortTest, ReadTimeOutsFollowTheCommTimeoutRules) {
  constexpr auto kMax = kMaxDword;
  const ReadCase cases[] = {
      {"total, nothing comes", {0, 200, 300, 0, 0}, 2, {}, {}, 0, 700ms},
      {"total counts the requested bytes", {0, 200, 300, 0, 0}, 4, {1}, {}, 1, 1100ms},
      {"multiplier alone", {0, 100, 0, 0, 0}, 5, {}, {}, 0, 500ms},
      {"full count ends the read early", {0, 200, 300, 0, 0}, 2, {1, 2}, {}, 2, 0ms},
      {"interval after the last byte", {400, 0, 0, 0, 0}, 10, {1, 2, 3}, {{100ms, {4, 5}}}, 5, 500ms},
      {"interval starts with the first byte", {200, 0, 0, 0, 0}, 4, {}, {{800ms, {1}}}, 1, 1000ms},
      {"interval before total", {400, 0, 8000, 0, 0}, 10, {}, {{1000ms, {1}}}, 1, 1400ms},
      {"total before interval", {2000, 0, 500, 0, 0}, 10, {1}, {}, 1, 500ms},
      {"all zero waits for the full count", {0, 0, 0, 0, 0}, 3, {1}, {{600ms, {2, 3}}}, 3, 600ms},
      {"MAXDWORD alone, nothing queued", {kMax, 0, 0, 0, 0}, 10, {}, {}, 0, 0ms},
      {"MAXDWORD alone takes what is queued", {kMax, 0, 0, 0, 0}, 10, {1, 2, 3}, {}, 3, 0ms},
      {"MAXDWORD pair, nothing comes", {kMax, kMax, 500, 0, 0}, 10, {}, {}, 0, 500ms},
      {"MAXDWORD pair, first byte ends it", {kMax, kMax, 5000, 0, 0}, 10, {}, {{200ms, {9}}}, 1, 200ms},
      {"MAXDWORD pair takes what is queued", {kMax, kMax, 500, 0, 0}, 10, {1, 2, 3}, {}, 3, 0ms},
  };
  // The exact rules are checked in virtual time (the time-out plan, the scripted line); here a real
  // line shows that the port follows them. A read never ends early; how late a loaded machine lets
  // it end is not what this test measures. Bytes that matter from the start are queued before the
  // read, and totals that a late feed could reach are far off, so no count depends on the load.
  constexpr auto kSlack = 2500ms;
  open_port();
  for (const auto& c : cases) {
    ASSERT_FALSE(port_.purge(kPurgeAll));
    ASSERT_FALSE(port_.set_timeouts(c.timeouts));
    if (!c.queued_before.empty()) {
      pty_.send(c.queued_before);
      ASSERT_TRUE(wait_for_input(port_, static_cast<std::uint32_t>(c.queued_before.size()))) << c.name;
    }
    Bytes buffer(c.count);
    const auto start = clock_.now();
    std::jthread feeder([&] {
      for (const auto& feed : c.feeds) {
        clock_.sleep_for(feed.at - (clock_.now() - start));
        pty_.send(feed.bytes);
      }
    });
    const auto result = port_.read(buffer);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start);
    feeder.join();

    EXPECT_FALSE(result.error) << c.name << ": " << result.error.message();
    EXPECT_EQ(result.count, c.expected_count) << c.name;
    EXPECT_GE(elapsed, c.expected_time - 10ms) << c.name;
    EXPECT_LE(elapsed, c.expected_time + kSlack) << c.name;
    Bytes expected = c.queued_before;
    for (const auto& feed : c.feeds) expected.insert(expected.end(), feed.bytes.begin(), feed.bytes.end());
    expected.resize(c.expected_count);
    buffer.resize(result.count);
    EXPECT_EQ(buffer, expected) << c.name;
  }
}

TEST_F(SerialPortTest, ReadOfNothingReturnsAtOnce) {
  open_port();
  Bytes empty;
  const auto result = port_.read(empty);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.count, 0u);
}

TEST_F(SerialPortTest, AWriteHasLeftTheQueueWhenItReturnsSoAPurgeKeepsIt) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts(kNormalTimeouts));
  const Bytes header{0xD2, 0x0B, 0xB8};
  const Bytes block = pattern(3000);
  for (const auto* bytes : {&header, &block}) {
    ASSERT_FALSE(port_.purge(kPurgeAll));
    const auto written = port_.write(*bytes);
    EXPECT_FALSE(written.error);
    EXPECT_EQ(written.count, bytes->size());
    CommStatus status;
    ASSERT_FALSE(port_.clear_comm_error(&status));
    EXPECT_EQ(status.out_queue, 0u);
  }
  ASSERT_FALSE(port_.purge(kPurgeAll));
  Bytes expected = header;
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(pty_.receive(), expected);
}

TEST_F(SerialPortTest, AWriteThatTimesOutPartwayIsASuccessWithAShortCount) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts({0, 0, 0, 0, 300}));
  const Bytes data = pattern(1 << 20);  // far more than the line buffers while nobody reads
  const auto start = clock_.now();
  const auto written = port_.write(data);
  const auto elapsed = clock_.now() - start;
  EXPECT_FALSE(written.error) << written.error.message();
  EXPECT_GT(written.count, 0u);
  EXPECT_LT(written.count, data.size());
  EXPECT_GE(elapsed, 290ms);
  EXPECT_LE(elapsed, 300ms + 250ms);
  const Bytes sent(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(written.count));
  EXPECT_EQ(pty_.receive(), sent);
}

TEST_F(SerialPortTest, WriteNowHandsOverWhatTheLineTakesWithoutWaiting) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts({0, 0, 0, 0, 0}));  // a plain write would wait for ever
  const Bytes data = pattern(1 << 20);  // far more than the line buffers while nobody reads
  const auto taken = port_.write_now(data);
  EXPECT_FALSE(taken.error) << taken.error.message();
  EXPECT_GT(taken.count, 0u);
  EXPECT_LT(taken.count, data.size());
  std::uint32_t queued = 1;
  EXPECT_FALSE(port_.output_queued(queued));
  EXPECT_EQ(queued, 0u);  // a pseudo-terminal holds no output of its own
  const Bytes sent(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken.count));
  EXPECT_EQ(pty_.receive(), sent);
  pty_.close();
  EXPECT_TRUE(port_.write_now(data).error);
}

TEST_F(SerialPortTest, CloseFromAnotherThreadWakesABlockedRead) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts(kNoTimeouts));  // waits for the full count without limit
  IoResult result;
  std::jthread reader = run_blocked([&] {
    Bytes buffer(4);
    result = port_.read(buffer);
  });
  const auto start = RealClock::now();
  port_.close();
  const auto close_time = RealClock::now() - start;
  reader.join();
  EXPECT_EQ(result.error, std::errc::operation_canceled);
  EXPECT_LT(close_time, 200ms);
  EXPECT_FALSE(port_.is_open());
  SerialPort next;
  EXPECT_FALSE(next.open(pty_.slave_path())) << "the line was not released";
}

TEST_F(SerialPortTest, CloseFromAnotherThreadWakesABlockedWrite) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts(kNoTimeouts));  // writes without limit
  const Bytes data = pattern(1 << 20);
  IoResult result;
  std::jthread writer = run_blocked([&] { result = port_.write(data); });
  port_.close();
  writer.join();
  EXPECT_EQ(result.error, std::errc::operation_canceled);
  EXPECT_GT(result.count, 0u);
}

TEST_F(SerialPortTest, ClosingWhileCallsRunOnSeveralThreadsEndsThemAll) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts({kMaxDword, kMaxDword, 20, 0, 0}));
  std::atomic<int> running{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      ++running;
      Bytes buffer(16);
      while (port_.read(buffer).error != std::errc::operation_canceled && port_.is_open()) {
      }
    });
    threads.emplace_back([&] {
      ++running;
      const Bytes data = pattern(4096);
      while (!port_.write(data).error) {
      }
    });
  }
  EXPECT_TRUE(WaitUntil([&] { return running == 4; }));
  std::this_thread::sleep_for(20ms);
  port_.close();
  threads.clear();
  EXPECT_FALSE(port_.is_open());
}

TEST_F(SerialPortTest, APeerThatHangsUpMakesReadAndWriteFail) {
  open_port();
  Bytes buffer(2);
  for (const CommTimeouts timeouts : {kNoTimeouts, kNormalTimeouts, CommTimeouts{kMaxDword, 0, 0, 0, 0}}) {
    auto pty = PseudoTerminal::open();
    SerialPort port(clock_);
    ASSERT_FALSE(port.open(pty.slave_path()));
    ASSERT_FALSE(port.set_timeouts(timeouts));
    pty.close_master();
    const auto start = clock_.now();
    EXPECT_TRUE(port.read(buffer).error);
    EXPECT_TRUE(port.write(Bytes{0xD0, 0x00}).error);
    EXPECT_LT(clock_.now() - start, 250ms);
  }
}

TEST_F(SerialPortTest, APeerHangingUpWakesABlockedRead) {
  open_port();
  ASSERT_FALSE(port_.set_timeouts(kNoTimeouts));
  // A hang-up flushes what the line holds, so the byte is queued before the read starts and the
  // master hangs up only once the read has taken it out of the queue.
  pty_.send(Bytes{0x42});
  ASSERT_TRUE(wait_for_input(port_, 1));
  IoResult result;
  std::jthread reader([&] {
    Bytes buffer(4);
    result = port_.read(buffer);
  });
  ASSERT_TRUE(WaitUntil([&] {
    CommStatus status;
    return !port_.clear_comm_error(&status) && status.in_queue == 0;
  }));
  pty_.close_master();
  reader.join();
  EXPECT_TRUE(result.error);
  EXPECT_EQ(result.count, 1u);
}

TEST_F(SerialPortTest, ErrorStateAndModemLinesOnAPseudoTerminal) {
  open_port();
  pty_.send(Bytes{1, 2, 3, 4, 5});
  ASSERT_TRUE(wait_for_input(port_, 5));
  CommStatus status;
  EXPECT_FALSE(port_.clear_comm_error(&status));
  EXPECT_EQ(status.errors, 0u);
  EXPECT_EQ(status.in_queue, 5u);
  EXPECT_EQ(status.out_queue, 0u);
  EXPECT_FALSE(port_.clear_comm_error());
  for (const bool on : {true, false, true}) {
    EXPECT_FALSE(port_.set_dtr(on));
    EXPECT_FALSE(port_.set_rts(on));
  }
  std::uint32_t modem = 0xFFFF;
  EXPECT_FALSE(port_.modem_status(modem));
  EXPECT_EQ(modem, 0u);
}

TEST_F(SerialPortTest, PurgeDiscardsQueuedInput) {
  open_port();
  pty_.send(Bytes{1, 2, 3, 4});
  ASSERT_TRUE(wait_for_input(port_, 4));
  EXPECT_FALSE(port_.purge(kPurgeRxAbort | kPurgeRxClear));
  CommStatus status;
  EXPECT_FALSE(port_.clear_comm_error(&status));
  EXPECT_EQ(status.in_queue, 0u);
  ASSERT_FALSE(port_.set_timeouts({kMaxDword, 0, 0, 0, 0}));
  Bytes buffer(4);
  EXPECT_EQ(port_.read(buffer).count, 0u);
  EXPECT_FALSE(port_.purge(kPurgeTxAbort | kPurgeRxAbort));
  EXPECT_EQ(port_.purge(0x10), std::errc::invalid_argument);
}

TEST_F(SerialPortTest, TimeOutsAreStoredPerOpen) {
  open_port();
  EXPECT_EQ(port_.timeouts(), kNoTimeouts);
  const CommTimeouts wanted{1, 2, 3, 4, 5};
  EXPECT_FALSE(port_.set_timeouts(wanted));
  EXPECT_EQ(port_.timeouts(), wanted);
  port_.close();
  EXPECT_EQ(port_.timeouts(), wanted);
  open_port();
  EXPECT_EQ(port_.timeouts(), kNoTimeouts);
}

// Whether this kernel keeps character size and parity on a pseudo-terminal (recent ones force CS8
// without parity).
bool pseudo_terminal_keeps_framing() {
  const auto pty = PseudoTerminal::open();
  termios settings{};
  ::tcgetattr(pty.slave(), &settings);
  settings.c_cflag = (settings.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  ::tcsetattr(pty.slave(), TCSANOW, &settings);
  ::tcgetattr(pty.slave(), &settings);
  return (settings.c_cflag & (CSIZE | PARENB)) == static_cast<tcflag_t>(CS7 | PARENB);
}

struct LineCase {
  LineSettings settings;
  speed_t speed;       // as tcgetattr reports it; 0: not a standard rate
  tcflag_t cflags;     // CSIZE, parity and stop bits, CRTSCTS
  tcflag_t iflags;     // IXON and IXOFF
};

TEST_F(SerialPortTest, LineSettingsReachTheLineAndReadBack) {
  using P = Parity;
  using S = StopBits;
  using L = LineControl;
  const LineCase cases[] = {
      {{9600, 8, P::even, S::one, true, false, false, L::enable, L::enable}, B9600, CS8 | PARENB, 0},
      {{19200, 7, P::odd, S::two, false, false, false, L::enable, L::enable}, B19200, CS7 | PARENB | PARODD | CSTOPB, 0},
      {{110, 5, P::none, S::one, false, false, false, L::disable, L::disable}, B110, CS5, 0},
      {{38400, 6, P::mark, S::one, false, false, false, L::enable, L::enable}, B38400, CS6 | PARENB | PARODD | CMSPAR, 0},
      {{115200, 8, P::space, S::one, false, false, false, L::enable, L::enable}, B115200, CS8 | PARENB | CMSPAR, 0},
      {{57600, 8, P::none, S::one, false, true, true, L::handshake, L::handshake}, B57600, CS8 | CRTSCTS, IXON | IXOFF},
      {{31250, 8, P::none, S::one, false, false, false, L::enable, L::enable}, 0, CS8, 0},
      {{9600, 8, P::none, S::one, false, false, false, L::enable, L::enable}, B9600, CS8, 0},
      // Same speed as before: only the framing changes.
      {{9600, 7, P::even, S::one, true, false, false, L::enable, L::enable}, B9600, CS7 | PARENB, 0},
      {{9600, 7, P::even, S::one, true, false, false, L::enable, L::enable}, B9600, CS7 | PARENB, 0},
  };
  const tcflag_t dropped = pseudo_terminal_keeps_framing() ? 0 : CSIZE | PARENB;
  const tcflag_t checked = (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS) & ~dropped;
  open_port();
  for (const auto& c : cases) {
    const auto& s = c.settings;
    SCOPED_TRACE(::testing::Message() << s.baud << " " << int{s.byte_size} << " parity " << int(s.parity));
    ASSERT_FALSE(port_.set_line_settings(s));
    LineSettings read_back;
    ASSERT_FALSE(port_.get_line_settings(read_back));
    EXPECT_EQ(read_back, s);
    const termios line = slave_settings();
    EXPECT_EQ(cfgetospeed(&line), c.speed != 0 ? c.speed : static_cast<speed_t>(CBAUDEX));  // CBAUDEX: BOTHER
    EXPECT_EQ(line.c_cflag & checked, c.cflags & checked);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), c.iflags);
    EXPECT_EQ(line.c_iflag & (INPCK | PARMRK | ISTRIP | ICRNL), 0u) << "bytes must pass as received";
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
  }
}

// The download switches the line between a few settings all the time (the address byte in mark
// parity, the rest in space parity, plain bytes at another rate): each change reaches the line.
TEST_F(SerialPortTest, SettingsTakenAgainAndAgainReachTheLineEachTime) {
  LineSettings mark;
  mark.baud = 19200;
  mark.parity = Parity::mark;
  LineSettings space = mark;
  space.parity = Parity::space;
  LineSettings plain;
  plain.baud = 38400;
  const struct {
    const LineSettings& settings;
    speed_t speed;
    tcflag_t stick;  // CMSPAR and PARODD, which a pseudo-terminal keeps
  } steps[] = {{mark, B19200, CMSPAR | PARODD}, {space, B19200, CMSPAR}, {plain, B38400, 0},
               {plain, B38400, 0},          {mark, B19200, CMSPAR | PARODD}, {space, B19200, CMSPAR},
               {space, B19200, CMSPAR},     {plain, B38400, 0},          {mark, B19200, CMSPAR | PARODD}};
  open_port();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(port_.set_line_settings(steps[i].settings));
    const termios line = slave_settings();
    EXPECT_EQ(cfgetospeed(&line), steps[i].speed);
    EXPECT_EQ(line.c_cflag & (CMSPAR | PARODD), steps[i].stick);
    LineSettings read_back;
    ASSERT_FALSE(port_.get_line_settings(read_back));
    EXPECT_EQ(read_back, steps[i].settings);
  }
}

TEST_F(SerialPortTest, OneAndAHalfStopBitsRunAsTwo) {
  open_port();
  LineSettings settings;
  settings.stop_bits = StopBits::one_and_half;
  ASSERT_FALSE(port_.set_line_settings(settings));
  EXPECT_NE(slave_settings().c_cflag & CSTOPB, 0u);
  LineSettings read_back;
  ASSERT_FALSE(port_.get_line_settings(read_back));
  EXPECT_EQ(read_back.stop_bits, StopBits::two);
}

TEST_F(SerialPortTest, InvalidLineSettingsAreRefusedAndChangeNothing) {
  open_port();
  LineSettings good;
  good.baud = 19200;
  ASSERT_FALSE(port_.set_line_settings(good));
  const termios before = slave_settings();
  LineSettings bad[6] = {good, good, good, good, good, good};
  bad[0].baud = 0;
  bad[1].byte_size = 4;
  bad[2].byte_size = 9;
  bad[3].parity = static_cast<Parity>(9);
  bad[4].stop_bits = static_cast<StopBits>(3);
  bad[5].dtr = static_cast<LineControl>(7);
  for (const auto& settings : bad) {
    EXPECT_EQ(port_.set_line_settings(settings), std::errc::invalid_argument);
    const termios after = slave_settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  }
  LineSettings read_back;
  ASSERT_FALSE(port_.get_line_settings(read_back));
  EXPECT_EQ(read_back, good);
}

// What a serial console program does: the terminal gets back at close the settings it had at open,
// whatever the port changed meanwhile.
TEST_F(SerialPortTest, CloseGivesTheTerminalBackItsSettings) {
  termios cooked = slave_settings();
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_cflag = (cooked.c_cflag & ~static_cast<tcflag_t>(CSTOPB)) | HUPCL;
  cooked.c_cc[VMIN] = 1;
  cooked.c_cc[VTIME] = 5;
  cfsetispeed(&cooked, B4800);
  cfsetospeed(&cooked, B4800);
  ASSERT_EQ(::tcsetattr(pty_.slave(), TCSANOW, &cooked), 0);
  const termios before = slave_settings();

  LineSettings changed;
  changed.baud = 31250;  // no standard rate
  changed.stop_bits = StopBits::two;
  changed.xon_xoff = true;
  changed.rts_cts = true;
  for (const bool close_by_reopen : {false, true}) {
    SCOPED_TRACE(close_by_reopen ? "closed by opening another line" : "closed");
    open_port();
    ASSERT_FALSE(port_.set_line_settings(changed));
    const termios changed_line = slave_settings();
    ASSERT_NE(cfgetospeed(&changed_line), cfgetospeed(&before));
    if (close_by_reopen) {
      const auto other = PseudoTerminal::open();
      ASSERT_FALSE(port_.open(other.slave_path()));
      port_.close();
    } else {
      port_.close();
    }
    const termios after = slave_settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
    for (std::size_t i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc[" << i << "]";
  }
}

}  // namespace
}  // namespace platform
