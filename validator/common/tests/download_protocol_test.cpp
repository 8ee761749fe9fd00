// The download protocol on a scripted line that the stand-in's engine answers, on the manual clock:
// every time-out and pause is exact.
#include "validator/common/download_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devices/validator/testing/scripted_validator.h"
#include "platform/clock.h"
#include "platform/testing/case_name.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/tests/transfer_support.h"

namespace zav::download_protocol_test {
namespace {

using namespace std::chrono_literals;
using standin::testing::ScriptedValidator;

constexpr char kPort[] = "COM3";

using test_support::Firmware;
using test_support::ProgressLog;

// The count byte and the number of data bytes sent are set apart, so a reply can promise more than
// it delivers: Reply(0xE4, 10, 8) announces ten bytes and sends eight.
std::vector<std::uint8_t> Reply(std::uint8_t code, std::size_t count, std::size_t data_bytes) {
  std::vector<std::uint8_t> reply{code, static_cast<std::uint8_t>(count)};
  for (std::size_t i = 0; i < data_bytes; ++i) reply.push_back(static_cast<std::uint8_t>('0' + i % 10));
  return reply;
}

// The members are built in declaration order and destroyed in reverse, so the connection goes
// before the line it was given, and that line before the clock both run on. Keep the clock first
// and the connection last.
class ScriptedTest : public ::testing::Test {
 protected:
  void UseModel(standin::ValidatorModel model) { validator_.SetModel(std::move(model)); }
  // Replaces the whole model with one that holds just this override, so settings made earlier
  // through UseModel are gone afterwards.
  void Override(std::uint8_t request, std::vector<std::uint8_t> reply) {
    standin::ValidatorModel model;
    model.overrides.push_back({request, std::move(reply)});
    UseModel(std::move(model));
  }
  // The probe leaves its mark on the line: two bytes written, three read and one request code
  // recorded. Tests that count bytes, writes or codes start from there. The ASSERT returns from
  // this helper alone, so a failed probe is reported but the test goes on.
  void Connect(bool long_timeouts = false) {
    ASSERT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, long_timeouts),
              ProbeResult::kAnswered);
  }
  // Clock time that `step` takes.
  template <typename Step>
  std::chrono::milliseconds Timed(Step step) {
    // Measured on the manual clock, so the tables can compare durations for equality instead of
    // allowing a tolerance.
    const auto start = clock_.now();
    step();
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start);
  }

  platform::ManualClock clock_;
  ScriptedValidator validator_{clock_};
  ValidatorConnection connection_{clock_, validator_.Opener(kPort)};
  void SetUp() override { connection_.SetCurrentPortName(kPort); }
};

// Which request a reply case runs, and what it should give.
enum class Routine { kStatus, kStart, kBlocks, kEnd, kVersion, kConnection };

struct ReplyCase {
  const char* name;
  Routine routine;
  std::uint8_t request;
  std::vector<std::uint8_t> reply;
  RequestResult result;
  // Compared when the result is kDone. Routines that give no value back leave the caller's 0 in
  // place, which matches this default.
  std::uint16_t value = 0;  // status or CRC when done
};

class ReplyAcceptanceOnTheLine : public ScriptedTest, public ::testing::WithParamInterface<ReplyCase> {
 protected:
  // Brings six calls with different return types down to one result and one value, so that a
  // single table can cover them all.
  RequestResult Run(Routine routine, std::uint16_t& value) {
    switch (routine) {
      case Routine::kStatus: {
        const StatusReply reply = connection_.QueryDeviceStatus();
        value = reply.status;
        return reply.result;
      }
      case Routine::kStart: {
        const StatusReply reply = connection_.StartDownload();
        value = reply.status;
        return reply.result;
      }
      case Routine::kBlocks: {
        // 100 bytes fit in one block, so the overridden acknowledgement is the first and last one
        // this transfer asks for.
        ProgressLog progress;
        return connection_.SendDataBlocks(Firmware(100), progress);
      }
      case Routine::kEnd: {
        const CrcReply reply = connection_.ConfirmDownloadCrc(0);
        value = reply.crc;
        return reply.result;
      }
      case Routine::kVersion: {
        // Zero-filled output of the full size; the text is dropped here, because
        // VersionTextIsCopied compares it.
        std::array<std::uint8_t, kVersionBufferSize> text{};
        return connection_.RequestVersion(text);
      }
      case Routine::kConnection: return connection_.CheckConnection();
    }
    // Every enumerator returns inside the switch; this line covers a value outside the
    // enumeration.
    return RequestResult::kWrongReply;
  }
};

TEST_P(ReplyAcceptanceOnTheLine, ResultOfTheRequest) {
  const ReplyCase& c = GetParam();
  // The probe has to run before the override is set. With ConnectionCheckZero, for example, the
  // override would answer the probe itself and Connect would fail.
  Connect();
  Override(c.request, c.reply);
  std::uint16_t value = 0;
  EXPECT_EQ(Run(c.routine, value), c.result);
  if (c.result == RequestResult::kDone) {
    EXPECT_EQ(value, c.value);
  }
  // Whatever came before, the next exchange is read in step.
  UseModel({});
  // Bytes left over from a short or overlong reply must not be taken for this one. After
  // VersionCount200, for instance, the device has sent 202 bytes, more than the reader accepts as
  // a version.
  EXPECT_EQ(connection_.CheckConnection(), RequestResult::kDone);
}

constexpr RequestResult kDone = RequestResult::kDone;
constexpr RequestResult kWrong = RequestResult::kWrongReply;

// The long status form carries the status and then the marker 0x10, so 0x11 in its place spoils a
// reply whose status is fine. The end reply holds a status and the CRC with its high byte first:
// 0x12, 0x34 gives 0x1234. A block acknowledgement with status 1 is a refusal and fails the
// transfer, although status 1 in a status reply means busy and is a good result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyAcceptanceOnTheLine,
    ::testing::Values(
        ReplyCase{"LongStatusReady", Routine::kStatus, kStatusRequest, {0xE0, 0x02, 0x00, 0x10}, kDone, 0},
        ReplyCase{
            "LongStatusWrongMarker", Routine::kStatus, kStatusRequest, {0xE0, 0x02, 0x00, 0x11}, kWrong},
        ReplyCase{"StatusBusy", Routine::kStatus, kStatusRequest, {0xE0, 0x01, 0x01}, kDone, 1},
        ReplyCase{"StatusSilent", Routine::kStatus, kStatusRequest, {}, kWrong},
        ReplyCase{"StartStatusTwo", Routine::kStart, kDownloadStartRequest, {0xE1, 0x01, 0x02}, kWrong},
        ReplyCase{
            "ConnectionCheckZero", Routine::kConnection, kConnectionCheckRequest, {0xE5, 0x01, 0x00}, kWrong},
        ReplyCase{"BlockRefused", Routine::kBlocks, kDataBlockRequest, {0xE2, 0x01, 0x01}, kWrong},
        ReplyCase{"BlockAckSilent", Routine::kBlocks, kDataBlockRequest, {}, kWrong},
        ReplyCase{
            "EndCrc", Routine::kEnd, kDownloadEndRequest, {0xE3, 0x03, 0x00, 0x12, 0x34}, kDone, 0x1234},
        ReplyCase{"EndStatusOne", Routine::kEnd, kDownloadEndRequest, {0xE3, 0x03, 0x01, 0x12, 0x34}, kWrong},
        ReplyCase{"VersionEightOfTen", Routine::kVersion, kVersionRequest, Reply(0xE4, 10, 8), kWrong},
        ReplyCase{"VersionCountZero", Routine::kVersion, kVersionRequest, {0xE4, 0x00}, kWrong},
        ReplyCase{"VersionCount200", Routine::kVersion, kVersionRequest, Reply(0xE4, 200, 200), kWrong},
        ReplyCase{"VersionCount98", Routine::kVersion, kVersionRequest, Reply(0xE4, 98, 98), kDone}),
    platform::testing::CaseName());

TEST_F(ScriptedTest, VersionTextIsCopied) {
  Connect();
  std::array<std::uint8_t, kVersionBufferSize> text{};
  ASSERT_EQ(connection_.RequestVersion(text), RequestResult::kDone);
  // Reading the buffer as a C string relies on its zero fill for the terminator; the text takes 13
  // bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), "ZAV-SIM V1.00");
}

// A reply cut, corrupted or late on the line, and what the reader makes of it: the normal set
// waits 50 ms a byte plus 300 ms for the two head bytes.
struct LineFaultCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing; their values have
  // to be written into their bodies.
  void (*fault)(platform::testing::ScriptedLine&);
  RequestResult result;
  std::chrono::milliseconds took;
};

class LineFault : public ScriptedTest, public ::testing::WithParamInterface<LineFaultCase> {};

TEST_P(LineFault, ConnectionCheckResultAndTime) {
  Connect();
  // Set after the probe, whose bytes still count: positions on the line run on from the start of
  // the connection.
  GetParam().fault(validator_.Line());
  RequestResult result{};
  EXPECT_EQ(Timed([&] { result = connection_.CheckConnection(); }), GetParam().took);
  EXPECT_EQ(result, GetParam().result);
}

// With one byte of three missing, the head arrives and the one-byte data read times out after 50 +
// 300 = 350 ms. With two missing, the head read itself waits 2 * 50 + 300 = 400 ms. That is why an
// answer at 399 ms is taken and one at 401 ms is given up at 400. Corrupted replies arrive whole,
// so they cost no time. The hang-up after 3 written bytes falls inside the check's request, since
// the probe wrote the first 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFault,
    ::testing::Values(
        // The probe's reply took bytes 0-2; the check's reply is bytes 3-5.
        LineFaultCase{"ReplyCutAfterTwoBytes", [](auto& line) { line.cut_inbound_from(5); }, kWrong, 350ms},
        LineFaultCase{"ReplyCutAfterOneByte", [](auto& line) { line.cut_inbound_from(4); }, kWrong, 400ms},
        LineFaultCase{"CodeCorrupted", [](auto& line) { line.corrupt_inbound(3, 0x01); }, kWrong, 0ms},
        LineFaultCase{"LastByteCorrupted", [](auto& line) { line.corrupt_inbound(5, 0x80); }, kWrong, 0ms},
        LineFaultCase{"AnswerWithinTheTimeOut", [](auto& line) { line.set_reply_timing(399ms); }, kDone,
                      399ms},
        LineFaultCase{"AnswerTooLate", [](auto& line) { line.set_reply_timing(401ms); }, kWrong, 400ms},
        LineFaultCase{"WriteFails",
                      [](auto& line) { line.fail_writes(std::make_error_code(std::errc::io_error)); },
                      RequestResult::kWriteFailed, 0ms},
        LineFaultCase{"HangUpWithinTheRequest", [](auto& line) { line.hang_up_after_written(3); },
                      RequestResult::kWriteFailed, 0ms}),
    platform::testing::CaseName());

// What the device should have seen and what the progress log should hold for an image of this
// size.
struct TransferCase {
  std::size_t size;
  std::vector<std::vector<std::uint8_t>> headers;
  std::vector<unsigned> percents;
};

class Transfer : public ScriptedTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, BlocksHeadersProgressAndCrc) {
  const TransferCase& c = GetParam();
  ASSERT_EQ(connection_.OpenPortAndProbe(ProbeKind::kStatusRequest, true), ProbeResult::kAnswered);
  // Of the sizes in the table, the one-byte image alone takes the constant fill.
  const auto firmware = c.size < 100 ? std::vector<std::uint8_t>(c.size, 0x5A) : Firmware(c.size);
  ASSERT_EQ(connection_.StartDownload().result, RequestResult::kDone);
  ProgressLog progress;
  ASSERT_EQ(connection_.SendDataBlocks(firmware, progress), RequestResult::kDone);
  EXPECT_EQ(progress.starts, 1);
  EXPECT_EQ(progress.percents, c.percents);

  const CrcReply crc = connection_.ConfirmDownloadCrc(0);
  ASSERT_EQ(crc.result, RequestResult::kDone);
  // The CRC comes from the device, so agreement with the one computed here over the whole image,
  // from start value 0, shows that the blocks arrived complete and in order.
  EXPECT_EQ(crc.crc, Crc16Kermit(0, firmware));
  const standin::Observations seen = validator_.Observe();
  EXPECT_EQ(seen.block_headers, c.headers);
  EXPECT_TRUE(seen.image == firmware);
}

// A block holds at most 30720 bytes, and its header is 0xD2 and the length with the high byte
// first: 30720 is 0x7800. The 70000 bytes split into 30720, 30720 and 8560, which is 0x2170.
// Percentages are cut, not rounded: 30720 of 70000 is 43.9 and gives 43, 61440 gives 87, and 30720
// of 30721 gives 99.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Transfer,
    ::testing::Values(
        TransferCase{1, {{0xD2, 0x00, 0x01}}, {100}}, TransferCase{30720, {{0xD2, 0x78, 0x00}}, {100}},
        TransferCase{30721, {{0xD2, 0x78, 0x00}, {0xD2, 0x00, 0x01}}, {99, 100}},
        TransferCase{70000, {{0xD2, 0x78, 0x00}, {0xD2, 0x78, 0x00}, {0xD2, 0x21, 0x70}}, {43, 87, 100}}),
    [](const auto& test) { return "Size" + std::to_string(test.param.size); });

// The header and the block go as two writes, the header first.
TEST_F(ScriptedTest, HeaderAndBlockAreTwoWrites) {
  Connect(true);
  ProgressLog progress;
  const auto firmware = Firmware(200);
  ASSERT_EQ(connection_.SendDataBlocks(firmware, progress), RequestResult::kDone);
  const auto writes = validator_.Line().writes();
  // Guards the indexes below. Write 0 is the probe from Connect, so the transfer starts at write
  // 1.
  ASSERT_GE(writes.size(), 4u);
  // 0xC8 is 200, the length of the block that follows.
  EXPECT_EQ(writes[1], (std::vector<std::uint8_t>{0xD2, 0x00, 0xC8}));
  EXPECT_EQ(writes[2], firmware);
  // The poll after the block is a request frame of two bytes, the code and a zero.
  EXPECT_EQ(writes[3], (std::vector<std::uint8_t>{kStatusRequest, 0x00}));
}

TEST_F(ScriptedTest, BusyPollsEvery50MsUntilReadyAfterEachBlock) {
  standin::ValidatorModel model;
  // Counted anew for each block, so both blocks of the 40000 bytes (30720 and 9280) meet three
  // busy answers.
  model.busy_polls_after_block = 3;
  UseModel(model);
  Connect(true);
  ProgressLog progress;
  RequestResult result{};
  // Two blocks, each followed by three busy answers 50 ms apart and a ready one.
  EXPECT_EQ(Timed([&] { result = connection_.SendDataBlocks(Firmware(40000), progress); }), 300ms);
  ASSERT_EQ(result, RequestResult::kDone);
  // The first code is the probe from Connect. Each block request is then followed by four polls,
  // three answered busy and one ready, and the second block is not sent before that ready answer.
  const std::vector<std::uint8_t> expected{kConnectionCheckRequest, kDataBlockRequest, kStatusRequest,
                                           kStatusRequest,          kStatusRequest,    kStatusRequest,
                                           kDataBlockRequest,       kStatusRequest,    kStatusRequest,
                                           kStatusRequest,          kStatusRequest};
  EXPECT_EQ(validator_.Observe().request_codes, expected);
}

TEST(BusyPolling, StopEndsItBetweenTwoPolls) {
  // With false the clock stands still until the test advances it, so the transfer on the other
  // thread cannot run ahead of the checks.
  platform::ManualClock clock(false);
  ScriptedValidator validator(clock);
  standin::ValidatorModel model;
  // Far more busy answers than the test polls for, so the transfer cannot finish by itself.
  model.busy_polls_after_block = 1000000;
  validator.SetModel(model);
  ValidatorConnection connection(clock, validator.Opener(kPort));
  connection.SetCurrentPortName(kPort);
  ASSERT_EQ(connection.OpenPortAndProbe(ProbeKind::kConnectionCheck, true), ProbeResult::kAnswered);

  std::stop_source stop;
  RequestResult result{};
  ProgressLog progress;
  // Declared after everything the lambda refers to, so that it is joined before those objects are
  // destroyed.
  std::jthread transfer(
      [&] { result = connection.SendDataBlocks(Firmware(100), progress, stop.get_token()); });
  // Counts from the device's record, which shows the polls that really reached it.
  const auto polls = [&] {
    const auto codes = validator.Observe().request_codes;
    return std::count(codes.begin(), codes.end(), kStatusRequest);
  };
  // Each 50 ms of the clock brings the next poll, and nothing sooner does.
  for (int poll = 1; poll <= 4; ++poll) {
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return polls() == poll; }));
    // The transfer must already be in its pause when the clock moves. Otherwise the pause could
    // begin after the advance, and its 50 ms would end later than the test expects.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(49ms);
    // At 49 ms the pause still has 1 ms to run, so the count must not have changed.
    EXPECT_EQ(polls(), poll);
    clock.advance(1ms);
  }
  // The last advance of the loop released this fifth poll. The stop below should come during the
  // pause that follows it.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return polls() == 5; }));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  stop.request_stop();
  // The clock is not moved again, so the join can return because the stop ended the pause. It also
  // makes the result readable here without a race.
  transfer.join();
  EXPECT_EQ(result, RequestResult::kWrongReply);
  EXPECT_EQ(polls(), 5);
}

TEST_F(ScriptedTest, FailedStatusPollEndsTheTransfer) {
  standin::ValidatorModel model;
  // Status 7 is neither ready (0) nor busy (1), so it ends the polling instead of prolonging it.
  model.overrides.push_back({kStatusRequest, {0xE0, 0x01, 0x07}});
  UseModel(model);
  Connect(true);
  ProgressLog progress;
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(40000), progress), RequestResult::kWrongReply);
  // The image needs two blocks. One header shows that the second was not started after the failed
  // poll.
  EXPECT_EQ(validator_.Observe().block_headers.size(), 1u);
}

TEST_F(ScriptedTest, StaleInputIsPurgedBeforeARequest) {
  Connect();
  // The device answers a request nobody reads; the next request still reads its own reply.
  const std::array<std::uint8_t, 2> version{kVersionRequest, 0};
  ASSERT_TRUE(connection_.WriteFrame(version));
  // Two head bytes and 13 of text are waiting. Read as the reply to the next request, they would
  // start with the version code 0xE4 and fail it.
  ASSERT_EQ(validator_.Line().pending_inbound(), 2 + std::string("ZAV-SIM V1.00").size());
  EXPECT_EQ(connection_.CheckConnection(), RequestResult::kDone);
}

TEST_F(ScriptedTest, ResetReadsNoReplyAndTheDeviceIsGoneForItsRebootTime) {
  standin::ValidatorModel model;
  model.reboot_time = 2000ms;
  UseModel(model);
  Connect();
  // No time passes on the clock, so the reset does not wait for a reply that would not come.
  EXPECT_EQ(Timed([&] { EXPECT_EQ(connection_.SendReset(), RequestResult::kDone); }), 0ms);
  EXPECT_EQ(validator_.Observe().resets, 1u);
  EXPECT_EQ(validator_.Observe().request_codes.back(), kResetRequest);
  EXPECT_EQ(connection_.CheckConnection(), RequestResult::kWriteFailed);  // hung up
  // One millisecond short of the 2000 ms the port still cannot be opened, and LastOpenFailed tells
  // this apart from a device that is there but silent.
  clock_.advance(1999ms);
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kNoAnswer);
  EXPECT_TRUE(connection_.LastOpenFailed());
  clock_.advance(1ms);
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kAnswered);
}

// The port was opened and the connection has not closed it, so each request finds out about the
// loss from its own failed write.
TEST_F(ScriptedTest, HangUpWhileOpenFailsTheWrites) {
  Connect();
  validator_.Unplug();
  EXPECT_EQ(connection_.CheckConnection(), RequestResult::kWriteFailed);
  EXPECT_EQ(connection_.QueryDeviceStatus().result, RequestResult::kWriteFailed);
  EXPECT_EQ(connection_.SendReset(), RequestResult::kWriteFailed);
  ProgressLog progress;
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(100), progress), RequestResult::kWriteFailed);
}

TEST_F(ScriptedTest, DisconnectMidTransferFails) {
  Connect(true);
  standin::ValidatorModel model;
  // The device leaves inside the first block of 30720 bytes, and the model is set after Connect so
  // that the probe is still answered.
  model.disconnect_after_bytes = 1000;
  UseModel(model);
  ProgressLog progress;
  // The block's write succeeds and the loss shows up at the missing reply, hence kWrongReply. The
  // 43 percent is already logged by then: progress is reported before the block's reply is
  // accepted.
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(70000), progress), RequestResult::kWrongReply);
  EXPECT_EQ(progress.percents, std::vector<unsigned>{43});
  EXPECT_FALSE(validator_.Observe().present);
}

TEST_F(ScriptedTest, HangUpWithinABlockFailsItsWrite) {
  Connect(true);
  // 2 bytes of the probe, 3 of the block header and 1000 of the block. Here the write itself
  // breaks off, so no percentage is reported, unlike in the test above.
  validator_.Line().hang_up_after_written(2 + 3 + 1000);
  ProgressLog progress;
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(70000), progress), RequestResult::kWriteFailed);
  EXPECT_TRUE(progress.percents.empty());
}

// OpenPortAndProbe.

TEST(ProbeResultOfRequest, MapsTheRequestResult) {
  EXPECT_EQ(ProbeResultOf(RequestResult::kDone), ProbeResult::kAnswered);
  EXPECT_EQ(ProbeResultOf(RequestResult::kWriteFailed), ProbeResult::kWriteFailed);
  // For a probe, a reply that is wrong and one that did not come are the same thing.
  EXPECT_EQ(ProbeResultOf(RequestResult::kWrongReply), ProbeResult::kNoAnswer);
}

TEST_F(ScriptedTest, ProbeAnsweredKeepsThePortOpen) {
  // The port is not closed between the rounds, so the second to fourth probes also show that
  // probing works while a port is open.
  for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
    for (bool long_timeouts : {false, true}) {
      EXPECT_EQ(connection_.OpenPortAndProbe(kind, long_timeouts), ProbeResult::kAnswered);
      EXPECT_TRUE(connection_.IsOpen());
      EXPECT_FALSE(connection_.LastOpenFailed());
    }
  }
  connection_.ClosePort();
  EXPECT_FALSE(connection_.IsOpen());
}

// A silent device: the probe waits out the set's read time-out for the two head bytes.
struct TimeoutSetCase {
  const char* name;
  platform::CommTimeouts timeouts;
  std::chrono::milliseconds read_wait;
};

class ProbeTimeouts : public ScriptedTest, public ::testing::WithParamInterface<TimeoutSetCase> {};

TEST_P(ProbeTimeouts, SilentDeviceIsWaitedForByTheSet) {
  standin::ValidatorModel model;
  model.silent = true;
  UseModel(model);
  ProbeResult result{};
  // The set is passed by value of the table, not by name; ProbeSetsAreTheNamedOnes ties the same
  // numbers to the named sets.
  EXPECT_EQ(
      Timed([&] { result = connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, GetParam().timeouts); }),
      GetParam().read_wait);
  EXPECT_EQ(result, ProbeResult::kNoAnswer);
  EXPECT_FALSE(connection_.IsOpen());
  // The open itself succeeded. This flag separates a silent device from a port that could not be
  // opened.
  EXPECT_FALSE(connection_.LastOpenFailed());
}

// The second number counts per byte and the third once per read: 2 * 50 + 300 = 400 ms and 2 * 500
// + 15000 = 16000 ms. Detection differs from Normal in the last two numbers, which play no part in
// this wait, so it also gives 400 ms.
INSTANTIATE_TEST_SUITE_P(Sets, ProbeTimeouts,
                         ::testing::Values(TimeoutSetCase{"Normal", {0, 50, 300, 200, 1000}, 400ms},
                                           TimeoutSetCase{"Long", {0, 500, 15000, 200, 1000}, 16000ms},
                                           TimeoutSetCase{"Detection", {0, 50, 300, 50, 300}, 400ms}),
                         platform::testing::CaseName());

TEST_F(ScriptedTest, ProbeSetsAreTheNamedOnes) {
  EXPECT_EQ(kNormalTimeouts, (platform::CommTimeouts{0, 50, 300, 200, 1000}));
  EXPECT_EQ(kLongTimeouts, (platform::CommTimeouts{0, 500, 15000, 200, 1000}));
  EXPECT_EQ(kDetectionTimeouts, (platform::CommTimeouts{0, 50, 300, 50, 300}));
}

// A busy device is still a validator on the port; the probe asks whether it answers, not whether
// it is ready.
TEST_F(ScriptedTest, BusyStatusCountsAsAnAnswer) {
  Override(kStatusRequest, {0xE0, 0x01, 0x01});
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kStatusRequest, false), ProbeResult::kAnswered);
}

struct NoAnswerCase {
  const char* name;
  std::uint8_t request;
  std::vector<std::uint8_t> reply;
  ProbeKind kind;
};

class ProbeNoAnswer : public ScriptedTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(ProbeNoAnswer, ClosesThePort) {
  Override(GetParam().request, GetParam().reply);
  EXPECT_EQ(connection_.OpenPortAndProbe(GetParam().kind, false), ProbeResult::kNoAnswer);
  EXPECT_FALSE(connection_.IsOpen());
}

// The last case sends a correct connection check reply to a status request. Its code 0xE5 does not
// belong to the request, so it is no answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeNoAnswer,
    ::testing::Values(
        NoAnswerCase{"SilentCheck", kConnectionCheckRequest, {}, ProbeKind::kConnectionCheck},
        NoAnswerCase{"WrongCheck", kConnectionCheckRequest, {0xE5, 0x01, 0x00}, ProbeKind::kConnectionCheck},
        NoAnswerCase{"SilentStatus", kStatusRequest, {}, ProbeKind::kStatusRequest},
        NoAnswerCase{"WrongStatus", kStatusRequest, {0xE0, 0x02, 0x00, 0x11}, ProbeKind::kStatusRequest},
        NoAnswerCase{
            "StatusProbeAnsweredOnlyByCheck", kStatusRequest, {0xE5, 0x01, 0xFF}, ProbeKind::kStatusRequest}),
    platform::testing::CaseName());

TEST_F(ScriptedTest, ProbeThatCannotBeWrittenIsWriteFailed) {
  // Set before the port is opened: the open still succeeds, and the failure comes with the probe's
  // request.
  validator_.Line().fail_writes(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kWriteFailed);
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_FALSE(connection_.LastOpenFailed());
}

TEST_F(ScriptedTest, PortThatCannotBeOpenedIsNoAnswer) {
  // The opener was made for COM3, so this name cannot be opened.
  connection_.SetCurrentPortName("COM4");
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kNoAnswer);
  EXPECT_TRUE(connection_.LastOpenFailed());
  EXPECT_FALSE(connection_.IsOpen());

  // The second way to fail: the name is right, but the device is not plugged in.
  validator_.Unplug();
  connection_.SetCurrentPortName(kPort);
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kNoAnswer);
  EXPECT_TRUE(connection_.LastOpenFailed());
  validator_.Plug();
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kAnswered);
  // The count covers the whole test, so the two failed opens added no purge.
  EXPECT_EQ(validator_.Line().purge_count(), 2u);  // at the open, and before the probe
}

// After Cancel() (the program is closing) no probe opens the port again, so none can wait out its
// time-outs; Resume() allows opening again.
TEST_F(ScriptedTest, CancelledConnectionOpensNothingUntilResumed) {
  connection_.Cancel();
  for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
    EXPECT_EQ(connection_.OpenPortAndProbe(kind, true), ProbeResult::kNoAnswer);
    EXPECT_FALSE(connection_.IsOpen());
  }
  // Counted on the line, so an open that was closed again at once would show here too.
  EXPECT_EQ(validator_.Line().open_count(), 0u);
  connection_.Resume();
  Connect();
  // The list holds the probe from Connect and nothing from the two cancelled attempts.
  EXPECT_EQ(validator_.Observe().request_codes, std::vector<std::uint8_t>{kConnectionCheckRequest});
}

TEST_F(ScriptedTest, CancelClosesAnOpenPort) {
  Connect();
  connection_.Cancel();
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(connection_.CheckConnection(), RequestResult::kWriteFailed);
}

// Cancel from another thread wakes a read that waits out the long time-outs.
TEST(CancelWhileReading, WakesTheReadAtOnce) {
  platform::ManualClock clock(false);
  ScriptedValidator validator(clock);
  ValidatorConnection connection(clock, validator.Opener(kPort));
  connection.SetCurrentPortName(kPort);
  standin::ValidatorModel model;
  model.silent = true;
  validator.SetModel(model);
  // Starts with a value the test does not expect, so a probe that left it untouched would be
  // noticed.
  ProbeResult result = ProbeResult::kAnswered;
  std::jthread probe([&] { result = connection.OpenPortAndProbe(ProbeKind::kStatusRequest, true); });
  // Cancel must meet a probe that is already waiting; before that it would test the refusal to
  // open instead.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  connection.Cancel();
  probe.join();
  EXPECT_EQ(result, ProbeResult::kNoAnswer);
  // The clock has not moved from its start, so the 16 s of the long set did not run out and Cancel
  // ended the wait.
  EXPECT_EQ(clock.now(), platform::Clock::TimePoint{});
}

}  // namespace
}  // namespace zav::download_protocol_test
