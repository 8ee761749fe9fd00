// The worker on a scripted line that the stand-in's engine answers, on the manual clock: every wait
// and every probe count is exact, and no result depends on how loaded the machine is. The roads
// that need the kernel run over pseudo-terminals in downloader_core_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/validator/testing/firmware_image.h"
#include "devices/validator/testing/scripted_validator.h"
#include "platform/clock.h"
#include "platform/testing/case_name.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/downloader/core/downloader_core.h"
#include "validator/downloader/tests/test_support.h"

namespace zav::downloader::downloader_worker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::TempEnvFolder;
using platform::testing::WaitUntil;
using test_support::FakeView;
using Ms = std::chrono::milliseconds;

constexpr char kValidatorPort[] = "COM1";  // the first entry of the table without a file

// Tests compare these texts whole and also look stamps up by them, so a changed space or capital
// in what the core shows makes a wait run out rather than match loosely.
constexpr char kDetecting[] = "Detecting COM port for device.";
constexpr char kConnected[] = "USB Connection Established.";
// Shown when the wait before the transfer begins; kTransferStart follows once that wait is over,
// so the two together measure its length.
constexpr char kDownloading[] = "Downloading.";
constexpr char kTransferStart[] = "Downloading : 0%";
constexpr char kRebooting[] = "ZAV is rebooting.";
constexpr char kSuccessNoReset[] = "Download Success. Reset NOT Done.";
constexpr char kSuccessWaitCable[] = "Download Success. Reset Done. Waiting for USB Cable Disconnection.";
constexpr char kResetDone[] = "Reset has been done successfully!";

std::size_t CountCode(const standin::Observations& seen, std::uint8_t code) {
  return static_cast<std::size_t>(std::count(seen.request_codes.begin(), seen.request_codes.end(), code));
}

// Moves the held clock 1 ms at a time, giving the worker a moment of real time after each step,
// until `done`; returns the clock time it took.
template <typename Done>
Ms StepUntil(platform::ManualClock& clock, Done done) {
  // The clock must be held by the caller, or it would move on by itself and the returned time
  // would no longer be a count of these steps.
  const auto start = clock.now();
  // The cap ends a wait that would not succeed after 1000 ms of clock time. The return value does
  // not tell that apart from success, so callers also check the condition or bound the time.
  for (int step = 0; step < 1000 && !done(); ++step) {
    // Real time comes first: work that needs no clock time finishes within the 20 ms and adds
    // nothing to the result. A condition that holds at the start gives 0 ms.
    if (!WaitUntil(done, 20ms)) clock.advance(1ms);
  }
  return std::chrono::duration_cast<Ms>(clock.now() - start);
}

// Puts the core, a fake view and a scripted validator on one manual clock. Each status text and
// each attempt to open a port is recorded with its clock time, so a test can let the worker run
// freely and check exact times afterwards.
class WorkerTest : public ::testing::Test {
 protected:
  // The order matters. The worker stops first, then the timer thread, whose target dereferences
  // core_; only then may the core go. second_ goes last because the core's opener can lead to it.
  void TearDown() override {
    if (core_) core_->Stop();
    view_.StopTimerThread();
    core_.reset();
    second_.reset();
  }

  // The core, its worker started unless `start` is false.
  DownloaderCore& StartCore(bool start = true) {
    // The view's timer must run on the same clock as the worker, or the 8000 ms reboot timer could
    // not be compared with the probes.
    view_.TimeTimerOn(clock_);
    view_.SetStatusHook([this](const std::string& text) {
      std::function<void()> action;
      {
        // The stamp is stored before the action runs, so a test that sees the action's effect can
        // already look up the time of the text.
        const std::lock_guard lock(mutex_);
        stamps_.push_back({text, clock_.now()});
        // The action is copied out under the lock and called after it is released. An action that
        // used StampOf or another locking helper would otherwise deadlock on mutex_, which is not
        // recursive.
        if (const auto found = on_status_.find(text); found != on_status_.end()) action = found->second;
      }
      if (action) action();
    });
    auto inner = validator_.Opener(kValidatorPort);
    // The wrapper notes the attempt before passing it on, so opens that fail are counted too. The
    // probe timings of an absent validator depend on that.
    core_ = std::make_unique<DownloaderCore>(view_, clock_, [this, inner](std::string_view name) {
      {
        const std::lock_guard lock(mutex_);
        // The name is copied into a string because the view is not guaranteed to outlive the call.
        opens_.push_back({std::string(name), clock_.now()});
      }
      return inner(name);
    });
    // Set after core_ is assigned, since the target reads core_ when the timer fires.
    view_.SetTimerTarget([this] { core_->OnRebootTimer(); });
    if (start) core_->StartWorker();
    return *core_;
  }

  // A valid file chosen, the validator found and the dialog ready.
  DownloaderCore& StartReady(ResetMode mode = ResetMode::kAuto, std::size_t file_size = 70000) {
    // By default 70000 bytes, which takes three blocks of at most 30720: two full ones and 8560
    // bytes. The bytes stay in firmware_ so that tests can compare them with the image the
    // validator received.
    firmware_ = *standin::testing::MakeFirmwareImage({file_size, "ZAV-T ", "V1"});
    const fs::path file = windir_.path() / "firmware.bin";
    standin::testing::WriteFile(file, firmware_);
    // The dialog's part first, so its refresh comes before any of the worker's.
    DownloaderCore& core = StartCore(false);
    core.SetFirmwarePath(file);
    // The file is known and no device is yet, so the change to kReady awaited below can come only
    // from the worker finding the validator.
    core.SetUiState(UiState::kFileNoDevice);
    core.SetResetMode(mode);
    core.StartWorker();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // returns a reference.
    EXPECT_TRUE(WaitUntil([&] { return view_.LastRefresh() == UiState::kReady; }));
    return core;
  }

  // Runs `action` on the worker's thread when it shows `text`, before it goes on.
  void OnStatus(const std::string& text, std::function<void()> action) {
    // Register the action before the step that shows the text; the hook looks it up at that
    // moment, and a later entry misses it.
    const std::lock_guard lock(mutex_);
    on_status_[text] = std::move(action);
  }

  // The clock time of the first `to` shown after the first `from`.
  std::optional<platform::Clock::TimePoint> StampAfter(const std::string& from, const std::string& to,
                                                       std::size_t skip = 0) const {
    const std::lock_guard lock(mutex_);
    // The search starts at the first `from` in the whole test. If the same text is shown again
    // later, measurements still count from the earliest one.
    auto at = std::find_if(stamps_.begin(), stamps_.end(), [&](const auto& s) { return s.first == from; });
    if (at == stamps_.end()) return std::nullopt;
    for (++at; at != stamps_.end(); ++at) {
      // `skip` counts down on matching texts only, because the comparison comes first. With skip 0
      // the first `to` is returned; with skip 1 the first is passed over and the second returned.
      if (at->first == to && skip-- == 0) return at->second;
    }
    return std::nullopt;
  }
  bool WaitForStampAfter(const std::string& from, const std::string& to) const {
    return WaitUntil([&] { return StampAfter(from, to).has_value(); });
  }
  Ms MsBetween(const std::string& from, const std::string& to) const {
    const auto start = StampOf(from);
    const auto end = StampAfter(from, to);
    // A missing text gives -1 ms, which equals none of the expected times, so the comparison fails
    // instead of dereferencing an empty optional.
    if (!start || !end) return Ms(-1);
    return std::chrono::duration_cast<Ms>(*end - *start);
  }
  // Gives the first showing, or nothing if the text was not shown. Tests that dereference the
  // result directly first wait for this text or for one that follows it.
  std::optional<platform::Clock::TimePoint> StampOf(const std::string& text) const {
    const std::lock_guard lock(mutex_);
    for (const auto& stamp : stamps_) {
      if (stamp.first == text) return stamp.second;
    }
    return std::nullopt;
  }
  // Clock times of the opens of the validator's port from `since` on (or only after it), relative
  // to it.
  std::vector<Ms> OpensSince(platform::Clock::TimePoint since, bool inclusive = true) const {
    // Returns a copy made under the lock, so the worker may go on adding opens while the test
    // examines the result.
    const std::lock_guard lock(mutex_);
    std::vector<Ms> times;
    for (const auto& [opened, at] : opens_) {
      // On a manual clock an open and a status text can carry the same time. `inclusive` decides
      // whether such an open counts: a plain reset probes at 0 ms and needs it, while the
      // automatic road is measured without it.
      if (opened == kValidatorPort && (at > since || (inclusive && at == since)))
        times.push_back(std::chrono::duration_cast<Ms>(at - since));
    }
    return times;
  }
  std::size_t AllOpens() const {
    // Counts every port name, unlike OpensSince. A search in which no port opens adds twenty.
    const std::lock_guard lock(mutex_);
    return opens_.size();
  }
  bool WaitForMessage() const {
    return WaitUntil([&] { return !view_.Messages().empty(); });
  }
  bool WaitForState(DownloaderState state) const {
    return WaitUntil([&] { return core_->State() == state; });
  }

  // The two folders come first among the members, so both variables are set before the core is
  // built and stay set until it is gone.
  TempEnvFolder devices_{"DOSDEVICES"};
  TempEnvFolder windir_{"WINDIR"};
  // Declared ahead of validator_, whose initialiser takes it by reference; members are initialised
  // in the order of declaration.
  platform::ManualClock clock_;
  standin::testing::ScriptedValidator validator_{clock_};
  FakeView view_;
  std::unique_ptr<standin::testing::ScriptedValidator> second_;  // another device some tests add
  std::unique_ptr<DownloaderCore> core_;
  std::vector<std::uint8_t> firmware_;
  // Guards stamps_, opens_ and on_status_, which the worker's thread uses while the test's thread
  // reads or changes them. It is mutable so that the const helpers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, platform::Clock::TimePoint>> stamps_;
  std::vector<std::pair<std::string, platform::Clock::TimePoint>> opens_;
  std::map<std::string, std::function<void()>> on_status_;
};

// --- a whole download, timed ------------------------------------------------------------------

TEST_F(WorkerTest, DownloadWaits5SecondsThenRebootWaits4SecondsBeforeTheProbeThatFindsIt) {
  standin::ValidatorModel model;
  model.reboot_time = 0ms;  // back at once: the worker's own wait is all there is
  validator_.SetModel(model);
  DownloaderCore& core = StartReady();
  core.OnDownload();
  ASSERT_TRUE(WaitForStampAfter(kRebooting, kSuccessWaitCable));
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  EXPECT_EQ(MsBetween(kDownloading, kTransferStart), 5000ms);
  // State 5 begins on the next turn (1 ms), then waits 4000 ms.
  EXPECT_EQ(MsBetween(kRebooting, kSuccessWaitCable), 1ms + 4000ms);
  EXPECT_EQ(OpensSince(*StampOf(kRebooting), false), std::vector<Ms>{1ms + 4000ms});
  EXPECT_EQ(validator_.Observe().image, firmware_);
  // The expected text is worked out from the file itself: the CRC over all its bytes, starting
  // from 0, as four upper-case hex digits with leading zeros. Eight chars leave room for the
  // terminating null.
  EXPECT_EQ(view_.DeviceCrc(), [&] {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(Crc16Kermit(0, firmware_)));
    return std::string(text);
  }());
  // One timer was set, for 8000 ms, and the answer at 4001 ms came before it could fire.
  EXPECT_EQ(view_.TimerIntervals(), std::vector<Ms>{8000ms});
  EXPECT_EQ(view_.TimerFired(), 0u);
  EXPECT_TRUE(view_.Messages().empty());
}

TEST_F(WorkerTest, RebootingValidatorIsProbedEverySecondUntilItAnswers) {
  standin::ValidatorModel model;
  // Falls between two probes on purpose: those at 4001, 5001 and 6001 ms go unanswered, and the
  // one at 7001 ms is the first after the validator is back.
  model.reboot_time = 6500ms;
  validator_.SetModel(model);
  StartReady().OnDownload();
  ASSERT_TRUE(WaitForStampAfter(kRebooting, kSuccessWaitCable));
  EXPECT_EQ(OpensSince(*StampOf(kRebooting), false), (std::vector<Ms>{4001ms, 5001ms, 6001ms, 7001ms}));
  EXPECT_EQ(MsBetween(kRebooting, kSuccessWaitCable), 7001ms);
  EXPECT_EQ(view_.TimerFired(), 0u);  // answered within the 8000 ms
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
}

TEST_F(WorkerTest, ValidatorThatNeverComesBackFiresTheTimerAt8SecondsAndIsStillProbed) {
  standin::ValidatorModel model;
  model.returns_after_reset = false;
  validator_.SetModel(model);
  StartReady().OnDownload();
  ASSERT_TRUE(WaitUntil([&] { return view_.TimerFired() == 1; }));
  ASSERT_TRUE(WaitForStampAfter(kRebooting, kSuccessWaitCable));
  // The timer's text is the same as the one for a validator that came back, so the time is what
  // tells them apart: 8001 ms is off the probe's answer in the tests above and matches the timer
  // set one turn after the reboot text.
  EXPECT_EQ(MsBetween(kRebooting, kSuccessWaitCable), 1ms + 8000ms);  // the timer from state 5
  ASSERT_TRUE(WaitForState(DownloaderState::kDetect));
  // Still probing every second, without detection starting again.
  const auto rebooting = *StampOf(kRebooting);
  // Twelve probes run from 4001 to 15001 ms, well past the timer at 8001 ms, which shows that its
  // firing neither stops the probes nor shifts their rhythm.
  ASSERT_TRUE(WaitUntil([&] { return OpensSince(rebooting, false).size() >= 12; }));
  const auto opens = OpensSince(rebooting, false);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(opens[i], Ms(4001 + 1000 * static_cast<long>(i))) << i;
  // A new detection would show its text again; its absence shows that the later opens belong to
  // the reboot probing.
  EXPECT_EQ(StampAfter(kRebooting, kDetecting), std::nullopt);

  validator_.Plug();  // the probing still running finds it
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  ASSERT_TRUE(WaitForStampAfter(kRebooting, kSuccessWaitCable));
  // Skip 1 passes over the text the timer caused, so this asks for a second showing, after the
  // validator was plugged in again.
  EXPECT_TRUE(StampAfter(kRebooting, kSuccessWaitCable, 1).has_value());
}

// One turn of 1 ms and the 99 ms pause before each check.
TEST_F(WorkerTest, ConnectionIsCheckedEvery100MsOfTurnAndPause) {
  StartReady();
  // Twenty-one requests are needed for twenty gaps.
  ASSERT_TRUE(WaitUntil([&] { return CountCode(validator_.Observe(), kConnectionCheckRequest) >= 21; }));
  // Stopped before the codes and times are read, so that the two lists describe the same requests
  // and can be paired by index.
  core_->Stop();
  const auto codes = validator_.Observe().request_codes;
  const auto times = validator_.RequestTimes();
  std::vector<Ms> gaps;
  for (std::size_t i = 1; i < codes.size() && gaps.size() < 20; ++i) {
    gaps.push_back(std::chrono::duration_cast<Ms>(times[i] - times[i - 1]));
  }
  // The first check is the detection's probe; the polls follow it.
  EXPECT_EQ(gaps, std::vector<Ms>(20, 100ms));
}

// --- retries, timed ---------------------------------------------------------------------------

TEST_F(WorkerTest, StatusRequestTriedElevenTimes200MsApartThenOneBox) {
  standin::ValidatorModel model;
  // The reply is well formed and arrives every time, so the retries are caused by its value and
  // not by silence.
  model.overrides.push_back({kStatusRequest, {0xE0, 0x01, 0x05}});  // status out of range
  validator_.SetModel(model);
  DownloaderCore& core = StartReady();
  std::optional<platform::Clock::TimePoint> box_at;
  // The clock is read inside the hook, at the moment of the box. Read later by the test, it would
  // already have moved on.
  view_.SetMessageHook([&](const test_support::Message&) { box_at = clock_.now(); });
  core.OnDownload();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, "ERROR!: Status Request. Reconnect USB cable.");
  EXPECT_EQ(view_.Messages().front().caption, "Download");
  const auto codes = validator_.Observe().request_codes;
  const auto times = validator_.RequestTimes();
  std::vector<Ms> tries;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Measured backwards from the box, so the tries come out as negative times, the last one as 0.
    if (codes[i] == kStatusRequest) tries.push_back(std::chrono::duration_cast<Ms>(times[i] - *box_at));
  }
  // Eleven tries, 200 ms apart, the box right after the last.
  std::vector<Ms> expected;
  // Gives -2000, -1800 and so on up to 0: one first try and ten repeats.
  for (long i = 10; i >= 0; --i) expected.push_back(Ms(-200 * i));
  EXPECT_EQ(tries, expected);
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  EXPECT_EQ(view_.Messages().size(), 1u);
}

TEST_F(WorkerTest, ReopenTriedElevenTimes200MsApartThenDetectionWithoutABox) {
  standin::ValidatorModel model;
  // The status phase gets its answer; every later Status Request (the reopen probes) a wrong one.
  model.overrides.push_back({kStatusRequest, {0xE0, 0x01, 0x05}, 1, -1});
  validator_.SetModel(model);
  StartReady().OnDownload();
  ASSERT_TRUE(WaitForStampAfter(kDownloading, kDetecting));
  const auto downloading = *StampOf(kDownloading);
  std::vector<Ms> expected;
  // The first reopen comes after the 5000 ms wait, the eleventh at 5000 + 10 * 200 = 7000 ms.
  for (long i = 0; i < 11; ++i) expected.push_back(Ms(5000 + 200 * i));
  const auto opens = OpensSince(downloading);
  // Only the first eleven opens are compared, because detection goes on to open the same port. The
  // minimum keeps the range inside the vector, so too few opens show as a failed comparison and
  // not as a read past the end.
  EXPECT_EQ(
      std::vector<Ms>(opens.begin(), opens.begin() + std::min<std::ptrdiff_t>(
                                                         11, static_cast<std::ptrdiff_t>(opens.size()))),
      expected);
  EXPECT_TRUE(view_.Messages().empty());
}

TEST_F(WorkerTest, PlainResetProbesElevenTimes100MsApartThenDetection) {
  standin::ValidatorModel model;
  model.returns_after_reset = false;
  validator_.SetModel(model);
  StartReady().OnManualReset();
  ASSERT_TRUE(WaitForStampAfter(kRebooting, kDetecting));
  std::vector<Ms> expected;
  // The first probe comes at the same clock time as the reboot text, the eleventh 1000 ms later.
  // That is why the opens are taken inclusively here.
  for (long i = 0; i < 11; ++i) expected.push_back(Ms(100 * i));
  const auto opens = OpensSince(*StampOf(kRebooting));
  // Must stop the test if it fails, as the next line takes eleven elements without a further
  // check.
  ASSERT_GE(opens.size(), 11u);
  EXPECT_EQ(std::vector<Ms>(opens.begin(), opens.begin() + 11), expected);
  EXPECT_TRUE(view_.Messages().empty());
}

TEST_F(WorkerTest, PlainResetFindsTheValidatorBackWithinItsProbes) {
  standin::ValidatorModel model;
  model.reboot_time = 400ms;
  validator_.SetModel(model);
  StartReady().OnManualReset();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, kResetDone);
  EXPECT_EQ(view_.Messages().front().caption, "Reset");
  // The probes at 0 to 300 ms find nothing. The one at exactly 400 ms is answered, so the end of
  // reboot_time already counts as back, and no probe follows it.
  EXPECT_EQ(OpensSince(*StampOf(kRebooting)), (std::vector<Ms>{0ms, 100ms, 200ms, 300ms, 400ms}));
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  EXPECT_EQ(MsBetween(kRebooting, kConnected), 400ms);
  EXPECT_EQ(StampAfter(kRebooting, kDetecting), std::nullopt);
}

TEST_F(WorkerTest, ManualModeKeepsThePortThenTheResetCompletesTheDownload) {
  standin::ValidatorModel model;
  model.reboot_time = 0ms;
  validator_.SetModel(model);
  // 5000 bytes fit in a single block, since this test is about what follows the transfer.
  DownloaderCore& core = StartReady(ResetMode::kManual, 5000);
  core.OnDownload();
  ASSERT_TRUE(WaitUntil([&] { return view_.HasStatus(kSuccessNoReset); }));
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  // Checked before the manual reset, so the single reset counted at the end can come only from
  // OnManualReset.
  EXPECT_EQ(validator_.Observe().resets, 0u);
  // The buttons come back just after the state and the text.
  EXPECT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kReady; }));
  core.OnManualReset();
  ASSERT_TRUE(WaitUntil([&] { return view_.CountStatus(kSuccessWaitCable) == 2; }));
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  EXPECT_EQ(MsBetween(kRebooting, kSuccessWaitCable), 0ms);  // the state-4 text at once
  EXPECT_EQ(validator_.Observe().resets, 1u);
}

// --- the fault matrix of the download road ----------------------------------------------------

struct FaultCase {
  // Becomes part of the test's name.
  const char* name;
  // Changes a fresh model into the faulty one; whatever it leaves alone keeps the normal
  // behaviour.
  std::function<void(standin::ValidatorModel&)> model;
  const char* message;  // the box
};

class DownloadFault : public WorkerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFault, EndsInItsMessageAndDetectsAgain) {
  const FaultCase& c = GetParam();
  DownloaderCore& core = StartReady();
  standin::ValidatorModel model;
  c.model(model);
  // Set only after StartReady, so detection meets a normal validator and the fault first shows
  // during the download.
  validator_.SetModel(model);
  core.OnDownload();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, c.message);
  EXPECT_EQ(view_.Messages().front().caption, "Download");
  // The first showing belongs to the start, the second to the detection that follows the fault.
  ASSERT_TRUE(WaitUntil([&] { return view_.CountStatus(kDetecting) == 2; }));
  // None of these faults may lead to a reset. The cases with a bad version reply come last on the
  // road and still end before it.
  EXPECT_EQ(validator_.Observe().resets, 0u);
  EXPECT_FALSE(view_.HasStatus(kSuccessNoReset));
  EXPECT_FALSE(view_.HasStatus(kSuccessWaitCable));
  EXPECT_EQ(view_.Messages().size(), 1u);
}

void Reply(standin::ValidatorModel& model, std::uint8_t code, std::vector<std::uint8_t> reply, int skip = 0) {
  // `skip` is the number of requests answered normally before the override takes over, and -1
  // keeps it in force for every later one. Retries therefore meet the same reply and cannot
  // recover by chance. The silent cases pass an empty reply.
  model.overrides.push_back({code, std::move(reply), skip, -1});
}

INSTANTIATE_TEST_SUITE_P(
    Cells, DownloadFault,
    ::testing::Values(FaultCase{"StatusSilent", [](auto& m) { Reply(m, kStatusRequest, {}); },
                                "ERROR!: Status Request. Reconnect USB cable."},
                      FaultCase{"StartSilent", [](auto& m) { Reply(m, kDownloadStartRequest, {}); },
                                "ERROR!:DownloadStart"},
                      FaultCase{"StartWrongReply",
                                [](auto& m) {
                                  // Starts with 0xE2, the code the block cases below use, in
                                  // answer to the start request.
                                  Reply(m, kDownloadStartRequest, {0xE2, 0x01, 0x00});
                                },
                                "ERROR!:DownloadStart"},
                      FaultCase{"BlockAckShort",
                                [](auto& m) {
                                  // The second byte announces one more byte, and none follows.
                                  Reply(m, kDataBlockRequest, {0xE2, 0x01});
                                },
                                "Download Data Error"},
                      FaultCase{"BlockRefused",
                                [](auto& m) {
                                  // Has the full length, unlike the case above; here the last
                                  // byte, 1, is what makes the worker give up.
                                  Reply(m, kDataBlockRequest, {0xE2, 0x01, 0x01});
                                },
                                "Download Data Error"},
                      FaultCase{"BlockPollWrong",
                                [](auto& m) {
                                  // Two Status Requests pass first: the one of the status phase
                                  // and the probe after the port is reopened. The third is the
                                  // poll that belongs to the data block, so the fault shows as a
                                  // data error and not as a status error.
                                  Reply(m, kStatusRequest, {0xE0, 0x01, 0x09}, 2);
                                },
                                "Download Data Error"},
                      FaultCase{"DisconnectMidTransfer", [](auto& m) { m.disconnect_after_bytes = 40000; },
                                "Download Data Error"},
                      FaultCase{"EndSilent", [](auto& m) { Reply(m, kDownloadEndRequest, {}); },
                                "ERROR!:Download End Confirmation."},
                      FaultCase{"EndShort",
                                [](auto& m) {
                                  // Three bytes are announced and two follow, so the reply breaks
                                  // off inside its content.
                                  Reply(m, kDownloadEndRequest, {0xE3, 0x03, 0x00, 0x12});
                                },
                                "ERROR!:Download End Confirmation."},
                      FaultCase{"VersionWrongCode",
                                [](auto& m) {
                                  // Complete in its length, but with 0xE5 where the case below has
                                  // the code 0xE4.
                                  Reply(m, kVersionRequest, {0xE5, 0x01, 0x41});
                                },
                                "ERROR!:Version Request."},
                      FaultCase{"VersionCut",
                                [](auto& m) {
                                  // The code is right, but five bytes are announced and two come.
                                  // A shortened version text must not be taken for a whole one.
                                  Reply(m, kVersionRequest, {0xE4, 0x05, 'V', '1'});
                                },
                                "ERROR!:Version Request."}),
    platform::testing::CaseName());

TEST_F(WorkerTest, ValidatorGoneDuringThePrepareWaitEndsInDetectionWithoutABox) {
  DownloaderCore& core = StartReady();
  // Runs on the worker's thread as the wait begins, so the cable is gone for the whole 5000 ms,
  // however fast the test's thread is.
  OnStatus(kDownloading, [this] { validator_.Unplug(); });
  core.OnDownload();
  ASSERT_TRUE(WaitForStampAfter(kDownloading, kDetecting));
  EXPECT_EQ(OpensSince(*StampOf(kDownloading)).size() >= 11, true);
  // Index 10 is the eleventh try: 5000 + 10 * 200 = 7000 ms. The reopen keeps its full count even
  // though no port answers at all.
  EXPECT_EQ(OpensSince(*StampOf(kDownloading))[10], 7000ms);
  EXPECT_TRUE(view_.Messages().empty());
  EXPECT_EQ(core.State(), DownloaderState::kDetect);
}

TEST_F(WorkerTest, ResetThatCannotBeWrittenShowsItsBox) {
  DownloaderCore& core = StartReady();
  // The command is taken at the start of a turn; the reset goes one turn (1 ms) later. In between
  // the line refuses every write.
  {
    // Without the hold, the turn between taking the command and writing the reset could pass
    // before the line is told to refuse writes.
    const platform::ManualClock::Hold hold(clock_);
    core.OnManualReset();
    // Stops as soon as the state shows that the command was taken. Leaving the block then releases
    // the clock, and the next turn runs into the refusal.
    StepUntil(clock_, [&] { return core.State() == DownloaderState::kReset; });
    validator_.Line().fail_writes(std::make_error_code(std::errc::io_error));
  }
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text, "ERROR!:Reset Request.");
  // This error carries the caption "Download" although a reset failed; the box for a successful
  // reset is the one with "Reset".
  EXPECT_EQ(view_.Messages().front().caption, "Download");
  // An empty error code lets writes succeed again, which the connection needs in order to reach
  // kConnected.
  validator_.Line().fail_writes({});
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
}

TEST_F(WorkerTest, CableDroppedWhileConnectedReturnsToDetection) {
  DownloaderCore& core = StartReady();
  validator_.Unplug();
  ASSERT_TRUE(WaitUntil([&] { return view_.CountStatus(kDetecting) == 2; }));
  // The chosen file is kept when the cable goes: the state falls back to a file without a device,
  // and plugging in alone makes it ready again.
  EXPECT_EQ(core.GetUiState(), UiState::kFileNoDevice);
  validator_.Plug();
  ASSERT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kReady; }));
  EXPECT_EQ(view_.CountStatus(kConnected), 2u);
  EXPECT_TRUE(view_.Messages().empty());
}

// --- commands and modes -------------------------------------------------------------------------

TEST_F(WorkerTest, DownloadWithoutValidatorAsksForTheCableOnce) {
  // Unplugged before the worker starts, so that no search can find the validator before the
  // command is given.
  validator_.Unplug();
  DownloaderCore& core = StartCore();
  core.SetUiState(UiState::kFileNoDevice);
  ASSERT_TRUE(WaitUntil([&] { return view_.HasStatus(kDetecting); }));
  core.OnDownload();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_.Messages().front().text,
            "USB connection is NOT established. Check if USB cable is connected. Or reconnect it.");
  EXPECT_EQ(view_.Messages().front().caption, "COM Port");
  ASSERT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kFileNoDevice; }));
  // Two more searches: the command went with the box.
  const std::size_t after_box = AllOpens();
  // Forty opens are two searches of twenty names. A command still pending would have shown a
  // second box by then.
  ASSERT_TRUE(WaitUntil([&] { return AllOpens() >= after_box + 40; }));
  EXPECT_EQ(view_.Messages().size(), 1u);
}

// Left over in auto mode, a command is dropped quietly and detection goes on: with auto mode still
// on, the validator found next is downloaded (once); with auto mode switched off meanwhile, nothing
// of the old command is left to show a box or to start a download.
class PendingCommandTest : public WorkerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PendingCommandTest, CommandPendingInAutoModeIsDroppedAndDetectionGoesOn) {
  const bool auto_stays_on = GetParam();
  validator_.Unplug();
  firmware_ = *standin::testing::MakeFirmwareImage({1000, "ZAV-T ", "V1"});
  const fs::path file = windir_.path() / "firmware.bin";
  standin::testing::WriteFile(file, firmware_);
  DownloaderCore& core = StartCore();
  core.SetFirmwarePath(file);
  core.SetUiState(UiState::kFileNoDevice);
  ASSERT_TRUE(WaitUntil([&] { return view_.HasStatus(kDetecting); }));
  // Switched on before the command is given, so that the worker meets the command with auto mode
  // already in effect.
  core.OnAutoDownloadMode(true);
  core.OnDownload();
  // The worker's next turn takes UiState back to 2 (no device), and the command with it; a whole
  // search after that, the command is gone.
  ASSERT_TRUE(WaitUntil([&] { return core.GetUiState() == UiState::kFileNoDevice; }));
  const std::size_t opens = AllOpens();
  // The count may be taken in the middle of a search. If 7 of 20 names were tried, 13 more end
  // that search and 20 make up the next, 33 in all; waiting for 40 always covers a whole one.
  ASSERT_TRUE(WaitUntil([&] { return AllOpens() >= opens + 40; }));
  if (!auto_stays_on) core.OnAutoDownloadMode(false);

  validator_.Plug();
  if (auto_stays_on) {
    ASSERT_TRUE(WaitUntil([&] { return view_.HasStatus(kSuccessWaitCable); }));
    EXPECT_EQ(validator_.Observe().image, firmware_);
  } else {
    ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
    const auto checks = CountCode(validator_.Observe(), kConnectionCheckRequest);
    // Twenty further checks give a leftover command ample turns to start a download before the
    // test concludes that there is none.
    ASSERT_TRUE(
        WaitUntil([&] { return CountCode(validator_.Observe(), kConnectionCheckRequest) >= checks + 20; }));
    EXPECT_EQ(core.State(), DownloaderState::kConnected);
    EXPECT_EQ(core.GetUiState(), UiState::kReady);
    EXPECT_FALSE(view_.HasStatus(kDownloading));
  }
  // Counted at the validator, so a download would be noticed even if no text had announced it.
  // With auto mode on, exactly one start shows that the dropped command did not add a second.
  EXPECT_EQ(CountCode(validator_.Observe(), kDownloadStartRequest), auto_stays_on ? 1u : 0u);
  EXPECT_TRUE(view_.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(AutoMode, PendingCommandTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                           return mode.param ? "StaysOn" : "SwitchedOff";
                         });

TEST_F(WorkerTest, AutoModeSwitchedOnWhileConnectedDownloadsAtOnceAndNotAgainInState3) {
  DownloaderCore& core = StartReady();
  // Remembered so that only the refreshes caused by the mode change are compared below, without
  // those of the start.
  const std::size_t before = view_.Refreshes().size();
  core.OnAutoDownloadMode(true);
  ASSERT_TRUE(WaitUntil([&] { return view_.HasStatus(kDownloading); }));
  // Busy from the mode change, and again from the download it triggers.
  const std::vector<UiState> refreshes = view_.Refreshes();
  EXPECT_EQ(std::vector(refreshes.begin() + static_cast<std::ptrdiff_t>(before), refreshes.end()),
            (std::vector{UiState::kBusy, UiState::kBusy}));
  ASSERT_TRUE(WaitForState(DownloaderState::kDone));
  const auto checks = CountCode(validator_.Observe(), kConnectionCheckRequest);
  // The connection checks go on in kDone. Five more of them without a second start request show
  // that a validator left on the cable is not downloaded again.
  ASSERT_TRUE(
      WaitUntil([&] { return CountCode(validator_.Observe(), kConnectionCheckRequest) >= checks + 5; }));
  EXPECT_EQ(CountCode(validator_.Observe(), kDownloadStartRequest), 1u);

  // The next validator plugged in is downloaded as well.
  validator_.Unplug();
  // The absence must be noticed before the validator returns; plugged back in too soon, it could
  // pass for the one already done.
  ASSERT_TRUE(WaitForState(DownloaderState::kDetect));
  validator_.Plug();
  ASSERT_TRUE(WaitUntil([&] { return view_.CountStatus(kSuccessWaitCable) >= 2; }));
  EXPECT_EQ(CountCode(validator_.Observe(), kDownloadStartRequest), 2u);
  // Each box is reported with its text, which says more than a wrong count would.
  for (const auto& box : view_.Messages()) ADD_FAILURE() << "unexpected box: " << box.text;
}

struct BlockCase {
  std::size_t size;
  // The values of the bar in order: 0 at the start, then one after each block.
  std::vector<unsigned> progress;
  // Compared exactly, and the padding differs: "99%" is preceded by two spaces, "0%" and "100%" by
  // one.
  std::vector<std::string> texts;
};

class BlockProgress : public WorkerTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockProgress, BarAndTextAfterEachBlock) {
  const BlockCase& c = GetParam();
  // Manual mode ends the road at the text for a download without reset, so no reboot wait follows
  // the last block.
  StartReady(ResetMode::kManual, c.size).OnDownload();
  ASSERT_TRUE(WaitUntil([&] { return view_.HasStatus(kSuccessNoReset); }));
  EXPECT_EQ(view_.Progress(), c.progress);
  for (const std::string& text : c.texts) EXPECT_TRUE(view_.HasStatus(text)) << text;
  EXPECT_EQ(validator_.Observe().image, firmware_);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BlockProgress,
    ::testing::Values(BlockCase{30720, {0, 100}, {"Downloading : 0%", "Downloading : 100%"}},
                      BlockCase{30721, {0, 99, 100}, {"Downloading :  99%", "Downloading : 100%"}}),
    [](const auto& test) { return "Size" + std::to_string(test.param.size); });

// Once the validator has been found, detection probes only its port: a device at an earlier
// entry of the table is never asked again.
TEST_F(WorkerTest, AfterTheFirstFindOnlyTheFoundPortIsProbed) {
  standin::ValidatorModel mute_model;
  // This device opens like a working one but does not answer, so each search that reaches it
  // leaves a trace in its list of requests.
  mute_model.silent = true;
  second_ = std::make_unique<standin::testing::ScriptedValidator>(clock_, mute_model);
  standin::testing::ScriptedValidator& mute = *second_;
  validator_.Unplug();
  view_.SetStatusHook({});
  // Two devices share one opener: the validator takes COM2 and passes other names on to the opener
  // of the mute device on COM1. This is why the core is built here and not by StartCore.
  auto inner = validator_.Opener("COM2", mute.Opener("COM1"));
  // Atomic because the worker's thread counts while the test's thread reads.
  std::atomic<int> com2_opens{0};
  core_ = std::make_unique<DownloaderCore>(view_, clock_, [&, inner](std::string_view name) {
    if (name == "COM2") ++com2_opens;
    return inner(name);
  });
  validator_.Plug();
  core_->StartWorker();
  ASSERT_TRUE(WaitForState(DownloaderState::kConnected));
  // The first search passes the mute device on its way to COM2 and asks it once.
  EXPECT_EQ(mute.Observe().request_codes, std::vector<std::uint8_t>{kConnectionCheckRequest});

  validator_.Unplug();
  ASSERT_TRUE(WaitUntil([&] { return view_.CountStatus(kDetecting) == 2; }));
  const int opens = com2_opens;
  ASSERT_TRUE(WaitUntil([&] { return com2_opens >= opens + 3; }));  // three detections
  validator_.Plug();
  ASSERT_TRUE(WaitUntil([&] { return view_.CountStatus(kConnected) == 2; }));
  // Still the single request of the first search, although detection has run several times since.
  // A full scan would have added more.
  EXPECT_EQ(mute.Observe().request_codes, std::vector<std::uint8_t>{kConnectionCheckRequest});
}

// --- the quiet search ---------------------------------------------------------------------------

// No port can be opened: each search tries all twenty names, then waits 250 ms for the ports to
// change (one turn of 1 ms before the next search).
TEST_F(WorkerTest, SearchWithEveryOpenFailingPauses250MsBetweenScans) {
  validator_.Unplug();
  // Taken before the core starts, so that the first turn counts as 1 ms.
  const auto start = clock_.now();
  StartCore();
  ASSERT_TRUE(WaitUntil([&] { return OpensSince(start).size() >= 4; }));
  core_->Stop();
  const auto opens = OpensSince(start);
  // Each search follows the last by 250 ms of pause and 1 ms of turn: 1, 1 + 251 = 252, 503, 754.
  // The tries within a search take no clock time.
  EXPECT_EQ(std::vector<Ms>(opens.begin(), opens.begin() + 4), (std::vector<Ms>{1ms, 252ms, 503ms, 754ms}));
  // Taken only after the last call to OpensSince, which locks the same mutex. The test reads
  // opens_ directly to count all names and not just the validator's port.
  const std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count_if(opens_.begin(), opens_.end(),
                          [](const auto& o) { return o.second == platform::Clock::TimePoint{} + 1ms; }),
            20);
}

class QuietSearch : public WorkerTest {
 protected:
  // The worker has searched once and waits; the clock moves only when the test moves it.
  void StartWaiting() {
    validator_.Unplug();
    // The clock is held before the worker exists, so that not even its first turn can pass
    // unnoticed.
    hold_.emplace(clock_);
    StartCore();
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(1ms);  // the first turn
    // The twenty opens are awaited before the sleeper below. Otherwise the worker, not yet woken
    // from its first turn, could be mistaken for one already in the pause after the search.
    ASSERT_TRUE(WaitUntil([&] { return opens_count() >= 20; }));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    waiting_since_ = clock_.now();
  }
  std::size_t opens_count() const {
    const std::lock_guard lock(mutex_);
    return opens_.size();
  }
  bool Connected() const { return view_.HasStatus(kConnected); }
  void TearDown() override {
    // The hold goes first, so that the clock runs again while the base class stops the worker.
    hold_.reset();
    WorkerTest::TearDown();
  }

  std::optional<platform::ManualClock::Hold> hold_;
  platform::Clock::TimePoint waiting_since_{};
};

// Found within a few turns, long before the 250 ms pause would have ended.
TEST_F(QuietSearch, LinkAddedWhileTheSearchWaitsIsFoundAtOnce) {
  StartWaiting();
  // Plugged in before the link appears, so the search that the change sets off already finds a
  // validator that answers.
  validator_.Plug();
  fs::create_symlink("/dev/null", devices_.path() / kValidatorPort);
  EXPECT_LT(StepUntil(clock_, [&] { return Connected(); }), 50ms);
  EXPECT_TRUE(Connected());
}

TEST_F(QuietSearch, LinkReplacedWhileTheSearchWaitsIsFoundAtOnce) {
  fs::create_symlink("/nonexistent/old-port", devices_.path() / kValidatorPort);
  StartWaiting();
  validator_.Plug();
  const fs::path fresh = devices_.path() / ".fresh";
  fs::create_symlink("/dev/null", fresh);
  // A rename puts the new link in place of the old one in a single step, so the port's name is
  // there throughout. The worker has to notice that the entry changed, not just that a name was
  // added.
  fs::rename(fresh, devices_.path() / kValidatorPort);
  EXPECT_LT(StepUntil(clock_, [&] { return Connected(); }), 50ms);
  EXPECT_TRUE(Connected());
}

TEST_F(QuietSearch, WithoutAChangeTheNextSearchComesAfter250Ms) {
  StartWaiting();
  validator_.Plug();  // no trace in the device folder
  // One millisecond short of the pause, so a search that came early would show as more than twenty
  // opens.
  clock_.advance(249ms);
  EXPECT_EQ(opens_count(), 20u);  // still waiting
  // From here the clock runs by itself, through the last millisecond of the pause and the turn
  // after it.
  hold_.reset();
  ASSERT_TRUE(WaitUntil([&] { return Connected(); }));
  EXPECT_EQ(*StampOf(kConnected) - waiting_since_, 250ms + 1ms);  // the pause, then a turn
}

TEST(QuietSearchFolder, MissingDeviceFolderIsWaitedForLikeAnEmptyOne) {
  platform::testing::TempFolder root;
  const fs::path folder = root.path() / "dosdevices";
  // Points at a folder that is not created yet, which is why this test does without the fixture
  // and its ready-made device folder.
  platform::testing::ScopedEnv devices("DOSDEVICES", folder.string());
  TempEnvFolder windir("WINDIR");
  platform::ManualClock clock;
  standin::testing::ScriptedValidator validator(clock);
  validator.Unplug();
  FakeView view;
  std::atomic<int> opens{0};
  auto inner = validator.Opener(kValidatorPort);
  // Held before the core is built and started, so the test alone moves the clock through the first
  // search and into the pause.
  std::optional<platform::ManualClock::Hold> hold(clock);
  DownloaderCore core(view, clock, [&](std::string_view name) {
    ++opens;
    return inner(name);
  });
  core.StartWorker();
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(1ms);
  ASSERT_TRUE(WaitUntil([&] { return opens >= 20; }));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  validator.Plug();
  // The folder and the link appear while the worker waits, and the bound of 50 ms shows that a
  // folder missing at the start does not cost the full 250 ms pause.
  fs::create_directories(folder);
  fs::create_symlink("/dev/null", folder / kValidatorPort);
  EXPECT_LT(StepUntil(clock, [&] { return core.State() == DownloaderState::kConnected; }), 50ms);
  EXPECT_EQ(core.State(), DownloaderState::kConnected);
  // Released before Stop, so the worker is not asked to finish on a clock that stands still.
  hold.reset();
  core.Stop();
}

}  // namespace
}  // namespace zav::downloader::downloader_worker_test
