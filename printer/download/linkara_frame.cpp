/*
 * Builds a frame in one buffer: header and payload first, then the checksum, run over them from
 * zero and appended.
 */
#include "printer/download/linkara_frame.h"

#include <algorithm>

namespace zav::printer::download {

std::uint16_t PkLinkaraMessageBlkCrc(std::uint16_t crc, std::uint8_t byte) {
  unsigned x = (byte ^ crc) & 0xFFu;
  x = (x ^ (x << 4)) & 0xFFu;
  return static_cast<std::uint16_t>((crc >> 8) ^ (x << 8) ^ (x << 3) ^ (x >> 4));
}

std::vector<std::uint8_t> LinkaraFrame(std::span<const std::uint8_t> payload, std::uint8_t address) {
  const auto body = payload.first(std::min(payload.size(), kMaxLinkaraPayload));
  std::vector<std::uint8_t> frame(body.size() + kLinkaraOverhead);
  frame[0] = kStx;
  frame[1] = address;
  // The length counts the CRC bytes too: 3 payload bytes give 8, and the limit of 250 gives 255,
  // the most one byte holds.
  frame[2] = static_cast<std::uint8_t>(frame.size());
  std::copy(body.begin(), body.end(), frame.begin() + 3);
  // Drops the two places reserved for the CRC, so the loop covers only header and payload.
  frame.resize(frame.size() - 2);
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : frame) crc = PkLinkaraMessageBlkCrc(crc, byte);
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

}  // namespace zav::printer::download
