#pragma once
// The validator download protocol over the validator's port: code byte, count byte, data; no sync
// byte and no checksum. A ValidatorConnection owns the one port handle of a program and offers the
// frame I/O, the request routines and the probing open of the port table's ports.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace zav {

inline constexpr std::size_t kDownloadBlockSize = 30720;
inline constexpr std::size_t kReplyBufferSize = 100;  // code, count and at most 98 data bytes
inline constexpr std::size_t kVersionBufferSize = 256;

// Request codes.
inline constexpr std::uint8_t kStatusRequest = 0xD0;
inline constexpr std::uint8_t kDownloadStartRequest = 0xD1;
inline constexpr std::uint8_t kDataBlockRequest = 0xD2;
inline constexpr std::uint8_t kDownloadEndRequest = 0xD3;
inline constexpr std::uint8_t kVersionRequest = 0xD4;
inline constexpr std::uint8_t kConnectionCheckRequest = 0xDF;
inline constexpr std::uint8_t kResetRequest = 0x40;

// Results of the request routines.
inline constexpr std::uint8_t kRequestDone = 0;
inline constexpr std::uint8_t kRequestWriteFailed = 0xFE;
inline constexpr std::uint8_t kRequestWrongReply = 0xFF;

// Results of ReadFrame.
inline constexpr int kFrameOk = 0;
inline constexpr int kFrameReadFailed = -1;
inline constexpr int kFrameBufferTooSmall = -2;
inline constexpr int kFrameShort = -3;
inline constexpr int kFrameZeroCount = -4;
inline constexpr int kFrameTooLong = -5;  // count byte beyond the buffer: the rest is drained

// Time-out sets (read interval, read multiplier, read constant, write multiplier, write constant).
inline constexpr platform::CommTimeouts kNormalTimeouts{0, 50, 300, 200, 1000};
inline constexpr platform::CommTimeouts kLongTimeouts{0, 500, 15000, 200, 1000};
inline constexpr platform::CommTimeouts kDetectionTimeouts{0, 50, 300, 50, 300};

// The scoped enumerator shares its name with the request code above; GCC's -Wshadow reports that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class ProbeKind : std::uint8_t { kStatusRequest = 0, kConnectionCheck = 1 };
#pragma GCC diagnostic pop
inline constexpr std::uint8_t kProbeAnswered = 0;
inline constexpr std::uint8_t kProbeNoAnswer = 1;
inline constexpr std::uint8_t kProbeWriteFailed = 2;

// The probe's request result as OpenPortAndProbe gives it: answered, write failed, or no answer.
std::uint8_t ProbeResultOf(std::uint8_t request_result);

struct FrameRead {
  int result = kFrameReadFailed;
  std::size_t bytes_read = 0;
};

struct StatusReply {
  std::uint8_t result = kRequestWrongReply;
  std::uint8_t status = 0;  // 0 ready, 1 busy
};

struct CrcReply {
  std::uint8_t result = kRequestWrongReply;
  std::uint8_t status = 0;
  std::uint16_t crc = 0;
};

// Reply codes.
inline constexpr std::uint8_t kStatusReply = 0xE0;
inline constexpr std::uint8_t kDownloadStartReply = 0xE1;
inline constexpr std::uint8_t kDataBlockReply = 0xE2;
inline constexpr std::uint8_t kDownloadEndReply = 0xE3;
inline constexpr std::uint8_t kVersionReply = 0xE4;
inline constexpr std::uint8_t kConnectionCheckReply = 0xE5;

// One read of the port: fills what it can of the span; a short count is a time-out, not an error.
using ByteReader = std::function<platform::IoResult(std::span<std::uint8_t>)>;

// The frame reader on any byte source (ValidatorConnection::ReadFrame reads the port with it):
// code and count in one read of 2 bytes, then the count's bytes in one read. buffer.size() is the
// capacity; under kReplyBufferSize gives kFrameBufferTooSmall and reads nothing. A count beyond
// capacity - 2 reads what fits, drains the rest in one more read and gives kFrameTooLong.
// bytes_read counts the bytes stored in the buffer in every case.
FrameRead ReadFrameFrom(const ByteReader& read, std::span<std::uint8_t> buffer);

// Reply acceptance: `reply` is the reply buffer, `read` what ReadFrame gave back for it. Anything
// but the accepted replies (a failed or short read included) gives kRequestWrongReply.
StatusReply ParseStatusReply(std::span<const std::uint8_t> reply, const FrameRead& read);
StatusReply ParseDownloadStartReply(std::span<const std::uint8_t> reply, const FrameRead& read);
// Status 1 (block refused) is accepted here; SendDataBlocks treats it as a failure.
StatusReply ParseBlockAckReply(std::span<const std::uint8_t> reply, const FrameRead& read);
CrcReply ParseDownloadEndReply(std::span<const std::uint8_t> reply, const FrameRead& read);
// Copies the text bytes to output, at most output.size() of them; adds no terminator.
std::uint8_t ParseVersionReply(std::span<const std::uint8_t> reply, const FrameRead& read,
                               std::span<std::uint8_t> output);
std::uint8_t ParseConnectionCheckReply(std::span<const std::uint8_t> reply, const FrameRead& read);

// What SendDataBlocks reports while it sends: "Downloading : 0%" at the start, then after each
// block the progress bar value and "Downloading : %3d%%".
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  virtual void OnTransferStart() = 0;
  virtual void OnBlockSent(unsigned percent) = 0;
};

class ValidatorConnection {
 public:
  explicit ValidatorConnection(const platform::Clock& clock = platform::SystemClock::instance());

  // Current port name: the port being probed or in use.
  const std::string& CurrentPortName() const { return current_port_name_; }
  void SetCurrentPortName(std::string name) { current_port_name_ = std::move(name); }

  // OpenPortAndProbe: close, open the current port name, purge, clear errors, apply the long or
  // normal set, send the probe. kProbeAnswered keeps the port open.
  std::uint8_t OpenPortAndProbe(ProbeKind kind, bool long_timeouts);
  // The same with an explicit time-out set (the launcher's detection set).
  std::uint8_t OpenPortAndProbe(ProbeKind kind, const platform::CommTimeouts& timeouts);
  void ClosePort();
  bool IsOpen() const { return port_.is_open(); }

  // Purges both directions, then one write: 0, or -1 when the write fails (a write cut short by
  // its time-out counts as done, and so does one whose line hangs up after its last byte went).
  int WriteFrame(std::span<const std::uint8_t> bytes);
  // ReadFrameFrom on the port.
  FrameRead ReadFrame(std::span<std::uint8_t> buffer);

  StatusReply QueryDeviceStatus();
  StatusReply StartDownload();
  StatusReply ReadBlockAck();
  CrcReply ConfirmDownloadCrc(std::uint8_t argument);
  // output: at least kVersionBufferSize bytes, zeroed by the caller.
  std::uint8_t RequestVersion(std::span<std::uint8_t> output);
  std::uint8_t CheckConnection();
  std::uint8_t SendReset();
  // The whole transfer: blocks of at most 30720 bytes (header D2 hi lo, then the block, as two
  // WriteFrame calls), each acknowledged and followed by status polls every 50 ms until ready.
  // A failed write gives kRequestWriteFailed; a bad or refused acknowledgement, a failed poll or a
  // stop request kRequestWrongReply.
  std::uint8_t SendDataBlocks(std::span<const std::uint8_t> data, TransferObserver& observer,
                              std::stop_token stop = {});

  // From another thread, when the program is closing: wakes a request blocked in the port and
  // makes every later OpenPortAndProbe give kProbeNoAnswer without opening anything, so no probe
  // can wait out its time-outs after the close. Resume() allows opening again.
  void Cancel();
  void Resume();

  platform::SerialPort& Port() { return port_; }

 private:
  using StatusParser = StatusReply (*)(std::span<const std::uint8_t>, const FrameRead&);

  // A two-byte request (code 00) whose reply gives back a status byte.
  StatusReply RequestWithStatus(std::uint8_t code, StatusParser parse);
  // Status requests every 50 ms until ready; false on a failed request or a stop request.
  bool WaitUntilReady(std::stop_token stop);

  const platform::Clock& clock_;
  platform::SerialPort port_;
  std::string current_port_name_;
  std::mutex open_mutex_;  // Cancel() never falls between the look at cancelled_ and the open
  bool cancelled_ = false;
};

}  // namespace zav
