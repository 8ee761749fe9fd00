/*
 * Checks the clocks behind timed waits: how long a sleep lasts in real time, how far the clock's
 * own time moves meanwhile, and how a stop token cuts a sleep short. Real time is taken from
 * steady_clock, apart from the scaled clock under test. Lower bounds are tight because a sleep
 * must not end early, and upper bounds are loose so that a busy machine does not fail them.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/testing/wait.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

TEST(ScaledClockTest, SleepLastsTheScaledRealTimeAndAdvancesClockTime) {
  // At factor 0.01, 2 s on the clock last 2000 × 0.01 = 20 ms of real time, and now() must run
  // faster to match, so those 20 ms read as at least 2 s.
  const ScaledClock clock(0.01);
  const auto real_start = RealClock::now();
  const auto clock_start = clock.now();
  EXPECT_TRUE(clock.sleep_for(2s));
  const auto real_elapsed = RealClock::now() - real_start;
  const auto clock_elapsed = clock.now() - clock_start;
  EXPECT_GE(real_elapsed, 20ms);
  EXPECT_LT(real_elapsed, 1s);
  EXPECT_GE(clock_elapsed, 2s);
}

TEST(ScaledClockTest, ToRealMultipliesByTheFactor) {
  EXPECT_EQ(ScaledClock(0.05).to_real(300ms), 15ms);
  EXPECT_EQ(ScaledClock(2.0).to_real(1s), 2s);
  EXPECT_EQ(SystemClock::instance().to_real(300ms), 300ms);
}

TEST(ScaledClockTest, HugeDurationsSaturateInsteadOfWrapping) {
  const ScaledClock slow(1000.0);
  // Half the largest duration times 1000 does not fit in a Duration. A wrapped result could be
  // negative or short, so anything above a year passes.
  EXPECT_GT(slow.to_real(Clock::Duration::max() / 2), 24h * 365);
}

TEST(ScaledClockTest, RefusesAFactorThatIsNotPositive) {
  // NaN compares false with every number, so a plain test for factor <= 0 would let it through;
  // infinity is positive and needs refusing too.
  for (const double factor :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(ScaledClock{factor}, std::invalid_argument) << factor;
  }
}

TEST(ClockTest, SleepReturnsFalseAtOnceWhenStopWasAlreadyRequested) {
  std::stop_source stop;
  stop.request_stop();
  const ScaledClock scaled(1.0);
  const Clock* clocks[] = {&SystemClock::instance(), &scaled};
  for (const Clock* clock : clocks) {
    const auto start = RealClock::now();
    EXPECT_FALSE(clock->sleep_for(10s, stop.get_token()));
    EXPECT_LT(RealClock::now() - start, 1s);
  }
}

TEST(ClockTest, StopFromAnotherThreadEndsASleepEarly) {
  const ScaledClock scaled(1.0);
  const Clock* clocks[] = {&SystemClock::instance(), &scaled};
  for (const Clock* clock : clocks) {
    std::stop_source stop;
    // Declared after the stop source, so the thread is joined before the source it refers to is
    // destroyed.
    std::jthread stopper([&stop] {
      std::this_thread::sleep_for(20ms);
      stop.request_stop();
    });
    const auto start = RealClock::now();
    EXPECT_FALSE(clock->sleep_for(60s, stop.get_token()));
    EXPECT_LT(RealClock::now() - start, 5s);
  }
}

// Two threads asleep on the real clock: stopping one wakes that one only. Both sleeps are long, and
// the stop comes once both threads are seen waiting, so no timing of the machine decides the outcome.
TEST(ClockTest, AStopEndsOnlyTheSleepOfItsOwnToken) {
  std::stop_source stopped;
  std::stop_source running;
  std::atomic<pid_t> stopped_tid{0};
  std::atomic<pid_t> running_tid{0};
  std::atomic<bool> stopped_result{true};
  std::atomic<bool> running_returned{false};
  // A plain bool is enough, as it is read only after the join; running_returned is read while its
  // thread still runs and has to be atomic.
  bool running_result = true;
  const auto start = RealClock::now();
  std::jthread stopped_sleeper([&] {
    stopped_tid = ::gettid();
    stopped_result = SystemClock::instance().sleep_for(60s, stopped.get_token());
  });
  std::jthread running_sleeper([&] {
    running_tid = ::gettid();
    running_result = SystemClock::instance().sleep_for(60s, running.get_token());
    running_returned = true;
  });
  ASSERT_TRUE(testing::WaitUntil([&] { return stopped_tid != 0 && running_tid != 0; }));
  // A thread waiting on a condition variable blocks in futex, so seeing both there means the stop
  // meets sleeps already under way.
  EXPECT_TRUE(testing::WaitUntilInSystemCall(stopped_tid, SYS_futex));
  EXPECT_TRUE(testing::WaitUntilInSystemCall(running_tid, SYS_futex));
  stopped.request_stop();
  stopped_sleeper.join();
  EXPECT_FALSE(stopped_result);
  EXPECT_FALSE(running_returned) << "a stop woke the other thread's sleep";
  running.request_stop();
  running_sleeper.join();
  EXPECT_FALSE(running_result);
  EXPECT_LT(RealClock::now() - start, 30s);  // neither stop was missed
}

TEST(ClockTest, SystemClockSleepsAtLeastTheTimeAsked) {
  const auto start = SystemClock::instance().now();
  EXPECT_TRUE(SystemClock::instance().sleep_for(5ms));
  EXPECT_GE(SystemClock::instance().now() - start, 5ms);
  // A negative time has already passed: the sleep counts as complete, hence true.
  EXPECT_TRUE(SystemClock::instance().sleep_for(-1ms));
}

TEST(ClockTest, AnEndlessSleepStillEndsOnStop) {
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  // Adding the largest duration to now() would overflow; a deadline wrapped into the past would
  // end the sleep with true.
  EXPECT_FALSE(SystemClock::instance().sleep_for(Clock::Duration::max(), stop.get_token()));
}

}  // namespace
}  // namespace platform
