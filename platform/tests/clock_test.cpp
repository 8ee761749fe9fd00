#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

TEST(ScaledClockTest, SleepLastsTheScaledRealTimeAndAdvancesClockTime) {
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
  EXPECT_GT(slow.to_real(Clock::Duration::max() / 2), 24h * 365);
}

TEST(ScaledClockTest, RefusesAFactorThatIsNotPositive) {
  for (const double factor : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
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
    std::jthread stopper([&stop] {
      std::this_thread::sleep_for(20ms);
      stop.request_stop();
    });
    const auto start = RealClock::now();
    EXPECT_FALSE(clock->sleep_for(60s, stop.get_token()));
    EXPECT_LT(RealClock::now() - start, 5s);
  }
}

TEST(ClockTest, AStopEndsOnlyTheSleepOfItsOwnToken) {
  std::stop_source stopped;
  std::stop_source running;
  bool stopped_result = true;
  std::jthread stopped_sleeper(
      [&] { stopped_result = SystemClock::instance().sleep_for(60s, stopped.get_token()); });
  std::jthread stopper([&stopped] {
    std::this_thread::sleep_for(20ms);
    stopped.request_stop();
  });
  const auto start = RealClock::now();
  EXPECT_TRUE(SystemClock::instance().sleep_for(100ms, running.get_token()));
  EXPECT_GE(RealClock::now() - start, 100ms);
  stopped_sleeper.join();
  EXPECT_FALSE(stopped_result);
  EXPECT_LT(RealClock::now() - start, 5s);
}

TEST(ClockTest, SystemClockSleepsAtLeastTheTimeAsked) {
  const auto start = SystemClock::instance().now();
  EXPECT_TRUE(SystemClock::instance().sleep_for(5ms));
  EXPECT_GE(SystemClock::instance().now() - start, 5ms);
  EXPECT_TRUE(SystemClock::instance().sleep_for(-1ms));
}

TEST(ClockTest, AnEndlessSleepStillEndsOnStop) {
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  EXPECT_FALSE(SystemClock::instance().sleep_for(Clock::Duration::max(), stop.get_token()));
}

}  // namespace
}  // namespace platform
