#pragma once
// The validator's information protocol, spoken by ZAVToolSuite on the validator's port:
// requests AA, total length, command, data; replies BB, total length, command, data (the length
// counts every byte of the frame). Commands 00 to 09 ask for the service mode, the offered
// applications, the device type, the boot ROM version, the flash ROM status, serial number, version,
// CRC and protocol identifier; 02 switches the service mode.
//
// Reading apart from parsing: ReadInfoFrameFrom reads one reply from any byte source into a
// zeroed 100-byte buffer; the Parse* functions decide whether a reply is accepted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/byte_channel.h"

namespace zav::suite {

inline constexpr std::uint8_t kInfoRequest = 0xAA;
inline constexpr std::uint8_t kInfoReply = 0xBB;
inline constexpr std::size_t kInfoBufferSize = 100;
inline constexpr std::size_t kInfoHeaderSize = 3;  // BB, length, command

// Command bytes.
enum class InfoCommand : std::uint8_t {
  kServiceMode = 0x00,
  kApplications = 0x01,
  kSwitchMode = 0x02,
  kDeviceType = 0x03,
  kBootRomVersion = 0x04,
  kFlashStatus = 0x05,
  kSerialNumber = 0x06,
  kFlashVersion = 0x07,
  kFlashCrc = 0x08,
  kProtocolId = 0x09,
};

// The same values in the validator and here; 5 is not used, but a byte may carry it.
enum class ServiceMode : std::uint8_t {
  kDownload = 0,
  kStatistics = 1,
  kSensorAdj = 2,
  kSoftDev = 3,
  kDataCollection = 4,
  kSensorAdjX4 = 6,
};

// Reply of command 01, low byte first. Valid when one of the four meaningful bits is set.
using ApplicationFlags = std::uint16_t;
inline constexpr ApplicationFlags kFlagDownload = 0x0001;
inline constexpr ApplicationFlags kFlagStatistics = 0x0002;
inline constexpr ApplicationFlags kFlagSensorAdj = 0x0004;
inline constexpr ApplicationFlags kFlagSensorAdjX4 = 0x0040;
inline constexpr ApplicationFlags kApplicationMask = 0x0047;

enum class DeviceKind : std::uint8_t {
  kNone = 0,          // no validator found
  kDownloadOnly = 1,  // answers only the download protocol's Status Request
  kInfo = 2,          // answers the information protocol
  kFlashNotOk = 3,    // flash ROM status not OK: the reading stopped after command 05
  kComplete = 4,      // all information read
};

enum class InfoReadResult : std::int8_t {
  kOk = 0,
  kReadFailed = -1,
  kBufferTooSmall = -2,
  kShort = -3,  // fewer than 2 bytes
  kZeroLength = -4,
  kBadLength = -5,  // length byte below 3 or beyond the buffer: the rest is drained
};

struct InfoFrameRead {
  InfoReadResult result = InfoReadResult::kReadFailed;
  std::size_t bytes_read = 0;  // bytes stored in the buffer
};

// One read of the port: fills what it can of the span; a short count is a time-out, not an error.
using InfoByteReader = std::function<platform::IoResult(std::span<std::uint8_t>)>;

// ReadInfoFrame on any byte source: BB and the length in one read of 2 bytes, then the length
// minus 2 further bytes in one read. buffer.size() is the capacity; under 100 gives kBufferTooSmall
// and reads nothing. A length byte of 1 or 2 reads nothing more; one beyond the capacity reads what
// fits, drains the rest in one more read and gives kBadLength. Never writes past the buffer.
InfoFrameRead ReadInfoFrameFrom(const InfoByteReader& read, std::span<std::uint8_t> buffer);

// Requests: AA 03 cmd, and AA 04 02 mode for the switch.
std::array<std::uint8_t, 3> InfoRequest(InfoCommand command);
std::array<std::uint8_t, 4> SwitchModeRequest(std::uint8_t mode);

// Reply acceptance: `reply` is the reply buffer (kInfoBufferSize bytes), `read` what the reader
// gave back for it. Nothing: not accepted.
using InfoReply = std::span<const std::uint8_t>;
std::optional<std::uint8_t> ParseServiceModeReply(InfoReply reply, const InfoFrameRead& read);
std::optional<ApplicationFlags> ParseApplicationsReply(InfoReply reply, const InfoFrameRead& read);
std::optional<std::uint8_t> ParseSwitchModeReply(InfoReply reply, const InfoFrameRead& read);
std::optional<std::uint8_t> ParseDeviceTypeReply(InfoReply reply, const InfoFrameRead& read);
std::optional<std::string> ParseBootRomVersionReply(InfoReply reply, const InfoFrameRead& read);
std::optional<std::uint8_t> ParseFlashStatusReply(InfoReply reply, const InfoFrameRead& read);
std::optional<std::string> ParseSerialNumberReply(InfoReply reply, const InfoFrameRead& read);
// Any length, all of it read; the bytes from the fourth on up to their NUL, or up to the end of
// the buffer.
std::optional<std::string> ParseFlashVersionReply(InfoReply reply, const InfoFrameRead& read);
// lo + hi * 256.
std::optional<std::uint16_t> ParseFlashCrcReply(InfoReply reply, const InfoFrameRead& read);
std::optional<std::uint8_t> ParseProtocolIdReply(InfoReply reply, const InfoFrameRead& read);

// The texts the launcher shows.
inline constexpr std::uint8_t kFlashStatusOk = 3;
std::string DeviceTypeText();                      // "ZAV"
std::string FlashStatusText(std::uint8_t status);  // 0 "UNKNOWN", 1 "NG", 3 "OK"
std::string FlashCrcText(std::uint16_t crc);       // "0x%02X%02X", high byte first
std::string ProtocolIdText(std::uint8_t id);       // "%03d"

}  // namespace zav::suite
