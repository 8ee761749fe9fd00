// The worker end to end: the real ValidatorConnection and SerialPort against the stand-in validator
// on a pseudo-terminal, with every wait scaled down.
#include "validator/downloader/core/downloader_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/serial_port.h"
#include "platform/testing/case_name.h"
#include "platform/testing/fifo.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/port_table.h"
#include "validator/downloader/tests/test_support.h"

namespace zav::downloader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::TempEnvFolder;
using platform::testing::WaitUntil;
using test_support::FakeView;
using test_support::Message;

// Long enough that a loaded machine (sanitizers, two cores, tests in parallel) still answers within
// the scaled read time-outs (400 ms of clock time, 40 ms real).
constexpr double kTimeScale = 0.1;
constexpr char kValidatorPort[] = "COM80";

// The port's time-outs run in real time (400 ms for a connection check), so a loaded machine that
// lets the stand-in answer late never looks like a pulled cable; the worker's own waits still run
// on the scaled clock. Exact timings are the business of downloader_worker_test.cpp.
platform::SerialOpener RealTimeoutPorts() {
  return platform::serial_port_opener(platform::SystemClock::instance());
}
// Nor is a writer that a loaded machine holds up between a block's header and its bytes taken for
// a cut request.
constexpr auto kPatientGap = std::chrono::minutes(10);
// A stop that does not wait out a wait, a time-out or a block in the making, on a loaded machine.
constexpr auto kPromptStop = std::chrono::seconds(1);

std::string Hex4(std::uint16_t value) {
  std::array<char, 8> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%04X", static_cast<unsigned>(value));
  return buffer.data();
}

std::vector<std::uint8_t> FirmwareBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(static_cast<unsigned>(size));
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
  std::copy_n("VCF", std::min<std::size_t>(3, size), bytes.begin());
  return bytes;
}

std::size_t CountCode(const standin::Observations& seen, std::uint8_t code) {
  return static_cast<std::size_t>(std::count(seen.request_codes.begin(), seen.request_codes.end(), code));
}

// Samples the worker's state and keeps each change.
class StateRecorder {
 public:
  explicit StateRecorder(const DownloaderCore& core)
      : thread_([this, &core](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const DownloaderState state = core.State();
            {
              const std::lock_guard lock(mutex_);
              if (states_.empty() || states_.back() != state) states_.push_back(state);
            }
            std::this_thread::sleep_for(100us);
          }
        }) {}
  std::vector<DownloaderState> States() const {
    const std::lock_guard lock(mutex_);
    return states_;
  }
  std::optional<DownloaderState> Last() const {
    const std::lock_guard lock(mutex_);
    if (states_.empty()) return std::nullopt;
    return states_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DownloaderState> states_;
  std::jthread thread_;  // last
};

class DownloaderEndToEnd : public ::testing::Test {
 protected:
  explicit DownloaderEndToEnd(double time_scale = kTimeScale, std::chrono::milliseconds wait_limit = 5s)
      : clock_(time_scale), wait_limit_(wait_limit) {}

  void TearDown() override {
    if (core_) core_->Stop();
    view_.StopTimerThread();
    core_.reset();
    validator_.reset();
    second_.reset();
  }

  // INDEX1..INDEX20 = names. Every name but the validator's is a link to nothing, so no probe ever
  // reaches a real device of the machine.
  void WritePortTable(const std::vector<std::string>& names, const std::string& validator = kValidatorPort) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int position = static_cast<int>(i) + 1;
      ASSERT_TRUE(platform::write_private_profile_string(kPortTableSection, PortTableKey(position), names[i],
                                                         kPortTableFile));
      if (names[i] == validator) continue;
      fs::create_symlink("/nonexistent/zav-port", devices_.path() / names[i]);
    }
  }
  void WriteStandardPortTable() {
    std::vector<std::string> names;
    for (int n = 80; n < 100; ++n) names.push_back("COM" + std::to_string(n));
    WritePortTable(names);
  }
  std::string Stored(int position) const {
    return platform::get_private_profile_string(kPortTableSection, PortTableKey(position), "<none>", 16,
                                                kPortTableFile);
  }

  standin::StandinValidator& StartValidator(standin::ValidatorModel model = {},
                                            const std::string& link = kValidatorPort) {
    model.request_gap = kPatientGap;
    validator_ = std::make_unique<standin::StandinValidator>(clock_, std::move(model));
    validator_->Start(devices_.path(), link);
    return *validator_;
  }

  fs::path WriteFirmware(std::size_t size) {
    firmware_ = FirmwareBytes(size);
    const fs::path path = windir_.path() / "firmware.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware_.data()),
               static_cast<std::streamsize>(firmware_.size()));
    return path;
  }

  // The core, its worker started unless `start` is false.
  DownloaderCore& StartCore(bool start = true) {
    core_ = std::make_unique<DownloaderCore>(view_, clock_, RealTimeoutPorts());
    // A validator comes back long before the timer, however loaded the machine; the timer itself
    // is timed exactly in downloader_worker_test.cpp.
    view_.StretchTimer(timer_stretch_);
    view_.SetTimerTarget([this] { core_->OnRebootTimer(); });
    if (start) core_->StartWorker();
    return *core_;
  }

  // Validator present, a valid file chosen, the worker connected and the dialog ready.
  DownloaderCore& StartReady(standin::ValidatorModel model = {}, std::size_t file_size = 70000,
                             ResetMode mode = ResetMode::kAuto) {
    WriteStandardPortTable();
    StartValidator(std::move(model));
    const fs::path file = WriteFirmware(file_size);
    // The dialog's part first, so its refresh comes before any of the worker's.
    DownloaderCore& core = StartCore(false);
    core.SetFirmwarePath(file);
    core.SetUiState(UiState::kFileNoDevice);  // what the file check does for a valid file
    core.SetResetMode(mode);
    core.StartWorker();
    EXPECT_TRUE(WaitUntil([&] { return view_.LastRefresh() == UiState::kReady; }));
    return core;
  }

  // Whether a program holds the validator's port: an exclusive open then fails.
  bool PortHeld() const {
    platform::SerialPort port(clock_);
    if (port.open(kValidatorPort)) return true;
    port.close();
    return false;
  }

  bool WaitForState(DownloaderState state) const { return WaitForState(state, wait_limit_); }
  bool WaitForState(DownloaderState state, std::chrono::milliseconds limit) const {
    return WaitUntil([&] { return core_->State() == state; }, limit);
  }
  bool WaitForStatus(const std::string& text, std::size_t times = 1) const {
    return WaitUntil([&] { return view_.CountStatus(text) >= times; }, wait_limit_);
  }
  bool WaitForMessage() const {
    return WaitUntil([&] { return !view_.Messages().empty(); }, wait_limit_);
  }

  // Downloads to a validator that does not come back after its reset; true once the reboot timer
  // has fired.
  bool DownloadToAValidatorThatStaysAway() {
    timer_stretch_ = 1;
    standin::ValidatorModel model;
    model.returns_after_reset = false;
    StartReady(model).OnDownload();
    return WaitUntil([&] { return view_.TimerFired() == 1; });
  }

  platform::ScaledClock clock_;
  std::chrono::milliseconds wait_limit_;
  TempEnvFolder devices_{"DOSDEVICES"};
  TempEnvFolder windir_{"WINDIR"};
  FakeView view_;
  std::unique_ptr<standin::StandinValidator> validator_;
  std::unique_ptr<standin::StandinValidator> second_;  // another device some tests link
  std::unique_ptr<DownloaderCore> core_;
  int timer_stretch_ = 10;
  std::vector<std::uint8_t> firmware_;
};

// --- detection -------------------------------------------------------------------------------

TEST_F(DownloaderEndToEnd, FindsTheValidatorFifthAndMovesItFirstInTheTable) {
  std::vector<std::string> names{"COM91", "COM92", "COM93", "COM94", "COM95", "COM96"};
  for (int n = 61; n <= 74; ++n) names.push_back("COM" + std::to_string(n));
  WritePortTable(names, "COM95");
  StartValidator({}, "COM95");
  StartCore();

  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  EXPECT_EQ(view_.Statuses(),
            (std::vector<std::string>{"Detecting COM port for device.", "USB Connection Established."}));
  std::vector<std::string> expected{"COM95", "COM91", "COM92", "COM93", "COM94"};
  expected.insert(expected.end(), names.begin() + 5, names.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Stored(static_cast<int>(i) + 1), expected[i]) << "INDEX" << i + 1;
  }
}

TEST_F(DownloaderEndToEnd, ConnectionFollowsTheCableAndTheDialogFollowsTheConnection) {
  DownloaderCore& core = StartReady();
  EXPECT_EQ(view_.Refreshes(), (std::vector{UiState::kFileNoDevice, UiState::kReady}));

  EXPECT_FALSE(core.DetectionAnnounced());

  validator_->Unplug();
  ASSERT_TRUE(WaitForState(DownloaderState::kDetect));
  ASSERT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kFileNoDevice; }));
  ASSERT_TRUE(WaitForStatus("Detecting COM port for device.", 2));
  EXPECT_TRUE(core.DetectionAnnounced());

  validator_->Plug();
  ASSERT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kReady; }));
  EXPECT_EQ(view_.CountStatus("USB Connection Established."), 2u);
  EXPECT_FALSE(core.DetectionAnnounced());
  EXPECT_TRUE(view_.Messages().empty());
}

// --- a whole download ------------------------------------------------------------------------

TEST_F(DownloaderEndToEnd, AutoResetDownloadGoesThroughRebootToDone) {
  DownloaderCore& core = StartReady();
  StateRecorder states(core);
  ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }));
  const std::size_t before = view_.Statuses().size();
  core.OnDownload();

  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  ASSERT_TRUE(WaitUntil([&] { return states.Last() == DownloaderState::kDone; }));
  EXPECT_EQ(states.States(), (std::vector{DownloaderState::kConnected, DownloaderState::kDownload,
                                          DownloaderState::kWaitReboot, DownloaderState::kDone}));
  // The last status line follows the state change.
  ASSERT_TRUE(WaitForStatus("Download Success. Reset Done. Waiting for USB Cable Disconnection."));
  const std::vector<std::string> statuses = view_.Statuses();
  EXPECT_EQ(std::vector(statuses.begin(), statuses.begin() + 2),
            (std::vector<std::string>{"Detecting COM port for device.", "USB Connection Established."}));
  EXPECT_EQ(std::vector(statuses.begin() + static_cast<std::ptrdiff_t>(before), statuses.end()),
            (std::vector<std::string>{
                "Downloading.", "Downloading : 0%", "Downloading :  43%", "Downloading :  87%",
                "Downloading : 100%", "Getting and Verifying CRC and Version information.",
                "ZAV is rebooting.", "Download Success. Reset Done. Waiting for USB Cable Disconnection."}));
  EXPECT_EQ(view_.Progress(), (std::vector<unsigned>{0, 43, 87, 100}));
  EXPECT_EQ(view_.DeviceCrc(), Hex4(Crc16Kermit(0, firmware_)));
  const standin::Observations seen = validator_->Observe();
  EXPECT_EQ(seen.image, firmware_);
  EXPECT_EQ(seen.resets, 1u);
  EXPECT_EQ(CountCode(seen, kDownloadStartRequest), 1u);
  EXPECT_EQ(view_.TimerIntervals(),
            std::vector{std::chrono::milliseconds(static_cast<long>(8000 * kTimeScale + 0.5))});
  EXPECT_EQ(view_.TimerFired(), 0u);
  EXPECT_TRUE(view_.Messages().empty());
  EXPECT_EQ(core.GetUiState(), UiState::kBusy);  // until the cable is pulled
  EXPECT_GE(view_.ProgressHidden(), 1u);
}

// The plain reset's eleven probes are a window of real time in which the stand-in must come back on
// its pseudo-terminal: run at real time, so a loaded machine still has over a second for that. The
// waits' real-time bounds only end a broken run.
class DownloaderEndToEndSlower : public DownloaderEndToEnd {
 protected:
  DownloaderEndToEndSlower() : DownloaderEndToEnd(1.0, 60s) {}
};

TEST_F(DownloaderEndToEndSlower, ManualResetModeKeepsThePortThenResetsOnRequest) {
  standin::ValidatorModel model;
  model.reboot_time = 0ms;  // back at once, well within the probes after a plain reset
  DownloaderCore& core = StartReady(model, 5000, ResetMode::kManual);
  core.OnDownload();

  ASSERT_TRUE(WaitForStatus("Download Success. Reset NOT Done."));
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  EXPECT_TRUE(PortHeld());
  EXPECT_EQ(validator_->Observe().resets, 0u);
  // The buttons come back just after the state and the text.
  EXPECT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kReady; }));
  EXPECT_EQ(validator_->Observe().image, firmware_);

  // The reset that completes the download.
  core.OnManualReset();
  ASSERT_TRUE(WaitForStatus("Download Success. Reset Done. Waiting for USB Cable Disconnection."));
  EXPECT_EQ(view_.LastRefresh(), UiState::kBusy);
  ASSERT_TRUE(WaitForStatus("Download Success. Reset Done. Waiting for USB Cable Disconnection.",
                            2));  // and again when it answers
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  EXPECT_EQ(validator_->Observe().resets, 1u);

  // A plain reset later: the validator comes back within the probes.
  core.OnManualReset();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, "Reset has been done successfully!");
  EXPECT_EQ(view_.Messages().front().caption, "Reset");
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  EXPECT_EQ(view_.Statuses().back(), "USB Connection Established.");
  EXPECT_EQ(validator_->Observe().resets, 2u);
  EXPECT_EQ(view_.Messages().size(), 1u);
}

// --- failures --------------------------------------------------------------------------------

// Opened by the failing step's message box: the port must already be closed.
class FailureTest : public DownloaderEndToEnd {
 protected:
  void WatchPortAtMessages() {
    view_.SetMessageHook([this](const Message&) {
      const bool held = PortHeld();
      const std::lock_guard lock(mutex_);
      held_at_message_.push_back(held);
      message_times_.push_back(clock_.now());
    });
  }
  std::vector<bool> HeldAtMessages() const {
    const std::lock_guard lock(mutex_);
    return held_at_message_;
  }
  platform::Clock::TimePoint FirstMessageTime() const {
    const std::lock_guard lock(mutex_);
    return message_times_.empty() ? platform::Clock::TimePoint{} : message_times_.front();
  }

  mutable std::mutex mutex_;
  std::vector<bool> held_at_message_;
  std::vector<platform::Clock::TimePoint> message_times_;
};

TEST_F(FailureTest, StatusRequestFailingElevenTimesShowsOneBox) {
  standin::ValidatorModel model;
  model.overrides.push_back({kStatusRequest, {0xE0, 0x01, 0x05}});  // status out of range
  DownloaderCore& core = StartReady(model);
  WatchPortAtMessages();
  core.OnDownload();

  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, "ERROR!: Status Request. Reconnect USB cable.");
  EXPECT_EQ(view_.Messages().front().caption, "Download");
  EXPECT_EQ(HeldAtMessages(), std::vector<bool>{false});
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));  // detected again
  const std::size_t checks = CountCode(validator_->Observe(), kConnectionCheckRequest);
  ASSERT_TRUE(
      WaitUntil([&] { return CountCode(validator_->Observe(), kConnectionCheckRequest) >= checks + 3; }));
  EXPECT_EQ(view_.Messages().size(), 1u);
  EXPECT_EQ(CountCode(validator_->Observe(), kStatusRequest), 11u);
  EXPECT_FALSE(view_.HasStatus("Downloading."));
}

struct WrongReplyCase {
  const char* name;
  std::uint8_t request;
  std::vector<std::uint8_t> reply;
  const char* message;
};

class WrongReplyTest : public FailureTest, public ::testing::WithParamInterface<WrongReplyCase> {};

TEST_P(WrongReplyTest, FailsTheDownloadWithItsMessage) {
  const WrongReplyCase& c = GetParam();
  standin::ValidatorModel model;
  model.overrides.push_back({c.request, c.reply});
  DownloaderCore& core = StartReady(model);
  WatchPortAtMessages();
  core.OnDownload();

  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, c.message);
  EXPECT_EQ(view_.Messages().front().caption, "Download");
  EXPECT_EQ(HeldAtMessages(), std::vector<bool>{false});
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  EXPECT_EQ(validator_->Observe().resets, 0u);
  EXPECT_EQ(view_.Messages().size(), 1u);
  EXPECT_FALSE(view_.HasStatus("Download Success. Reset Done. Waiting for USB Cable Disconnection."));
  EXPECT_FALSE(view_.HasStatus("ZAV is rebooting."));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WrongReplyTest,
    ::testing::Values(
        WrongReplyCase{
            "StartWrongLength", kDownloadStartRequest, {0xE1, 0x02, 0x00, 0x00}, "ERROR!:DownloadStart"},
        WrongReplyCase{"StartWrongCode", kDownloadStartRequest, {0xE0, 0x01, 0x00}, "ERROR!:DownloadStart"},
        WrongReplyCase{"BlockRefused", kDataBlockRequest, {0xE2, 0x01, 0x01}, "Download Data Error"},
        WrongReplyCase{"BlockWrongCode", kDataBlockRequest, {0xE3, 0x01, 0x00}, "Download Data Error"},
        WrongReplyCase{"EndStatusOne",
                       kDownloadEndRequest,
                       {0xE3, 0x03, 0x01, 0x12, 0x34},
                       "ERROR!:Download End Confirmation."},
        WrongReplyCase{"EndWrongLength",
                       kDownloadEndRequest,
                       {0xE3, 0x02, 0x00, 0x12},
                       "ERROR!:Download End Confirmation."},
        // A reply cut short waits out the long time-outs, which run in real time here: that cell is
        // in downloader_worker_test.cpp.
        WrongReplyCase{
            "VersionWrongCode", kVersionRequest, {0xE5, 0x03, 'V', '1', '0'}, "ERROR!:Version Request."}),
    platform::testing::CaseName());

TEST_F(FailureTest, MissingFileFailsAfterTheReopen) {
  DownloaderCore& core = StartReady();
  core.SetFirmwarePath(windir_.path() / "gone.bin");
  WatchPortAtMessages();
  core.OnDownload();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, "File Open Error !");
  EXPECT_EQ(HeldAtMessages(), std::vector<bool>{false});
  EXPECT_EQ(CountCode(validator_->Observe(), kDownloadStartRequest), 0u);
}

// A file that grew past what the validator takes since it was chosen is neither read whole nor sent.
TEST_F(FailureTest, FileGrownPastTheValidatorsSizeIsNotSent) {
  DownloaderCore& core = StartReady();
  const fs::path grown = windir_.path() / "grown.bin";
  std::ofstream(grown, std::ios::binary) << "VCF";
  fs::resize_file(grown, std::uintmax_t{2} << 30);  // sparse
  core.SetFirmwarePath(grown);
  WatchPortAtMessages();
  core.OnDownload();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, "File Open Error !");
  EXPECT_EQ(CountCode(validator_->Observe(), kDownloadStartRequest), 0u);
}

// A FIFO as the firmware file would hold the worker in its open until a writer comes.
TEST_F(FailureTest, FifoAsTheFirmwareFileFailsWithoutWaitingForAWriter) {
  DownloaderCore& core = StartReady();
  const fs::path fifo = windir_.path() / "firmware.fifo";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  core.SetFirmwarePath(fifo);
  WatchPortAtMessages();
  core.OnDownload();
  const bool shown = WaitUntil([&] { return !view_.Messages().empty(); });
  if (!shown) platform::testing::ReleaseFifoReader(fifo);
  ASSERT_TRUE(shown) << "the worker waited for a writer";
  EXPECT_EQ(view_.Messages().front().text, "File Open Error !");
  EXPECT_EQ(HeldAtMessages(), std::vector<bool>{false});
  EXPECT_EQ(CountCode(validator_->Observe(), kDownloadStartRequest), 0u);
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
}

TEST_F(FailureTest, DeviceCrcOtherThanTheFilesFailsWithoutReset) {
  standin::ValidatorModel model;
  DownloaderCore& core = StartReady(model, 40000);
  const std::uint16_t file_crc = Crc16Kermit(0, firmware_);
  const std::uint16_t device_crc = static_cast<std::uint16_t>(file_crc ^ 0x0101);
  model.overrides.push_back({kDownloadEndRequest,
                             {0xE3, 0x03, 0x00, static_cast<std::uint8_t>(device_crc >> 8),
                              static_cast<std::uint8_t>(device_crc & 0xFF)}});
  validator_->SetModel(model);
  WatchPortAtMessages();
  core.OnDownload();

  ASSERT_TRUE(WaitForMessage());
  std::array<char, 96> expected{};
  std::snprintf(expected.data(), expected.size(), "ERROR!:CRC Verification. File CRC %04X, Device CRC %04X.",
                static_cast<unsigned>(file_crc), static_cast<unsigned>(device_crc));
  EXPECT_EQ(view_.Messages().front().text, expected.data());
  EXPECT_EQ(view_.Messages().front().caption, "Download");
  EXPECT_EQ(HeldAtMessages(), std::vector<bool>{false});
  EXPECT_EQ(view_.DeviceCrc(), Hex4(device_crc));  // shown beside the file's
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  const standin::Observations seen = validator_->Observe();
  EXPECT_EQ(seen.resets, 0u);
  EXPECT_EQ(CountCode(seen, kVersionRequest), 0u);
  for (const std::string& status : view_.Statuses()) {
    EXPECT_EQ(status.find("Download Success"), std::string::npos) << status;
  }
}

// --- after the reset -------------------------------------------------------------------------

// The probing after the timer (exact in downloader_worker_test.cpp) ends promptly at Stop.
TEST_F(DownloaderEndToEnd, ValidatorThatNeverComesBackKeepsBeingProbedUntilStop) {
  ASSERT_TRUE(DownloadToAValidatorThatStaysAway());
  ASSERT_TRUE(WaitForStatus(
      "Download Success. Reset Done. Waiting for USB Cable Disconnection."));  // the timer's text
  EXPECT_EQ(core_->State(), DownloaderState::kDetect);

  const auto before = std::chrono::steady_clock::now();
  core_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, kPromptStop);
}

// Auto mode switched off while connected and busy: ready again (not busy).
TEST_F(DownloaderEndToEnd, AutoModeSwitchedOffWhileConnectedGivesReady) {
  DownloaderCore& core = StartReady();
  core.SetUiState(UiState::kBusy);
  core.OnAutoDownloadMode(false);
  core.ApplyAutoModeChange();
  EXPECT_EQ(core.GetUiState(), UiState::kReady);
  EXPECT_EQ(view_.LastRefresh(), UiState::kReady);
}

// --- stopping --------------------------------------------------------------------------------

struct StopCase {
  const char* name;
  standin::ValidatorModel model;
  std::string stop_after;                        // status text after which Stop is called
  bool (*inside)(const standin::Observations&);  // the worker is in the step to interrupt
};

class StopTest : public DownloaderEndToEnd, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopDuringTheTransferReturnsPromptly) {
  const StopCase& c = GetParam();
  DownloaderCore& core = StartReady(c.model, 200 * 1024);
  core.OnDownload();
  ASSERT_TRUE(WaitForStatus(c.stop_after));
  ASSERT_TRUE(WaitUntil([&] { return c.inside(validator_->Observe()); }));
  ASSERT_EQ(core.State(), DownloaderState::kDownload);

  const auto before = std::chrono::steady_clock::now();
  core.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, kPromptStop);
  EXPECT_FALSE(PortHeld());
  EXPECT_TRUE(view_.Messages().empty());                      // no box while the program closes
  EXPECT_EQ(validator_->Observe().block_headers.size(), 1u);  // the block under way never got in
}

standin::ValidatorModel BusyForEver() {
  standin::ValidatorModel model;
  model.busy_polls_after_block = 1u << 30;
  return model;
}

standin::ValidatorModel SlowLine() {
  standin::ValidatorModel model;
  model.byte_rate = 6000;  // a block takes 5 s of clock time, half a second of real time
  return model;
}

INSTANTIATE_TEST_SUITE_P(Where, StopTest,
                         ::testing::Values(StopCase{"WhileBusyPolling", BusyForEver(), "Downloading :  15%",
                                                    [](const standin::Observations& seen) {
                                                      return CountCode(seen, kStatusRequest) >= 4;
                                                    }},
                                           StopCase{"WhileWritingABlock", SlowLine(), "Downloading : 0%",
                                                    // The first block is in: the second is on its way.
                                                    [](const standin::Observations& seen) {
                                                      return seen.block_headers.size() == 1;
                                                    }}),
                         platform::testing::CaseName());

// The 5 s wait after the status phase ends just as Stop() arrives, as if it ran out at that
// moment: the worker goes on to the reopen, which opens nothing once Stop() has begun.
class PrepareWaitEndsAtStop final : public platform::Clock {
 public:
  explicit PrepareWaitEndsAtStop(double factor) : scaled_(factor) {}
  TimePoint now() const override { return scaled_.now(); }
  bool sleep_for(Duration d, std::stop_token stop) const override {
    if (d != timing::kPrepareWait) return scaled_.sleep_for(d, std::move(stop));
    waiting_.store(true);
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, stop, [] { return false; });
    return true;
  }
  Duration to_real(Duration d) const override { return scaled_.to_real(d); }
  bool Waiting() const { return waiting_.load(); }

 private:
  platform::ScaledClock scaled_;
  mutable std::atomic<bool> waiting_{false};
};

TEST_F(DownloaderEndToEnd, StopAsThePrepareWaitEndsOpensThePortNoMore) {
  // The reopen's Status Request would get no answer: 16 s of long time-outs, 1.6 s here.
  PrepareWaitEndsAtStop clock(0.1);
  standin::ValidatorModel model;
  model.overrides.push_back({kStatusRequest, {}, 1, -1});
  WriteStandardPortTable();
  StartValidator(model);
  auto core = std::make_unique<DownloaderCore>(view_, clock, RealTimeoutPorts());
  core->SetFirmwarePath(WriteFirmware(1000));
  core->SetUiState(UiState::kFileNoDevice);
  core->StartWorker();
  ASSERT_TRUE(WaitUntil([&] { return core->GetUiState() == UiState::kReady; }));
  core->OnDownload();
  ASSERT_TRUE(WaitUntil([&] { return clock.Waiting(); }));

  const auto before = std::chrono::steady_clock::now();
  core->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, kPromptStop);
  EXPECT_EQ(CountCode(validator_->Observe(), kStatusRequest), 1u);  // the status phase's only
  EXPECT_FALSE(PortHeld());
}

TEST_F(DownloaderEndToEnd, StopWhileDetectingAndRestart) {
  WriteStandardPortTable();
  DownloaderCore& core = StartCore();
  ASSERT_TRUE(WaitForStatus("Detecting COM port for device."));
  core.Stop();
  core.Stop();
  StartValidator();
  core.StartWorker();
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  EXPECT_EQ(view_.CountStatus("Detecting COM port for device."), 2u);
}

// --- UiState between the threads ---------------------------------------------------------------

// Sleeps go by a thousand times faster than the port's time-outs, so the worker takes thousands of
// turns a second and still reads the stand-in's replies within its time-outs.
class FastSleepClock final : public platform::Clock {
 public:
  TimePoint now() const override { return sleeps_.now(); }
  bool sleep_for(Duration d, std::stop_token stop) const override {
    return sleeps_.sleep_for(d, std::move(stop));
  }
  Duration to_real(Duration d) const override { return timeouts_.to_real(d); }

 private:
  platform::ScaledClock sleeps_{0.001};
  platform::ScaledClock timeouts_{kTimeScale};
};

class QuietView final : public DownloaderView {
 public:
  void SetStatusText(const std::string&) override {}
  void ShowProgress() override {}
  void HideProgress() override {}
  void SetProgressAndStatus(unsigned, const std::string&) override {}
  void SetDeviceCrcText(const std::string&) override {}
  void RefreshControls(UiState) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
  void StartRebootTimer(std::chrono::milliseconds) override {}
  void StopRebootTimer() override {}
};

// Browse (UiState 0) on the window thread while the worker moves UiState: the worker never turns
// "no valid file" into a file state, whenever the two meet.
class UiStateRaceTest : public DownloaderEndToEnd {
 protected:
  void TearDown() override {
    if (racing_core_) racing_core_->Stop();
    racing_core_.reset();
    DownloaderEndToEnd::TearDown();
  }

  DownloaderCore& StartRacingCore() {
    racing_core_ = std::make_unique<DownloaderCore>(quiet_view_, fast_clock_, RealTimeoutPorts());
    racing_core_->StartWorker();
    return *racing_core_;
  }

  // Sets `file_state` and then 0 over and over for `duration`; counts the times that UiState was
  // seen other than 0 before the window set it again.
  static int CountNoFileOverwritten(DownloaderCore& core, UiState file_state,
                                    std::chrono::milliseconds duration) {
    int overwritten = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      core.SetUiState(file_state);
      core.SetUiState(UiState::kNoFile);
      for (int look = 0; look < 50; ++look) {
        if (core.GetUiState() != UiState::kNoFile) {
          ++overwritten;
          break;
        }
      }
    }
    return overwritten;
  }

  FastSleepClock fast_clock_;
  QuietView quiet_view_;
  std::unique_ptr<DownloaderCore> racing_core_;
};

TEST_F(UiStateRaceTest, DetectionNeverTurnsNoFileIntoFileWithoutDevice) {
  WriteStandardPortTable();  // nothing answers: the worker stays in detection
  DownloaderCore& core = StartRacingCore();
  for (const UiState moved : {UiState::kBusy, UiState::kReady}) {
    EXPECT_EQ(CountNoFileOverwritten(core, moved, 200ms), 0) << static_cast<int>(moved);
  }
  EXPECT_EQ(core.State(), DownloaderState::kDetect);
}

TEST_F(UiStateRaceTest, ConnectionCheckNeverTurnsNoFileIntoReady) {
  WriteStandardPortTable();
  StartValidator();
  DownloaderCore& core = StartRacingCore();
  ASSERT_TRUE(WaitUntil([&] { return core.State() == DownloaderState::kConnected; }));
  EXPECT_EQ(CountNoFileOverwritten(core, UiState::kFileNoDevice, 400ms), 0);
  EXPECT_EQ(core.State(), DownloaderState::kConnected);
}

}  // namespace
}  // namespace zav::downloader
