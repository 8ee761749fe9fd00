#pragma once
// A serial port with the behaviour of a Windows comm handle, on termios.
//
// - open(): exclusive (O_NOCTTY, TIOCEXCL and flock, so root is excluded too), refuses anything that is
//   not a terminal (without opening it where the file type or the device class in sysfs tells, since
//   opening some devices acts on them), puts the line into raw mode (a Linux tty starts cooked)
//   without touching speed or framing.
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
  std::uint32_t baud = 9600;   // any rate the line takes (not only the standard ones); 0 is refused
  std::uint8_t byte_size = 8;  // 5 to 8
  // Mark and space through CMSPAR. A pseudo-terminal carries whole bytes (Linux keeps it at CS8
  // without parity): there byte size and parity are only stored and read back.
  Parity parity = Parity::none;
  StopBits stop_bits = StopBits::one;  // one_and_half runs as two and reads back as two
  // Parity errors are reported by clear_comm_error(); the byte itself is always delivered as
  // received (never replaced or marked), so the flag is only stored and read back.
  bool parity_check = false;
  bool rts_cts = false;  // output flow control by CTS, RTS by handshake (CRTSCTS)
  bool xon_xoff = false;  // IXON and IXOFF
  // enable raises the line, disable drops it; handshake raises it too (the kernel drives RTS only
  // under rts_cts, DTR never). The modes are stored and read back as set.
  LineControl dtr = LineControl::enable;
  LineControl rts = LineControl::enable;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// ClearCommError error bits (the CE_* values of Win32): what the line's error counters (TIOCGICOUNT)
// counted since the previous call.
inline constexpr std::uint32_t kCommErrorRxOver = 0x01;
inline constexpr std::uint32_t kCommErrorOverrun = 0x02;
inline constexpr std::uint32_t kCommErrorRxParity = 0x04;
inline constexpr std::uint32_t kCommErrorFrame = 0x08;
inline constexpr std::uint32_t kCommErrorBreak = 0x10;

// ClearCommError: error bits and queue counts.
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

  // name: "COM3", "\\.\COM12" or an absolute path, resolved by resolve_device_name(). Closes a
  // port that is open first. A fresh port has all time-outs 0 and keeps the line's speed and framing.
  // Errors: invalid_argument (not a device name), device_or_resource_busy (held by another
  // handle), inappropriate_io_control_operation (not a terminal), or the open's errno.
  std::error_code open(std::string_view name);
  bool is_open() const;
  void close();
  const std::string& name() const;  // as given to open()

  // Fails on a closed port and stores nothing then.
  std::error_code set_timeouts(const CommTimeouts& timeouts);
  CommTimeouts timeouts() const;
  std::error_code get_line_settings(LineSettings& settings) const;
  // Applies every field; what the line cannot take (baud 0 or a rate it cannot run, a byte size
  // outside 5 to 8, framing the driver drops) is an error (invalid_argument) and changes nothing.
  std::error_code set_line_settings(const LineSettings& settings);

  // A peer that hung up (an unplugged device, a closed pseudo-terminal master) is an error, as is a
  // call on a closed port (bad_file_descriptor) or one woken by close() (operation_canceled); count
  // then holds the bytes transferred before.
  IoResult read(std::span<std::uint8_t> buffer);
  // count is what left the output queue; bytes still queued when the time-out ran out stay queued.
  IoResult write(std::span<const std::uint8_t> data);

  // Writes already returned have drained; the flags then discard queued input and/or output (output
  // is queued only after a write that timed out). The abort flags have nothing to do (no call is
  // ever pending in the background); other bits are an error.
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
