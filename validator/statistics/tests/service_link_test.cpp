// The statistics link on a scripted line (the stand-in's engine at the far end) and the manual clock.
#include "validator/statistics/core/service_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <vector>

#include "devices/validator/statistics_stream.h"
#include "validator/statistics/testing/statistics_testing.h"

namespace zav::statistics {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using standin::ScheduledStatisticsFault;
using standin::StatisticsFault;
using standin::StatisticsModel;
using testing::FakePrompt;
using testing::SampleModel;
using testing::ScriptedValidator;

// Pads a text with blanks on the right to the full width of a machine number, as the initialise
// request carries it. The copy has no limit of its own, so the text must not be longer than the
// array. An empty text gives a number that is all blanks.
MachineNumber Machine(const std::string& text) {
  MachineNumber machine;
  machine.fill(' ');
  std::copy(text.begin(), text.end(), machine.begin());
  return machine;
}

// Both ends belong to the result: Range(1, 30) gives the 30 numbers from 1 to 30. The size is
// computed from last - first + 1, so last must not lie more than one below first.
std::vector<int> Range(int first, int last) {
  std::vector<int> numbers(static_cast<std::size_t>(last - first + 1));
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// Puts a link, a scripted validator and a recording prompt together for each test. model_ starts
// equal to the model inside validator_, but the two are separate copies of the same sample: a
// change to model_ has no effect until it is handed over with SetModel.
class ServiceLinkTest : public ::testing::Test {
 protected:
  explicit ServiceLinkTest(StatisticsModel model = SampleModel(2)) : validator_(std::move(model)) {}
  ServiceLink MakeLink() { return ServiceLink(validator_.opener(), ScriptedValidator::today(), prompt_); }
  std::chrono::milliseconds Elapsed(platform::Clock::TimePoint since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(validator_.clock().now() - since);
  }
  // Adds one fault for command 0x12, the block request, and hands the whole model over again, so
  // faults from several calls add up. Block 0 stands for every block and times -1 for a fault that
  // does not run out. A model that a test gave to validator_ directly is replaced here by model_.
  void Fault(StatisticsFault fault, int block, int skip = 0, int times = 1, std::uint8_t length = 0) {
    model_.faults.push_back({0x12, block, skip, times, fault, length});
    validator_.SetModel(model_);
  }

  StatisticsModel model_ = SampleModel(2);
  ScriptedValidator validator_;
  FakePrompt prompt_;
};

TEST_F(ServiceLinkTest, BlockRequestBytesAndTheTimeOutsOfTheLink) {
  ServiceLink link = MakeLink();
  const auto start = validator_.clock().now();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  const auto writes = validator_.line().writes();
  ASSERT_FALSE(writes.empty());
  // The frame is 0x10, the length byte 4, 0xD1, the command 0x12 and the block number 1. The last
  // byte is the sum of the five before it: 0x10 + 0x04 + 0xD1 + 0x12 + 0x01 = 0xF8.
  EXPECT_EQ(writes[0], (Bytes{0x10, 0x04, 0xD1, 0x12, 0x01, 0xF8}));
  // Each reply is shorter than 255 bytes: its read ends 100 ms after its last byte.
  EXPECT_EQ(Elapsed(start), 30 * 100ms);
  // One opening serves all 30 blocks; the port is not opened anew for each request.
  EXPECT_EQ(validator_.line().open_count(), 1u);
  EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(ServiceLinkTest, FormatTwoWithHeaderWordOneStopsAfterBlock30) {
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(validator_.blocks_asked(), Range(1, 30));
  const Bytes expected = standin::EncodeStatisticsStream(model_.content);
  // The comparison runs over the encoded stream only, so it says nothing about the bytes of the
  // link's buffer that lie after it.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), link.Stream().begin()));
}

// With header word 0 block 30 is not the last one asked. The read goes on until the validator
// answers with the end mark, which for this sample comes as block 31.
TEST_F(ServiceLinkTest, FormatTwoWithHeaderWordZeroAsksBlock31) {
  validator_.SetModel(SampleModel(2, 0));
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(validator_.blocks_asked(), Range(1, 31));
}

TEST_F(ServiceLinkTest, FormatOneEndsAtTheEndMark) {
  validator_.SetModel(SampleModel(1));
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(validator_.blocks_asked(), Range(1, 14));  // 13 blocks of data, then the end mark
  const Bytes expected = standin::EncodeStatisticsStream(SampleModel(1).content);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), link.Stream().begin()));
  EXPECT_EQ(link.Stream()[2620], 0);
}

// The same link reads twice on purpose. The first read fills the buffer, so the zeros found after
// the second can only come from clearing it when a read begins. An end mark in the very first
// block still counts as a completed read.
TEST_F(ServiceLinkTest, EndMarkInBlockOneStoresNothingAndClearsTheLastReading) {
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  Fault(StatisticsFault::kEndMark, 1);
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_TRUE(std::all_of(link.Stream().begin(), link.Stream().end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ServiceLinkTest, FailedBlockIsAskedAgainWithTheSameNumber) {
  Fault(StatisticsFault::kSilent, 5);
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  // Block 5 appears twice, at the end of the first range and at the start of the second, which
  // makes 31 requests for 30 blocks. A retry that succeeds raises no error box.
  std::vector<int> expected = Range(1, 5);
  const std::vector<int> rest = Range(5, 30);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(validator_.blocks_asked(), expected);
  EXPECT_TRUE(prompt_.errors.empty());
}

// The link counts failures over the whole read and not per block: blocks 3, 10 and 20 each fail
// once and are asked again, then the failure at block 27 is the fourth and ends the read. A bad
// sum, a wrong marker, a wrong command and silence share that one count, and the single message is
// "Rx Time Out".
TEST_F(ServiceLinkTest, ThreeSpreadFailuresThenAFourthEndTheRead) {
  Fault(StatisticsFault::kBadSum, 3);
  Fault(StatisticsFault::kWrongMarker, 10);
  Fault(StatisticsFault::kWrongCommand, 20);
  Fault(StatisticsFault::kSilent, 27);
  ServiceLink link = MakeLink();
  EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kFailed);
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Rx Time Out"});
  // Block 27 is the last request: after the fourth failure nothing more is asked, and the earlier
  // retries have not opened the port again.
  EXPECT_EQ(validator_.blocks_asked().back(), 27);
  EXPECT_EQ(validator_.line().open_count(), 1u);
}

TEST_F(ServiceLinkTest, ThreeFailuresAloneDoNotEndTheRead) {
  // Three silent answers in a row on block 2 use up the allowance; the fourth request for it is
  // answered. One more failure anywhere in this read would end it.
  Fault(StatisticsFault::kSilent, 2, 0, 3);
  ServiceLink link = MakeLink();
  EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(ServiceLinkTest, TrailingBytesAreDiscardedAndTheNextBlockReadsClean) {
  Fault(StatisticsFault::kTrailing, 0, 0, -1);
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  // Every block has extra bytes behind it, yet each number is asked just once. So surplus bytes
  // neither make their own block fail nor spoil the answer to the next request.
  EXPECT_EQ(validator_.blocks_asked(), Range(1, 30));
}

TEST_F(ServiceLinkTest, BytesWaitingBeforeARequestAreNotTakenForItsAnswer) {
  // A well-formed block answer from before the port was opened waits in the line.
  Bytes stale{0x10, 0x08, 0xD1, 0x12, 0x00, 0x00, 0x09, 0x09, 0x09};
  stale.push_back(standin::StatisticsSum(stale));
  validator_.line().deliver(stale);
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  const Bytes expected = standin::EncodeStatisticsStream(model_.content);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), link.Stream().begin()));
}

TEST_F(ServiceLinkTest, ReplyWithinTheReadTimeIsTakenWhenItComes) {
  // A 255-byte read waits 2 * 255 + 30 = 540 ms in all; a reply 500 ms late still makes it.
  validator_.line().set_reply_timing(500ms);
  ServiceLink link = MakeLink();
  const auto start = validator_.clock().now();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(validator_.blocks_asked(), Range(1, 30));
  // The reply comes at 500 ms and the 100 ms of silence after it would last until 600 ms, but the
  // limit for the whole read cuts in at 540 ms. That is why each block costs 540 ms here.
  EXPECT_EQ(Elapsed(start), 30 * 540ms);
}

// A good reply has LEN + 2 bytes. Values 0 to 3 are too small for the fixed part of a block
// answer, while 254 and 255 claim 256 and 257 bytes, more than the 255 that one read takes. Each
// must fail as a normal bad reply, four times over, until the read gives up.
TEST_F(ServiceLinkTest, BadLengthsFailTheCheckWithoutReadingPastTheBuffer) {
  for (int length : {0, 1, 2, 3, 254, 255}) {
    // The list is assigned and not extended through Fault(): the entry of the round before has
    // times -1 and would otherwise stay in the model beside the new length.
    model_.faults = {{0x12, 0, 0, -1, StatisticsFault::kLength, static_cast<std::uint8_t>(length)}};
    validator_.SetModel(model_);
    prompt_.errors.clear();
    ServiceLink link = MakeLink();
    EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kFailed) << length;
    EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Rx Time Out"}) << length;
  }
}

TEST_F(ServiceLinkTest, LengthsFourAnd253AreGoodReplies) {
  // LEN 4: a block with no payload; LEN 253: 249 bytes, the most that fits.
  model_.faults = {{0x12, 1, 0, 1, StatisticsFault::kLength, 4},
                   {0x12, 2, 0, 1, StatisticsFault::kLength, 253}};
  validator_.SetModel(model_);
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  // The place to store a block follows from the bytes received so far, not from the block number.
  // Block 1 brings LEN 4 and so 0 bytes, which leaves the position at 0. Block 2 brings 253 - 4 =
  // 249 bytes, and they land there.
  const Bytes stream = standin::EncodeStatisticsStream(model_.content);
  // Block 2 carried stream bytes 216 to 464: they went to the start.
  EXPECT_TRUE(std::equal(stream.begin() + 216, stream.begin() + 216 + 249, link.Stream().begin()));
}

// Header word 0 rules out the stop after block 30, and the stream is longer than 254 blocks, so no
// end mark comes either. The read then ends by itself after block 254 and counts as done. The
// buffer is full long before that: 32 blocks give 7968 bytes, and block 33 fills the remaining 224
// of the 8192.
TEST(ServiceLinkLongTest, Every254BlocksGoodEndsTrueAndKeeps8192Bytes) {
  StatisticsModel model = SampleModel(2, 0);
  model.block_payload = 249;
  model.stream_size = 254 * 249 + 1000;  // more than 254 blocks hold
  ScriptedValidator validator(model);
  FakePrompt prompt;
  ServiceLink link(validator.opener(), ScriptedValidator::today(), prompt);
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(validator.blocks_asked(), Range(1, 254));
  const Bytes stream = standin::EncodeStatisticsStream(model.content);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), link.Stream().begin()));
  // The last byte of the buffer is looked at by itself. The low byte of 8191 * 7 = 57337 is 249,
  // so a buffer that was left at zero here would be noticed.
  EXPECT_EQ(link.Stream()[8191], static_cast<std::uint8_t>(8191 * 7));
}

// The request is 33 bytes long: four bytes of head with LEN 0x1F, eight date digits, twenty bytes
// of machine number and the sum. Sending it once is enough when the acknowledgement is good.
TEST_F(ServiceLinkTest, InitializeSendsTheDateAndMachineNumber) {
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.InitializeCounters(Machine("AB12")), LinkResult::kDone);
  const auto writes = validator_.line().writes();
  ASSERT_EQ(writes.size(), 1u);
  Bytes expected{0x10, 0x1F, 0xD1, 0x11, '1', '7', '1', '2', '2', '0', '2', '6', 'A', 'B', '1', '2'};
  // Sixteen bytes are in place up to "AB12"; the blanks fill the number up to byte 31. The sum
  // must be added after that, because it covers the padding too.
  expected.resize(32, ' ');
  expected.push_back(standin::StatisticsSum(expected));
  EXPECT_EQ(writes[0], expected);
  EXPECT_EQ(writes[0].size(), 33u);
  // The stand-in kept them and cleared its counters.
  ServiceLink reader = MakeLink();
  ASSERT_EQ(reader.ReadAcceptanceData(), LinkResult::kDone);
  // The date digits start at 3042 and the machine number eight bytes later, at 3050. Reading them
  // back through a second link shows that the validator took the values from the request.
  EXPECT_EQ(reader.Stream()[3050], 'A');
  EXPECT_EQ(reader.Stream()[3042], '1');
  EXPECT_EQ(reader.Stream()[252], 0);
  EXPECT_EQ(reader.Stream()[253], 0);
}

// One way for the validator to answer the initialise request. framed chooses between a whole frame
// and the single byte 06, fault changes that answer, and name labels the case in failure messages.
struct AckCase {
  const char* name;
  bool framed;
  std::optional<StatisticsFault> fault;
  bool accepted;
};

TEST_F(ServiceLinkTest, InitializeAcknowledgements) {
  const AckCase cases[] = {
      {"framed", true, std::nullopt, true},
      {"single 06", false, std::nullopt, true},
      {"06 and more", false, StatisticsFault::kTrailing, true},
      {"framed with bad sum", true, StatisticsFault::kBadSum, false},
      {"framed, byte 2 not 06", true, StatisticsFault::kWrongMarker, false},
      {"silent", true, StatisticsFault::kSilent, false},
  };
  for (const AckCase& c : cases) {
    StatisticsModel model = SampleModel(2);
    model.framed_ack = c.framed;
    // Command 0x11 is the initialise request. With times -1 the fault also meets each retry, so a
    // case that is refused once is refused four times.
    if (c.fault) model.faults = {{0x11, 0, 0, -1, *c.fault, 0}};
    validator_.SetModel(model);
    prompt_.errors.clear();
    // The scripted line keeps its writes over all cases, so each case counts only what was added
    // since this point.
    const std::size_t writes_before = validator_.line().writes().size();
    const auto start = validator_.clock().now();
    ServiceLink link = MakeLink();
    const LinkResult result = link.InitializeCounters(Machine(""));
    EXPECT_EQ(result, c.accepted ? LinkResult::kDone : LinkResult::kFailed) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Rx Time Out"}) << c.name;
      EXPECT_EQ(validator_.line().writes().size() - writes_before, 4u) << c.name;
      // Four reads of 5 bytes: 2 * 5 + 30 ms each at most.
      EXPECT_LE(Elapsed(start), 4 * 40ms) << c.name;
    }
  }
}

// When several error bits are set at once, only one is reported: overrun goes before framing, and
// framing before break. Each case leaves out the bit that won in the case before, so the next name
// in the order comes up.
TEST_F(ServiceLinkTest, CommErrorsAreNamedInTheirOrder) {
  struct ErrorCase {
    std::uint32_t bits;
    const char* text;
  };
  const ErrorCase cases[] = {
      {platform::kCommErrorOverrun | platform::kCommErrorFrame | platform::kCommErrorBreak, "Overrun Error"},
      {platform::kCommErrorFrame | platform::kCommErrorBreak, "Framing Error"},
      {platform::kCommErrorBreak, "Break Interrupt Error"},
  };
  for (const ErrorCase& c : cases) {
    prompt_.errors.clear();
    // This responder takes the place of the validator's own answers. Its reply is the good
    // acknowledgement 06, so the failure can only be due to the error bits raised along with it.
    validator_.line().set_responder([&](std::span<const std::uint8_t>) {
      validator_.line().raise_comm_errors(c.bits);
      return platform::testing::ScriptedReply{{0x06}, false};
    });
    ServiceLink link = MakeLink();
    EXPECT_EQ(link.InitializeCounters(Machine("X")), LinkResult::kFailed);
    EXPECT_EQ(prompt_.errors, std::vector<std::string>{c.text});
  }
}

TEST_F(ServiceLinkTest, ParityErrorsAndOverflowAreNotTested) {
  validator_.line().set_responder([&](std::span<const std::uint8_t>) {
    validator_.line().raise_comm_errors(platform::kCommErrorRxParity | platform::kCommErrorRxOver);
    return platform::testing::ScriptedReply{{0x06}, false};
  });
  ServiceLink link = MakeLink();
  // The answer is again a good 06. Receive parity and receive overflow are bits the link does not
  // look at, so the command succeeds where overrun, framing or break would have failed it.
  EXPECT_EQ(link.InitializeCounters(Machine("X")), LinkResult::kDone);
}

// A port whose modem status cannot be read (the device is gone).
class NoModemStatus final : public platform::SerialChannel {
 public:
  // Takes over the opened channel and passes each call on to it, apart from modem_status.
  explicit NoModemStatus(std::unique_ptr<platform::SerialChannel> inner) : inner_(std::move(inner)) {}
  bool is_open() const override { return inner_->is_open(); }
  void close() override { inner_->close(); }
  std::error_code set_timeouts(const platform::CommTimeouts& t) override { return inner_->set_timeouts(t); }
  platform::CommTimeouts timeouts() const override { return inner_->timeouts(); }
  platform::IoResult read(std::span<std::uint8_t> buffer) override { return inner_->read(buffer); }
  platform::IoResult write(std::span<const std::uint8_t> data) override { return inner_->write(data); }
  std::error_code purge(unsigned flags) override { return inner_->purge(flags); }
  std::error_code clear_comm_error(platform::CommStatus* status) override {
    return inner_->clear_comm_error(status);
  }
  const platform::Clock& clock() const override { return inner_->clock(); }
  std::error_code get_line_settings(platform::LineSettings& s) const override {
    return inner_->get_line_settings(s);
  }
  std::error_code set_line_settings(const platform::LineSettings& s) override {
    return inner_->set_line_settings(s);
  }
  std::error_code set_dtr(bool on) override { return inner_->set_dtr(on); }
  std::error_code set_rts(bool on) override { return inner_->set_rts(on); }
  // The status word is left untouched; a caller has to go by the error code.
  std::error_code modem_status(std::uint32_t&) const override {
    return std::make_error_code(std::errc::no_such_device);
  }

 private:
  std::unique_ptr<platform::SerialChannel> inner_;
};

TEST_F(ServiceLinkTest, UnreadableModemStatusSendsNothingAndFailsAtTheReplyCheck) {
  platform::SerialOpener inner = validator_.opener();
  ServiceLink link(
      [inner](std::string_view name) {
        platform::OpenedChannel opened = inner(name);
        // A failed opening has no channel and goes back unchanged, so the link can still see the
        // port error. Wrapping it would produce a channel that looks open and then calls through a
        // null pointer.
        if (opened.channel) opened.channel = std::make_unique<NoModemStatus>(std::move(opened.channel));
        return opened;
      },
      ScriptedValidator::today(), prompt_);
  const auto start = validator_.clock().now();
  EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kFailed);
  // The request is held back when the modem status cannot be read, but the link still waits for a
  // reply. The failure therefore shows up as four empty reads and the usual time-out message, 4 *
  // 540 = 2160 ms in all.
  EXPECT_TRUE(validator_.line().writes().empty());
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Rx Time Out"});
  EXPECT_EQ(Elapsed(start), 4 * 540ms);  // four 255-byte reads that get nothing
}

TEST_F(ServiceLinkTest, PortNamedByIndex1AndItsFallback) {
  struct PortCase {
    std::optional<std::string> index1;
    const char* opened;
  };
  // A missing entry and an empty one both lead to COM1. A long name is cut to nine characters, so
  // "COM7ABCDEFGH" is opened as "COM7ABCDE".
  const PortCase cases[] = {
      {"COM7", "COM7"}, {std::nullopt, "COM1"}, {"", "COM1"}, {"COM7ABCDEFGH", "COM7ABCDE"}};
  for (const PortCase& c : cases) {
    if (c.index1) {
      platform::write_private_profile_string(kPortTableSection, "INDEX1", *c.index1, kPortTableFile);
    } else {
      // The entry has to be taken out explicitly, because the name written in the round before
      // would still be found.
      platform::write_private_profile_string(kPortTableSection, "INDEX1", std::nullopt, kPortTableFile);
    }
    ServiceLink link = MakeLink();
    // The result is ignored, as only the name that the link tried to open matters here and not
    // every one of these ports exists.
    link.ReadAcceptanceData();
    EXPECT_EQ(validator_.ports().open_attempts().back(), c.opened);
  }
}

// A port that does not open has its own result, apart from kFailed, because the reader ends the
// program on it. Each call reports the error once and makes no further tries.
TEST_F(ServiceLinkTest, UnopenablePortIsAPortError) {
  platform::write_private_profile_string(kPortTableSection, "INDEX1", "COM9", kPortTableFile);
  ServiceLink link = MakeLink();
  EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kPortError);
  EXPECT_EQ(link.InitializeCounters(Machine("")), LinkResult::kPortError);
  EXPECT_EQ(prompt_.errors, (std::vector<std::string>{"Error opening COM port", "Error opening COM port"}));
}

TEST(FrameSum8Test, SumsBytesZeroToLen) {
  // LEN is 4, so bytes 0 to 4 are summed and the sixth byte, the place of the sum itself, is left
  // out.
  const Bytes request{0x10, 0x04, 0xD1, 0x12, 0x01, 0x00};
  EXPECT_EQ(FrameSum8(request), 0xF8);
  // Only three bytes are there, and 0x10 + 0xFF + 0x01 = 0x110 keeps its low byte 0x10. A frame
  // too short to have a length byte sums to 0.
  EXPECT_EQ(FrameSum8(Bytes{0x10, 0xFF, 0x01}), 0x10);  // LEN past the frame: what is there
  EXPECT_EQ(FrameSum8(Bytes{0x10}), 0);
}

}  // namespace
}  // namespace zav::statistics
