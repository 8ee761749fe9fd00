/*
 * Checks the arithmetic that turns COMMTIMEOUTS values and a byte count into the limits of a read:
 * a total time, an interval, and whether the first byte ends it. A table takes plan_read_timeouts
 * through the ordinary and the MAXDWORD forms, and a second test takes the total alone. No limit
 * is nullopt, which is different from a limit of 0 ms.
 */
#include "platform/byte_channel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace platform {
namespace {

constexpr auto kMax = kMaxDword;
constexpr auto kNone = std::nullopt;
constexpr std::size_t kHugeCount = std::numeric_limits<std::size_t>::max();

// The five timeouts stand as read interval, read multiplier, read constant and the two write
// values; the expected plan as total, interval and first-byte flag.
struct PlanCase {
  const char* name;
  CommTimeouts timeouts;
  std::size_t count;
  ReadTimeoutPlan expected;
};

TEST(PlanReadTimeoutsTest, EveryCommTimeoutsForm) {
  // For example, interval and total: 10 bytes × 10 + 3000 = 3100 ms, beside an interval of 400.
  // The 2ull and 5ull factors keep the expected sums in 64 bits, where 32 would wrap.
  const PlanCase cases[] = {
      {"all zero waits for the full count", {0, 0, 0, 0, 0}, 10, {kNone, kNone, false}},
      {"constant alone", {0, 0, 300, 0, 0}, 10, {300, kNone, false}},
      {"multiplier alone counts the bytes", {0, 100, 0, 0, 0}, 5, {500, kNone, false}},
      {"multiplier and constant", {0, 200, 300, 0, 0}, 4, {1100, kNone, false}},
      {"multiplier of a read of nothing", {0, 100, 0, 0, 0}, 0, {0, kNone, false}},
      {"interval alone", {400, 0, 0, 0, 0}, 10, {kNone, 400, false}},
      {"interval and total", {400, 10, 3000, 0, 0}, 10, {3100, 400, false}},
      {"write time-outs play no part", {0, 0, 0, 77, 88}, 10, {kNone, kNone, false}},
      {"MAXDWORD interval alone: what is queued", {kMax, 0, 0, 0, 0}, 10, {0, kNone, true}},
      {"MAXDWORD pair: first byte or the constant", {kMax, kMax, 500, 0, 0}, 10, {500, kNone, true}},
      {"MAXDWORD pair with constant 1", {kMax, kMax, 1, 0, 0}, 10, {1, kNone, true}},
      {"MAXDWORD pair with the largest constant that counts",
       {kMax, kMax, kMax - 1, 0, 0},
       10,
       {kMax - 1, kNone, true}},
      // Outside the special forms the ordinary rules hold, MAXDWORD being a plain number.
      {"MAXDWORD pair with constant 0", {kMax, kMax, 0, 0, 0}, 2, {2ull * kMax, kMax, false}},
      {"MAXDWORD pair with constant MAXDWORD", {kMax, kMax, kMax, 0, 0}, 1, {2ull * kMax, kMax, false}},
      {"MAXDWORD interval with a constant", {kMax, 0, 250, 0, 0}, 10, {250, kMax, false}},
      {"MAXDWORD interval with a multiplier", {kMax, 3, 0, 0, 0}, 10, {30, kMax, false}},
      {"MAXDWORD multiplier without MAXDWORD interval", {20, kMax, 5, 0, 0}, 1, {kMax + 5ull, 20, false}},
      {"saturates: MAXDWORD times a huge count",
       {0, kMax, 0, 0, 0},
       kHugeCount,
       {kUnlimitedMs, kNone, false}},
      {"saturates: just past the limit",
       {0, 1000, 1, 0, 0},
       kUnlimitedMs / 1000,
       {kUnlimitedMs, kNone, false}},
      {"saturates: the constant pushes it over",
       {0, 1, kMax, 0, 0},
       kUnlimitedMs,
       {kUnlimitedMs, kNone, false}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_read_timeouts(c.timeouts, c.count);
    EXPECT_EQ(plan.total_ms, c.expected.total_ms) << c.name;
    EXPECT_EQ(plan.interval_ms, c.expected.interval_ms) << c.name;
    EXPECT_EQ(plan.return_on_first_byte, c.expected.return_on_first_byte) << c.name;
  }
}

TEST(TotalTimeoutTest, MultiplierTimesCountPlusConstantSaturated) {
  EXPECT_EQ(total_timeout_ms(0, 0, 100), kNone);
  EXPECT_EQ(total_timeout_ms(0, 1000, 100), 1000u);
  EXPECT_EQ(total_timeout_ms(200, 1000, 3), 1600u);
  // A multiplier with a count of 0 still sets a limit, of 0 ms; the first line has none because
  // multiplier and constant are both 0.
  EXPECT_EQ(total_timeout_ms(200, 0, 0), 0u);
  EXPECT_EQ(total_timeout_ms(kMax, kMax, kHugeCount), kUnlimitedMs);
  // A product equal to kUnlimitedMs is already the saturated value, while one less passes through
  // unchanged as an ordinary time.
  EXPECT_EQ(total_timeout_ms(1, 0, kUnlimitedMs), kUnlimitedMs);
  EXPECT_EQ(total_timeout_ms(1, 0, kUnlimitedMs - 1), kUnlimitedMs - 1);
}

}  // namespace
}  // namespace platform
