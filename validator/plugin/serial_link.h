#pragma once
// The plug-in's serial link to the validator: it opens a COM port with the host's line settings,
// sends one frame with its CRC appended and receives the answer frame byte by byte.
//
// A frame on the wire: sync 0xFC, LNG (the length of the whole frame, sync and CRC included), the
// data, then the CRC-16/KERMIT of everything before it, low byte first.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/plugin/frame_crc16.h"

namespace ostrel {

namespace frame {
inline constexpr std::uint8_t kSync = 0xFC;
inline constexpr std::size_t kMinLength = 4;    // sync, LNG and the two CRC bytes
inline constexpr std::size_t kMaxLength = 255;  // LNG is one byte
}  // namespace frame

// The outcome of one exchange, as the host sees it.
enum class LinkResult : int {
  kNone = 0,
  kFrameOk = 101,      // an answer frame arrived with a correct CRC
  kNoFrame = 102,      // no complete answer frame (a read failed, timed out, or time ran out)
  kBadCrc = 105,       // an answer frame arrived with a wrong CRC
  kWriteFailed = 107,  // writing the request frame failed
};

// Reads: one byte ends after 500 * 1 + 500 ms without data. Writes: the 5 s a write may take.
inline constexpr platform::CommTimeouts kLinkTimeouts{20, 500, 500, 0, 5000};
// A whole answer must arrive within this, plus the time two frames of the longest kind take at
// the line's rate (at most kLineTimeLimit however slow the rate), however busy the line is: each
// wait for a byte gets at most the time left of that bound.
inline constexpr std::chrono::seconds kReceiveTimeLimit{5};
inline constexpr std::chrono::seconds kLineTimeLimit{5};

class SerialLink {
 public:
  // Ports are opened by name through `opener` (the real serial ports unless a test gives another).
  explicit SerialLink(platform::SerialOpener opener = platform::serial_port_opener());
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Only bare COM port names ("COM3"; the device form "\\.\COM3" is refused, the host gives the
  // name alone); the real opener takes only terminals. Anything else fails, as does a setting that
  // the line refuses. Line: the baud rate and data bits given, even parity checked, one stop bit,
  // DTR and RTS enabled and raised, raw bytes.
  bool Open(std::string_view port_name, int baud_rate, int data_bits);
  // Drops DTR and RTS and releases the port.
  void Close();
  bool IsOpen() const { return open_; }

  // Appends the CRC of the bytes (low byte, high byte) and writes the lot. The bytes are sent as
  // they are: sync and LNG are the caller's.
  bool SendFrame(std::span<const std::uint8_t> bytes);
  bool Write(std::span<const std::uint8_t> bytes);
  // One byte into last_byte(); false when none came in time or the read failed.
  bool ReadByte();
  // Receives one answer frame into received() and sets result(): 101, 105 or 102.
  void ReceiveFrame();
  // Discards what waits on the line (a late answer to an earlier request), SendFrame, then
  // ReceiveFrame. On 101 `answer` holds the whole frame, otherwise it is empty.
  LinkResult Transact(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& answer);

  LinkResult result() const { return result_; }
  std::uint8_t last_byte() const { return last_byte_; }
  const std::vector<std::uint8_t>& received() const { return received_; }
  const std::string& port_name() const { return port_name_; }
  // The open line; nullptr while none is open.
  const platform::SerialChannel* channel() const { return channel_.get(); }
  // The line settings that the last Open asked of the port.
  const platform::LineSettings& line_settings() const { return line_settings_; }

 private:
  enum class ReceiveState : std::uint8_t { kDone = 0, kWaitSync = 10, kWaitLength = 11, kCollect = 12 };

  bool SetUpLine(int baud_rate, int data_bits);
  platform::Clock::Duration ReceiveBudget() const;
  // One byte, waiting at most `time_left` (and never longer than a byte's time-out).
  bool ReadByteWithin(platform::Clock::Duration time_left);
  void Step(std::uint8_t byte);
  void Collect(std::uint8_t byte);
  void Finish(LinkResult result);

  platform::SerialOpener opener_;
  bool open_ = false;
  std::string port_name_;
  std::unique_ptr<platform::SerialChannel> channel_;
  platform::CommTimeouts read_timeouts_ = kLinkTimeouts;  // what the line holds now
  platform::LineSettings line_settings_;
  std::uint32_t baud_rate_ = 0;
  std::uint8_t data_bits_ = 8;
  std::uint8_t last_byte_ = 0;
  FrameCrc16 crc_;
  std::size_t count_ = 0;
  ReceiveState state_ = ReceiveState::kDone;
  std::vector<std::uint8_t> received_;
  LinkResult result_ = LinkResult::kNone;
};

}  // namespace ostrel
