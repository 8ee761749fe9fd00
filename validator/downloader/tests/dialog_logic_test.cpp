// The dialog's handler logic, without a worker thread running.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "validator/downloader/core/downloader_core.h"
#include "validator/downloader/tests/test_support.h"

namespace zav::downloader {
namespace {

using test_support::FakeView;

class DialogLogicTest : public ::testing::Test {
 protected:
  FakeView view_;
  platform::ScaledClock clock_{0.02};
  DownloaderCore core_{view_, clock_};
};

TEST_F(DialogLogicTest, AutoModeChangeWhileDetectingShowsFileWithoutDevice) {
  core_.SetUiState(UiState::kFileNoDevice);  // a valid file: the box can be ticked
  for (const bool on : {true, false}) {
    core_.OnAutoDownloadMode(on);
    EXPECT_EQ(core_.AutoMode(), on);
    core_.ApplyAutoModeChange();
    EXPECT_EQ(core_.GetUiState(), UiState::kFileNoDevice);
  }
  EXPECT_EQ(view_.Refreshes(),
            (std::vector{UiState::kFileNoDevice, UiState::kFileNoDevice, UiState::kFileNoDevice}));

  core_.ApplyAutoModeChange();  // nothing changed since: no refresh
  EXPECT_EQ(view_.Refreshes().size(), 3u);
}

// Browse unticks the box (UiState 0): a change made before it must not bring back a file state.
TEST_F(DialogLogicTest, AutoModeChangeNeverLeavesTheNoFileState) {
  core_.SetUiState(UiState::kFileNoDevice);
  core_.OnAutoDownloadMode(true);
  core_.SetUiState(UiState::kNoFile);
  core_.ApplyAutoModeChange();
  EXPECT_EQ(core_.GetUiState(), UiState::kNoFile);
  EXPECT_FALSE(core_.AutoMode());

  core_.OnAutoDownloadMode(false);  // a change that arrives while there is no valid file
  core_.ApplyAutoModeChange();
  EXPECT_EQ(core_.GetUiState(), UiState::kNoFile);
  EXPECT_EQ(view_.LastRefresh(), UiState::kNoFile);
}

TEST_F(DialogLogicTest, NoFileStateUnticksAutoModeAndSelectsAutoReset) {
  core_.OnAutoDownloadMode(true);
  core_.SetResetMode(ResetMode::kManual);
  core_.SetUiState(UiState::kNoFile);
  EXPECT_FALSE(core_.AutoMode());
  EXPECT_EQ(core_.GetResetMode(), ResetMode::kAuto);
  EXPECT_EQ(view_.LastRefresh(), UiState::kNoFile);

  core_.SetResetMode(ResetMode::kManual);
  core_.SetUiState(UiState::kFileNoDevice);  // other states keep the selection
  EXPECT_EQ(core_.GetResetMode(), ResetMode::kManual);
}

TEST_F(DialogLogicTest, DownloadClearsTheDeviceCrcAndMarksBusy) {
  view_.SetDeviceCrcText("1234");
  core_.SetFirmwarePath("/tmp/firmware.bin");
  core_.OnDownload();
  EXPECT_EQ(view_.DeviceCrc(), "");
  EXPECT_EQ(core_.GetUiState(), UiState::kBusy);
  EXPECT_EQ(view_.LastRefresh(), UiState::kBusy);
}

TEST_F(DialogLogicTest, RebootTimerThatIsNotRunningChangesNothing) {
  core_.OnRebootTimer();
  EXPECT_TRUE(view_.Statuses().empty());
  EXPECT_EQ(core_.State(), DownloaderState::kDetect);
}

TEST_F(DialogLogicTest, StopWithoutWorkerIsHarmless) {
  core_.Stop();
  core_.Stop();
  EXPECT_EQ(core_.State(), DownloaderState::kDetect);
}

}  // namespace
}  // namespace zav::downloader
