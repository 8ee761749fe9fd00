#pragma once
// The printer utility's shared clock of log lines and time stamps. The date is taken at start-up
// only; the time of day at start-up and on every tick of the comm thread. Written by one thread,
// read by any: a reader never sees half of an update.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace zav::printer {

// A local calendar date and time of day.
struct CivilTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1-12
  std::uint8_t day = 1;    // 1-31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Where the calendar time comes from.
class Calendar {
 public:
  virtual ~Calendar() = default;
  virtual CivilTime Now() const = 0;
};

// The machine's local time.
class LocalCalendar final : public Calendar {
 public:
  using WallTime = std::chrono::system_clock::time_point (*)();
  // `wall_time` gives the machine's date and time (replaced in tests).
  explicit LocalCalendar(WallTime wall_time = &std::chrono::system_clock::now) : wall_time_(wall_time) {}
  CivilTime Now() const override;

 private:
  // The local date and time of the last second asked for: the time zone is consulted once a
  // second, not on every tick.
  WallTime wall_time_;
  mutable std::mutex mutex_;
  mutable std::optional<std::time_t> cached_second_;
  mutable std::tm cached_local_{};
};

// A calendar that starts at `start` and runs on `clock` (a manual clock in tests): exact and
// independent of the machine's time zone.
class ClockCalendar final : public Calendar {
 public:
  ClockCalendar(const platform::Clock& clock, CivilTime start);
  CivilTime Now() const override;

 private:
  const platform::Clock& clock_;
  platform::Clock::TimePoint origin_;
  std::chrono::sys_time<std::chrono::milliseconds> start_;
};

struct ClockRecord {
  std::int32_t year = 0;
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t minute = 0;
  std::uint8_t hour = 0;
  std::uint8_t hundredths = 0;
  std::uint8_t second = 0;
};

// " %02d/%02d/%04d - %02d:%02d:%02d": month, day, year, hour, minute, second.
std::string TimeStamp(const ClockRecord& record);

class SharedClockRecord {
 public:
  void TakeDate(const CivilTime& now);
  void TakeTimeOfDay(const CivilTime& now);
  ClockRecord Get() const;

 private:
  mutable std::mutex mutex_;
  ClockRecord record_;
};

}  // namespace zav::printer
