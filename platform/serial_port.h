#pragma once
// A serial port with the behaviour of a Windows comm handle, on termios.
//
// - open(): exclusive (O_NOCTTY, TIOCEXCL and flock, so root is excluded too), refuses anything that is
//   not a terminal, puts the line into raw mode (a Linux tty starts cooked) without touching speed
//   or framing.
// - read()/write() follow the COMMTIMEOUTS rules exactly (see CommTimeouts); a short count is not an
//   error. A write returns once the bytes have left the output queue (or its time-out ran out), so
//   a purge after it never drops bytes already written.
// - close() may be called from any thread: it wakes blocked calls, which then fail with
//   std::errc::operation_canceled, and releases the device once they have returned.
// - Every time-out is measured on the port's Clock, so tests run them scaled.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"

namespace platform {

inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// Win32 COMMTIMEOUTS, milliseconds.
// Read: all zero waits for the full count; interval kMaxDword with both totals 0 returns at once with
// what is queued; interval kMaxDword with multiplier kMaxDword and 0 < constant < kMaxDword returns
// as soon as one byte is there, or empty after constant; otherwise the read ends at
// multiplier * count + constant (0 = no total limit) or when the gap after a received byte exceeds
// interval (0 = no interval limit), whichever comes first.
// Write: multiplier * count + constant (both 0 = no limit).
struct CommTimeouts {
  std::uint32_t read_interval = 0;
  std::uint32_t read_multiplier = 0;
  std::uint32_t read_constant = 0;
  std::uint32_t write_multiplier = 0;
  std::uint32_t write_constant = 0;
  friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

enum class Parity : std::uint8_t { none, odd, even, mark, space };
enum class StopBits : std::uint8_t { one, one_and_half, two };
enum class LineControl : std::uint8_t { disable, enable, handshake };

// The parts of a Win32 DCB that the suite uses.
struct LineSettings {
  std::uint32_t baud = 9600;
  std::uint8_t byte_size = 8;  // 5 to 8
  Parity parity = Parity::none;
  StopBits stop_bits = StopBits::one;
  bool parity_check = false;
  bool rts_cts = false;  // output flow control by CTS, RTS by handshake
  bool xon_xoff = false;
  LineControl dtr = LineControl::enable;
  LineControl rts = LineControl::enable;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// ClearCommError: error bits (CE_* values of Win32) and queue counts.
struct CommStatus {
  std::uint32_t errors = 0;
  std::uint32_t in_queue = 0;
  std::uint32_t out_queue = 0;
};

enum PurgeFlags : unsigned {
  kPurgeTxAbort = 0x1,
  kPurgeRxAbort = 0x2,
  kPurgeTxClear = 0x4,
  kPurgeRxClear = 0x8,
  kPurgeAll = 0xF,
};

struct IoResult {
  std::error_code error;  // empty on success, also for a short count
  std::size_t count = 0;  // bytes transferred
  explicit operator bool() const { return !error; }
};

class SerialPort {
 public:
  explicit SerialPort(const Clock& clock = SystemClock::instance());
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // name: "COM3", "\\.\COM12" or an absolute path, resolved by resolve_device_name().
  std::error_code open(std::string_view name);
  bool is_open() const;
  void close();
  const std::string& name() const;  // as given to open()

  std::error_code set_timeouts(const CommTimeouts& timeouts);
  CommTimeouts timeouts() const;
  std::error_code get_line_settings(LineSettings& settings) const;
  // Applies every field; a baud rate the line cannot take is an error and changes nothing.
  std::error_code set_line_settings(const LineSettings& settings);

  IoResult read(std::span<std::uint8_t> buffer);
  IoResult write(std::span<const std::uint8_t> data);

  // Writes already returned have drained; the flags then discard queued input and/or output.
  std::error_code purge(unsigned flags);
  // Never fails on an open port without error counters (a pseudo-terminal reports none).
  std::error_code clear_comm_error(CommStatus* status = nullptr);
  // EscapeCommFunction SETDTR/CLRDTR/SETRTS/CLRRTS; a line without modem lines accepts silently.
  std::error_code set_dtr(bool on);
  std::error_code set_rts(bool on);
  // GetCommModemStatus (MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80); 0 on a
  // line without modem lines.
  std::error_code modem_status(std::uint32_t& status) const;

  const Clock& clock() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
