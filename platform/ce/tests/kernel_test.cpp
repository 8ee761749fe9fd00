/*
 * Checks event waits and the per-thread last error against a manual clock, which the fixture
 * installs for each test, so a wait of five seconds need not take real time.
 */
#include "platform/ce/kernel.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::ce {
namespace {

using namespace std::chrono_literals;

class KernelTest : public ::testing::Test {
 protected:
  KernelTest() { SetKernelClock(&clock_); }
  // Runs before clock_ is destroyed, so the kernel is not left pointing at a dead clock.
  ~KernelTest() override { SetKernelClock(nullptr); }
  ManualClock clock_;
};

TEST_F(KernelTest, AWaitTimesOutOnTheKernelClock) {
  Event event(true, false);
  const auto start = clock_.now();
  EXPECT_EQ(event.Wait(5000), kWaitTimeout);
  // Nothing here advances the clock; the timed wait itself must move it by the full limit.
  EXPECT_EQ(clock_.now() - start, 5000ms);
  EXPECT_EQ(event.Wait(0), kWaitTimeout);
}

TEST_F(KernelTest, AManualResetEventStaysSetAndAnAutoResetEventReleasesOnce) {
  Event manual(true, true);
  EXPECT_EQ(manual.Wait(0), kWaitObject0);
  EXPECT_EQ(manual.Wait(0), kWaitObject0);
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), kWaitTimeout);

  Event automatic(false, false);
  automatic.Set();
  EXPECT_EQ(automatic.Wait(0), kWaitObject0);
  EXPECT_EQ(automatic.Wait(0), kWaitTimeout);
}

TEST_F(KernelTest, SetReleasesAWaiterWithoutATimeLimit) {
  Event event(false, false);
  std::thread waiter([&] { EXPECT_EQ(event.Wait(kInfinite), kWaitObject0); });
  // Without this, Set could come before the wait, and no blocked thread would be released.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  event.Set();
  waiter.join();
  EXPECT_EQ(event.Wait(0), kWaitTimeout) << "the release used the signal up";
}

TEST_F(KernelTest, TheLastErrorBelongsToTheThread) {
  SetLastError(87);
  std::thread([] {
    // A new thread starts at 0, not at the 87 set by its creator.
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(6);
  }).join();
  EXPECT_EQ(GetLastError(), 87u);
}

}  // namespace
}  // namespace platform::ce
