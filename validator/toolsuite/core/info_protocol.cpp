/*
 * Builds request frames, reads one reply frame through a read function supplied by the caller, and
 * turns replies into values and display texts. Reading settles only where a frame ends; the
 * parsers then check marker, length, command and allowed values, and return nothing for a reply
 * that does not fit. A parser must get the buffer and the read result of the same call, because
 * the buffer is larger than the frame and only the result tells how much arrived.
 */
#include "validator/toolsuite/core/info_protocol.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zav::suite {
namespace {

// Marker, length and command: the length byte counts the whole frame, itself included.
constexpr std::size_t kMinFrameLength = 3;

// BB, a length byte equal to `length`, the command, and exactly `length` bytes read.
bool IsExactReply(InfoReply reply, const InfoFrameRead& read, InfoCommand command, std::size_t length) {
  // The size test stands before the indexing, so a short span is refused without being read past
  // its end.
  return read.result == InfoReadResult::kOk && read.bytes_read == length && reply.size() >= length &&
         reply[0] == kInfoReply && reply[1] == length && reply[2] == static_cast<std::uint8_t>(command);
}

std::optional<std::uint8_t> ExactByte(InfoReply reply, const InfoFrameRead& read, InfoCommand command) {
  if (!IsExactReply(reply, read, command, 4)) return std::nullopt;
  return reply[3];
}

std::optional<std::string> ExactText(InfoReply reply, const InfoFrameRead& read, InfoCommand command,
                                     std::size_t characters) {
  if (!IsExactReply(reply, read, command, kInfoHeaderSize + characters)) return std::nullopt;
  const auto* begin = reinterpret_cast<const char*>(reply.data() + kInfoHeaderSize);
  // Built by count, so blanks and zero bytes inside the field are kept.
  return std::string(begin, characters);
}

}  // namespace

InfoFrameRead ReadInfoFrameFrom(const InfoByteReader& read, std::span<std::uint8_t> buffer) {
  InfoFrameRead out;
  // Checked before the first read, so a refused call takes nothing from the line.
  if (buffer.size() < kInfoBufferSize) {
    out.result = InfoReadResult::kBufferTooSmall;
    return out;
  }
  // Marker and length come first, because the length decides how much more to ask for.
  const platform::IoResult head = read(buffer.first(2));
  out.bytes_read = head.count;
  if (!head) return out;
  if (head.count < 2) {
    out.result = InfoReadResult::kShort;
    return out;
  }
  const std::size_t length = buffer[1];
  if (length == 0) {
    out.result = InfoReadResult::kZeroLength;
    return out;
  }
  // Lengths 1 and 2 leave no room for a command. Refusing them also keeps the subtraction below
  // from wrapping around.
  if (length < kMinFrameLength) {
    out.result = InfoReadResult::kBadLength;
    return out;
  }
  // Two bytes are already in, so a length of 5 asks for 3 more. A length beyond the buffer is cut
  // to what fits.
  const std::size_t wanted = std::min(length, buffer.size()) - 2;
  const platform::IoResult body = read(buffer.subspan(2, wanted));
  out.bytes_read += body.count;
  if (!body) return out;
  if (length > buffer.size()) {
    // Takes the rest of an oversized frame off the line, so that it is not read as the start of
    // the next reply. These bytes are not added to bytes_read.
    std::vector<std::uint8_t> rest(length - buffer.size());
    read(rest);
    out.result = InfoReadResult::kBadLength;
    return out;
  }
  // This does not promise a full frame. If a 5-byte frame stops after 4 bytes and the read reports
  // no error, the result is kOk with 4 read, and the parsers refuse it by comparing the count with
  // the length byte.
  out.result = InfoReadResult::kOk;
  return out;
}

std::array<std::uint8_t, 3> InfoRequest(InfoCommand command) {
  return {kInfoRequest, 3, static_cast<std::uint8_t>(command)};
}

std::array<std::uint8_t, 4> SwitchModeRequest(std::uint8_t mode) {
  return {kInfoRequest, 4, static_cast<std::uint8_t>(InfoCommand::kSwitchMode), mode};
}

std::optional<std::uint8_t> ParseServiceModeReply(InfoReply reply, const InfoFrameRead& read) {
  const auto mode = ExactByte(reply, read, InfoCommand::kServiceMode);
  // Accepts 0, 1, 2 and 6. The reply to a mode switch also allows 3 and 4.
  if (!mode || !(*mode < 3 || *mode == 6)) return std::nullopt;
  return mode;
}

std::optional<ApplicationFlags> ParseApplicationsReply(InfoReply reply, const InfoFrameRead& read) {
  if (!IsExactReply(reply, read, InfoCommand::kApplications, 5)) return std::nullopt;
  // The low byte comes first: 0x01 then 0x02 gives 0x0201. At least one bit inside the mask must
  // be set, but the flags are returned with the bits outside it as well.
  const auto flags = static_cast<ApplicationFlags>(reply[3] | reply[4] << 8);
  if ((flags & kApplicationMask) == 0) return std::nullopt;
  return flags;
}

std::optional<std::uint8_t> ParseSwitchModeReply(InfoReply reply, const InfoFrameRead& read) {
  const auto mode = ExactByte(reply, read, InfoCommand::kSwitchMode);
  if (!mode || !(*mode < 5 || *mode == 6)) return std::nullopt;
  return mode;
}

std::optional<std::uint8_t> ParseDeviceTypeReply(InfoReply reply, const InfoFrameRead& read) {
  if (!IsExactReply(reply, read, InfoCommand::kDeviceType, 5)) return std::nullopt;
  const std::uint8_t type = reply[3];
  // Both bytes count: a type of 1 or 2 is refused unless the byte after it is 1.
  if ((type != 1 && type != 2) || reply[4] != 1) return std::nullopt;
  return type;
}

std::optional<std::string> ParseBootRomVersionReply(InfoReply reply, const InfoFrameRead& read) {
  return ExactText(reply, read, InfoCommand::kBootRomVersion, 5);
}

std::optional<std::uint8_t> ParseFlashStatusReply(InfoReply reply, const InfoFrameRead& read) {
  const auto status = ExactByte(reply, read, InfoCommand::kFlashStatus);
  if (!status || !(*status == 0 || *status == 1 || *status == kFlashStatusOk)) return std::nullopt;
  return status;
}

std::optional<std::string> ParseSerialNumberReply(InfoReply reply, const InfoFrameRead& read) {
  return ExactText(reply, read, InfoCommand::kSerialNumber, 12);
}

std::optional<std::string> ParseFlashVersionReply(InfoReply reply, const InfoFrameRead& read) {
  // This reply has no fixed length, so the count read is compared with the frame's own length
  // byte. The size test comes before any indexing.
  if (read.result != InfoReadResult::kOk || reply.size() < kInfoHeaderSize || read.bytes_read != reply[1] ||
      reply[0] != kInfoReply || reply[2] != static_cast<std::uint8_t>(InfoCommand::kFlashVersion)) {
    return std::nullopt;
  }
  const InfoReply text = reply.subspan(kInfoHeaderSize);
  // The span is the whole buffer, not just the bytes received, so the text runs to the first zero.
  // The caller must zero the buffer beforehand, or old bytes behind a text without a closing zero
  // would be taken along.
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return std::string(text.begin(), end);
}

std::optional<std::uint16_t> ParseFlashCrcReply(InfoReply reply, const InfoFrameRead& read) {
  if (!IsExactReply(reply, read, InfoCommand::kFlashCrc, 5)) return std::nullopt;
  // Low byte first: 0x34 then 0x12 gives 0x1234.
  return static_cast<std::uint16_t>(reply[3] | reply[4] << 8);
}

std::optional<std::uint8_t> ParseProtocolIdReply(InfoReply reply, const InfoFrameRead& read) {
  return ExactByte(reply, read, InfoCommand::kProtocolId);
}

std::string DeviceTypeText() { return "ZAV"; }

std::string FlashStatusText(std::uint8_t status) {
  switch (status) {
    case 0: return "UNKNOWN";
    case 1: return "NG";
    case kFlashStatusOk: return "OK";
    default: return {};
  }
}

std::string FlashCrcText(std::uint16_t crc) {
  char text[8];
  // High byte first, so 0x1234 is shown as "0x1234": six characters and the closing zero fit in
  // the eight.
  std::snprintf(text, sizeof text, "0x%02X%02X", static_cast<unsigned>(crc >> 8),
                static_cast<unsigned>(crc & 0xFFu));
  return text;
}

std::string ProtocolIdText(std::uint8_t id) {
  char text[8];
  // Padded with zeros to three digits, so 7 becomes "007"; the largest byte, 255, needs no more.
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(id));
  return text;
}

}  // namespace zav::suite
