/*
 * Settles which line form and RS232 rate a port tries next, and which rate the comm tick follows.
 * UpdatePollState works on state the caller owns and asks NextHuntBaud for the next rate. When the
 * printer has answered it returns a rate taken from HuntContext, whose RS232 value comes from
 * RS232TickBaud; CommTickForBaud turns a rate into a time.
 */
#include "printer/download/poll_hunt.h"

namespace zav::printer::download {

// Cycles 38400, 9600, 115200 and back; at steps 25, 26, 32 and 38 the 9600 try is skipped. A rate
// outside the cycle, such as 19200, enters it at 38400.
std::int32_t NextHuntBaud(std::int32_t current, std::uint8_t step) {
  if (current == 38400) {
    return step == 25 || step == 26 || step == 32 || step == 38 ? 115200 : 9600;
  }
  if (current == 9600) return 115200;
  return 38400;
}

std::optional<std::int32_t> UpdatePollState(ADLPortState& port, std::int32_t& port_baud, const HuntContext& context) {
  if (context.rs232_only) port.comm_mode = 2;
  if (port.poll_setting == 3) {
    port.comm_mode = 2;
    if (port.printer_answered) port.detected_mode = 2;
    return std::nullopt;
  }
  if (port.poll_setting == 2) {
    port.comm_mode = 1;
    if (port.printer_answered) {
      port.detected_mode = 1;
      port.printer_flushed = false;
    }
    return std::nullopt;
  }
  if (port.printer_answered) {
    if (port.comm_mode == 1) {
      port.detected_mode = 1;
      port.printer_flushed = false;
      return context.linkara_baud;
    }
    port.detected_mode = 2;
    return context.rs232_tick_baud;
  }
  if (port.printer_flushed) return std::nullopt;
  if (context.forced_baud) {
    port_baud = *context.forced_baud;
    port.comm_mode = 2;
  } else if (!context.rs232_only) {
    // The rate moves only on the way into RS232: from networked at 38400, silent tries usually
    // give RS232 at 9600, networked with 9600 kept, then RS232 at 115200.
    if (port.comm_mode == 1) {
      port.comm_mode = 2;
      port_baud = NextHuntBaud(port_baud, port.adl_state);
    } else {
      port.comm_mode = 1;
    }
  }
  port.detected_mode = 0;
  return std::nullopt;
}

std::int32_t RS232TickBaud(std::span<const SlotLine> slots, std::int32_t own_baud) {
  for (const SlotLine& slot : slots) {
    if (slot.step == 101 || slot.step == 40) return slot.line_baud;
  }
  // The outer loop runs over rates, so 9600 wins over 38400 whatever the slot order.
  for (const std::int32_t rate : {9600, 38400}) {
    for (const SlotLine& slot : slots) {
      if (slot.answered && slot.line_baud == rate) return rate;
    }
  }
  return own_baud;
}

std::optional<std::chrono::milliseconds> CommTickForBaud(std::int32_t baud) {
  using std::chrono::milliseconds;
  switch (baud) {
    case 600: return milliseconds(640);
    case 1200: return milliseconds(320);
    case 2400: return milliseconds(160);
    case 4800: return milliseconds(80);
    case 9600: return milliseconds(60);
    case 19200:
    case 38400:
    case 57600:
    case 115200: return milliseconds(20);
    default: return std::nullopt;
  }
}

}  // namespace zav::printer::download
