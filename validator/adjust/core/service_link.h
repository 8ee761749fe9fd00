#pragma once
// The adjustment tool's service link to the validator: the port that INDEX1 of the port table
// names, the adjustment dialect of the service frame (0x10, LEN, command, data; no checksum), the
// ACK/poll rules and the four send/query primitives with their retries.
//
// Replies are never framed: a command is answered with ACK 0x06; data comes only when the tool
// polls (ENQ 0x05, or A8 / C5 for the magnetic head), as exactly as many bytes as the command
// implies. Every reply is read into one buffer of kReplyBufferSize bytes; nothing is read past it.
//
// One thread uses a ServiceLink at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/byte_channel.h"

namespace zav::adjust {

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kBel = 0x07;
inline constexpr std::uint8_t kFrameStart = 0x10;
inline constexpr std::size_t kReplyBufferSize = 265;  // the longest reply: a format-2 image
inline constexpr int kAttempts = 4;

// AdjustCommand: command and poll bytes of the adjustment dialect.
namespace cmd {
inline constexpr std::uint8_t kEnterAdjust = 0xA0;       // single
inline constexpr std::uint8_t kAutoDaWhite = 0xA1;       // framed, ENQ 102
inline constexpr std::uint8_t kBlackMeasure = 0xA2;      // framed, ENQ 50
inline constexpr std::uint8_t kNoPaperMeasure = 0xA3;    // framed, ENQ 24
inline constexpr std::uint8_t kSolenoidPrepare = 0xA4;   // framed
inline constexpr std::uint8_t kMagSample = 0xA5;         // single, then poll A8
inline constexpr std::uint8_t kStopMeasure = 0xA6;       // single
inline constexpr std::uint8_t kReadTransmission = 0xA7;  // framed, ENQ 4
inline constexpr std::uint8_t kAutoDaUv = 0xA9;          // framed, ENQ 2
inline constexpr std::uint8_t kMeasureSensors = 0xAA;    // framed, ENQ 5
inline constexpr std::uint8_t kReadEeprom = 0xB1;        // single, ENQ 2 then the image
inline constexpr std::uint8_t kWriteIdentity = 0xB2;     // framed, ENQ 2
inline constexpr std::uint8_t kClearEeprom = 0xB3;       // single, ENQ 2
inline constexpr std::uint8_t kSetDa = 0xC0;             // framed
inline constexpr std::uint8_t kSetGains = 0xC1;          // framed, ENQ 51 in the gain adjustment
inline constexpr std::uint8_t kSetSecondGains = 0xC2;    // framed, ENQ 24 in the gain adjustment
inline constexpr std::uint8_t kSampleAll = 0xC4;         // single (ENQ 75) or framed
inline constexpr std::uint8_t kSetOffsets = 0xC7;        // framed, ENQ 51 in the offset checks
inline constexpr std::uint8_t kSelectMagGain = 0xC8;     // framed
inline constexpr std::uint8_t kUvMeasure = 0xC9;         // framed, ENQ 75
inline constexpr std::uint8_t kSetSensorDa = 0xCA;       // framed
inline constexpr std::uint8_t kSetDownBarDa = 0xCB;      // framed
inline constexpr std::uint8_t kSetDownBarOffset = 0xCC;  // framed
inline constexpr std::uint8_t kDownBarMeasure = 0xCD;    // framed, ENQ 52
inline constexpr std::uint8_t kSetDownBarGain = 0xCE;    // framed, ENQ 1 in the gain adjustment
inline constexpr std::uint8_t kAutoDaDownBar = 0xCF;     // framed, ENQ 2
inline constexpr std::uint8_t kActuator = 0xD3;          // framed: motor, solenoid, PB unit
inline constexpr std::uint8_t kMotorSpeed = 0xD4;        // framed, ENQ 3
inline constexpr std::uint8_t kEndCpuCheck = 0xE3;       // single
inline constexpr std::uint8_t kReadDip = 0xE5;           // framed, ENQ 1
// Poll bytes.
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kMagLevel = 0xA8;
inline constexpr std::uint8_t kMagPrepare = 0xC5;
// Data bytes of D3.
inline constexpr std::uint8_t kMotorOn = 0x33;
inline constexpr std::uint8_t kMotorOff = 0x32;
inline constexpr std::uint8_t kSolenoid = 0x35;
inline constexpr std::uint8_t kPbUnit = 0x36;
}  // namespace cmd

inline constexpr std::size_t kChannels = 51;
inline constexpr std::size_t kSecondGroup = 24;
inline constexpr std::size_t kOffsets = 6;
inline constexpr std::size_t kIdentitySize = 36;

using Bytes = std::vector<std::uint8_t>;

// One encoder per framed command: the whole frame as written.
namespace encode {
Bytes Frame(std::uint8_t command, std::span<const std::uint8_t> data = {});
Bytes AutoDaWhite();
Bytes BlackMeasure();
Bytes NoPaperMeasure();
Bytes SolenoidPrepare();
Bytes ReadTransmission();
Bytes AutoDaUv();
Bytes MeasureSensors(bool without_paper, std::uint8_t width_da, std::uint8_t pbin_da);
Bytes WriteIdentity(std::span<const std::uint8_t, kIdentitySize> identity);
Bytes SetDa(std::span<const std::uint8_t, kChannels> values);
// The byte for channel 50 is always sent as 0.
Bytes SetGains(std::span<const std::uint8_t, kChannels> gains);
// Only the first 20 gains are sent; the last four bytes are 0.
Bytes SetSecondGains(std::span<const std::uint8_t, kSecondGroup> gains);
Bytes SampleAll();
Bytes SetOffsets(std::span<const std::uint8_t, kOffsets> offsets);
Bytes SelectMagGain(std::uint8_t index);
Bytes UvMeasure();
Bytes SetSensorDa(std::uint8_t width_da, std::uint8_t pbin_da);
Bytes SetDownBarDa(std::uint8_t value);
Bytes SetDownBarOffset(std::uint8_t offset);
Bytes DownBarMeasure();
Bytes SetDownBarGain(std::uint8_t gain);
Bytes AutoDaDownBar();
Bytes Motor(bool on);
Bytes Solenoid(bool on);
Bytes PbUnit(bool on);
Bytes MotorSpeed();
Bytes ReadDip();
}  // namespace encode

// The port's COMMTIMEOUTS (milliseconds): read interval 10000, read 500 per byte + 10000, write
// 500 per byte + 10000.
struct LinkTimeouts {
  platform::CommTimeouts timeouts{10000, 500, 10000, 500, 10000};
};

// Where the BEL between retries goes. The default writes 0x07 to standard output (best effort).
using BelSink = std::function<void()>;
void WriteBelToStdout();

// The text of the "RS232C PORT" box when the port cannot be opened: the series' text and the
// system's error code in hexadecimal.
std::string PortFailureText(const std::string& series_text, std::error_code error);

class ServiceLink {
 public:
  ServiceLink(platform::SerialOpener opener, LinkTimeouts timeouts = {}, BelSink bel = WriteBelToStdout);

  // OpenServicePort: the port that INDEX1 of ZAV_COMPORTFILE_REV3.INI names (at most 9
  // characters; missing or empty counts as "COM1"), opened exclusively with the link's time-outs;
  // the line settings are left as they are. Closes an open port first.
  std::error_code OpenServicePort();
  std::error_code Open(const std::string& name);
  void Close();  // CloseServicePort
  bool IsOpen() const;
  const std::string& PortName() const { return port_name_; }

  // LinkWrite: clears the transmit queue and the error state, writes every byte; false when a byte
  // did not go out (the error state is cleared then). At most 255 bytes.
  bool LinkWrite(std::span<const std::uint8_t> bytes);
  // LinkRead: one read of up to `count` bytes (at most kReplyBufferSize) into the reply buffer;
  // clears the receive queue afterwards. Returns the bytes read, 0 on a failure.
  std::size_t LinkRead(std::size_t count);

  // The primitives: at most kAttempts attempts, a BEL between two; a failed write ends at once.
  // 1 when the command was acknowledged, else 0.
  int SendByteAck(std::uint8_t command);
  int SendFrameAck(std::span<const std::uint8_t> frame);
  // Writes the poll byte and reads; true when exactly `length` bytes came.
  bool QueryReply(std::size_t length, std::uint8_t poll = cmd::kEnq);
  // Accepts length_a or length_b (the larger) bytes; returns which, or 0.
  std::size_t QueryReplyEither(std::size_t length_a, std::size_t length_b, std::uint8_t poll = cmd::kEnq);
  // A two-byte "OK" / "NG" after an ENQ, compared case-insensitively. Nothing: no such reply.
  enum class Status : std::uint8_t { kNone, kOk, kNg, kOther };
  Status QueryStatus();

  // One BEL to the sink, as between two attempts.
  void Bel() const {
    if (bel_) bel_();
  }

  // The bytes of the last read (ReplyBuffer).
  std::span<const std::uint8_t> Reply() const { return {reply_.data(), reply_length_}; }
  std::uint8_t ReplyByte(std::size_t index) const { return reply_[index]; }

 private:
  template <typename Attempt>
  int Retry(Attempt attempt);

  platform::SerialOpener opener_;
  LinkTimeouts timeouts_;
  BelSink bel_;
  std::unique_ptr<platform::SerialChannel> channel_;
  std::string port_name_;
  std::array<std::uint8_t, kReplyBufferSize> reply_{};
  std::size_t reply_length_ = 0;
};

}  // namespace zav::adjust
