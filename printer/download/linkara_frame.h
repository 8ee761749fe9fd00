#pragma once
// The networked ("Linkara") frame: STX, address, total length (payload + 5), payload, CRC-16/KERMIT
// over everything before it, low byte first. The STX goes out in mark parity, the rest in space
// parity.
#include <cstdint>
#include <span>
#include <vector>

namespace zav::printer::download {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kDataAddress = 0x30;
inline constexpr std::size_t kLinkaraOverhead = 5;
inline constexpr std::size_t kMaxLinkaraPayload = 250;

// The table-free CRC step (the same values as Crc16Kermit).
std::uint16_t PkLinkaraMessageBlkCrc(std::uint16_t crc, std::uint8_t byte);

// Frames a payload; a payload longer than 250 bytes is cut to 250.
std::vector<std::uint8_t> LinkaraFrame(std::span<const std::uint8_t> payload, std::uint8_t address = kDataAddress);

}  // namespace zav::printer::download
