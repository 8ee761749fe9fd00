#pragma once
// Terminals that a serial port never opens, whatever name leads to them: a device link left behind
// by a program that died can point at the console or at a terminal that another login now owns, and
// opening it as a port would switch it to raw mode under its user.
// Threads: no shared state; any thread.
#include <sys/types.h>

#include <optional>

namespace platform {

// The console (/dev/console, /dev/tty0), the controlling-terminal alias (/dev/tty), the virtual
// consoles (/dev/ttyN: major 4, minor below 64), the pseudo-terminal multiplexer (/dev/ptmx,
// /dev/pts/ptmx), and the process's own controlling terminal (`controlling`).
bool is_refused_terminal(dev_t device, std::optional<dev_t> controlling);

// The device number of this process's controlling terminal; nothing when it has none.
std::optional<dev_t> controlling_terminal();

}  // namespace platform
