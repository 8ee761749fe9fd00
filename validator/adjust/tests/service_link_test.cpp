/*
 * Checks the bytes of the command frames and the way the serial link sends them, waits for answers
 * and retries. The link tests run against a scripted line that takes one queued reply per write,
 * on a manual clock, so time-outs cost no real time and can be measured exactly. The BEL rung
 * between attempts is counted through a callback, except in one child-process test where it goes
 * to the real standard output. The last tests cover how the port name is read from the INI file
 * and how a failed open is worded.
 */
#include "validator/adjust/core/service_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <string>

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "validator/adjust/core/series_profile.h"

namespace zav::adjust {
namespace {

using platform::testing::ScriptedLine;
using platform::testing::ScriptedPorts;
using platform::testing::ScriptedReply;

// Values run from 1 to 51, so no data byte is 0, and a 0 inside a frame must have been put there
// by the encoder.
std::array<std::uint8_t, 51> Counting51() {
  std::array<std::uint8_t, 51> values{};
  std::iota(values.begin(), values.end(), std::uint8_t{1});
  return values;
}

// Takes two hex digits and skips one separator per step, so the text needs exactly one blank
// between bytes. An empty text gives no bytes, and std::stoul throws when a pair does not start as
// a number.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct EncoderCase {
  const char* name;
  Bytes frame;
  const char* expected;  // hex, blank separated
};

// Each frame is 0x10, a count and the counted bytes, the command byte included. For
// MeasureSensors(true, 204, 200) the count is 4, for AA, 01, CC and C8. SelectMagGain counts 0x0A,
// since the gain is followed by eight zero bytes.
TEST(AdjustEncoders, EveryFixedFrameHasItsBytes) {
  const EncoderCase cases[] = {
      {"A1", encode::AutoDaWhite(), "10 01 A1"},
      {"A2", encode::BlackMeasure(), "10 01 A2"},
      {"A3", encode::NoPaperMeasure(), "10 01 A3"},
      {"A4", encode::SolenoidPrepare(), "10 01 A4"},
      {"A7", encode::ReadTransmission(), "10 01 A7"},
      {"A9", encode::AutoDaUv(), "10 02 A9 00"},
      {"AA no paper", encode::MeasureSensors(true, 204, 200), "10 04 AA 01 CC C8"},
      {"AA paper", encode::MeasureSensors(false, 99, 100), "10 04 AA 00 63 64"},
      {"C4", encode::SampleAll(), "10 01 C4"},
      {"C8", encode::SelectMagGain(7), "10 0A C8 07 00 00 00 00 00 00 00 00"},
      {"C9", encode::UvMeasure(), "10 02 C9 00"},
      {"CA", encode::SetSensorDa(0x12, 0x34), "10 03 CA 12 34"},
      {"CB", encode::SetDownBarDa(100), "10 02 CB 64"},
      {"CC", encode::SetDownBarOffset(3), "10 02 CC 03"},
      {"CD", encode::DownBarMeasure(), "10 01 CD"},
      {"CE", encode::SetDownBarGain(9), "10 02 CE 09"},
      {"CF", encode::AutoDaDownBar(), "10 01 CF"},
      {"motor on", encode::Motor(true), "10 02 D3 33"},
      {"motor off", encode::Motor(false), "10 02 D3 32"},
      {"solenoid on", encode::Solenoid(true), "10 03 D3 35 01"},
      {"solenoid off", encode::Solenoid(false), "10 03 D3 35 00"},
      {"PB on", encode::PbUnit(true), "10 03 D3 36 01"},
      {"PB off", encode::PbUnit(false), "10 03 D3 36 00"},
      {"D4", encode::MotorSpeed(), "10 01 D4"},
      {"E5", encode::ReadDip(), "10 02 E5 00"},
  };
  for (const EncoderCase& c : cases) EXPECT_EQ(c.frame, Hex(c.expected)) << c.name;
}

TEST(AdjustEncoders, LongFramesCountTheirDataAndZeroTheFixedBytes) {
  const auto values = Counting51();
  const Bytes c0 = encode::SetDa(values);
  // The count 0x34 is 52, the command plus 51 values, and two bytes stand before it: 54 in all.
  // The first value is therefore at index 3 and the last at 53.
  ASSERT_EQ(c0.size(), 54u);
  EXPECT_EQ(Bytes(c0.begin(), c0.begin() + 3), Hex("10 34 C0"));
  EXPECT_EQ(c0[53], 51);

  const Bytes c1 = encode::SetGains(values);
  ASSERT_EQ(c1.size(), 54u);
  EXPECT_EQ(c1[1], 0x34);
  EXPECT_EQ(c1[52], 50);  // channel 49
  EXPECT_EQ(c1[53], 0);   // channel 50 is never sent

  std::array<std::uint8_t, 24> second{};
  second.fill(9);
  const Bytes c2 = encode::SetSecondGains(second);
  ASSERT_EQ(c2.size(), 27u);
  EXPECT_EQ(Bytes(c2.begin(), c2.begin() + 3), Hex("10 19 C2"));
  // The 24 values lie at indexes 3 to 26. Index 22 is the twentieth and still carries the 9; the
  // last four go out as 0 whatever the caller passed.
  EXPECT_EQ(c2[22], 9);
  EXPECT_EQ(Bytes(c2.begin() + 23, c2.end()), Bytes(4, 0));

  const std::array<std::uint8_t, 6> offsets{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(encode::SetOffsets(offsets), Hex("10 07 C7 01 02 03 04 05 06"));

  std::array<std::uint8_t, 36> identity{};
  identity.fill('A');
  const Bytes b2 = encode::WriteIdentity(identity);
  ASSERT_EQ(b2.size(), 39u);
  EXPECT_EQ(Bytes(b2.begin(), b2.begin() + 3), Hex("10 25 B2"));
}

// A device that answers each write from a queue of replies.
class LinkTest : public ::testing::Test {
 protected:
  // The responder runs on a write, not here, so it may use replies_ although that member is
  // constructed after line_. clock_ has to be declared before line_, which takes it in its
  // constructor.
  LinkTest() : line_(clock_, [this](std::span<const std::uint8_t>) { return Next(); }) {
    ports_.add("COM1", line_);
  }

  // Once the queue is empty the device stays silent, and the link runs into its read time-out.
  ScriptedReply Next() {
    if (replies_.empty()) return {};
    ScriptedReply reply{replies_.front()};
    replies_.pop_front();
    return reply;
  }

  ServiceLink& OpenLink() {
    link_.Open("COM1");
    return link_;
  }

  platform::ManualClock clock_;
  ScriptedLine line_;
  ScriptedPorts ports_;
  std::deque<Bytes> replies_;
  int bels_ = 0;
  ServiceLink link_{ports_.opener(), LinkTimeouts{}, [this] { ++bels_; }};
};

TEST_F(LinkTest, OpenAppliesTheLinkTimeoutsAndLeavesTheLineSettingsAlone) {
  // OpenLink() has already opened COM1, so this also shows that an open link can be opened again.
  // Open returns an error code, which is false on success.
  ASSERT_FALSE(OpenLink().Open("COM1"));
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(line_.line_settings(), platform::LineSettings{});
  EXPECT_TRUE(link_.Open("COM9"));  // no such port
  // A failed open does not fall back to the port that was open before.
  EXPECT_FALSE(link_.IsOpen());
}

struct RetryCase {
  const char* name;
  std::deque<Bytes> replies;
  int result;
  std::size_t writes;
  int bels;
};

TEST_F(LinkTest, SendByteAckRetriesUpToFourTimesWithABelBetween) {
  const RetryCase cases[] = {
      {"ACK at once", {{kAck}}, 1, 1, 0},
      {"three wrong bytes, then ACK", {{0x15}, {0x15}, {0x15}, {kAck}}, 1, 4, 3},
      {"silence three times, then ACK", {{}, {}, {}, {kAck}}, 1, 4, 3},
      {"never acknowledged", {{0x15}, {0x15}, {0x15}, {0x15}, {kAck}}, 0, 4, 3},
  };
  for (const RetryCase& c : cases) {
    // Every case gets its own line and link, so the write count starts at zero. Only the clock is
    // shared, which is why the time is taken as a difference.
    ScriptedLine line(clock_, {});
    std::deque<Bytes> replies = c.replies;
    line.set_responder([&](std::span<const std::uint8_t>) {
      ScriptedReply reply;
      if (!replies.empty()) {
        reply.bytes = replies.front();
        replies.pop_front();
      }
      return reply;
    });
    ScriptedPorts ports;
    ports.add("COM1", line);
    int bels = 0;
    ServiceLink link(ports.opener(), LinkTimeouts{}, [&] { ++bels; });
    ASSERT_FALSE(link.Open("COM1"));
    const auto start = clock_.now();
    EXPECT_EQ(link.SendByteAck(cmd::kEnterAdjust), c.result) << c.name;
    EXPECT_EQ(line.writes().size(), c.writes) << c.name;
    for (const auto& write : line.writes()) EXPECT_EQ(write, Bytes{0xA0}) << c.name;
    EXPECT_EQ(bels, c.bels) << c.name;
    // Only replies that were really consumed count, hence the limit to c.writes. Three silences
    // make 31.5 seconds on the clock, while a wrong byte costs no time at all.
    const auto silences = static_cast<long>(
        std::count(c.replies.begin(), c.replies.begin() + static_cast<long>(c.writes), Bytes{}));
    // A missing ACK costs the whole read time-out: 500 ms per byte + 10 s.
    EXPECT_EQ(clock_.now() - start, silences * std::chrono::milliseconds(10500)) << c.name;
  }
}

// A lost ACK with standard output a pipe that nobody reads, and SIGPIPE as the launcher leaves it
// (its default): the BEL between the attempts goes nowhere and the retry still comes. Runs in a
// child process; 0 when the command was acknowledged at the second attempt.
int RetryWithStandardOutputUnread() {
  ::signal(SIGPIPE, SIG_DFL);
  // The write end replaces standard output and the read end is closed, so writing the BEL there
  // raises SIGPIPE, whose default action ends the process. The exit codes tell failures apart: 3
  // for the pipe, 4 for the port, 5 for a wrong number of attempts or no acknowledgement.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], STDOUT_FILENO) < 0) return 3;
  ::close(pipe_fds[0]);
  platform::ManualClock clock;
  std::deque<Bytes> replies = {{0x15}, {kAck}};
  ScriptedLine line(clock, [&](std::span<const std::uint8_t>) {
    ScriptedReply reply{replies.empty() ? Bytes{} : replies.front()};
    if (!replies.empty()) replies.pop_front();
    return reply;
  });
  ScriptedPorts ports;
  ports.add("COM1", line);
  ServiceLink link(ports.opener());  // the BEL goes to standard output
  if (link.Open("COM1")) return 4;
  const int acknowledged = link.SendByteAck(cmd::kEnterAdjust);
  return acknowledged == 1 && line.writes().size() == 2 ? 0 : 5;
}

TEST(LinkBel, ARetryWithStandardOutputAPipeWithoutReaderGoesOn) {
  // The threadsafe style starts the test program afresh for the child, so its changed signal
  // handling and standard output do not reach the other tests. Death by SIGPIPE is not an exit
  // with code 0 and fails the check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(RetryWithStandardOutputUnread()), ::testing::ExitedWithCode(0), "");
}

// A write error is not retried, which shows in the BEL count of 0; only missing or wrong answers
// are.
TEST_F(LinkTest, AFailedWriteEndsThePrimitiveAtOnce) {
  OpenLink();
  line_.fail_writes(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(link_.SendFrameAck(encode::AutoDaWhite()), 0);
  EXPECT_FALSE(link_.QueryReply(2));
  EXPECT_EQ(bels_, 0);
}

TEST_F(LinkTest, AShortReplyIsPolledAgain) {
  OpenLink();
  // The first answer has one byte of the two asked for, so the link rings once and sends 0x05
  // again. Reply() then holds the two bytes of the second answer, not three from both.
  replies_ = {{'O'}, {'O', 'K'}};
  EXPECT_TRUE(link_.QueryReply(2));
  EXPECT_EQ(line_.writes(), (std::vector<Bytes>{{0x05}, {0x05}}));
  EXPECT_EQ(bels_, 1);
  EXPECT_EQ(link_.Reply().size(), 2u);
}

TEST_F(LinkTest, BytesBeyondTheCountAreDropped) {
  OpenLink();
  // X and Y must be gone before the next command, or SendByteAck would read X where it expects the
  // ACK.
  replies_ = {{'O', 'K', 'X', 'Y'}, {kAck}};
  EXPECT_EQ(link_.QueryStatus(), ServiceLink::Status::kOk);
  EXPECT_EQ(link_.SendByteAck(cmd::kStopMeasure), 1);  // not misled by the left-over bytes
  EXPECT_EQ(line_.pending_inbound(), 0u);
}

TEST_F(LinkTest, StatusIsComparedWithoutCase) {
  OpenLink();
  replies_ = {{'o', 'k'}, {'n', 'G'}, {'N', 'O'}};
  EXPECT_EQ(link_.QueryStatus(), ServiceLink::Status::kOk);
  EXPECT_EQ(link_.QueryStatus(), ServiceLink::Status::kNg);
  EXPECT_EQ(link_.QueryStatus(), ServiceLink::Status::kOther);
}

// These are the two lengths that DecodeEepromImage accepts. A reply of 260 bytes lies between them
// and is refused four times, with three BELs, and the result is 0.
TEST_F(LinkTest, QueryReplyEitherAcceptsOnlyTheTwoLengths) {
  OpenLink();
  for (std::size_t length : {254u, 265u}) {
    replies_ = {Bytes(length, 0x11)};
    EXPECT_EQ(link_.QueryReplyEither(254, 265), length);
  }
  replies_ = {Bytes(260, 1), Bytes(260, 1), Bytes(260, 1), Bytes(260, 1)};
  EXPECT_EQ(link_.QueryReplyEither(254, 265), 0u);
  EXPECT_EQ(bels_, 3);
}

TEST_F(LinkTest, NothingIsReadPastTheReplyBuffer) {
  OpenLink();
  replies_ = {Bytes(300, 0x22)};
  EXPECT_FALSE(link_.QueryReply(300));  // refused before anything is written
  EXPECT_TRUE(line_.writes().empty());
  // The refused query wrote nothing, so the first reply was never taken; the queue is set anew to
  // hold exactly one.
  replies_ = {Bytes(300, 0x22)};
  EXPECT_EQ(link_.QueryReplyEither(254, 265), 265u);
  EXPECT_EQ(link_.Reply().size(), 265u);
}

TEST_F(LinkTest, ALongFrameGoesOutWhole) {
  OpenLink();
  replies_ = {{kAck}};
  const Bytes frame = encode::SetDa(Counting51());
  EXPECT_EQ(link_.SendFrameAck(frame), 1);
  EXPECT_EQ(line_.written(), frame);
}

class ServicePortTest : public ::testing::Test {
 protected:
  // Declared first, so that WINDIR is set up before the other members and torn down after them;
  // the INI file is named without a folder.
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::ManualClock clock_;
  ScriptedLine line_{clock_};
  ScriptedPorts ports_;
  ServiceLink link_{ports_.opener()};
};

TEST_F(ServicePortTest, PortNameComesFromIndex1CutToNineCharacters) {
  struct Case {
    const char* stored;  // nullptr: no key
    const char* opened;
  };
  const Case cases[] = {
      {nullptr, "COM1"},  // missing counts as COM1
      {"", "COM1"},       // so does empty
      {"COM7", "COM7"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},  // nine characters
      {"COM1234567890", "COM123456"},
  };
  for (const Case& c : cases) {
    ScriptedPorts ports;
    ServiceLink link(ports.opener());
    // An empty string is passed on as an empty value and only nullptr becomes nullopt, so the
    // first two cases stay distinct. Each write replaces the value of the case before.
    platform::write_private_profile_string(
        "COMPORT", "INDEX1", c.stored ? std::optional<std::string_view>(c.stored) : std::nullopt,
        "ZAV_COMPORTFILE_REV3.INI");
    EXPECT_TRUE(link.OpenServicePort());  // nothing is there
    ASSERT_EQ(ports.open_attempts().size(), 1u);
    EXPECT_EQ(ports.open_attempts()[0], c.opened);
  }
}

TEST(PortFailure, BoxTextPerSeriesWithTheCodeInHex) {
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);  // 16
  EXPECT_EQ(PortFailureText(SeriesProfile::X4().port_failure_text, busy),
            "CAN NOT COM PORT\xEF\xBC\x81\n\r Error Code:10");
  EXPECT_EQ(PortFailureText(SeriesProfile::Zav3x().port_failure_text, busy),
            "Failed Opening COM Port!\n\r Error Code:10");
}

TEST_F(ServicePortTest, OpensThePortOfIndex1) {
  ports_.add("COM4", line_);
  platform::write_private_profile_string("COMPORT", "INDEX1", "COM4", "ZAV_COMPORTFILE_REV3.INI");
  EXPECT_FALSE(link_.OpenServicePort());
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(link_.PortName(), "COM4");
}

}  // namespace
}  // namespace zav::adjust
