#pragma once
// How a port looks for its printer: networked form, then RS232 at the next rate, networked again,
// and so on, one try per read that brings nothing; and which rate the comm tick follows.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "printer/download/adl_records.h"

namespace zav::printer::download {

inline constexpr std::int32_t kDefaultLinkaraBaud = 19200;
inline constexpr std::int32_t kDefaultRS232Baud = 38400;

struct HuntContext {
  bool rs232_only = false;                  // configuration flag 13
  std::optional<std::int32_t> forced_baud;  // "Force DL Baud Rate" with its rate
  std::int32_t linkara_baud = kDefaultLinkaraBaud;  // BaudRates entry 10
  std::int32_t rs232_tick_baud = kDefaultRS232Baud;  // RS232TickBaud over the slots
};

// The RS232 rate after `current` while hunting at `step`.
std::int32_t NextHuntBaud(std::int32_t current, std::uint8_t step);

// UpdatePollState on one port and its BaudRates entry. Returns the rate the comm tick is to
// follow when the printer answered.
std::optional<std::int32_t> UpdatePollState(ADLPortState& port, std::int32_t& port_baud, const HuntContext& context);

struct SlotLine {
  std::uint8_t step = 1;
  bool answered = false;
  std::int32_t line_baud = 0;  // the rate the port is set to now
};
// The comm tick's rate for an answering RS232 port: a slot sending its image, else 9600 or 38400
// when an answering slot runs at it, else the port's own rate.
std::int32_t RS232TickBaud(std::span<const SlotLine> slots, std::int32_t own_baud);

// SetupAdjustTiming4BaudRate: the comm tick for a rate, or nullopt for a rate that leaves it alone.
std::optional<std::chrono::milliseconds> CommTickForBaud(std::int32_t baud);

}  // namespace zav::printer::download
