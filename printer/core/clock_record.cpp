/*
 * Supplies calendar time and keeps the shared record that log lines and time stamps are made from.
 * A Calendar gives a CivilTime, either from the machine's clock or counted on from a fixed start;
 * SharedClockRecord takes over its date and its time of day in separate calls, and TimeStamp
 * formats the copy that Get returns. Mutexes guard the cached local time and the shared record.
 */
#include "printer/core/clock_record.h"

#include <time.h>

#include <cstdio>

namespace zav::printer {

CivilTime LocalCalendar::Now() const {
  const auto now = wall_time_();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  {
    const std::lock_guard lock(mutex_);
    // An empty cache differs from any second, so the first call always fills it.
    if (cached_second_ != seconds) {
      cached_local_ = {};
      ::localtime_r(&seconds, &cached_local_);
      cached_second_ = seconds;
    }
    local = cached_local_;
  }
  const auto since_second = now - std::chrono::system_clock::from_time_t(seconds);
  // Cuts down and does not round: 457 ms gives 45. The difference can be negative for times before
  // 1970, and the return below turns that into 0.
  const auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count() / 10;
  return CivilTime{local.tm_year + 1900,
                   static_cast<std::uint8_t>(local.tm_mon + 1),
                   static_cast<std::uint8_t>(local.tm_mday),
                   static_cast<std::uint8_t>(local.tm_hour),
                   static_cast<std::uint8_t>(local.tm_min),
                   static_cast<std::uint8_t>(local.tm_sec),
                   static_cast<std::uint8_t>(hundredths < 0 ? 0 : hundredths % 100)};
}

// The clock is kept by reference and must outlive the calendar.
ClockCalendar::ClockCalendar(const platform::Clock& clock, CivilTime start)
    : clock_(clock), origin_(clock.now()) {
  using namespace std::chrono;
  const sys_days date = year_month_day{year{start.year}, month{start.month}, day{start.day}};
  start_ = time_point_cast<milliseconds>(date) + hours{start.hour} + minutes{start.minute} +
           seconds{start.second} + milliseconds{start.hundredths * 10};
}

CivilTime ClockCalendar::Now() const {
  using namespace std::chrono;
  // Adds the time passed since construction. From 23:59:59.50 on 4 December, 700 ms later gives
  // 00:00:00.20 on 5 December, the date moving on by itself.
  const auto now = start_ + duration_cast<milliseconds>(clock_.now() - origin_);
  const auto date = floor<days>(now);
  const year_month_day ymd{date};
  const hh_mm_ss time{now - date};
  return CivilTime{static_cast<int>(ymd.year()),
                   static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                   static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day())),
                   static_cast<std::uint8_t>(time.hours().count()),
                   static_cast<std::uint8_t>(time.minutes().count()),
                   static_cast<std::uint8_t>(time.seconds().count()),
                   static_cast<std::uint8_t>(time.subseconds().count() / 10)};
}

std::string TimeStamp(const ClockRecord& r) {
  // For 9:00 on 4 December 2008 the text is " 12/04/2008 - 09:00:00", with its leading space.
  char text[64];
  std::snprintf(text, sizeof text, " %02d/%02d/%04d - %02d:%02d:%02d", r.month, r.day, r.year, r.hour,
                r.minute, r.second);
  return text;
}

void SharedClockRecord::TakeDate(const CivilTime& now) {
  std::lock_guard lock(mutex_);
  // Copied by name because ClockRecord orders its fields differently from CivilTime. The time of
  // day is left alone.
  record_.year = now.year;
  record_.month = now.month;
  record_.day = now.day;
}

void SharedClockRecord::TakeTimeOfDay(const CivilTime& now) {
  std::lock_guard lock(mutex_);
  record_.hour = now.hour;
  record_.minute = now.minute;
  record_.second = now.second;
  record_.hundredths = now.hundredths;
}

ClockRecord SharedClockRecord::Get() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can format it without holding up the writer.
  return record_;
}

}  // namespace zav::printer
