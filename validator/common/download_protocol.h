#pragma once
// The validator download protocol over the validator's port: code byte, count byte, data; no sync
// byte and no checksum. A ValidatorConnection owns the one port handle of a program (a channel that
// its opener hands out by port name) and offers the frame I/O, the request routines and the probing
// open of the port table's ports.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

#include "platform/byte_channel.h"
#include "platform/clock.h"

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
enum class RequestResult : std::uint8_t {
  kDone = 0,
  kWriteFailed = 0xFE,  // the request cannot be written
  kWrongReply = 0xFF,   // the reply cannot be read, comes short, or is not the expected one
};

// Results of ReadFrame.
enum class FrameResult : std::int8_t {
  kOk = 0,
  kReadFailed = -1,
  kBufferTooSmall = -2,
  kShort = -3,  // fewer than 2 bytes (time-out)
  kZeroCount = -4,
  kTooLong = -5,  // count byte beyond the buffer: the rest is drained
};

// Time-out sets (read interval, read multiplier, read constant, write multiplier, write constant).
inline constexpr platform::CommTimeouts kNormalTimeouts{0, 50, 300, 200, 1000};
inline constexpr platform::CommTimeouts kLongTimeouts{0, 500, 15000, 200, 1000};
inline constexpr platform::CommTimeouts kDetectionTimeouts{0, 50, 300, 50, 300};

// The scoped enumerator shares its name with the request code above; GCC's -Wshadow reports that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class ProbeKind : std::uint8_t { kStatusRequest = 0, kConnectionCheck = 1 };
#pragma GCC diagnostic pop
// Results of OpenPortAndProbe.
enum class ProbeResult : std::uint8_t {
  kAnswered = 0,     // the port stays open
  kNoAnswer = 1,     // cannot be opened, time-outs refused, no answer or a wrong one
  kWriteFailed = 2,  // the probe cannot be written
};

// The probe's request result as OpenPortAndProbe gives it: answered, write failed, or no answer.
ProbeResult ProbeResultOf(RequestResult request_result);

struct FrameRead {
  FrameResult result = FrameResult::kReadFailed;
  std::size_t bytes_read = 0;
};

struct StatusReply {
  RequestResult result = RequestResult::kWrongReply;
  std::uint8_t status = 0;  // 0 ready, 1 busy
};

struct CrcReply {
  RequestResult result = RequestResult::kWrongReply;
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
// capacity; under kReplyBufferSize gives kBufferTooSmall and reads nothing. A count beyond
// capacity - 2 reads what fits, drains the rest in one more read and gives kTooLong.
// bytes_read counts the bytes stored in the buffer in every case.
FrameRead ReadFrameFrom(const ByteReader& read, std::span<std::uint8_t> buffer);

// Reply acceptance: `reply` is the reply buffer, `read` what ReadFrame gave back for it. Anything
// but the accepted replies (a failed or short read included) gives kWrongReply.
StatusReply ParseStatusReply(std::span<const std::uint8_t> reply, const FrameRead& read);
StatusReply ParseDownloadStartReply(std::span<const std::uint8_t> reply, const FrameRead& read);
// Status 1 (block refused) is accepted here; SendDataBlocks treats it as a failure.
StatusReply ParseBlockAckReply(std::span<const std::uint8_t> reply, const FrameRead& read);
CrcReply ParseDownloadEndReply(std::span<const std::uint8_t> reply, const FrameRead& read);
// Copies the text bytes to output, at most output.size() of them; adds no terminator.
RequestResult ParseVersionReply(std::span<const std::uint8_t> reply, const FrameRead& read,
                                std::span<std::uint8_t> output);
RequestResult ParseConnectionCheckReply(std::span<const std::uint8_t> reply, const FrameRead& read);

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
  // Ports are opened by name through `opener`; without one, as serial ports on `clock`.
  explicit ValidatorConnection(const platform::Clock& clock = platform::SystemClock::instance(),
                               platform::SerialOpener opener = {});
  ~ValidatorConnection();

  // Current port name: the port being probed or in use.
  const std::string& CurrentPortName() const { return current_port_name_; }
  void SetCurrentPortName(std::string name) { current_port_name_ = std::move(name); }

  // OpenPortAndProbe: close, open the current port name, purge, clear errors, apply the long or
  // normal set, send the probe. kAnswered keeps the port open.
  ProbeResult OpenPortAndProbe(ProbeKind kind, bool long_timeouts);
  // The same with an explicit time-out set (the launcher's detection set).
  ProbeResult OpenPortAndProbe(ProbeKind kind, const platform::CommTimeouts& timeouts);
  // Whether the last OpenPortAndProbe failed to open its port at all (nothing was sent).
  bool LastOpenFailed() const { return last_open_failed_; }
  void ClosePort();
  bool IsOpen() const;

  // Purges both directions, then one write: true when it was taken (a write cut short by its
  // time-out counts as taken, and so does one whose line hangs up after its last byte went).
  bool WriteFrame(std::span<const std::uint8_t> bytes);
  // ReadFrameFrom on the port.
  FrameRead ReadFrame(std::span<std::uint8_t> buffer);

  StatusReply QueryDeviceStatus();
  StatusReply StartDownload();
  StatusReply ReadBlockAck();
  CrcReply ConfirmDownloadCrc(std::uint8_t argument);
  // output: at least kVersionBufferSize bytes, zeroed by the caller.
  RequestResult RequestVersion(std::span<std::uint8_t> output);
  RequestResult CheckConnection();
  RequestResult SendReset();
  // The whole transfer: blocks of at most 30720 bytes (header D2 hi lo, then the block, as two
  // WriteFrame calls), each acknowledged and followed by status polls every 50 ms until ready.
  // A failed write gives kWriteFailed; a bad or refused acknowledgement, a failed poll or a stop
  // request kWrongReply.
  RequestResult SendDataBlocks(std::span<const std::uint8_t> data, TransferObserver& observer,
                               std::stop_token stop = {});

  // From another thread, when the program is closing: wakes a request blocked in the port and
  // makes every later OpenPortAndProbe give kNoAnswer without opening anything, so no probe can
  // wait out its time-outs after the close. Resume() allows opening again.
  void Cancel();
  void Resume();

 private:
  using StatusParser = StatusReply (*)(std::span<const std::uint8_t>, const FrameRead&);

  // A two-byte request (code 00) whose reply gives back a status byte.
  StatusReply RequestWithStatus(std::uint8_t code, StatusParser parse);
  // A request of two bytes, then its reply read into a fresh buffer and parsed.
  template <typename Parse>
  auto Request(std::uint8_t code, std::uint8_t argument, Parse parse);
  // Status requests every 50 ms until ready; false on a failed request or a stop request.
  bool WaitUntilReady(std::stop_token stop);
  // Opens the current port name unless cancelled; false when nothing was opened.
  bool OpenChannel();

  const platform::Clock& clock_;
  platform::SerialOpener opener_;
  // Replaced only by the thread that uses the connection, under open_mutex_; Cancel() closes it
  // from another thread under the same lock.
  std::unique_ptr<platform::SerialChannel> channel_;
  std::string current_port_name_;
  bool last_open_failed_ = false;
  std::mutex open_mutex_;  // Cancel() never falls between the look at cancelled_ and the open
  bool cancelled_ = false;
};

}  // namespace zav
