#include "printer/core/shell_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <mutex>
#include <vector>

#include "platform/testing/wait.h"

namespace zav::printer {
namespace {

using namespace std::chrono_literals;
using platform::testing::WaitUntil;

class ShellThreadsTest : public ::testing::Test {
 protected:
  // Milliseconds of virtual time since the test began.
  long long Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - origin_).count();
  }
  ThreadPass Recorder(std::vector<long long>& times) {
    return [this, &times](std::stop_token) {
      std::lock_guard lock(mutex_);
      times.push_back(Elapsed());
    };
  }
  std::vector<long long> Copy(const std::vector<long long>& times) {
    std::lock_guard lock(mutex_);
    return times;
  }

  platform::ManualClock clock_{false};
  platform::Clock::TimePoint origin_ = clock_.now();
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 31, 23, 59, 59, 0}};
  SharedClockRecord record_;
  std::mutex mutex_;
};

TEST_F(ShellThreadsTest, IdleBehindTheGateUntilStarted) {
  ShellThreads threads(clock_, calendar_, record_);
  std::vector<long long> comm;
  threads.SetCommPass(Recorder(comm));
  // Neither thread waits on the clock before the gate opens.
  EXPECT_EQ(clock_.sleepers(), 0u);
  clock_.advance(10s);
  EXPECT_EQ(threads.CommPasses(), 0u);
  threads.Start();
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(20ms);
  ASSERT_TRUE(WaitUntil([&] { return threads.CommPasses() == 1; }));
  EXPECT_EQ(Copy(comm), (std::vector<long long>{10'020}));
  EXPECT_TRUE(threads.Stop(2s));
}

TEST_F(ShellThreadsTest, CommEveryTickServiceEveryTenthWait) {
  ShellThreads threads(clock_, calendar_, record_);
  std::vector<long long> comm;
  std::vector<long long> service;
  threads.SetCommPass(Recorder(comm));
  threads.SetServicePass(Recorder(service));
  clock_.set_participants(2);
  clock_.set_auto_advance(true);
  threads.Start();
  ASSERT_TRUE(WaitUntil([&] { return threads.ServicePasses() >= 3; }));
  {
    platform::ManualClock::Hold hold(clock_);
    threads.Stop(2s);
  }
  const auto service_times = Copy(service);
  ASSERT_GE(service_times.size(), 3u);
  EXPECT_EQ(std::vector<long long>(service_times.begin(), service_times.begin() + 3),
            (std::vector<long long>{1500, 3000, 4500}));
  const auto comm_times = Copy(comm);
  ASSERT_GE(comm_times.size(), 225u);
  for (std::size_t i = 0; i < 225; ++i) EXPECT_EQ(comm_times[i], 20 * static_cast<long long>(i + 1));
}

TEST_F(ShellThreadsTest, CommTickTakesEffectAtTheNextWait) {
  ShellThreads threads(clock_, calendar_, record_);
  std::vector<long long> comm;
  threads.SetCommPass(Recorder(comm));
  threads.SetCommTick(640ms);
  threads.Start();
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(639ms);
  clock_.advance(1ms);
  ASSERT_TRUE(WaitUntil([&] { return threads.CommPasses() == 1; }));
  EXPECT_EQ(Copy(comm), (std::vector<long long>{640}));
  EXPECT_EQ(threads.CommTick(), 640ms);
  EXPECT_TRUE(threads.Stop(2s));
}

TEST_F(ShellThreadsTest, EachTickRefreshesTheTimeOfDayButNotTheDate) {
  ShellThreads threads(clock_, calendar_, record_);
  record_.TakeDate(calendar_.Now());
  threads.Start();
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(1020ms);  // past midnight
  ASSERT_TRUE(WaitUntil([&] { return threads.CommPasses() == 1; }));
  const ClockRecord now = record_.Get();
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 0);
  EXPECT_EQ(now.hundredths, 2);
  EXPECT_EQ(now.day, 31);
  EXPECT_EQ(now.year, 2008);
  threads.Stop(2s);
}

// A pass that waits on its port (here: an hour on the clock) ends at once when the threads stop.
TEST_F(ShellThreadsTest, StopEndsAWaitInsideAPass) {
  ShellThreads threads(clock_, calendar_, record_);
  std::atomic<bool> entered{false};
  std::atomic<bool> woke_by_stop{false};
  threads.SetCommPass([&](std::stop_token stop) {
    entered = true;
    woke_by_stop = !clock_.sleep_for(1h, stop);
  });
  threads.Start();
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(20ms);
  ASSERT_TRUE(WaitUntil([&] { return entered && clock_.sleepers() == 2; }));
  EXPECT_TRUE(threads.Stop(2s));
  EXPECT_TRUE(threads.Ended());
  EXPECT_TRUE(woke_by_stop);
}

// A pass that throws ends that pass only: the exception log holds it and both threads run on.
TEST_F(ShellThreadsTest, APassThatThrowsIsLoggedAndTheThreadGoesOn) {
  ShellThreads threads(clock_, calendar_, record_);
  ExceptionLog exceptions;
  threads.SetExceptionLog(&exceptions);
  std::atomic<int> comm{0};
  std::atomic<int> service{0};
  threads.SetCommPass([&](std::stop_token) {
    if (++comm == 1) throw std::runtime_error("comm broke");
  });
  threads.SetServicePass([&](std::stop_token) {
    if (++service == 1) throw std::runtime_error("service broke");
  });
  clock_.set_participants(2);
  clock_.set_auto_advance(true);
  threads.Start();
  ASSERT_TRUE(WaitUntil([&] { return service >= 2 && comm >= 80; }));
  {
    platform::ManualClock::Hold hold(clock_);
    EXPECT_TRUE(threads.Stop(2s));
  }
  auto lines = exceptions.TakeLines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"comm broke - XKVCommThread::Execute", "service broke - DoServicesTiming"}));
}

TEST_F(ShellThreadsTest, StopBeforeStartEndsTheGateWait) {
  ShellThreads threads(clock_, calendar_, record_);
  EXPECT_TRUE(threads.Stop(2s));
  EXPECT_EQ(threads.CommPasses(), 0u);
}

// The machine's broken-down local time of t, to the second.
CivilTime LocalSecondOf(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return CivilTime{local.tm_year + 1900,
                   static_cast<std::uint8_t>(local.tm_mon + 1),
                   static_cast<std::uint8_t>(local.tm_mday),
                   static_cast<std::uint8_t>(local.tm_hour),
                   static_cast<std::uint8_t>(local.tm_min),
                   static_cast<std::uint8_t>(local.tm_sec),
                   0};
}

CivilTime ToTheSecond(CivilTime time) {
  time.hundredths = 0;
  return time;
}

TEST(LocalCalendarTest, FollowsTheLocalTimeFromOneSecondToTheNext) {
  const LocalCalendar calendar;
  const CivilTime first = ToTheSecond(calendar.Now());
  int wrong = 0;
  bool moved_on = false;
  const auto give_up = std::chrono::steady_clock::now() + 30s;  // ends only a broken run
  while (!moved_on && std::chrono::steady_clock::now() < give_up) {
    const auto before = std::chrono::system_clock::now();
    const CivilTime now = ToTheSecond(calendar.Now());
    const auto after = std::chrono::system_clock::now();
    if (now != LocalSecondOf(before) && now != LocalSecondOf(after)) ++wrong;
    moved_on = now != first;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(moved_on);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zav::printer
