#pragma once
// CRC-16/KERMIT: polynomial 0x1021 bit-reflected (0x8408), initial value 0, no final XOR.
// Check values: "123456789" -> 0x2189, "abc" -> 0x58E9, nothing -> 0x0000.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zav {

// Table form (eight bytes a step through eight derived tables; the same values as one byte a step
// through the 256-entry table). The running value starts at 0; one call's result continues in the
// next.
std::uint16_t Crc16Kermit(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// Nibble form (two 4-bit steps a byte, low nibble first); the same values with a 16-entry table.
std::uint16_t Crc16KermitNibble(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// How a CRC is shown: four upper-case hexadecimal digits ("%04X").
std::string CrcText(std::uint16_t crc);

// The 256-entry table of the table form.
const std::array<std::uint16_t, 256>& Crc16KermitTable();

}  // namespace zav
