/*
 * Reads and sets a line's speed as a plain number; set() fetches the present settings first, so
 * that only the speed changes.
 */
#include "platform/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::line_speed {

std::error_code get(int fd, std::uint32_t& baud) {
  termios2 settings{};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return {errno, std::system_category()};
  baud = settings.c_ospeed;
  return {};
}

std::error_code set(int fd, std::uint32_t baud) {
  termios2 settings{};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return {errno, std::system_category()};
  // Clears the old speed code of both directions, the input one lying IBSHIFT bits higher. BOTHER
  // then makes the kernel take the numbers in c_ispeed and c_ospeed.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &settings) != 0) return {errno, std::system_category()};
  return {};
}

}  // namespace platform::line_speed
