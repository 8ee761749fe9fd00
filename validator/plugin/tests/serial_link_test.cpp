// The serial link on a scripted line (the test chooses every byte the "validator" sends and when)
// and the manual clock, so every time-out is exact; then the real serial port on a pseudo-terminal
// for what only the real path does (terminal checks, exclusive use, line settings in termios).
#include "validator/plugin/serial_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/validator/validator_engine.h"
#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "platform/testing/scripted_channel.h"
#include "validator/plugin/tests/private_folders.h"

namespace ostrel::serial_link_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Adds sync, LNG and CRC around the data. LNG is the data size plus 4, so one byte 0x01 becomes FC
// 05 01 A6 46.
Bytes Frame(const Bytes& data) { return standin::MakeFrame(data); }

// Works on a copy, so the caller's frame stays intact. The frame needs at least two bytes, and the
// swap spoils it only if the two CRC bytes differ.
Bytes SwapCrc(Bytes frame) {
  std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
  return frame;
}

Bytes Repeat(const Bytes& pattern, std::size_t times) {
  Bytes all;
  for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), pattern.begin(), pattern.end());
  return all;
}

const Bytes kRequest{0xFC, 0x05, 0x01};

// The link under test reaches line_ through the opener of ports_. link_ is declared last, so it is
// destroyed first, while line, ports and clock still exist.
class SerialLinkTest : public ::testing::Test {
 protected:
  SerialLinkTest() { ports_.add("COM7", line_); }

  // The validator answers every request with these bytes.
  void AnswerWith(Bytes bytes) {
    // The bytes move into the responder because it is called later, at each write. It ignores what
    // was written, so the answer need not fit the request.
    line_.set_responder([bytes = std::move(bytes)](std::span<const std::uint8_t>) {
      return platform::testing::ScriptedReply{bytes};
    });
  }

  platform::ManualClock clock_;
  platform::testing::ScriptedLine line_{clock_};
  platform::testing::ScriptedPorts ports_;
  SerialLink link_{ports_.opener()};
};

TEST_F(SerialLinkTest, RequestGoesOutWithItsCrcLowByteFirst) {
  ASSERT_TRUE(link_.Open("COM7", 9600, 8));
  AnswerWith(Frame({0x01}));
  Bytes answer;
  EXPECT_EQ(link_.Transact(kRequest, answer), LinkResult::kFrameOk);
  // The CRC follows the three request bytes in the same write, 0xA6 being the low byte and 0x46
  // the high one.
  EXPECT_EQ(line_.writes(), std::vector<Bytes>{Bytes({0xFC, 0x05, 0x01, 0xA6, 0x46})});
  // The caller gets the whole frame, with sync, LNG and CRC, and not just the data.
  EXPECT_EQ(answer, (Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46}));
}

TEST_F(SerialLinkTest, CallerBytesAreSentAsTheyAre) {
  ASSERT_TRUE(link_.Open("COM7", 9600, 8));
  ASSERT_TRUE(link_.SendFrame(Bytes{0x12, 0x00}));  // no sync, LNG that does not fit: not our business
  FrameCrc16 crc;
  // The CRC covers every caller byte from the first one on, whether or not that byte is a sync.
  crc.Add(Bytes{0x12, 0x00});
  EXPECT_EQ(line_.written(), (Bytes{0x12, 0x00, crc.low(), crc.high()}));
}

// What the line delivers after one request and what Transact makes of it. The frame is empty for
// every result but kFrameOk.
struct ReceiveCase {
  const char* what;
  Bytes line;
  LinkResult result;
  Bytes frame;  // what the host gets
};

TEST_F(SerialLinkTest, ReceivesOneFrameFromWhatTheLineDelivers) {
  const Bytes echo = Frame({0x01});
  // LNG counts the whole frame, so 4 is the least it can be and 251 data bytes fill the longest
  // frame, 255. A smaller LNG sends the search on to the next sync: in FC 00 11 FC 02 22 both
  // starts are rejected, 11 and 22 are skipped, and the echo behind them is found.
  const ReceiveCase cases[] = {
      {"a frame", echo, LinkResult::kFrameOk, echo},
      {"bytes before the first sync are dropped", Concat({{0x00, 0x13, 0x55, 0x04}, echo}),
       LinkResult::kFrameOk, echo},
      {"a sync byte inside the data is data", Frame({0xFC, 0x00, 0xFC, 0xFC}), LinkResult::kFrameOk,
       Frame({0xFC, 0x00, 0xFC, 0xFC})},
      {"LNG 4: no data, CRC over sync and LNG",
       {0xFC, 0x04, 0x8C, 0x93},
       LinkResult::kFrameOk,
       {0xFC, 0x04, 0x8C, 0x93}},
      {"the longest frame", Frame(Bytes(251, 0xA5)), LinkResult::kFrameOk, Frame(Bytes(251, 0xA5))},
      {"swapped CRC bytes", SwapCrc(echo), LinkResult::kBadCrc, {}},
      {"a wrong data byte", {0xFC, 0x05, 0x02, 0xA6, 0x46}, LinkResult::kBadCrc, {}},
      {"only sync and LNG", {0xFC, 0x06}, LinkResult::kNoFrame, {}},
      {"stops inside the CRC", {0xFC, 0x05, 0x01, 0xA6}, LinkResult::kNoFrame, {}},
      {"nothing at all", {}, LinkResult::kNoFrame, {}},
      {"only bytes that are no sync", {0x01, 0x02, 0x03}, LinkResult::kNoFrame, {}},
      {"LNG 3 is no frame: the next sync starts one", Concat({{0xFC, 0x03}, echo}), LinkResult::kFrameOk,
       echo},
      {"LNG 0 and 2 are no frames either", Concat({{0xFC, 0x00, 0x11, 0xFC, 0x02, 0x22}, echo}),
       LinkResult::kFrameOk, echo},
      {"LNG under 4 and then silence", {0xFC, 0x02, 0x00, 0x00}, LinkResult::kNoFrame, {}},
  };
  // One Open serves the whole table, so each case also shows that a broken answer before it does
  // not spoil the next exchange.
  ASSERT_TRUE(link_.Open("COM7", 9600, 8));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerWith(c.line);
    // Starts with a byte in it, so the cases without a frame show that Transact empties the
    // caller's buffer.
    Bytes answer{0xEE};
    EXPECT_EQ(link_.Transact(kRequest, answer), c.result);
    // result() must report the same outcome that Transact has just returned.
    EXPECT_EQ(link_.result(), c.result);
    EXPECT_EQ(answer, c.frame);
  }
}

struct TimingCase {
  const char* what;
  int baud;
  Bytes answer;
  platform::Clock::Duration byte_time;  // the answer's bytes arrive this far apart
  LinkResult result;
  platform::Clock::Duration took;  // from the request to the result, exactly
};

// The answer's time: one second per byte at most, and the whole answer within 5 s plus the time two
// 255-byte frames take at the line's rate (that part at most 5 s): 5584 ms at 9600 baud with 8
// data bits (11 bits a byte), 10 s at most.
TEST_F(SerialLinkTest, EachByteWaitsOneSecondAndTheWholeAnswerHasItsBound) {
  // Two frames of 255 bytes at 11 bits are 5610 bits: 584 ms at 9600 baud, but 18.7 s at 300,
  // which is cut to 5 s. FC 06 arrives at 600 and 1200 ms, and one more silent second makes 2200.
  // Five bytes 999 ms apart end at 4995 ms, inside the bound. Forty such bytes, or 400 bytes 20 ms
  // apart, last longer than any bound, so there the bound ends the wait.
  const TimingCase cases[] = {
      {"silence: one second", 9600, {}, 0ms, LinkResult::kNoFrame, 1000ms},
      {"cut after its length: one second after the last byte",
       9600,
       {0xFC, 0x06},
       600ms,
       LinkResult::kNoFrame,
       2200ms},
      {"a frame slow to the last byte", 9600, Frame({0x01}), 999ms, LinkResult::kFrameOk, 4995ms},
      {"a byte just before each second, no sync: the bound", 9600, Bytes(40, 0x55), 999ms,
       LinkResult::kNoFrame, 5584ms},
      {"broken frames without end: the bound", 9600, Repeat({0xFC, 0x02, 0xFC, 0x00}, 100), 20ms,
       LinkResult::kNoFrame, 5584ms},
      {"a slow line stretches the bound to 10 s, no more", 300, Bytes(40, 0x55), 999ms, LinkResult::kNoFrame,
       10000ms},
      {"the slowest line: still 10 s", 1, Bytes(40, 0x55), 999ms, LinkResult::kNoFrame, 10000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own line, which takes the place of the fixture's line_ under the name
    // COM7.
    platform::testing::ScriptedLine line(
        clock_, [&c](std::span<const std::uint8_t>) { return platform::testing::ScriptedReply{c.answer}; });
    line.set_reply_timing(0ms, c.byte_time);
    ports_.add("COM7", line);
    ASSERT_TRUE(link_.Open("COM7", c.baud, 8));
    // Taken after Open, so the measured time is that of Transact alone.
    const auto start = clock_.now();
    Bytes answer;
    EXPECT_EQ(link_.Transact(kRequest, answer), c.result);
    EXPECT_EQ(clock_.now() - start, c.took);
    // In the case of broken frames about 279 bytes arrive before the bound, more than one frame
    // can hold, so rejected bytes must not pile up in the buffer.
    EXPECT_LE(link_.received().size(), frame::kMaxLength);
    // link_ outlives this pass of the loop but the local line does not, so the link has to let go
    // of it here.
    link_.Close();
  }
}

TEST_F(SerialLinkTest, WriteThatCannotLeaveFailsAfterFiveSeconds) {
  ASSERT_TRUE(link_.Open("COM7", 9600, 8));
  // With a limit of 0 not even the first byte leaves.
  line_.stall_writes_after(0);
  const auto start = clock_.now();
  Bytes answer{1};
  EXPECT_EQ(link_.Transact(kRequest, answer), LinkResult::kWriteFailed);
  // Exactly the write's five seconds: after a failed write the link does not wait another second
  // for an answer.
  EXPECT_EQ(clock_.now() - start, 5000ms);
  EXPECT_TRUE(answer.empty());
}

TEST_F(SerialLinkTest, FailedOrHungUpWriteEndsWith107) {
  ASSERT_TRUE(link_.Open("COM7", 9600, 8));
  line_.fail_writes(std::make_error_code(std::errc::io_error));
  Bytes answer;
  EXPECT_EQ(link_.Transact(kRequest, answer), LinkResult::kWriteFailed);
  // Clears the error first, so that the second failure can only come from the hang-up.
  line_.fail_writes({});
  line_.unplug();
  EXPECT_EQ(link_.Transact(kRequest, answer), LinkResult::kWriteFailed);
  EXPECT_FALSE(link_.ReadByte());
}

TEST_F(SerialLinkTest, AnswerLeftOnTheLineIsNotTakenForTheNextOne) {
  ASSERT_TRUE(link_.Open("COM7", 9600, 8));
  // The first answer comes half a second after the link gave up on it.
  AnswerWith(Frame({0x01}));
  line_.set_reply_timing(1500ms);
  Bytes answer;
  ASSERT_EQ(link_.Transact(kRequest, answer), LinkResult::kNoFrame);
  clock_.sleep_for(1s);
  // Makes sure the late frame of five bytes really is waiting. Without it the next Transact would
  // have nothing to drop and the test would prove nothing.
  ASSERT_EQ(line_.pending_inbound(), 5u);
  AnswerWith(Frame({0x02}));
  line_.set_reply_timing(0ms);
  // The waiting frame is whole and its CRC is right, so the link has to discard it before it
  // reads; checking the frame alone would let it through.
  EXPECT_EQ(link_.Transact(Bytes{0xFC, 0x05, 0x02}, answer), LinkResult::kFrameOk);
  EXPECT_EQ(answer, Frame({0x02}));
}

TEST_F(SerialLinkTest, OpenSetsTheLineAndCloseDropsItsControls) {
  ASSERT_TRUE(link_.Open("COM7", 19200, 7));
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(link_.port_name(), "COM7");
  const platform::LineSettings line = line_.line_settings();
  EXPECT_EQ(line.baud, 19200u);
  EXPECT_EQ(line.byte_size, 7);
  EXPECT_EQ(line.parity, platform::Parity::even);
  EXPECT_TRUE(line.parity_check);
  EXPECT_EQ(line.stop_bits, platform::StopBits::one);
  EXPECT_EQ(line.dtr, platform::LineControl::enable);
  EXPECT_EQ(line.rts, platform::LineControl::enable);
  EXPECT_FALSE(line.rts_cts);
  EXPECT_FALSE(line.xon_xoff);
  EXPECT_TRUE(line_.dtr());
  EXPECT_TRUE(line_.rts());
  // An ASSERT, because the next line goes through the pointer; channel() is null once the link is
  // closed.
  ASSERT_NE(link_.channel(), nullptr);
  EXPECT_EQ(link_.channel()->timeouts(), kLinkTimeouts);
  // Open purges the line once, so bytes from before the session are not read as an answer.
  EXPECT_EQ(line_.purge_count(), 1u);

  link_.Close();
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_EQ(link_.channel(), nullptr);
  EXPECT_FALSE(line_.dtr());
  EXPECT_FALSE(line_.rts());
}

TEST_F(SerialLinkTest, OnlyComPortNamesAndLineSettingsThatFitReachTheOpener) {
  struct Refusal {
    const char* what;
    std::string port;
    int baud;
    int bits;
  };
  // Each row has one thing wrong and is otherwise fit to open, so a refusal can be put down to
  // that one value.
  const Refusal refusals[] = {
      {"no name", "", 9600, 8},
      {"a printer port", "LPT1", 9600, 8},
      {"a relative path", "../COM7", 9600, 8},
      {"an absolute path", "/dev/ttyS0", 9600, 8},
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
    EXPECT_FALSE(link_.Open(refusal.port, refusal.baud, refusal.bits));
    EXPECT_FALSE(link_.IsOpen());
    Bytes answer{1};
    // A link whose Open was refused can still be called: Transact reports a failed write and
    // empties the answer.
    EXPECT_EQ(link_.Transact(kRequest, answer), LinkResult::kWriteFailed);
    EXPECT_TRUE(answer.empty());
  }
  // None of the refused rows got as far as the opener; name and numbers are checked before it is
  // asked.
  EXPECT_TRUE(ports_.open_attempts().empty());
  // COM8 is a well-formed name, so the opener is asked for it and the failure comes from there.
  EXPECT_FALSE(link_.Open("COM8", 9600, 8)) << "a port that is not there";
  EXPECT_EQ(ports_.open_attempts(), std::vector<std::string>{"COM8"});
}

// The real serial port: a pseudo-terminal whose slave is mapped as COM7.
class SerialLinkPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test keeps this end of the pseudo-terminal for as long as the fixture lives; the link
    // opens the slave through the COM7 entry.
    line_ = platform::PseudoTerminal::open();
    folders_.MapDevice("COM7", line_.slave_path());
  }

  ostrel::testing::PrivateFolders folders_;
  platform::ScaledClock clock_{0.05};
  platform::PseudoTerminal line_;
};

TEST_F(SerialLinkPortTest, OpenPutsTheHostsSettingsIntoTheTerminal) {
  SerialLink link(platform::serial_port_opener(clock_));
  // The entry is called "COM7", so this also shows that the case of the name does not matter.
  ASSERT_TRUE(link.Open("com7", 19200, 7));
  platform::LineSettings line;
  // Reads the settings back from the opened port, so they are what the terminal took on and not
  // just what Open was given. False means no error.
  ASSERT_FALSE(link.channel()->get_line_settings(line));
  EXPECT_EQ(line.baud, 19200u);
  EXPECT_EQ(line.byte_size, 7);
  EXPECT_EQ(line.parity, platform::Parity::even);
  EXPECT_TRUE(line.parity_check);
  EXPECT_EQ(line.stop_bits, platform::StopBits::one);
  EXPECT_EQ(link.channel()->timeouts(), kLinkTimeouts);
}

TEST_F(SerialLinkPortTest, PortIsHeldExclusivelyUntilClosed) {
  SerialLink first(platform::serial_port_opener(clock_));
  ASSERT_TRUE(first.Open("COM7", 9600, 8));
  // Each link has an opener of its own, so what keeps the second one out is the hold on the port
  // and not something the two share in the test.
  SerialLink second(platform::serial_port_opener(clock_));
  EXPECT_FALSE(second.Open("COM7", 9600, 8));
  first.Close();
  EXPECT_TRUE(second.Open("COM7", 9600, 8));
}

TEST_F(SerialLinkPortTest, OnlyTerminalsOpen) {
  const auto file = folders_.root() / "not-a-port.bin";
  { std::ofstream(file) << "precious"; }
  folders_.MapDevice("COM8", file);
  folders_.MapDevice("COM9", "/dev/null");
  // A regular file, a device that is no terminal, and a valid name with no entry in the device
  // folder.
  for (const char* port : {"COM8", "COM9", "COM200"}) {
    SCOPED_TRACE(port);
    SerialLink link(platform::serial_port_opener(clock_));
    EXPECT_FALSE(link.Open(port, 9600, 8));
    Bytes answer;
    EXPECT_EQ(link.Transact(kRequest, answer), LinkResult::kWriteFailed);
  }
  std::ifstream in(file);
  // The refused open must not have cut the file short, nor may the request have been written into
  // it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  SerialLink still_free(platform::serial_port_opener(clock_));
  EXPECT_TRUE(still_free.Open("COM7", 9600, 8)) << "a refused open leaves the port free";
}

}  // namespace
}  // namespace ostrel::serial_link_test
