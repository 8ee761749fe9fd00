/*
 * Turns Win32 time-out settings into the limits a channel waits by, and checks line settings for
 * range. The read plan singles out two special settings and leaves the others to the total
 * computed from the byte count.
 */
#include "platform/byte_channel.h"

#include <algorithm>

namespace platform {

std::optional<std::uint64_t> total_timeout_ms(std::uint32_t multiplier, std::uint32_t constant,
                                              std::size_t count) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  // Dividing first avoids a product that could wrap; with multiplier 1000, counts above
  // 1,000,000,000 stop here.
  if (multiplier != 0 && count > kUnlimitedMs / multiplier) return kUnlimitedMs;
  return std::min<std::uint64_t>(std::uint64_t{multiplier} * count + constant, kUnlimitedMs);
}

ReadTimeoutPlan plan_read_timeouts(const CommTimeouts& t, std::size_t count) {
  ReadTimeoutPlan plan;
  // In the last branch, totals of 0 would mean no limit instead of no wait.
  if (t.read_interval == kMaxDword && t.read_multiplier == 0 && t.read_constant == 0) {
    plan.total_ms = 0;
    plan.return_on_first_byte = true;
  } else if (t.read_interval == kMaxDword && t.read_multiplier == kMaxDword && t.read_constant > 0 &&
             t.read_constant < kMaxDword) {
    plan.total_ms = t.read_constant;
    plan.return_on_first_byte = true;
  } else {
    plan.total_ms = total_timeout_ms(t.read_multiplier, t.read_constant, count);
    if (t.read_interval != 0) plan.interval_ms = t.read_interval;
  }
  return plan;
}

bool is_valid(const LineSettings& settings) {
  return settings.baud != 0 && settings.byte_size >= 5 && settings.byte_size <= 8 &&
         settings.parity <= Parity::space && settings.stop_bits <= StopBits::two &&
         settings.dtr <= LineControl::handshake && settings.rts <= LineControl::handshake;
}

}  // namespace platform
