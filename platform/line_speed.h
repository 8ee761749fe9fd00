#pragma once
// Line speeds in bits per second through the kernel's termios2 interface, which carries any rate,
// not only the standard Bxxx codes. Kept apart because <asm/termbits.h> clashes with <termios.h>.
#include <cstdint>
#include <system_error>

namespace platform::line_speed {

// The output speed that the line runs at now.
std::error_code get(int fd, std::uint32_t& baud);
// Sets input and output speed to baud, leaving every other setting as it is.
std::error_code set(int fd, std::uint32_t baud);

}  // namespace platform::line_speed
