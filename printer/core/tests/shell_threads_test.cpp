/*
 * Drives the communication and service threads on a manual clock, so their timing is checked to
 * the millisecond without real waiting. The thread tests set their passes, open the gate with
 * Start, move virtual time by hand or let the clock advance itself, and stop the threads before
 * the locals go. The last test stands apart: it gives LocalCalendar fixed wall times in a fixed
 * time zone.
 */
#include "printer/core/shell_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
  // The returned pass keeps a reference to times, so the vector must outlive the last pass; the
  // tests stop the threads before it goes out of scope.
  ThreadPass Recorder(std::vector<long long>& times) {
    return [this, &times](std::stop_token) {
      std::lock_guard lock(mutex_);
      times.push_back(Elapsed());
    };
  }
  // Passes append on another thread, so the test reads a copy made under the same mutex.
  std::vector<long long> Copy(const std::vector<long long>& times) {
    std::lock_guard lock(mutex_);
    return times;
  }

  // Members are built in the order written: origin_ and calendar_ both use clock_, so clock_ must
  // stay ahead of them.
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
  // Both threads must be asleep before the clock moves; a wait begun after the advance would count
  // from the later time and miss it.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(20ms);
  ASSERT_TRUE(WaitUntil([&] { return threads.CommPasses() == 1; }));
  // The 10 s before Start count in Elapsed but earn no pass: 10,000 + 20 = 10,020.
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
  // The third service pass falls at 4500 ms, and 4500 / 20 = 225 comm passes fit up to then.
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
  // 23:59:59.00 plus 1020 ms is 00:00:00.02 on the next day, yet day and year keep what TakeDate
  // stored before the start.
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
    // sleep_for returns false when the stop token ends the wait, so the flag tells a stop from a
    // full hour.
    woke_by_stop = !clock_.sleep_for(1h, stop);
  });
  threads.Start();
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(20ms);
  // The sleeper count was already 2 before the advance, so entered is needed too: together they
  // show that the comm thread now sleeps inside its pass.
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
  // Sorted so that the check does not depend on which thread logged first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"comm broke - XKVCommThread::Execute",
                                             "service broke - DoServicesTiming"}));
}

TEST_F(ShellThreadsTest, StopBeforeStartEndsTheGateWait) {
  ShellThreads threads(clock_, calendar_, record_);
  EXPECT_TRUE(threads.Stop(2s));
  EXPECT_EQ(threads.CommPasses(), 0u);
}

// The wall time that the calendar under test reads.
std::chrono::system_clock::time_point test_wall_time;
std::chrono::system_clock::time_point TestWallTime() { return test_wall_time; }

// The process's time zone for one test; the one it had comes back after.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  // Empty when TZ was not set, in which case the destructor removes the variable instead of
  // setting it.
  std::optional<std::string> old_;
};

TEST(LocalCalendarTest, GivesTheLocalTimeAndMovesOnWithTheSecond) {
  using namespace std::chrono;
  const TimeZone zone("EST5");  // five hours behind UTC, no summer time
  // One calendar serves the whole table, so a local time held over from the previous case would
  // show up as a mismatch.
  const LocalCalendar calendar(&TestWallTime);
  struct Case {
    sys_time<milliseconds> wall;
    CivilTime local;
  };
  // Hundredths are cut, not rounded: 995 ms gives 99. With the five hours taken off, 04:59:59.995
  // UTC on 1 January is still 23:59:59.99 on 31 December.
  const Case cases[] = {
      {sys_days{2026y / December / 18} + 11h + 59min + 59s + 990ms, {2026, 12, 18, 6, 59, 59, 99}},
      {sys_days{2026y / December / 18} + 12h, {2026, 12, 18, 7, 0, 0, 0}},  // the next second at once
      {sys_days{2026y / December / 18} + 12h + 250ms, {2026, 12, 18, 7, 0, 0, 25}},
      {sys_days{2027y / January / 1} + 4h + 59min + 59s + 995ms, {2026, 12, 31, 23, 59, 59, 99}},
      {sys_days{2027y / January / 1} + 5h, {2027, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    test_wall_time = c.wall;
    EXPECT_EQ(calendar.Now(), c.local) << c.wall.time_since_epoch().count();
  }
}

}  // namespace
}  // namespace zav::printer
