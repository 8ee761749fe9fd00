// The statistics reader against the stand-in validator on a pseudo-terminal, through the real serial
// port, the port table and the device folder, on a scaled clock.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string_view>

#include "devices/validator/standin_options.h"
#include "devices/validator/standin_validator.h"
#include "devices/validator/statistics_stream.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "validator/common/port_table.h"
#include "validator/statistics/core/statistics_reader.h"
#include "validator/statistics/testing/statistics_testing.h"

namespace zav::statistics {
namespace {

using Bytes = std::vector<std::uint8_t>;
using standin::StatisticsFault;
using standin::StatisticsModel;
using testing::FakePrompt;

// Real time: the answers are 255 bytes long (249 bytes of payload), so a read ends with its last
// byte and never waits out the read interval; only a missing answer costs the 540 ms of a read.
constexpr double kTimeFactor = 1.0;
// The largest payload that a good answer can carry: LEN is 249 + 4 = 253 and the whole frame 255
// bytes, exactly the size of one read. A payload one byte longer would need LEN 254, which the
// link refuses.
constexpr std::size_t kFullBlock = 249;

StatisticsModel Model(int format = 2, std::uint16_t header_word = 1) {
  StatisticsModel model;
  model.content = standin::SampleStatistics(format, header_word);
  model.block_payload = kFullBlock;
  return model;
}
// A high port number, so a name that loses its link never falls back to a serial port of the host.
constexpr char kLink[] = "COM250";

class StatisticsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::write_private_profile_string(kPortTableSection, "INDEX1", kLink, kPortTableFile);
    Start(Model());
  }
  void TearDown() override { standin_->Stop(); }

  void Start(StatisticsModel model) {
    standin::ValidatorModel device;
    device.statistics = std::move(model);
    if (standin_) standin_->Stop();
    standin_ = std::make_unique<standin::StandinValidator>(clock_, std::move(device));
    standin_->Start(dosdevices_.path(), kLink);
  }
  void Use(StatisticsModel model) {
    standin::ValidatorModel device;
    device.statistics = std::move(model);
    standin_->SetModel(std::move(device));
  }
  std::vector<int> BlocksAsked() const {
    std::vector<int> blocks;
    for (const auto& request : standin_->Observe().statistics_requests) {
      // A block request has 6 bytes with the command at byte 3 and the block number at byte 4;
      // initialise requests are longer and are left out. A block that was asked again appears once
      // for each request.
      if (request.size() == 6 && request[3] == 0x12) blocks.push_back(request[4]);
    }
    return blocks;
  }
  ServiceLink MakeLink() {
    return ServiceLink(platform::serial_port_opener(clock_), testing::ScriptedValidator::today(), prompt_);
  }

  platform::testing::TempEnvFolder dosdevices_{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::ScaledClock clock_{kTimeFactor};
  std::unique_ptr<standin::StandinValidator> standin_;
  FakePrompt prompt_;
};

TEST_F(StatisticsE2eTest, BothFormatsArriveWhole) {
  for (int format : {1, 2}) {
    const StatisticsModel model = Model(format);
    Use(model);
    ServiceLink link = MakeLink();
    ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone) << format;
    const Bytes expected = standin::EncodeStatisticsStream(model.content);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), link.Stream().begin())) << format;
  }
  EXPECT_TRUE(prompt_.errors.empty());
  const auto requests = standin_->Observe().statistics_requests;
  ASSERT_FALSE(requests.empty());
  // The very first request matches, byte for byte, the one expected on the scripted line, now
  // after a trip through a real terminal. A terminal setting that altered control bytes such as
  // 0x04 or 0x10 would show here.
  EXPECT_EQ(requests.front(), (Bytes{0x10, 0x04, 0xD1, 0x12, 0x01, 0xF8}));
}

TEST_F(StatisticsE2eTest, HeaderWordDecidesWhetherBlock31IsAsked) {
  StatisticsModel model = Model();
  // The stream has to be long enough for 31 blocks. Otherwise a stop after block 30 could also be
  // due to the end of the data, and the header word would not be put to the test.
  model.stream_size = 31 * kFullBlock;  // there is a block 31 to ask for
  Use(model);
  ServiceLink link = MakeLink();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(BlocksAsked().size(), 30u);
  model = Model(2, 0);
  // Now there are exactly 30 blocks of data, and the answer to block 31 is the end mark. With
  // header word 0 the link must ask for it to learn that the stream is over.
  model.stream_size = 30 * kFullBlock;
  Start(model);
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(BlocksAsked().size(), 31u);
  EXPECT_EQ(BlocksAsked().back(), 31);
}

TEST_F(StatisticsE2eTest, InitializeWithBothAcknowledgements) {
  for (bool framed : {true, false}) {
    StatisticsModel model = Model();
    model.framed_ack = framed;
    Use(model);
    MachineNumber machine;
    machine.fill(' ');
    machine[0] = 'Q';
    ServiceLink link = MakeLink();
    EXPECT_EQ(link.InitializeCounters(machine), LinkResult::kDone) << framed;
    const Bytes request = standin_->Observe().statistics_requests.back();
    ASSERT_EQ(request.size(), 33u);
    // Bytes 4 to 11 carry the date as day, month and year without separators: 17/12/2026 is sent
    // as 17122026.
    EXPECT_EQ(std::string(request.begin() + 4, request.begin() + 12), "17122026");
  }
}

TEST_F(StatisticsE2eTest, FourthSpreadFailureEndsTheReadAndAFailedBlockIsAskedAgain) {
  StatisticsModel model = Model();
  // Four different faults on four different blocks, each for one answer only. The first three are
  // made good by asking again; the LEN of 255 at block 21 is the fourth failure, so the read ends
  // there even though a further try would have been answered well.
  model.faults = {{0x12, 2, 0, 1, StatisticsFault::kWrongCommand, 0},
                  {0x12, 9, 0, 1, StatisticsFault::kBadSum, 0},
                  {0x12, 15, 0, 1, StatisticsFault::kWrongMarker, 0},
                  {0x12, 21, 0, 1, StatisticsFault::kLength, 255}};
  Use(model);
  ServiceLink link = MakeLink();
  EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kFailed);
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Rx Time Out"});
  const std::vector<int> asked = BlocksAsked();
  EXPECT_EQ(asked.back(), 21);
  // Blocks 2 and 9 were asked twice, the failed request and its repeat.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 2), 2);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 9), 2);
}

TEST_F(StatisticsE2eTest, BadLengthsAndOverlongDataStayInsideTheBuffers) {
  for (int length : {0, 3, 254, 255}) {
    StatisticsModel model = Model();
    // The fault stays on block 1 for every try, so each length uses up the four tries and the read
    // never gets beyond the first block.
    model.faults = {{0x12, 1, 0, -1, StatisticsFault::kLength, static_cast<std::uint8_t>(length)}};
    Use(model);
    ServiceLink link = MakeLink();
    EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kFailed) << length;
  }
  StatisticsModel overlong = Model(2, 0);
  // More than the 8192 bytes that the link keeps. What lies beyond is received and dropped, and
  // the read still goes on to the end mark: 36 blocks give 8964 bytes and block 37 brings the last
  // 36.
  overlong.stream_size = 9000;
  Use(overlong);
  ServiceLink link = MakeLink();
  EXPECT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  EXPECT_EQ(BlocksAsked().back(), 38);  // 37 blocks of data (9000 bytes), then the end mark
}

TEST_F(StatisticsE2eTest, LateAndPacedAnswersWithinTheReadTimeArrive) {
  StatisticsModel model = Model();
  model.late_by = std::chrono::milliseconds(300);  // the read waits 540 ms in all
  // Only the first answer to block 3 is late. With its 10 ms of transfer it is complete after
  // about 310 ms, well within the 540 ms, so it has to be accepted without a second request.
  model.faults = {{0x12, 3, 0, 1, StatisticsFault::kLate, 0}};
  model.reply_byte_rate = 25500;  // 10 ms an answer
  Use(model);
  ServiceLink link = MakeLink();
  const auto start = clock_.now();
  ASSERT_EQ(link.ReadAcceptanceData(), LinkResult::kDone);
  // A lower bound of 534 ms, which a read could not stay above if the late answer and the byte
  // rate had no effect. It counts 9 ms an answer where the rate gives 10, so that rounding in the
  // timing does not fail the test.
  EXPECT_GE(clock_.now() - start, std::chrono::milliseconds(300 + 26 * 9));
  const Bytes expected = standin::EncodeStatisticsStream(model.content);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), link.Stream().begin()));
}

TEST_F(StatisticsE2eTest, ReaderShowsABadChecksumReading) {
  StatisticsModel model = Model();
  model.wrong_checksum = true;
  Use(model);
  StatisticsReader reader(platform::serial_port_opener(clock_), testing::ScriptedValidator::today(), prompt_);
  // A wrong checksum does not count as a failed read: the program goes on, the message appears,
  // and the data is shown and gets its summary row like any other reading.
  ASSERT_EQ(reader.RunRead(), CommandOutcome::kGoOn);
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Acceptance Data CheckSum ERROR"});
  EXPECT_EQ(reader.Display().machine_number, "MC-000123           ");
  EXPECT_EQ(reader.Display().summary.size(), 1u);
}

TEST_F(StatisticsE2eTest, Index1ThatNamesNoTerminalEndsTheProgram) {
  const std::filesystem::path plain = windir_.path() / "not-a-port";
  std::ofstream(plain) << "x";
  // Both names lead to no terminal. The path is cut to nine characters because the link cuts the
  // table entry to that length anyway; COM251 has no link in the device folder.
  for (const std::string& name : {plain.string().substr(0, 9), std::string("COM251")}) {
    platform::write_private_profile_string(kPortTableSection, "INDEX1", name, kPortTableFile);
    StatisticsReader reader(platform::serial_port_opener(clock_), testing::ScriptedValidator::today(),
                            prompt_);
    EXPECT_EQ(reader.RunRead(), CommandOutcome::kExitProgram) << name;
  }
  // Here the link exists but points to an ordinary file. It is found in the device folder, yet it
  // has to be refused as a port because it is not a terminal.
  std::filesystem::create_symlink(plain, dosdevices_.path() / "COM252");
  platform::write_private_profile_string(kPortTableSection, "INDEX1", "COM252", kPortTableFile);
  StatisticsReader reader(platform::serial_port_opener(clock_), testing::ScriptedValidator::today(), prompt_);
  EXPECT_EQ(reader.RunRead(), CommandOutcome::kExitProgram);
  // Two failures from the loop and one from the linked file, each reported once.
  EXPECT_EQ(prompt_.errors, std::vector<std::string>(3, "Error opening COM port"));
}

TEST(StandinStatisticsOptionsTest, OptionsSetTheStatisticsMode) {
  // Values are given both ways, as the next argument and after an equals sign. The fault reads as
  // kind and length, then block, skip and times, so len=254:3:1:2 means LEN 254 on block 3,
  // leaving out the first request and then acting twice.
  const std::string_view args[] = {"--statistics",
                                   "1",
                                   "--statistics-header-word",
                                   "0",
                                   "--statistics-checksum=wrong",
                                   "--statistics-ack",
                                   "single",
                                   "--statistics-fault",
                                   "len=254:3:1:2",
                                   "--statistics-byte-rate",
                                   "960"};
  const standin::ParsedOptions parsed = standin::ParseProgramOptions(args);
  ASSERT_TRUE(parsed.options) << parsed.error;
  const auto& model = parsed.options->model.statistics;
  ASSERT_TRUE(model);
  // Statistics mode 1 is the format with 16 denominations; format 2 has 20.
  EXPECT_EQ(model->content.Denominations(), 16u);
  EXPECT_EQ(model->content.header_word, 0);
  EXPECT_TRUE(model->wrong_checksum);
  EXPECT_FALSE(model->framed_ack);
  ASSERT_EQ(model->faults.size(), 1u);
  EXPECT_EQ(model->faults[0].fault, StatisticsFault::kLength);
  EXPECT_EQ(model->faults[0].length, 254);
  EXPECT_EQ(model->faults[0].block, 3);
  EXPECT_EQ(model->faults[0].skip, 1);
  EXPECT_EQ(model->faults[0].times, 2);
  EXPECT_EQ(model->reply_byte_rate, 960u);
  // An unknown format, fault or acknowledgement gives no options at all, not a default in its
  // place.
  for (const char* bad : {"--statistics=3", "--statistics-fault=boom", "--statistics-ack=both"}) {
    const std::string_view one[] = {bad};
    EXPECT_FALSE(standin::ParseProgramOptions(one).options) << bad;
  }
}

}  // namespace
}  // namespace zav::statistics
