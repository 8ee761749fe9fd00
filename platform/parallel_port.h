#pragma once
// A parallel printer port as a byte channel: "LPTn" through the device folder (else /dev/lp(n-1)),
// or an absolute path. Only character devices and FIFOs open (a FIFO stands in for a printer in
// tests); terminals and everything else are refused. The open is exclusive (flock).
//
// - write() ends by its COMMTIMEOUTS write limit, and never later than the port's write bound (an
//   offline printer must not hold its caller for ever); a write that moved nothing in that time is
//   reported by the next clear_comm_error() as a printer time-out.
// - clear_comm_error() reports the printer's state as the Win32 printer bits: LPGETSTATUS on an lp
//   device; on a FIFO the status that the port was given (StatusProbe), none by default.
// - read() returns nothing (a printer port here is output only).
//
// Threads: one user thread at a time; close() from any thread wakes a blocked write.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/byte_channel.h"
#include "platform/clock.h"

namespace platform {

// ClearCommError printer bits.
inline constexpr std::uint32_t kCommErrorPrinterTimeOut = 0x0200;  // CE_PTO
inline constexpr std::uint32_t kCommErrorPrinterIo = 0x0400;       // CE_IOE
inline constexpr std::uint32_t kCommErrorNotSelected = 0x0800;     // CE_DNS
inline constexpr std::uint32_t kCommErrorOutOfPaper = 0x1000;      // CE_OOP

// The printer bits of an lp status byte (LP_POUTPA, LP_PSELECD, LP_PERRORP).
std::uint32_t printer_errors_from_lp_status(int lp_status);

// Status of a port whose device has no status lines (a FIFO): the printer bits to report.
using StatusProbe = std::function<std::uint32_t()>;

inline constexpr std::uint64_t kParallelWriteBoundMs = 10'000;

class ParallelPort final : public ByteChannel {
 public:
  explicit ParallelPort(const Clock& clock = SystemClock::instance(), StatusProbe probe = {},
                        std::uint64_t write_bound_ms = kParallelWriteBoundMs);
  ~ParallelPort() override;
  ParallelPort(const ParallelPort&) = delete;
  ParallelPort& operator=(const ParallelPort&) = delete;

  // Errors: invalid_argument (not a device name), inappropriate_io_control_operation (not a
  // character device or FIFO, or a terminal), device_or_resource_busy (held by another handle),
  // no_such_device_or_address (a FIFO nobody reads), or the open's errno.
  std::error_code open(std::string_view name);
  bool is_open() const override;
  void close() override;

  std::error_code set_timeouts(const CommTimeouts& timeouts) override;
  CommTimeouts timeouts() const override;
  IoResult read(std::span<std::uint8_t> buffer) override;
  IoResult write(std::span<const std::uint8_t> data) override;
  std::error_code purge(unsigned flags) override;
  std::error_code clear_comm_error(CommStatus* status = nullptr) override;
  const Clock& clock() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct OpenedByteChannel {
  std::unique_ptr<ByteChannel> channel;
  std::error_code error;
};
// Opens a printer port by name: LPTn as a ParallelPort, COMn as a SerialPort (as it stands).
using PortOpener = std::function<OpenedByteChannel(std::string_view name)>;
PortOpener printer_port_opener(const Clock& clock = SystemClock::instance(), StatusProbe probe = {});

}  // namespace platform
