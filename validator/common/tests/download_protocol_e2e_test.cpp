// The download protocol against the stand-in validator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/testing/case_name.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/download_protocol.h"

namespace zav {
namespace {

using platform::testing::WaitUntil;

// Scaled time-outs still leave a loaded machine (sanitizers, parallel tests) time to answer.
constexpr double kTimeFactor = 0.25;
// High port numbers, so a name that loses its link never falls back to a serial port of the host.
constexpr char kLink[] = "COM250";
constexpr char kPort[] = "\\\\.\\COM250";

class ProgressLog : public TransferObserver {
 public:
  void OnTransferStart() override { ++starts; }
  void OnBlockSent(unsigned percent) override { percents.push_back(percent); }

  int starts = 0;
  std::vector<unsigned> percents;
};

std::vector<std::uint8_t> Firmware(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

std::vector<std::uint8_t> Reply(std::uint8_t code, std::size_t count, std::size_t data_bytes) {
  std::vector<std::uint8_t> reply{code, static_cast<std::uint8_t>(count)};
  for (std::size_t i = 0; i < data_bytes; ++i)
    reply.push_back(static_cast<std::uint8_t>('0' + i % 10));
  return reply;
}

// A device folder of its own with the stand-in linked as COM250.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = std::make_unique<standin::StandinValidator>(clock_, standin::ValidatorModel{});
    standin_->Start(folder_.path(), kLink);
    connection_.SetCurrentPortName(kPort);
  }

  void TearDown() override {
    connection_.ClosePort();
    standin_->Stop();
  }

  void UseModel(standin::ValidatorModel model) { standin_->SetModel(std::move(model)); }

  void Override(std::uint8_t request, std::vector<std::uint8_t> reply) {
    standin::ValidatorModel model;
    model.overrides.push_back({request, std::move(reply)});
    UseModel(std::move(model));
  }

  void Connect(bool long_timeouts = false) {
    ASSERT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, long_timeouts),
              kProbeAnswered);
  }

  platform::ScaledClock clock_{kTimeFactor};
  platform::testing::TempEnvFolder folder_{"DOSDEVICES"};
  std::unique_ptr<standin::StandinValidator> standin_;
  ValidatorConnection connection_{clock_};
};

// Which request a reply case runs, and what it should give.
enum class Routine { kStatus, kStart, kBlocks, kEnd, kVersion, kConnection };

struct ReplyCase {
  const char* name;
  Routine routine;
  std::uint8_t request;
  std::vector<std::uint8_t> reply;
  std::uint8_t result;
  std::uint16_t value = 0;  // status or CRC when done
};

class ReplyAcceptanceOnTheLine : public StandinTest,
                                 public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyAcceptanceOnTheLine, ResultOfTheRequest) {
  const ReplyCase& c = GetParam();
  Connect();
  Override(c.request, c.reply);
  std::uint8_t result = 0;
  std::uint16_t value = 0;
  switch (c.routine) {
    case Routine::kStatus: {
      const StatusReply reply = connection_.QueryDeviceStatus();
      result = reply.result;
      value = reply.status;
      break;
    }
    case Routine::kStart: {
      const StatusReply reply = connection_.StartDownload();
      result = reply.result;
      value = reply.status;
      break;
    }
    case Routine::kBlocks: {
      ProgressLog progress;
      result = connection_.SendDataBlocks(Firmware(100), progress);
      break;
    }
    case Routine::kEnd: {
      const CrcReply reply = connection_.ConfirmDownloadCrc(0);
      result = reply.result;
      value = reply.crc;
      break;
    }
    case Routine::kVersion: {
      std::array<std::uint8_t, kVersionBufferSize> text{};
      result = connection_.RequestVersion(text);
      break;
    }
    case Routine::kConnection:
      result = connection_.CheckConnection();
      break;
  }
  EXPECT_EQ(result, c.result);
  if (c.result == kRequestDone) {
    EXPECT_EQ(value, c.value);
  }
  // Whatever came before, the next exchange is read in step.
  UseModel({});
  EXPECT_EQ(connection_.CheckConnection(), kRequestDone);
}

constexpr std::uint8_t kDone = kRequestDone;
constexpr std::uint8_t kWrong = kRequestWrongReply;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyAcceptanceOnTheLine,
    ::testing::Values(
        ReplyCase{"LongStatusReady",
                  Routine::kStatus,
                  kStatusRequest,
                  {0xE0, 0x02, 0x00, 0x10},
                  kDone,
                  0},
        ReplyCase{"LongStatusWrongMarker",
                  Routine::kStatus,
                  kStatusRequest,
                  {0xE0, 0x02, 0x00, 0x11},
                  kWrong},
        ReplyCase{"StatusBusy", Routine::kStatus, kStatusRequest, {0xE0, 0x01, 0x01}, kDone, 1},
        ReplyCase{"StatusSilent", Routine::kStatus, kStatusRequest, {}, kWrong},
        ReplyCase{
            "StartStatusTwo", Routine::kStart, kDownloadStartRequest, {0xE1, 0x01, 0x02}, kWrong},
        ReplyCase{"ConnectionCheckZero",
                  Routine::kConnection,
                  kConnectionCheckRequest,
                  {0xE5, 0x01, 0x00},
                  kWrong},
        ReplyCase{"BlockRefused", Routine::kBlocks, kDataBlockRequest, {0xE2, 0x01, 0x01}, kWrong},
        ReplyCase{"BlockAckSilent", Routine::kBlocks, kDataBlockRequest, {}, kWrong},
        ReplyCase{"EndCrc",
                  Routine::kEnd,
                  kDownloadEndRequest,
                  {0xE3, 0x03, 0x00, 0x12, 0x34},
                  kDone,
                  0x1234},
        ReplyCase{"EndStatusOne",
                  Routine::kEnd,
                  kDownloadEndRequest,
                  {0xE3, 0x03, 0x01, 0x12, 0x34},
                  kWrong},
        ReplyCase{"VersionEightOfTen", Routine::kVersion, kVersionRequest, Reply(0xE4, 10, 8),
                  kWrong},
        ReplyCase{"VersionCountZero", Routine::kVersion, kVersionRequest, {0xE4, 0x00}, kWrong},
        ReplyCase{"VersionCount200", Routine::kVersion, kVersionRequest, Reply(0xE4, 200, 200),
                  kWrong},
        ReplyCase{"VersionCount98", Routine::kVersion, kVersionRequest, Reply(0xE4, 98, 98),
                  kDone}),
    platform::testing::CaseName());

TEST_F(StandinTest, VersionTextIsCopied) {
  Connect();
  std::array<std::uint8_t, kVersionBufferSize> text{};
  ASSERT_EQ(connection_.RequestVersion(text), kRequestDone);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), "ZAV-SIM V1.00");
}

struct TransferCase {
  std::size_t size;
  std::vector<std::vector<std::uint8_t>> headers;
  std::vector<unsigned> percents;
};

class Transfer : public StandinTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, BlocksHeadersProgressAndCrc) {
  const TransferCase& c = GetParam();
  ASSERT_EQ(connection_.OpenPortAndProbe(ProbeKind::kStatusRequest, true), kProbeAnswered);
  const auto firmware = Firmware(c.size);
  ASSERT_EQ(connection_.StartDownload().result, kRequestDone);
  ProgressLog progress;
  ASSERT_EQ(connection_.SendDataBlocks(firmware, progress), kRequestDone);
  EXPECT_EQ(progress.starts, 1);
  EXPECT_EQ(progress.percents, c.percents);

  const CrcReply crc = connection_.ConfirmDownloadCrc(0);
  ASSERT_EQ(crc.result, kRequestDone);
  EXPECT_EQ(crc.crc, Crc16Kermit(0, firmware));
  const standin::Observations seen = standin_->Observe();
  EXPECT_EQ(seen.block_headers, c.headers);
  EXPECT_TRUE(seen.image == firmware);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Transfer,
    ::testing::Values(TransferCase{1, {{0xD2, 0x00, 0x01}}, {100}},
                      TransferCase{30720, {{0xD2, 0x78, 0x00}}, {100}},
                      TransferCase{30721, {{0xD2, 0x78, 0x00}, {0xD2, 0x00, 0x01}}, {99, 100}},
                      TransferCase{70000,
                                   {{0xD2, 0x78, 0x00}, {0xD2, 0x78, 0x00}, {0xD2, 0x21, 0x70}},
                                   {43, 87, 100}}),
    [](const auto& test) { return "Size" + std::to_string(test.param.size); });

TEST_F(StandinTest, BusyPollsUntilReadyAfterEachBlock) {
  standin::ValidatorModel model;
  model.busy_polls_after_block = 3;
  UseModel(model);
  Connect(true);
  ProgressLog progress;
  const platform::Clock::TimePoint start = clock_.now();
  ASSERT_EQ(connection_.SendDataBlocks(Firmware(40000), progress), kRequestDone);
  EXPECT_GE(clock_.now() - start, 2 * 3 * std::chrono::milliseconds(50));

  const auto codes = standin_->Observe().request_codes;
  const std::vector<std::uint8_t> expected{
      kConnectionCheckRequest, kDataBlockRequest, kStatusRequest,    kStatusRequest,
      kStatusRequest,          kStatusRequest,    kDataBlockRequest, kStatusRequest,
      kStatusRequest,          kStatusRequest,    kStatusRequest};
  EXPECT_EQ(codes, expected);
}

TEST_F(StandinTest, StopEndsTheBusyPolling) {
  standin::ValidatorModel model;
  model.busy_polls_after_block = 1000000;
  UseModel(model);
  Connect(true);

  class StopAfterPolls : public TransferObserver {
   public:
    explicit StopAfterPolls(std::stop_source& stop) : stop_(stop) {}
    void OnTransferStart() override {}
    void OnBlockSent(unsigned) override {
      stopper_ = std::jthread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop_.request_stop();
      });
    }

   private:
    std::stop_source& stop_;
    std::jthread stopper_;
  };
  std::stop_source stop;
  StopAfterPolls observer(stop);
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(10), observer, stop.get_token()),
            kRequestWrongReply);
}

TEST_F(StandinTest, FailedStatusPollEndsTheTransfer) {
  standin::ValidatorModel model;
  model.overrides.push_back({kStatusRequest, {0xE0, 0x01, 0x07}});
  UseModel(model);
  Connect(true);
  ProgressLog progress;
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(40000), progress), kRequestWrongReply);
  EXPECT_EQ(standin_->Observe().block_headers.size(), 1u);
}

TEST_F(StandinTest, StaleInputIsPurgedBeforeARequest) {
  Connect();
  // The device answers a request nobody reads; the next request still reads its own reply.
  const std::array<std::uint8_t, 2> version{kVersionRequest, 0};
  ASSERT_EQ(connection_.WriteFrame(version), 0);
  const std::size_t reply_size = 2 + std::string_view("ZAV-SIM V1.00").size();
  ASSERT_TRUE(WaitUntil([&] {
    platform::CommStatus status;
    return !connection_.Port().clear_comm_error(&status) && status.in_queue >= reply_size;
  }));
  EXPECT_EQ(connection_.CheckConnection(), kRequestDone);
}

TEST_F(StandinTest, ResetReadsNoReply) {
  Connect();
  EXPECT_EQ(connection_.SendReset(), kRequestDone);
  EXPECT_TRUE(WaitUntil([&] { return standin_->Observe().resets == 1; }));
  EXPECT_EQ(standin_->Observe().request_codes.back(), kResetRequest);
}

TEST_F(StandinTest, ResetReachesTheDeviceWhenThePortIsClosedAtOnce) {
  standin::ValidatorModel model;
  model.reboot_time = std::chrono::milliseconds(20);
  UseModel(model);
  for (unsigned reset = 1; reset <= 10; ++reset) {
    ASSERT_TRUE(WaitUntil([&] {
      return connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false) == kProbeAnswered;
    }));
    ASSERT_EQ(connection_.SendReset(), kRequestDone);
    connection_.ClosePort();
    ASSERT_TRUE(WaitUntil([&] { return standin_->Observe().resets == reset; })) << reset;
  }
}

TEST_F(StandinTest, HangUpWhileOpenFailsTheWrites) {
  Connect();
  standin_->Unplug();
  EXPECT_EQ(connection_.CheckConnection(), kRequestWriteFailed);
  EXPECT_EQ(connection_.QueryDeviceStatus().result, kRequestWriteFailed);
  EXPECT_EQ(connection_.SendReset(), kRequestWriteFailed);
  ProgressLog progress;
  EXPECT_EQ(connection_.SendDataBlocks(Firmware(10), progress), kRequestWriteFailed);
}

TEST_F(StandinTest, DisconnectMidTransferFails) {
  Connect(true);
  standin::ValidatorModel model;
  model.disconnect_after_bytes = 1000;
  UseModel(model);
  ProgressLog progress;
  EXPECT_NE(connection_.SendDataBlocks(Firmware(70000), progress), kRequestDone);
  EXPECT_LE(progress.percents.size(), 1u);
}

// OpenPortAndProbe.

TEST(ProbeResult, MapsTheRequestResult) {
  EXPECT_EQ(ProbeResultOf(kRequestDone), kProbeAnswered);
  EXPECT_EQ(ProbeResultOf(kRequestWriteFailed), kProbeWriteFailed);
  EXPECT_EQ(ProbeResultOf(kRequestWrongReply), kProbeNoAnswer);
}

TEST_F(StandinTest, ProbeAnsweredKeepsThePortOpen) {
  for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
    for (bool long_timeouts : {false, true}) {
      EXPECT_EQ(connection_.OpenPortAndProbe(kind, long_timeouts), kProbeAnswered);
      EXPECT_TRUE(connection_.IsOpen());
      EXPECT_EQ(connection_.Port().timeouts(), long_timeouts ? kLongTimeouts : kNormalTimeouts);
    }
  }
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, kDetectionTimeouts),
            kProbeAnswered);
  EXPECT_EQ(connection_.Port().timeouts(), kDetectionTimeouts);
  connection_.ClosePort();
  EXPECT_FALSE(connection_.IsOpen());
}

TEST_F(StandinTest, BusyStatusCountsAsAnAnswer) {
  Override(kStatusRequest, {0xE0, 0x01, 0x01});
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kStatusRequest, false), kProbeAnswered);
}

struct NoAnswerCase {
  const char* name;
  std::uint8_t request;
  std::vector<std::uint8_t> reply;
  ProbeKind kind;
};

class ProbeNoAnswer : public StandinTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(ProbeNoAnswer, ClosesThePort) {
  Override(GetParam().request, GetParam().reply);
  EXPECT_EQ(connection_.OpenPortAndProbe(GetParam().kind, false), kProbeNoAnswer);
  EXPECT_FALSE(connection_.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeNoAnswer,
    ::testing::Values(
        NoAnswerCase{"SilentCheck", kConnectionCheckRequest, {}, ProbeKind::kConnectionCheck},
        NoAnswerCase{
            "WrongCheck", kConnectionCheckRequest, {0xE5, 0x01, 0x00}, ProbeKind::kConnectionCheck},
        NoAnswerCase{"SilentStatus", kStatusRequest, {}, ProbeKind::kStatusRequest},
        NoAnswerCase{
            "WrongStatus", kStatusRequest, {0xE0, 0x02, 0x00, 0x11}, ProbeKind::kStatusRequest},
        NoAnswerCase{"StatusProbeAnsweredOnlyByCheck",
                     kStatusRequest,
                     {0xE5, 0x01, 0xFF},
                     ProbeKind::kStatusRequest}),
    platform::testing::CaseName());

TEST_F(StandinTest, PortThatCannotBeOpenedIsNoAnswer) {
  std::filesystem::create_symlink(folder_.path() / "nothing-here", folder_.path() / "COM251");
  connection_.SetCurrentPortName("COM251");
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), kProbeNoAnswer);
  EXPECT_FALSE(connection_.IsOpen());

  standin_->Unplug();
  connection_.SetCurrentPortName(kPort);
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), kProbeNoAnswer);
  standin_->Plug();
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), kProbeAnswered);
}

TEST_F(StandinTest, PortHeldByAnotherConnectionIsNoAnswer) {
  Connect();
  ValidatorConnection other(clock_);
  other.SetCurrentPortName(kPort);
  EXPECT_EQ(other.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), kProbeNoAnswer);
  connection_.ClosePort();
  EXPECT_EQ(other.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), kProbeAnswered);
}

// After Cancel() (the program is closing) no probe opens the port again, so none can wait out its
// time-outs; Resume() allows opening again.
TEST_F(StandinTest, CancelledConnectionOpensNothingUntilResumed) {
  connection_.Cancel();
  for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
    EXPECT_EQ(connection_.OpenPortAndProbe(kind, true), kProbeNoAnswer);
    EXPECT_FALSE(connection_.IsOpen());
  }
  EXPECT_TRUE(standin_->Observe().request_codes.empty());
  platform::SerialPort port(clock_);
  EXPECT_FALSE(port.open(kPort)) << "the cancelled connection holds the port";
  port.close();

  connection_.Resume();
  Connect();
  EXPECT_EQ(standin_->Observe().request_codes,
            std::vector<std::uint8_t>{kConnectionCheckRequest});
}

TEST_F(StandinTest, CancelClosesAnOpenPort) {
  Connect();
  connection_.Cancel();
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(connection_.CheckConnection(), kRequestWriteFailed);
}

TEST_F(StandinTest, RegularFileNamedAsThePortIsNeverWritten) {
  const auto file = folder_.path() / "firmware-notes.txt";
  const std::string content = "keep me exactly\n";
  std::ofstream(file, std::ios::binary) << content;
  std::filesystem::create_symlink(file, folder_.path() / "COM252");

  for (const std::string& name : {std::string("COM252"), file.string()}) {
    connection_.SetCurrentPortName(name);
    for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
      EXPECT_EQ(connection_.OpenPortAndProbe(kind, false), kProbeNoAnswer) << name;
      EXPECT_FALSE(connection_.IsOpen());
    }
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), content);
}

}  // namespace
}  // namespace zav
