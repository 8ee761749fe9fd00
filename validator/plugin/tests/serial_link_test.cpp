// The serial link against a line whose every byte the test chooses: a pseudo-terminal whose slave
// is mapped as COM7, the test writing the "validator's" bytes into the master.
#include "validator/plugin/serial_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "devices/validator/validator_engine.h"
#include "platform/testing/wait.h"
#include "validator/plugin/tests/private_folders.h"

namespace ostrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Frame(const Bytes& data) { return standin::MakeFrame(data); }

Bytes SwapCrc(Bytes frame) {
  std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
  return frame;
}

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = platform::PseudoTerminal::open();
    folders_.MapDevice("COM7", line_.slave_path());
  }

  // The line delivers these bytes to the link (they wait in its input queue).
  void Deliver(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(line_.master(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        ASSERT_EQ(errno, EAGAIN);
        pollfd wait{line_.master(), POLLOUT, 0};
        ::poll(&wait, 1, 100);
      }
    }
  }

  // Everything the link has written so far.
  Bytes Sent() {
    Bytes sent;
    std::uint8_t chunk[256];
    pollfd wait{line_.master(), POLLIN, 0};
    while (::poll(&wait, 1, 20) > 0) {
      const ssize_t n = ::read(line_.master(), chunk, sizeof(chunk));
      if (n <= 0) break;
      sent.insert(sent.end(), chunk, chunk + n);
    }
    return sent;
  }

  platform::Clock::Duration Elapsed(platform::Clock::TimePoint since) const { return clock_.now() - since; }

  ostrel::testing::PrivateFolders folders_;
  platform::ScaledClock clock_{0.05};
  platform::PseudoTerminal line_;
};

TEST_F(SerialLinkTest, RequestGoesOutWithItsCrcLowByteFirst) {
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  Deliver(Frame({0x01}));
  Bytes answer;
  EXPECT_EQ(link.Transact(Bytes{0xFC, 0x05, 0x01}, answer), LinkResult::kFrameOk);
  EXPECT_EQ(Sent(), (Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46}));
  EXPECT_EQ(answer, (Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46}));
}

TEST_F(SerialLinkTest, BytesWaitingBeforeOpenAreNotTakenForTheAnswer) {
  Deliver(Frame({0x0E}));  // left over from an earlier exchange
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  Deliver(Frame({0x01}));
  Bytes answer;
  EXPECT_EQ(link.Transact(Bytes{0xFC, 0x05, 0x01}, answer), LinkResult::kFrameOk);
  EXPECT_EQ(answer, Frame({0x01}));
}

TEST_F(SerialLinkTest, CallerBytesAreSentAsTheyAre) {
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  ASSERT_TRUE(link.SendFrame(Bytes{0x12, 0x00}));  // no sync, LNG that does not fit: not our business
  FrameCrc16 crc;
  crc.Add(Bytes{0x12, 0x00});
  EXPECT_EQ(Sent(), (Bytes{0x12, 0x00, crc.low(), crc.high()}));
}

struct ReceiveCase {
  const char* what;
  Bytes line;
  LinkResult result;
  Bytes frame;  // what the host gets
};

TEST_F(SerialLinkTest, ReceivesOneFrameFromWhatTheLineDelivers) {
  const Bytes echo = Frame({0x01});
  const ReceiveCase cases[] = {
      {"a frame", echo, LinkResult::kFrameOk, echo},
      {"bytes before the first sync are dropped", Concat({{0x00, 0x13, 0x55, 0x04}, echo}),
       LinkResult::kFrameOk, echo},
      {"a sync byte inside the data is data", Frame({0xFC, 0x00, 0xFC, 0xFC}), LinkResult::kFrameOk,
       Frame({0xFC, 0x00, 0xFC, 0xFC})},
      {"LNG 4: no data, CRC over sync and LNG", {0xFC, 0x04, 0x8C, 0x93}, LinkResult::kFrameOk,
       {0xFC, 0x04, 0x8C, 0x93}},
      {"the longest frame", Frame(Bytes(251, 0xA5)), LinkResult::kFrameOk, Frame(Bytes(251, 0xA5))},
      {"swapped CRC bytes", SwapCrc(echo), LinkResult::kBadCrc, {}},
      {"a wrong data byte", {0xFC, 0x05, 0x02, 0xA6, 0x46}, LinkResult::kBadCrc, {}},
      {"only sync and LNG", {0xFC, 0x06}, LinkResult::kNoFrame, {}},
      {"stops inside the CRC", {0xFC, 0x05, 0x01, 0xA6}, LinkResult::kNoFrame, {}},
      {"nothing at all", {}, LinkResult::kNoFrame, {}},
      {"only bytes that are no sync", {0x01, 0x02, 0x03}, LinkResult::kNoFrame, {}},
      {"LNG 3 is no frame: the next sync starts one", Concat({{0xFC, 0x03}, echo}),
       LinkResult::kFrameOk, echo},
      {"LNG 0 and 2 are no frames either", Concat({{0xFC, 0x00, 0x11, 0xFC, 0x02, 0x22}, echo}),
       LinkResult::kFrameOk, echo},
      {"LNG under 4 and then silence", {0xFC, 0x02, 0x00, 0x00}, LinkResult::kNoFrame, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SerialLink link(clock_);
    ASSERT_TRUE(link.Open("COM7", 9600, 8));
    Deliver(c.line);
    Bytes answer{0xEE};
    EXPECT_EQ(link.Transact(Bytes{0xFC, 0x05, 0x01}, answer), c.result);
    EXPECT_EQ(link.result(), c.result);
    EXPECT_EQ(answer, c.frame);
    Sent();
  }
}

TEST_F(SerialLinkTest, AnswerCutAfterItsLengthEndsAboutOneSecondLater) {
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  Deliver({0xFC, 0x06});
  Bytes answer;
  const auto start = clock_.now();
  EXPECT_EQ(link.Transact(Bytes{0xFC, 0x05, 0x01}, answer), LinkResult::kNoFrame);
  EXPECT_GE(Elapsed(start), 950ms);
  EXPECT_LT(Elapsed(start), 4s);
}

// One exchange on its own thread, so that a test can end a line that would hold it for ever.
class BackgroundExchange {
 public:
  BackgroundExchange(SerialLink& link, const platform::Clock& clock, Bytes request)
      : thread_([this, &link, &clock, request = std::move(request)] {
          start_ = clock.now();
          Bytes answer;
          result_ = link.Transact(request, answer);
          end_ = clock.now();
          done_ = true;
        }) {}

  // Waits at most `limit` of real time for the exchange to end.
  bool Ended(std::chrono::milliseconds limit) const {
    return platform::testing::WaitUntil([this] { return done_.load(); }, limit);
  }
  // Waits for the end; then the result and when the exchange ended, on its clock.
  void Join() { thread_.join(); }
  LinkResult result() const { return result_; }
  platform::Clock::TimePoint end() const { return end_; }
  platform::Clock::Duration took() const { return end_ - start_; }

 private:
  std::atomic<bool> done_{false};
  LinkResult result_ = LinkResult::kNone;
  platform::Clock::TimePoint start_;
  platform::Clock::TimePoint end_;
  std::jthread thread_;
};

// A clock slow enough for tight bounds on the link's own time-outs.
constexpr double kTimingFactor = 0.2;

TEST_F(SerialLinkTest, WriteThatCannotLeaveFailsAfterFiveSeconds) {
  const platform::ScaledClock clock(kTimingFactor);
  SerialLink link(clock);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  // Nobody reads the line, and the frame is far larger than what it buffers (some 12 KiB).
  BackgroundExchange exchange(link, clock, Bytes(64 * 1024, 0x41));
  if (!exchange.Ended(10s)) line_.close();  // a write without a time-out ends only at a hang-up
  exchange.Join();
  EXPECT_EQ(exchange.result(), LinkResult::kWriteFailed);
  EXPECT_GE(exchange.took(), 5s);
  EXPECT_LT(exchange.took(), 6s);
}

TEST_F(SerialLinkTest, AnswerCutAfterItsLengthEndsOneSecondAfterItsLastByte) {
  const platform::ScaledClock clock(kTimingFactor);
  SerialLink link(clock);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  BackgroundExchange exchange(link, clock, Bytes{0xFC, 0x05, 0x01});
  // Gaps shorter than a byte's time-out: each byte starts the next second afresh.
  platform::Clock::TimePoint last_byte;
  for (const std::uint8_t byte : Bytes{0xFC, 0x06}) {
    clock.sleep_for(600ms);
    last_byte = clock.now();
    Deliver({byte});
  }
  ASSERT_TRUE(exchange.Ended(10s));
  exchange.Join();
  EXPECT_EQ(exchange.result(), LinkResult::kNoFrame);
  EXPECT_GE(exchange.end() - last_byte, 990ms);
  EXPECT_LT(exchange.end() - last_byte, 1500ms);
}

// A line that never stops: bytes without a sync, or broken frames, keep coming.
class ChatteringLine {
 public:
  ChatteringLine(int master, Bytes pattern)
      : writer_([master, pattern = std::move(pattern)](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (::write(master, pattern.data(), pattern.size()) < 0) {
              pollfd wait{master, POLLOUT, 0};
              ::poll(&wait, 1, 5);
            }
          }
        }) {}

 private:
  std::jthread writer_;
};

TEST_F(SerialLinkTest, ChatteringLineCannotHoldTheLinkForEver) {
  struct Chatter {
    const char* what;
    Bytes pattern;
  };
  const Chatter chatters[] = {
      {"no sync byte ever", {0x00, 0x55}},
      {"broken frames with LNG under 4", {0xFC, 0x02, 0xFC, 0x00}},
  };
  for (const auto& chatter : chatters) {
    SCOPED_TRACE(chatter.what);
    SerialLink link(clock_);
    ASSERT_TRUE(link.Open("COM7", 9600, 8));
    Bytes answer;
    const auto start = clock_.now();
    {
      ChatteringLine line(line_.master(), chatter.pattern);
      EXPECT_EQ(link.Transact(Bytes{0xFC, 0x04}, answer), LinkResult::kNoFrame);
    }
    // The time limit, the time two long frames take at 9600 baud, and one byte's read time-out.
    EXPECT_GE(Elapsed(start), kReceiveTimeLimit);
    EXPECT_LT(Elapsed(start), kReceiveTimeLimit + 5s);
    EXPECT_LE(link.received().size(), frame::kMaxLength);
    Sent();
  }
}

TEST_F(SerialLinkTest, SlowLineRateStretchesTheReceiveLimitByFiveSecondsAtMost) {
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 1, 8));  // a pseudo-terminal takes any rate, and runs at its own
  std::optional<ChatteringLine> chatter(std::in_place, line_.master(), Bytes{0x00, 0x55});
  BackgroundExchange exchange(link, clock_, Bytes{0xFC, 0x04});
  exchange.Ended(10s);
  chatter.reset();  // silence ends an exchange that no limit stops
  exchange.Join();
  EXPECT_EQ(exchange.result(), LinkResult::kNoFrame);
  EXPECT_GE(exchange.took(), 10s);
  EXPECT_LT(exchange.took(), 12s);
  Sent();
}

TEST_F(SerialLinkTest, OpenAppliesTheHostsLineSettings) {
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 19200, 7));
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.port_name(), "COM7");
  const platform::LineSettings& asked = link.line_settings();
  EXPECT_EQ(asked.baud, 19200u);
  EXPECT_EQ(asked.byte_size, 7);
  EXPECT_EQ(asked.parity, platform::Parity::even);
  EXPECT_TRUE(asked.parity_check);
  EXPECT_EQ(asked.stop_bits, platform::StopBits::one);
  EXPECT_EQ(asked.dtr, platform::LineControl::enable);
  EXPECT_EQ(asked.rts, platform::LineControl::enable);
  EXPECT_FALSE(asked.rts_cts);
  EXPECT_FALSE(asked.xon_xoff);
  // What the port holds (a pseudo-terminal runs whole bytes, but reports what it was given).
  platform::LineSettings line;
  ASSERT_FALSE(link.port().get_line_settings(line));
  EXPECT_EQ(line.baud, 19200u);
  EXPECT_EQ(line.byte_size, 7);
  EXPECT_EQ(line.parity, platform::Parity::even);
  EXPECT_TRUE(line.parity_check);
  EXPECT_EQ(line.stop_bits, platform::StopBits::one);
  EXPECT_EQ(line.dtr, platform::LineControl::enable);
  EXPECT_EQ(line.rts, platform::LineControl::enable);
  EXPECT_EQ(link.port().timeouts(), kLinkTimeouts);

  link.Close();
  SerialLink any_case(clock_);
  EXPECT_TRUE(any_case.Open("com7", 9600, 8));
}

TEST_F(SerialLinkTest, PortIsHeldExclusivelyUntilClosed) {
  SerialLink first(clock_);
  ASSERT_TRUE(first.Open("COM7", 9600, 8));
  SerialLink second(clock_);
  EXPECT_FALSE(second.Open("COM7", 9600, 8));
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.Open("COM7", 9600, 8));
}

TEST_F(SerialLinkTest, OnlyTerminalsNamedAsComPortsOpen) {
  const auto file = folders_.root() / "not-a-port.bin";
  { std::ofstream(file) << "precious"; }
  folders_.MapDevice("COM8", file);
  folders_.MapDevice("COM9", "/dev/null");
  struct Refusal {
    const char* what;
    std::string port;
    int baud;
    int bits;
  };
  const Refusal refusals[] = {
      {"a regular file behind a COM name", "COM8", 9600, 8},
      {"/dev/null behind a COM name", "COM9", 9600, 8},
      {"an absolute path to a file", file.string(), 9600, 8},
      {"an absolute path to a terminal", line_.slave_path(), 9600, 8},
      {"an unmapped port that does not exist", "COM200", 9600, 8},
      {"no name", "", 9600, 8},
      {"a printer port", "LPT1", 9600, 8},
      {"a relative path", "../COM7", 9600, 8},
      {"a leading zero", "COM07", 9600, 8},
      {"the device form: a host gives the bare name", "\\\\.\\COM7", 9600, 8},
      {"COM0", "COM0", 9600, 8},
      {"baud rate 0 (hang-up)", "COM7", 0, 8},
      {"a negative baud rate", "COM7", -9600, 8},
      {"9 data bits", "COM7", 9600, 9},
      {"4 data bits", "COM7", 9600, 4},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    SerialLink link(clock_);
    EXPECT_FALSE(link.Open(refusal.port, refusal.baud, refusal.bits));
    EXPECT_FALSE(link.IsOpen());
    Bytes answer{1};
    EXPECT_EQ(link.Transact(Bytes{0xFC, 0x05, 0x01}, answer), LinkResult::kWriteFailed);
    EXPECT_TRUE(answer.empty());
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  SerialLink still_free(clock_);
  EXPECT_TRUE(still_free.Open("COM7", 9600, 8)) << "a refused open leaves the port free";
}

TEST_F(SerialLinkTest, HungUpLineFailsTheWrite) {
  SerialLink link(clock_);
  ASSERT_TRUE(link.Open("COM7", 9600, 8));
  line_.close();
  Bytes answer;
  EXPECT_EQ(link.Transact(Bytes{0xFC, 0x05, 0x01}, answer), LinkResult::kWriteFailed);
  EXPECT_FALSE(link.ReadByte());
}

TEST(SerialLinkNameTest, ComPortNames) {
  for (const char* name : {"COM1", "com3", "CoM255", "COM12"}) {
    EXPECT_TRUE(SerialLink::IsComPortName(name)) << name;
  }
  for (const char* name : {"", "COM", "COM0", "COM01", "COM256", "COM999", "COM1000", "COM1 ", " COM1",
                           "COM-1", "COM+1", "LPT1", "/dev/ttyS0", "\\\\.\\", "\\\\.\\COM12",
                           "\\\\.\\com7", "\\\\?\\COM1", "COM1/../x", "AUX"}) {
    EXPECT_FALSE(SerialLink::IsComPortName(name)) << name;
  }
}

}  // namespace
}  // namespace ostrel
