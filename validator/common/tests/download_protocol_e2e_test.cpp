// The download protocol against the stand-in validator on a pseudo-terminal: the roads that need
// the kernel (exclusive opens, links to nothing, files that are not terminals, a reset racing the
// close). Everything else runs on the scripted line (download_protocol_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/download_protocol.h"
#include "validator/common/tests/transfer_support.h"

namespace zav {
namespace {

using platform::testing::WaitUntil;

// Scaled time-outs still leave a loaded machine (sanitizers, parallel tests) time to answer.
constexpr double kTimeFactor = 0.25;
// High port numbers, so a name that loses its link never falls back to a serial port of the host.
constexpr char kLink[] = "COM250";
constexpr char kPort[] = "\\\\.\\COM250";

using test_support::Firmware;
using test_support::ProgressLog;

// A device folder of its own with the stand-in linked as COM250.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::ValidatorModel model;
    model.request_gap = std::chrono::minutes(10);  // a writer held up by a loaded machine is no cut
    standin_ = std::make_unique<standin::StandinValidator>(clock_, model);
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
              ProbeResult::kAnswered);
  }

  platform::ScaledClock clock_{kTimeFactor};
  platform::testing::TempEnvFolder folder_{"DOSDEVICES"};
  std::unique_ptr<standin::StandinValidator> standin_;
  // The port's time-outs run in real time: a loaded machine that lets the stand-in answer late
  // does not turn an answer into silence.
  ValidatorConnection connection_{clock_, platform::serial_port_opener(platform::SystemClock::instance())};
};

// The transfer through the kernel's pseudo-terminal: a whole image in blocks.
TEST_F(StandinTest, TransferThroughThePseudoTerminal) {
  ASSERT_EQ(connection_.OpenPortAndProbe(ProbeKind::kStatusRequest, true), ProbeResult::kAnswered);
  const auto firmware = Firmware(70000);
  ASSERT_EQ(connection_.StartDownload().result, RequestResult::kDone);
  ProgressLog progress;
  ASSERT_EQ(connection_.SendDataBlocks(firmware, progress), RequestResult::kDone);
  EXPECT_EQ(progress.percents, (std::vector<unsigned>{43, 87, 100}));
  const CrcReply crc = connection_.ConfirmDownloadCrc(0);
  ASSERT_EQ(crc.result, RequestResult::kDone);
  EXPECT_EQ(crc.crc, Crc16Kermit(0, firmware));
  EXPECT_TRUE(standin_->Observe().image == firmware);
}

TEST_F(StandinTest, ResetReachesTheDeviceWhenThePortIsClosedAtOnce) {
  standin::ValidatorModel model;
  model.reboot_time = std::chrono::milliseconds(20);
  UseModel(model);
  for (unsigned reset = 1; reset <= 10; ++reset) {
    ASSERT_TRUE(WaitUntil([&] {
      return connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false) == ProbeResult::kAnswered;
    }));
    ASSERT_EQ(connection_.SendReset(), RequestResult::kDone);
    connection_.ClosePort();
    ASSERT_TRUE(WaitUntil([&] { return standin_->Observe().resets == reset; })) << reset;
  }
}

TEST_F(StandinTest, PortThatCannotBeOpenedIsNoAnswer) {
  std::filesystem::create_symlink(folder_.path() / "nothing-here", folder_.path() / "COM251");
  connection_.SetCurrentPortName("COM251");
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kNoAnswer);
  EXPECT_FALSE(connection_.IsOpen());

  standin_->Unplug();
  connection_.SetCurrentPortName(kPort);
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kNoAnswer);
  standin_->Plug();
  EXPECT_EQ(connection_.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kAnswered);
}

TEST_F(StandinTest, PortHeldByAnotherConnectionIsNoAnswer) {
  Connect();
  ValidatorConnection other(clock_, platform::serial_port_opener(platform::SystemClock::instance()));
  other.SetCurrentPortName(kPort);
  EXPECT_EQ(other.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kNoAnswer);
  connection_.ClosePort();
  EXPECT_EQ(other.OpenPortAndProbe(ProbeKind::kConnectionCheck, false), ProbeResult::kAnswered);
}

// After Cancel() (the program is closing) no probe opens the port again, so none can wait out its
// time-outs; Resume() allows opening again.
TEST_F(StandinTest, CancelledConnectionOpensNothingUntilResumed) {
  connection_.Cancel();
  for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
    EXPECT_EQ(connection_.OpenPortAndProbe(kind, true), ProbeResult::kNoAnswer);
    EXPECT_FALSE(connection_.IsOpen());
  }
  EXPECT_TRUE(standin_->Observe().request_codes.empty());
  auto port = platform::serial_port_opener(clock_)(kPort);
  EXPECT_TRUE(port.channel) << "the cancelled connection holds the port";
  port.channel.reset();

  connection_.Resume();
  Connect();
  EXPECT_EQ(standin_->Observe().request_codes, std::vector<std::uint8_t>{kConnectionCheckRequest});
}

TEST_F(StandinTest, RegularFileNamedAsThePortIsNeverWritten) {
  const auto file = folder_.path() / "firmware-notes.txt";
  const std::string content = "keep me exactly\n";
  std::ofstream(file, std::ios::binary) << content;
  std::filesystem::create_symlink(file, folder_.path() / "COM252");

  for (const std::string& name : {std::string("COM252"), file.string()}) {
    connection_.SetCurrentPortName(name);
    for (ProbeKind kind : {ProbeKind::kStatusRequest, ProbeKind::kConnectionCheck}) {
      EXPECT_EQ(connection_.OpenPortAndProbe(kind, false), ProbeResult::kNoAnswer) << name;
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
