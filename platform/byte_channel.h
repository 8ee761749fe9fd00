#pragma once
// Byte channels: the one interface that protocol code talks to, whatever the port underneath
// (serial, parallel, USB printer class, network, spooler, or a scripted channel in tests). Only the
// code that opens a port by name knows its kind.
//
// Reads and writes follow the Win32 COMMTIMEOUTS rules (see CommTimeouts); a short count is not an
// error. Threads: one thread at a time calls read/write/purge/set_timeouts (the channel's user);
// close() may be called from any other thread at any time, wakes a blocked call (which then fails
// with std::errc::operation_canceled) and returns once that call has left the channel.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/clock.h"

namespace platform {

// Text as the bytes a channel writes.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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

// Time-outs beyond this many milliseconds (about 31 years) count as no limit.
inline constexpr std::uint64_t kUnlimitedMs = 1'000'000'000'000ULL;

// How a read of `count` bytes ends under COMMTIMEOUTS: a pure function of the settings, shared by
// every channel so that each keeps the same rules.
struct ReadTimeoutPlan {
  // Limit from the start of the read; nothing = no total limit; 0 = only what is queued now.
  std::optional<std::uint64_t> total_ms;
  // Longest gap allowed after a received byte; nothing = no interval limit.
  std::optional<std::uint64_t> interval_ms;
  // The read returns as soon as it has any byte.
  bool return_on_first_byte = false;
  friend bool operator==(const ReadTimeoutPlan&, const ReadTimeoutPlan&) = default;
};
ReadTimeoutPlan plan_read_timeouts(const CommTimeouts& timeouts, std::size_t count);

// multiplier * count + constant, saturated at kUnlimitedMs; nothing when both are 0 (no limit).
std::optional<std::uint64_t> total_timeout_ms(std::uint32_t multiplier, std::uint32_t constant,
                                              std::size_t count);

// ClearCommError error bits (the CE_* values of Win32).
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

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;

  virtual bool is_open() const = 0;
  // Any thread; see the top of this file. A closed channel fails every call with
  // bad_file_descriptor.
  virtual void close() = 0;

  // Fails on a closed channel and stores nothing then. A fresh channel has all time-outs 0.
  virtual std::error_code set_timeouts(const CommTimeouts& timeouts) = 0;
  virtual CommTimeouts timeouts() const = 0;

  // A peer that hung up is an error (io_error), as is a call woken by close() (operation_canceled);
  // count then holds the bytes transferred before.
  virtual IoResult read(std::span<std::uint8_t> buffer) = 0;
  // count is what left the channel; bytes still queued when the time-out ran out stay queued.
  virtual IoResult write(std::span<const std::uint8_t> data) = 0;
  // Writes already returned have drained; the flags then discard queued input and/or output.
  // Other bits are an error (invalid_argument).
  virtual std::error_code purge(unsigned flags) = 0;
  // Error bits since the last call and the queue counts; a channel without error counters reports
  // none and never fails while open.
  virtual std::error_code clear_comm_error(CommStatus* status = nullptr) = 0;

  // The clock that every time-out of the channel is measured on.
  virtual const Clock& clock() const = 0;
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
  bool rts_cts = false;   // output flow control by CTS, RTS by handshake (CRTSCTS)
  bool xon_xoff = false;  // IXON and IXOFF
  // enable raises the line, disable drops it; handshake raises it too (the kernel drives RTS only
  // under rts_cts, DTR never). The modes are stored and read back as set.
  LineControl dtr = LineControl::enable;
  LineControl rts = LineControl::enable;
  // Input-side XON/XOFF alone (IXOFF): the line holds the peer off while its input queue fills,
  // and an XOFF from the peer never stops its output. Ignored while xon_xoff is set.
  bool xon_xoff_input = false;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Whether every field is in range (baud not 0, byte size 5 to 8, known enum values). Whether the
// line can run the rate is for the line to say.
bool is_valid(const LineSettings& settings);

// A channel with a serial line's controls (a real serial port, or a scripted one).
// Same threading rules as ByteChannel: these are calls of the channel's user.
class SerialChannel : public ByteChannel {
 public:
  virtual std::error_code get_line_settings(LineSettings& settings) const = 0;
  // Applies every field; what the line cannot take (baud 0 or a rate it cannot run, a byte size
  // outside 5 to 8) is an error (invalid_argument) and changes nothing.
  virtual std::error_code set_line_settings(const LineSettings& settings) = 0;
  // EscapeCommFunction SETDTR/CLRDTR/SETRTS/CLRRTS; a line without modem lines accepts silently.
  virtual std::error_code set_dtr(bool on) = 0;
  virtual std::error_code set_rts(bool on) = 0;
  // GetCommModemStatus (MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80); 0 on a
  // line without modem lines.
  virtual std::error_code modem_status(std::uint32_t& status) const = 0;
  // Hands the line at once what it takes without waiting, as a non-blocking write into the output
  // queue: count may be short, and is 0 on a line that cannot write without waiting.
  virtual IoResult write_now(std::span<const std::uint8_t> /*data*/) { return {}; }
  // The bytes in the output queue, leaving the error counts alone.
  virtual std::error_code output_queued(std::uint32_t& count) const {
    count = 0;
    return {};
  }
};

// Opens a serial channel by port name ("COM3", "\\.\COM12" or an absolute path). Production code
// opens a platform::SerialPort (open_serial_port); tests hand out scripted channels. On failure the
// channel is null and error says why (the errors of SerialPort::open).
struct OpenedChannel {
  std::unique_ptr<SerialChannel> channel;
  std::error_code error;
};
using SerialOpener = std::function<OpenedChannel(std::string_view name)>;

// The production opener: a SerialPort on `clock`, opened by name.
SerialOpener serial_port_opener(const Clock& clock = SystemClock::instance());

}  // namespace platform
