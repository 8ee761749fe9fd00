// The stand-in on its pseudo-terminal, driven through the slave with plain descriptors.
#include "devices/validator/standin_validator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "devices/validator/validator_engine.h"
#include "platform/testing/case_name.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"

namespace standin::standin_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using RealClock = std::chrono::steady_clock;
using platform::testing::WaitUntil;

constexpr auto kPatience = 5s;  // real time allowed for what must happen
constexpr auto kQuiet = 100ms;  // real time of silence taken as "no answer" (5 s of stand-in time)

// Looks at the link itself, so one whose target has gone still counts. With the error code passed
// in, a missing path gives false and does not throw.
bool LinkExists(const fs::path& link) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(link, error));
}

// The program's end of the line: the slave opened as a serial program would, raw and non-blocking.
class Line {
 public:
  // A failed open leaves fd_ negative, which is_open() reports. Non-blocking mode matters to the
  // reads and writes below: they return EAGAIN when nothing can be done, and the waiting is left
  // to poll with a limit.
  explicit Line(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    termios settings{};
    tcgetattr(fd_, &settings);
    // Without raw mode the terminal would echo the device's replies back to it and translate some
    // byte values.
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two copies would close the same descriptor twice.
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // A terminal's buffer is much smaller than a full block, so one write often takes only part. The
  // loop goes on from what was taken and waits up to five seconds each time the buffer is full. On
  // false, some of the bytes may already have gone out.
  bool Send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Reads until `count` bytes came, the line hung up, or the patience ran out.
  Bytes Receive(std::size_t count, std::chrono::milliseconds patience = kPatience) {
    Bytes got;
    // The patience is one deadline for the whole call; bytes that arrive do not extend it.
    const auto end = RealClock::now() + patience;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - RealClock::now());
      pollfd p{fd_, POLLIN, 0};
      // A time left below zero is raised to 0, because poll takes a negative timeout as "wait for
      // ever". With a patience of 0 ms the call therefore takes just what is already waiting.
      if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) {
        // poll can return a little early, as the time left is rounded down to whole milliseconds,
        // or through a signal. Only the deadline itself ends the wait.
        if (RealClock::now() >= end) break;
        continue;
      }
      std::uint8_t buffer[4096];
      // Never asks for more than is still missing, so bytes that follow the expected reply stay in
      // the line for the next call.
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      // End of file or an error such as EIO means the line has hung up; what came before it is
      // still returned.
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) continue;
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Reads whatever comes until the line is quiet for kQuiet.
  Bytes ReceiveUntilQuiet() {
    Bytes got;
    for (;;) {
      // An empty result means that a full kQuiet passed without one byte. A device that keeps
      // sending would keep this loop going, so it suits only answers that end.
      Bytes more = Receive(4096, kQuiet);
      if (more.empty()) return got;
      got.insert(got.end(), more.begin(), more.end());
    }
  }

  // A failed send gives an empty result and a late or missing reply a short one, so either shows
  // up in the caller's comparison.
  Bytes Exchange(const Bytes& request, std::size_t reply_size) {
    if (!Send(request)) return {};
    return Receive(reply_size);
  }

  // True once reads report the hang-up (end of file or EIO).
  bool HungUp() {
    // Bytes still waiting in front of the hang-up are read and thrown away one by one. EAGAIN
    // counts as "not yet" and is tried again until WaitUntil gives up.
    return WaitUntil([&] {
      std::uint8_t byte = 0;
      const ssize_t n = ::read(fd_, &byte, 1);
      return n == 0 || (n < 0 && errno == EIO);
    });
  }

 private:
  int fd_;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The connection check changes nothing in the device, so the tests use it to ask whether a line is
// alive.
const Bytes kCheck{0xDF, 0x00};
const Bytes kCheckReply{0xE5, 0x01, 0xFF};

// Owns the clock, the folder and at most one device. TearDown() destroys the device explicitly
// while the clock and folder it was given still exist.
class StandinTest : public ::testing::Test {
 protected:
  void TearDown() override { validator_.reset(); }

  // Puts the device on the link COM7 in the temporary folder. The reference returned holds until
  // the next Start() or the end of the test.
  StandinValidator& Start(ValidatorModel model = {}) {
    validator_ = std::make_unique<StandinValidator>(clock_, std::move(model));
    validator_->Start(folder_.path(), "COM7");
    return *validator_;
  }

  platform::ScaledClock clock_{0.02};
  platform::testing::TempFolder folder_;
  // Built from folder_, so it has to be declared after it.
  const fs::path link_ = folder_.path() / "COM7";
  std::unique_ptr<StandinValidator> validator_;
};

TEST_F(StandinTest, LinksItsSlaveAndAnswersThroughIt) {
  StandinValidator& validator = Start();
  ASSERT_TRUE(LinkExists(link_));
  EXPECT_EQ(fs::read_symlink(link_), fs::path(validator.SlavePath()));
  EXPECT_TRUE(validator.Observe().present);
  Line line(link_);
  ASSERT_TRUE(line.is_open());
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
  EXPECT_EQ(line.Exchange({0xD0, 0x00}, 3), (Bytes{0xE0, 0x01, 0x00}));
  // A frame: FC, then 05 for the length of the whole frame, one data byte, and the CRC with its
  // low byte first. The default model sends the data back, so the answer equals the request.
  EXPECT_EQ(line.Exchange({0xFC, 0x05, 0x01, 0xA6, 0x46}, 5), (Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46}));
}

// Two devices take the same name in turn (a test puts a mute device where the validator was): the
// one that leaves never removes the other's link, however their steps interleave.
TEST_F(StandinTest, LeavingDeviceNeverRemovesTheLinkOfTheDeviceInItsPlace) {
  // The order in which the two threads run differs from round to round; repeating gives many
  // interleavings a chance.
  for (int round = 0; round < 50; ++round) {
    StandinValidator first(clock_, {});
    first.Start(folder_.path(), "COM7");
    StandinValidator second(clock_, {});
    // The first device leaves on its own thread while the second arrives on this one, so removing
    // the old link and making the new one can overlap.
    std::jthread leaving([&] { first.Unplug(); });
    second.Start(folder_.path(), "COM7");
    // Both steps must be over before the link is judged.
    leaving.join();
    ASSERT_TRUE(LinkExists(link_)) << "round " << round;
    EXPECT_EQ(fs::read_symlink(link_), fs::path(second.SlavePath())) << "round " << round;
    // Stopping the first device again, now that the second one's link is surely in place, must not
    // touch that link either.
    first.Stop();
    ASSERT_TRUE(LinkExists(link_)) << "round " << round;
    second.Stop();
    EXPECT_FALSE(LinkExists(link_));
  }
}

TEST_F(StandinTest, OffersItsSlaveInRawMode) {
  Start();
  // Opened directly and not through Line, whose constructor sets raw mode itself and would hide
  // what the device had set up.
  const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  ::close(fd);
  // Line editing, echo and signal characters must be off, then the CR/LF translation, flow control
  // and bit stripping on input, then output processing; the character size must be eight bits.
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(StandinTest, PassesEveryByteValueUnchanged) {
  // Bytes a cooked terminal would translate or swallow: CR, LF, XON, XOFF, interrupt, EOF, DEL.
  ValidatorModel model;
  model.version_text = std::string("\r\n\x11\x13\x03\x04\x7F\xFF", 8);
  StandinValidator& validator = Start(model);
  Line line(link_);
  const Bytes block{0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0x00, 0xFF};
  // The header D2 00 09 announces the nine bytes of the block. They hold the same special values
  // as the version text, plus a zero, so both directions of the line are covered.
  EXPECT_EQ(line.Exchange(Join({{0xD2, 0x00, 0x09}, block}), 3), (Bytes{0xE2, 0x01, 0x00}));
  EXPECT_EQ(validator.Observe().image, block);
  EXPECT_EQ(line.Exchange({0xD4, 0x00}, 10),
            (Bytes{0xE4, 0x08, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0xFF}));
}

TEST_F(StandinTest, TakesATwoBlockImageInManySmallWrites) {
  StandinValidator& validator = Start();
  Line line(link_);
  std::mt19937 random(7);
  // 1000 bytes more than one block can hold, so the image has to go out as two.
  Bytes image(kMaxBlockLength + 1000);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  EXPECT_EQ(line.Exchange({0xD1, 0x00}, 3), (Bytes{0xE1, 0x01, 0x00}));
  for (std::size_t sent = 0; sent < image.size();) {
    const std::size_t length = std::min(kMaxBlockLength, image.size() - sent);
    // The block length travels high byte first: 30720 becomes 78 00 and 1000 becomes 03 E8, as the
    // recorded headers at the end confirm.
    ASSERT_TRUE(line.Send({0xD2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}));
    // The first block goes out as 43 pieces of 700 bytes and one of 620, the second as 700 and
    // 300. The device has to put each block together from many reads before it answers once.
    for (std::size_t piece = 0; piece < length; piece += 700) {
      const auto first = image.begin() + static_cast<std::ptrdiff_t>(sent + piece);
      ASSERT_TRUE(line.Send(Bytes(first, first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(700, length - piece)))));
    }
    EXPECT_EQ(line.Receive(3), (Bytes{0xE2, 0x01, 0x00}));
    sent += length;
  }
  // The CRC runs over the whole image across both blocks. This reply carries it high byte first,
  // unlike a frame, where the low byte comes first.
  const std::uint16_t crc = zav::Crc16Kermit(0, image);
  EXPECT_EQ(line.Exchange({0xD3, 0x00}, 5),
            (Bytes{0xE3, 0x03, 0x00, static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}));
  const Observations seen = validator.Observe();
  EXPECT_EQ(seen.image, image);
  EXPECT_EQ(seen.block_headers, (std::vector<Bytes>{{0xD2, 0x78, 0x00}, {0xD2, 0x03, 0xE8}}));
}

TEST_F(StandinTest, AnswersBusyAfterEachBlock) {
  ValidatorModel model;
  model.busy_polls_after_block = 3;
  Start(model);
  Line line(link_);
  EXPECT_EQ(line.Exchange({0xD2, 0x00, 0x01, 0x55}, 3), (Bytes{0xE2, 0x01, 0x00}));
  Bytes states;
  // The state is the third byte of the reply. at() throws on a short reply, so a missing answer
  // fails the test and is never read past its end.
  for (int i = 0; i < 5; ++i) states.push_back(line.Exchange({0xD0, 0x00}, 3).at(2));
  EXPECT_EQ(states, (Bytes{1, 1, 1, 0, 0}));
}

TEST_F(StandinTest, OverridesRepliesAndFallsSilent) {
  ValidatorModel model;
  // Each entry holds the request code, the reply, how many requests to skip and how many to
  // change. D0 is skipped once and changed once, so only the second poll gets the longer reply; DF
  // is answered with nothing every time.
  model.overrides = {{0xD0, {0xE0, 0x02, 0x00, 0x10}, 1, 1}, {0xDF, {}, 0, -1}};
  Start(model);
  Line line(link_);
  EXPECT_EQ(line.Exchange({0xD0, 0x00}, 3), (Bytes{0xE0, 0x01, 0x00}));
  EXPECT_EQ(line.Exchange({0xD0, 0x00}, 4), (Bytes{0xE0, 0x02, 0x00, 0x10}));
  EXPECT_EQ(line.Exchange({0xD0, 0x00}, 3), (Bytes{0xE0, 0x01, 0x00}));
  // Shows that nothing was left over from the polls, so that the next check tests silence alone.
  EXPECT_TRUE(line.ReceiveUntilQuiet().empty());
  ASSERT_TRUE(line.Send(kCheck));
  EXPECT_TRUE(line.ReceiveUntilQuiet().empty());
}

TEST_F(StandinTest, SetModelTakesEffectOnTheNextRequest) {
  StandinValidator& validator = Start();
  Line line(link_);
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
  ValidatorModel model;
  model.silent = true;
  // The model is swapped while the device is serving; the open line stays usable, and the next
  // request already follows the new model.
  validator.SetModel(model);
  ASSERT_TRUE(line.Send(kCheck));
  EXPECT_TRUE(line.ReceiveUntilQuiet().empty());
  validator.SetModel({});
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
}

TEST_F(StandinTest, ResetRemovesTheLinkForTheRebootTimeAndComesBackFresh) {
  ValidatorModel model;
  model.reboot_time = 20000ms;  // 400 ms of real time
  StandinValidator& validator = Start(model);
  const std::string first_slave = validator.SlavePath();
  Line line(link_);
  // Taken before the request is sent, so the time measured further down cannot come out shorter
  // than the device's own wait.
  const auto reset_sent = clock_.now();
  ASSERT_TRUE(line.Send({0x40, 0x00}));
  // The device handles the request in its own time after Send() has returned, so its departure has
  // to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return !validator.Observe().present; }));
  EXPECT_FALSE(LinkExists(link_));
  EXPECT_TRUE(validator.SlavePath().empty());
  // The program's old descriptor must notice the departure as well; the link being gone says
  // nothing about lines already open.
  EXPECT_TRUE(line.HungUp());
  EXPECT_EQ(validator.Observe().resets, 1u);

  ASSERT_TRUE(WaitUntil([&] { return validator.Observe().present; }));
  EXPECT_GE(clock_.now() - reset_sent, model.reboot_time);
  ASSERT_TRUE(LinkExists(link_));
  EXPECT_EQ(fs::read_symlink(link_), fs::path(validator.SlavePath()));
  // The old line stays dead after the reboot. Only opening the link again reaches the new slave.
  Line again(link_);
  EXPECT_EQ(again.Exchange(kCheck, 3), kCheckReply);
}

TEST_F(StandinTest, ResetWithoutReturnStaysGoneUntilPlugged) {
  ValidatorModel model;
  model.reboot_time = 1000ms;
  model.returns_after_reset = false;
  StandinValidator& validator = Start(model);
  {
    Line line(link_);
    // The inner block closes this line before the device is plugged in again, so no old descriptor
    // is open by then.
    ASSERT_TRUE(line.Send({0x40, 0x00}));
    EXPECT_TRUE(line.HungUp());
  }
  // That it stays away is shown exactly on the manual clock (scripted_validator_test.cpp).
  ASSERT_TRUE(WaitUntil([&] { return !validator.Observe().present; }));
  EXPECT_FALSE(LinkExists(link_));
  // Plug() brings the device back before it returns, so no waiting is needed ahead of the check.
  validator.Plug();
  EXPECT_TRUE(validator.Observe().present);
  Line line(link_);
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
}

TEST_F(StandinTest, UnplugHangsUpAndPlugBringsAFreshLine) {
  StandinValidator& validator = Start();
  Line line(link_);
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
  validator.Unplug();
  EXPECT_FALSE(LinkExists(link_));
  EXPECT_FALSE(validator.Observe().present);
  EXPECT_TRUE(validator.SlavePath().empty());
  // Unplugging must reach a program that already has the line open.
  EXPECT_TRUE(line.HungUp());
  validator.Unplug();  // twice is harmless
  validator.Plug();
  ASSERT_TRUE(LinkExists(link_));
  Line fresh(link_);
  EXPECT_EQ(fresh.Exchange(kCheck, 3), kCheckReply);
  validator.Plug();  // while present: the same line stays
  EXPECT_EQ(fresh.Exchange(kCheck, 3), kCheckReply);
}

TEST_F(StandinTest, HangsUpAfterTheSetNumberOfBytes) {
  ValidatorModel model;
  // The check takes the first two bytes, and the header D2 00 05 brings the count to five. The
  // line drops before any byte of the block is taken in, which is why the image must be empty.
  model.disconnect_after_bytes = 5;
  StandinValidator& validator = Start(model);
  Line line(link_);
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
  ASSERT_TRUE(line.Send({0xD2, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05}));
  EXPECT_TRUE(line.HungUp());
  EXPECT_TRUE(WaitUntil([&] { return !validator.Observe().present; }));
  EXPECT_FALSE(LinkExists(link_));
  EXPECT_TRUE(validator.Observe().image.empty());
  validator.Plug();
  Line fresh(link_);
  EXPECT_EQ(fresh.Exchange(kCheck, 3), kCheckReply) << "a fresh line counts afresh";
}

TEST_F(StandinTest, TakesInNoFasterThanTheByteRate) {
  ValidatorModel model;
  model.byte_rate = 20000;  // a full block takes about 1.5 s of stand-in time
  StandinValidator& validator = Start(model);
  Line line(link_);
  Bytes request{0xD2, 0x78, 0x00};
  // Adds a full block behind the three header bytes, 30723 bytes in all.
  request.resize(3 + kMaxBlockLength, 0x5A);
  const auto begin = clock_.now();
  // Sending runs on its own thread because the slowed device leaves the line full and Send() has
  // to wait, while this thread already waits for the reply.
  std::jthread writer([&] { line.Send(request); });
  EXPECT_EQ(line.Receive(3), (Bytes{0xE2, 0x01, 0x00}));
  const auto taken = clock_.now() - begin;
  EXPECT_GE(taken, std::chrono::milliseconds((request.size() - 1000) * 1000 / 20000)) << taken.count();
  writer.join();
  EXPECT_EQ(validator.Observe().image.size(), kMaxBlockLength);
}

struct LineFrameCase {
  const char* name;
  FramedFault fault;
  Bytes answer;
};

// StandinTest is a test class already, so only the parameter interface is added; TestWithParam
// would bring in the base class Test a second time.
class StandinFrameTest : public StandinTest, public ::testing::WithParamInterface<LineFrameCase> {};

TEST_P(StandinFrameTest, AnswersFramesAsTheFaultSays) {
  ValidatorModel model;
  model.framed_fault = GetParam().fault;
  // Puts 80 in front of the request's data, so 01 is answered with 80 01. The answer then differs
  // from the request and cannot be mistaken for an echo.
  model.framed_answer = [](const Bytes& data) {
    Bytes answer{0x80};
    answer.insert(answer.end(), data.begin(), data.end());
    return answer;
  };
  StandinValidator& validator = Start(model);
  Line line(link_);
  ASSERT_TRUE(line.Send(MakeFrame(Bytes{0x01})));
  EXPECT_EQ(line.ReceiveUntilQuiet(), GetParam().answer);
  // The request is recorded whole, with its length and CRC, whatever the fault does to the answer.
  EXPECT_EQ(validator.Observe().framed_requests, std::vector<Bytes>{MakeFrame(Bytes{0x01})});
}

const Bytes kAnswer = MakeFrame(Bytes{0x80, 0x01});
// Exchanges the last two bytes, which are the CRC in a frame. Needs at least two bytes; the
// shortest frame has four.
Bytes Swapped(Bytes frame) {
  std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
  return frame;
}

// The cut answer ends after 06, the length of the full frame: two data bytes and four bytes of
// framing. A reader is thus left waiting for four bytes that never come.
INSTANTIATE_TEST_SUITE_P(
    Faults, StandinFrameTest,
    ::testing::Values(LineFrameCase{"None", FramedFault::kNone, kAnswer},
                    LineFrameCase{"Silent", FramedFault::kSilent, {}},
                    LineFrameCase{"SwapCrc", FramedFault::kSwapCrc, Swapped(kAnswer)},
                    LineFrameCase{"Cut", FramedFault::kCutAfterLength, {0xFC, 0x06}},
                    LineFrameCase{"Noise", FramedFault::kNoiseBeforeSync,
                                  Join({{0x00, 0x55, 0xAA, 0x03}, kAnswer})}),
    platform::testing::CaseName());

TEST_F(StandinTest, ChattersWithoutSyncUntilTheNextRequest) {
  ValidatorModel model;
  model.framed_fault = FramedFault::kChatter;
  Start(model);
  Line line(link_);
  ASSERT_TRUE(line.Send(MakeFrame(Bytes{0x01})));
  // Far more than one short answer, so the device has to keep sending by itself.
  const Bytes chatter = line.Receive(64);
  ASSERT_EQ(chatter.size(), 64u);
  // With no sync byte in the chatter, a reader never finds the start of a frame in it.
  EXPECT_EQ(std::count(chatter.begin(), chatter.end(), kFrameSync), 0);
  ASSERT_TRUE(line.Send(kCheck));
  Bytes tail;
  // Chatter sent before the request was taken in is still in the line ahead of the reply, so only
  // the last three bytes are compared. The size is tested first because tail.end() - 3 needs three
  // bytes to exist.
  ASSERT_TRUE(WaitUntil([&] {
    const Bytes more = line.Receive(4096, 10ms);
    tail.insert(tail.end(), more.begin(), more.end());
    return tail.size() >= 3 && std::equal(kCheckReply.begin(), kCheckReply.end(), tail.end() - 3);
  }));
  EXPECT_TRUE(line.ReceiveUntilQuiet().empty()) << "the chatter ends with the next request";
}

TEST_F(StandinTest, SurvivesRandomBytesAndStillAnswers) {
  ValidatorModel model;
  model.request_gap = 1000ms;  // 20 ms of real time, well inside the quiet wait below
  StandinValidator& validator = Start(model);
  Line line(link_);
  // A fixed seed sends the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(424242);
  std::uniform_int_distribution<std::size_t> length(1, 64);
  for (int buffer = 0; buffer < 2000; ++buffer) {
    Bytes bytes(length(random));
    for (auto& byte : bytes) {
      byte = static_cast<std::uint8_t>(random());
      // Without 40 no reset request can arise by chance; one would hang up the line in the middle
      // of the test.
      if (byte == 0x40) byte = 0x41;  // resets are tested on their own
    }
    ASSERT_TRUE(line.Send(bytes));
    // If the answers were left unread, they would fill the line and hold up the device.
    line.Receive(4096, 0ms);  // keep the answers flowing
  }
  line.ReceiveUntilQuiet();  // also lets a cut request run past the gap
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
  EXPECT_TRUE(validator.Observe().present);
  EXPECT_EQ(validator.Observe().resets, 0u);
}

TEST_F(StandinTest, StopRemovesTheLinkAndHangsUp) {
  StandinValidator& validator = Start();
  Line line(link_);
  validator.Stop();
  EXPECT_FALSE(LinkExists(link_));
  EXPECT_FALSE(validator.Observe().present);
  EXPECT_TRUE(line.HungUp());
  validator.Stop();  // twice is harmless
  // Once stopped, the device ignores both calls, and Plug() in particular does not bring it back.
  validator.Unplug();
  validator.Plug();
  EXPECT_FALSE(validator.Observe().present);
}

TEST_F(StandinTest, StopLeavesALinkThatNoLongerPointsHere) {
  StandinValidator& validator = Start();
  // Stands for someone else taking over the name while the device runs. Stop() has to look at
  // where the link points before it removes it.
  fs::remove(link_);
  fs::create_symlink("/dev/null", link_);
  validator.Stop();
  EXPECT_EQ(fs::read_symlink(link_), fs::path("/dev/null"));
}

TEST_F(StandinTest, ReplacesAnExistingLink) {
  // A link left behind under the same name must not keep the device from starting; it is made to
  // point at the new slave.
  fs::create_symlink("/dev/ttyS9", link_);
  StandinValidator& validator = Start();
  EXPECT_EQ(fs::read_symlink(link_), fs::path(validator.SlavePath()));
}

TEST_F(StandinTest, RefusesToReplaceWhatIsNoLink) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // device starts.
  std::ofstream(link_) << "keep me";
  StandinValidator validator(clock_, {});
  // Only a link may be replaced. An ordinary file stays as it is, and the device does not come up.
  EXPECT_THROW(validator.Start(folder_.path(), "COM7"), std::runtime_error);
  EXPECT_FALSE(validator.Observe().present);
  std::ifstream kept(link_);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(StandinTest, RefusesLinkNamesThatLeaveTheFolder) {
  // An absolute name is as bad as a climbing one: joined to a folder, it replaces the folder
  // altogether. The folder must still be empty afterwards, so a refusal makes nothing.
  for (const char* name : {"../COM1", "sub/COM1", ".", "..", "/tmp/COM1"}) {
    StandinValidator validator(clock_, {});
    EXPECT_THROW(validator.Start(folder_.path(), name), std::invalid_argument) << name;
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(StandinTest, WithoutALinkNameServesOnItsSlavePath) {
  StandinValidator validator(clock_, {});
  // An empty name is valid and means that no link is made; the slave's own path is then the only
  // way in.
  validator.Start(folder_.path(), "");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  Line line(validator.SlavePath());
  EXPECT_EQ(line.Exchange(kCheck, 3), kCheckReply);
  // A device that is already serving cannot be started a second time.
  EXPECT_THROW(validator.Start(folder_.path(), ""), std::logic_error);
}

TEST_F(StandinTest, CreatesAMissingDeviceFolder) {
  // Two levels are missing here, so the parent folders have to be made as well.
  const fs::path nested = folder_.path() / "a" / "dosdevices";
  StandinValidator validator(clock_, {});
  validator.Start(nested, "COM2");
  EXPECT_TRUE(LinkExists(nested / "COM2"));
}

}  // namespace
}  // namespace standin::standin_test
