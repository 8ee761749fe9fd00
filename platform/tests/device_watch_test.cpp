// The device watch on a folder of its own: a change wakes a wait at once, without one the wait
// lasts its limit on the clock.
#include "platform/device_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DeviceWatchTest : public ::testing::Test {
 protected:
  // Runs `change` once the wait has begun; true when the change (not the limit) ended the wait.
  template <typename Change>
  bool WaitThrough(DeviceWatch& watch, Change change) {
    ManualClock clock;
    const ManualClock::Hold hold(clock);  // only a change can end the wait
    std::jthread changer([&] {
      clock.wait_for_sleepers(1);
      change();
    });
    return watch.wait(clock, 250ms);
  }

  testing::TempFolder root_;
  const fs::path folder_ = root_.path() / "dosdevices";
  const fs::path dev_ = root_.path() / "dev";
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(dev_);
  }
};

// One watch per change: the events of one change may come in more than one batch.
TEST_F(DeviceWatchTest, LinkAddedReplacedOrRemovedEndsTheWait) {
  {
    DeviceWatch watch(folder_, dev_);
    EXPECT_TRUE(WaitThrough(watch, [&] { fs::create_symlink("/dev/null", folder_ / "COM3"); }));
  }
  {
    DeviceWatch watch(folder_, dev_);
    EXPECT_TRUE(WaitThrough(watch, [&] {
      fs::create_symlink("/dev/zero", folder_ / ".fresh");
      fs::rename(folder_ / ".fresh", folder_ / "COM3");
    }));
  }
  {
    DeviceWatch watch(folder_, dev_);
    EXPECT_TRUE(WaitThrough(watch, [&] { fs::remove(folder_ / "COM3"); }));
  }
}

TEST_F(DeviceWatchTest, DeviceNodeAppearingEndsTheWait) {
  DeviceWatch watch(folder_, dev_);
  EXPECT_TRUE(WaitThrough(watch, [&] { fs::create_symlink("/dev/null", dev_ / "ttyACM0"); }));
}

TEST_F(DeviceWatchTest, WithoutAChangeTheWaitLastsItsLimit) {
  DeviceWatch watch(folder_, dev_);
  ManualClock clock;
  const auto start = clock.now();
  EXPECT_FALSE(watch.wait(clock, 250ms));
  EXPECT_EQ(clock.now() - start, 250ms);
}

TEST_F(DeviceWatchTest, ChangeBetweenTwoWaitsEndsTheNextAtOnce) {
  DeviceWatch watch(folder_, dev_);
  fs::create_symlink("/dev/null", folder_ / "COM3");
  ManualClock clock;
  const ManualClock::Hold hold(clock);
  // The event may still be on its way from the kernel; the wait ends as it arrives.
  EXPECT_TRUE(watch.wait(clock, 250ms));
  EXPECT_EQ(clock.now(), Clock::TimePoint{});
}

TEST_F(DeviceWatchTest, MissingFolderIsWatchedFromItsParentUntilItComes) {
  const fs::path missing = root_.path() / "later" / "dosdevices";
  DeviceWatch watch(missing, dev_);
  EXPECT_TRUE(WaitThrough(watch, [&] { fs::create_directories(missing); }));
  // The next wait watches the folder itself (and counts that as a change: it may have been
  // filled meanwhile); a link in it then ends a wait, the parent no longer watched.
  ManualClock clock;
  EXPECT_TRUE(watch.wait(clock, 0ms));
  EXPECT_TRUE(WaitThrough(watch, [&] { fs::create_symlink("/dev/null", missing / "COM3"); }));
}

TEST_F(DeviceWatchTest, StopEndsTheWait) {
  DeviceWatch watch(folder_, dev_);
  ManualClock clock;
  const ManualClock::Hold hold(clock);
  std::stop_source stop;
  std::jthread stopper([&] {
    clock.wait_for_sleepers(1);
    stop.request_stop();
  });
  EXPECT_FALSE(watch.wait(clock, 250ms, stop.get_token()));
}

}  // namespace
}  // namespace platform
