/*
 * Checks a virtual clock whose time moves when threads sleep on it or when a test advances it, not
 * with real time. With automatic advance on, time jumps to the next wake-up once as many threads
 * sleep as there are participants. A test that looks at the clock while another thread sleeps
 * first calls wait_for_sleepers, because without it the check would race the thread's start. Plain
 * variables written by a sleeper are read after the join, which makes them visible to the test
 * thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// The cast truncates, so a surplus nanosecond disappears here. Checks that depend on it subtract
// the time points themselves.
Ms since(const ManualClock& clock, Clock::TimePoint start) {
  return std::chrono::duration_cast<Ms>(clock.now() - start);
}

TEST(ManualClockTest, ALoneSleeperRunsThroughItsWaitsExactly) {
  ManualClock clock;
  const auto start = clock.now();
  EXPECT_TRUE(clock.sleep_for(5s));
  EXPECT_EQ(since(clock, start), 5000ms);
  EXPECT_TRUE(clock.sleep_for(1ns));
  EXPECT_EQ(clock.now() - start, 5s + 1ns);
  // Zero and negative sleeps count as completed and leave the clock at 5 s + 1 ns.
  EXPECT_TRUE(clock.sleep_for(0s));
  EXPECT_TRUE(clock.sleep_for(-3s));
  EXPECT_EQ(clock.now() - start, 5s + 1ns);
}

// With two participants time moves only while both threads sleep, so each wakes at exactly its time.
TEST(ManualClockTest, TwoParticipantsInterleaveAtTheirExactTimes) {
  ManualClock clock;
  clock.set_participants(2);
  const auto start = clock.now();
  std::vector<Ms> fast_wakes;
  std::vector<Ms> slow_wakes;
  {
    std::jthread fast([&] {
      // 5 x 100 ms and 2 x 250 ms both end at 500 ms. If one thread finished earlier, the other
      // would sleep alone while two participants are expected, and time would stop.
      for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(clock.sleep_for(100ms));
        fast_wakes.push_back(since(clock, start));
      }
    });
    std::jthread slow([&] {
      for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(clock.sleep_for(250ms));
        slow_wakes.push_back(since(clock, start));
      }
    });
  }
  EXPECT_EQ(fast_wakes, (std::vector<Ms>{100ms, 200ms, 300ms, 400ms, 500ms}));
  EXPECT_EQ(slow_wakes, (std::vector<Ms>{250ms, 500ms}));
}

TEST(ManualClockTest, AHoldKeepsTimeStillUntilReleased) {
  ManualClock clock;
  const auto start = clock.now();
  // The hold must exist before the thread starts, or the lone sleeper would move time by 2 s
  // before the check below.
  auto hold = std::make_unique<ManualClock::Hold>(clock);
  std::jthread sleeper([&] { EXPECT_TRUE(clock.sleep_for(2s)); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(clock.now(), start);
  clock.advance(500ms);  // advance() still works under a hold
  EXPECT_EQ(clock.sleepers(), 1u);
  hold.reset();
  sleeper.join();
  // The advance of 500 ms counts towards the sleep: 500 ms + the remaining 1500 ms = 2000 ms, not
  // 2500 ms.
  EXPECT_EQ(since(clock, start), 2000ms);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClockTest, WithoutAutoAdvanceOnlyAdvanceMovesTime) {
  ManualClock clock(false);
  const auto start = clock.now();
  bool woke = false;
  std::jthread sleeper([&] { woke = clock.sleep_for(1s); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(0s);
  clock.advance(-1s);
  EXPECT_EQ(clock.now(), start);
  clock.advance(400ms);
  EXPECT_EQ(clock.sleepers(), 1u) << "woke before its time";
  clock.advance(600ms);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(since(clock, start), 1000ms);
}

TEST(ManualClockTest, TurningAutoAdvanceOnWakesAWaitingSleeper) {
  ManualClock clock(false);
  const auto start = clock.now();
  std::jthread sleeper([&] { EXPECT_TRUE(clock.sleep_for(3s)); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // Nothing else happens after this call, so the switch itself has to get the waiting sleeper
  // going again.
  clock.set_auto_advance(true);
  sleeper.join();
  EXPECT_EQ(since(clock, start), 3000ms);
}

TEST(ManualClockTest, LoweringParticipantsLetsTimeRun) {
  ManualClock clock;
  clock.set_participants(2);
  const auto start = clock.now();
  std::jthread sleeper([&] { EXPECT_TRUE(clock.sleep_for(700ms)); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(clock.now(), start);
  // One sleeper of two keeps time still. With one participant that same sleeper is enough, without
  // any new sleep.
  clock.set_participants(1);
  sleeper.join();
  EXPECT_EQ(since(clock, start), 700ms);
}

TEST(ManualClockTest, AStopTokenEndsASleepWithoutMovingTime) {
  ManualClock clock(false);
  const auto start = clock.now();
  std::stop_source stop;
  bool result = true;
  std::jthread sleeper([&] { result = clock.sleep_for(1h, stop.get_token()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  stop.request_stop();
  sleeper.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.now(), start);
  EXPECT_EQ(clock.sleepers(), 0u);
  // A stop outranks the duration: even a sleep of 0 s, which otherwise returns true, returns false
  // here.
  EXPECT_FALSE(clock.sleep_for(1s, stop.get_token())) << "a stop requested before the sleep";
  EXPECT_FALSE(clock.sleep_for(0s, stop.get_token()));
}

// An endless wait (a read without a time-out) must not make virtual time race ahead.
TEST(ManualClockTest, AnEndlessSleepIsNeverTheTargetOfAutoAdvance) {
  ManualClock clock;
  clock.set_participants(2);
  const auto start = clock.now();
  std::stop_source stop;
  bool endless_result = true;
  std::jthread endless([&] { endless_result = clock.sleep_for(Clock::Duration::max(), stop.get_token()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // This thread is the second sleeper, so time moves to the nearer target, 300 ms.
  EXPECT_TRUE(clock.sleep_for(300ms));
  EXPECT_EQ(since(clock, start), 300ms);
  clock.set_participants(1);
  // Even the largest advance must leave the endless sleeper waiting, so that a stop alone ends it.
  clock.advance(Clock::Duration::max());
  EXPECT_EQ(clock.sleepers(), 1u);
  stop.request_stop();
  endless.join();
  EXPECT_FALSE(endless_result);
}

TEST(ManualClockTest, WaitForSleepersGivesUpAfterItsLimit) {
  const ManualClock clock(false);
  EXPECT_FALSE(clock.wait_for_sleepers(1, 10ms));
  EXPECT_TRUE(clock.wait_for_sleepers(0, 10ms));
}

TEST(ManualClockTest, ToRealLeavesDurationsAsTheyAre) { EXPECT_EQ(ManualClock().to_real(1234ms), 1234ms); }

}  // namespace
}  // namespace platform
