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
// - The console, virtual consoles, the controlling terminal and the pseudo-terminal multiplexer are
//   refused (permission_denied), whatever name leads to them; close() gives the terminal back the
//   settings it had at open.
//
// Threads: every call may come from any thread. read() and write() may run at the same time (one
// reader and one writer, as with overlapped I/O); line settings are changed by one thread at a
// time. close(), and open() which closes first, wake and wait out the calls in flight. name()
// returns a reference that a concurrent open() changes: read it from the thread that opens.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/byte_channel.h"
#include "platform/clock.h"

namespace platform {

class SerialPort final : public SerialChannel {
 public:
  explicit SerialPort(const Clock& clock = SystemClock::instance());
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // name: "COM3", "\\.\COM12" or an absolute path, resolved by resolve_device_name(). Closes a
  // port that is open first. A fresh port has all time-outs 0 and keeps the line's speed and framing.
  // Errors: invalid_argument (not a device name), device_or_resource_busy (held by another
  // handle), inappropriate_io_control_operation (not a terminal), permission_denied (a console, the
  // controlling terminal or the pseudo-terminal multiplexer), or the open's errno.
  std::error_code open(std::string_view name);
  bool is_open() const override;
  void close() override;
  const std::string& name() const;  // as given to open()

  // Fails on a closed port and stores nothing then.
  std::error_code set_timeouts(const CommTimeouts& timeouts) override;
  CommTimeouts timeouts() const override;
  std::error_code get_line_settings(LineSettings& settings) const override;
  // Applies every field; what the line cannot take (baud 0 or a rate it cannot run, a byte size
  // outside 5 to 8, framing the driver drops) is an error (invalid_argument) and changes nothing.
  std::error_code set_line_settings(const LineSettings& settings) override;

  // A peer that hung up (an unplugged device, a closed pseudo-terminal master) is an error, as is a
  // call on a closed port (bad_file_descriptor) or one woken by close() (operation_canceled); count
  // then holds the bytes transferred before.
  IoResult read(std::span<std::uint8_t> buffer) override;
  // count is what left the output queue; bytes still queued when the time-out ran out stay queued.
  IoResult write(std::span<const std::uint8_t> data) override;

  // Writes already returned have drained; the flags then discard queued input and/or output (output
  // is queued only after a write that timed out). The abort flags have nothing to do (no call is
  // ever pending in the background); other bits are an error.
  std::error_code purge(unsigned flags) override;
  // Never fails on an open port without error counters (a pseudo-terminal reports none).
  std::error_code clear_comm_error(CommStatus* status = nullptr) override;
  // EscapeCommFunction SETDTR/CLRDTR/SETRTS/CLRRTS; a line without modem lines accepts silently.
  std::error_code set_dtr(bool on) override;
  std::error_code set_rts(bool on) override;
  // GetCommModemStatus (MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80); 0 on a
  // line without modem lines.
  std::error_code modem_status(std::uint32_t& status) const override;
  // A non-blocking write: what the driver takes at once, without waiting for it to drain (a
  // pseudo-terminal hands it straight to its peer). Until a look at the output count shows the
  // queue empty, a purge may discard these bytes.
  IoResult write_now(std::span<const std::uint8_t> data) override;
  std::error_code output_queued(std::uint32_t& count) const override;

  const Clock& clock() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
