#pragma once
// LineSettings to and from the kernel's termios2, which carries any line speed, not only the Bxxx
// codes. Pure functions (table-tested) plus the two ioctls. <asm/termbits.h> clashes with
// <termios.h>: include this header only in files that do not use <termios.h>.
// Threads: the functions keep no state; the ioctls follow the descriptor's owner.
#include <asm/termbits.h>

#include <system_error>

#include "platform/byte_channel.h"

namespace platform {

using TerminalSettings = ::termios2;

// Raw mode as cfmakeraw makes it (no echo, no signals, no line editing, no translation, no flow
// control), reads that return what is there (VMIN 0, VTIME 0), receiver on and modem control lines
// ignored; speed, character size, parity and stop bits stay as they are.
void make_raw(TerminalSettings& t);

// Writes speed, character size, parity (mark and space through CMSPAR), stop bits (one and a half
// as two), RTS/CTS and XON/XOFF (both directions, or input alone) into t. A standard rate is set
// as its Bxxx code, any other as BOTHER with the rate itself; input runs at the output speed.
// Other fields stay.
void apply_line_settings(TerminalSettings& t, const LineSettings& settings);

// What t says of the line: the fields that termios holds; the rest keep their defaults.
LineSettings line_settings_of(const TerminalSettings& t);

// Whether the line kept what `wanted` asked for, as read back in `applied` (drivers drop what the
// hardware cannot do and round speeds; a rate off by more than 2 % is not kept). A
// pseudo-terminal always carries whole bytes, so character size and parity are not compared there.
bool line_kept(const TerminalSettings& wanted, const TerminalSettings& applied, bool pseudo_terminal);

std::error_code get_terminal_settings(int fd, TerminalSettings& t);
// Applies at once (TCSANOW), without waiting for output.
std::error_code set_terminal_settings(int fd, const TerminalSettings& t);

}  // namespace platform
