/*
 * Translates between LineSettings and the Linux termios2 structure, whose numeric speed fields
 * allow rates that have no Bxxx code. The editing functions change only the structure passed in;
 * the two ioctl wrappers at the end move it to and from the device. Because a driver may accept a
 * request yet alter it, line_kept compares the wanted structure with one read back afterwards.
 * Decoding and comparison share output_baud, so both judge speed alike.
 */
#include "platform/terminal_settings.h"

#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

struct StandardSpeed {
  std::uint32_t baud;
  tcflag_t code;
};

// clang-format off
constexpr std::array<StandardSpeed, 31> kStandardSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    {0, B0},
}};
// clang-format on

constexpr tcflag_t kFramingFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// A pseudo-terminal carries whole bytes: Linux forces CS8 and clears PARENB on it.
constexpr tcflag_t kPseudoTerminalFixed = CSIZE | PARENB;
// The input speed has its own copy of the CBAUD bits, shifted up; zero there makes input follow
// the output speed.
constexpr tcflag_t kInputSpeed = CBAUD << IBSHIFT;

// Zero gives nothing although B0 is in the table, because B0 asks the line to hang up and is not a
// rate.
std::optional<tcflag_t> standard_code(std::uint32_t baud) {
  for (const auto& speed : kStandardSpeeds) {
    if (speed.baud == baud && baud != 0) return speed.code;
  }
  return std::nullopt;
}

// The output speed in bits per second; the kernel fills c_ospeed for Bxxx codes too, but a
// structure built by hand may carry only the code.
std::uint32_t output_baud(const TerminalSettings& t) {
  // BOTHER means that the number in c_ospeed is the speed, even when it is 0. For other codes a
  // nonzero c_ospeed still wins, and the table is the fallback.
  const tcflag_t code = t.c_cflag & CBAUD;
  if (code == BOTHER || t.c_ospeed != 0) return t.c_ospeed;
  for (const auto& speed : kStandardSpeeds) {
    if (speed.code == code) return speed.baud;
  }
  return 0;
}

// A rate the driver rounded by more than this is a rate the line cannot take.
bool close_enough(std::uint32_t actual, std::uint32_t wanted) {
  const auto difference = actual > wanted ? actual - wanted : wanted - actual;
  // At 115200 a difference of up to 2304 passes, since 2304 * 50 = 115200. The product is 64-bit
  // because a large difference times 50 would overflow 32 bits. A wanted 0 matches only 0.
  return std::uint64_t{difference} * 50 <= wanted;  // 2 %
}

std::uint8_t byte_size_of(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// PARODD and CMSPAR count only while PARENB is set. CMSPAR makes the parity bit constant, and
// PARODD then picks mark over space.
Parity parity_of(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return Parity::none;
  const bool odd = (cflag & PARODD) != 0;
  if ((cflag & CMSPAR) != 0) return odd ? Parity::mark : Parity::space;
  return odd ? Parity::odd : Parity::even;
}

}  // namespace

// With echo, signals, line editing and character translation off, bytes pass unchanged. CLOCAL
// ignores the carrier line and CREAD enables the receiver. VMIN and VTIME both 0 make a read
// return at once with whatever has arrived, possibly nothing, so waiting has to be done elsewhere.
void make_raw(TerminalSettings& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                      ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                                      ECHOKE | IEXTEN | NOFLSH | TOSTOP);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// Clears each group of bits before setting it, so nothing of the previous line setup leaks into
// the new one; other flags stay as they were. Nothing is validated or reported here.
void apply_line_settings(TerminalSettings& t, const LineSettings& settings) {
  t.c_cflag &= ~kFramingFlags;
  static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
  // Size 7 picks index 2, CS7. A size outside the range leaves the CSIZE bits zero, which on Linux
  // equals CS5, so the result cannot reveal the bad value.
  if (settings.byte_size >= 5 && settings.byte_size <= 8) t.c_cflag |= kSizes[settings.byte_size - 5u];
  switch (settings.parity) {
    case Parity::none: break;
    case Parity::odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::even: t.c_cflag |= PARENB; break;
    case Parity::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  // CSTOPB is a single bit, so every choice other than one stop bit reads back as two.
  if (settings.stop_bits != StopBits::one) t.c_cflag |= CSTOPB;
  if (settings.rts_cts) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  // xon_xoff takes precedence and sets both directions; xon_xoff_input matters only without it.
  if (settings.xon_xoff)
    t.c_iflag |= IXON | IXOFF;
  else if (settings.xon_xoff_input)
    t.c_iflag |= IXOFF;

  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | kInputSpeed);
  // 115200 becomes B115200 with the input bits left zero, while 250000 is not in the table and
  // becomes BOTHER in both the output and input bits.
  t.c_cflag |= standard_code(settings.baud).value_or(BOTHER);
  if (!standard_code(settings.baud)) t.c_cflag |= BOTHER << IBSHIFT;
  // Set for standard rates too, since output_baud prefers a nonzero c_ospeed and would otherwise
  // report the previous speed.
  t.c_ospeed = settings.baud;
  t.c_ispeed = settings.baud;
}

LineSettings line_settings_of(const TerminalSettings& t) {
  LineSettings result;
  result.baud = output_baud(t);
  result.byte_size = byte_size_of(t.c_cflag);
  result.parity = parity_of(t.c_cflag);
  result.stop_bits = (t.c_cflag & CSTOPB) != 0 ? StopBits::two : StopBits::one;
  result.rts_cts = (t.c_cflag & CRTSCTS) != 0;
  result.xon_xoff = (t.c_iflag & IXON) != 0;
  // True only for IXOFF alone, so the two flow control fields are never both set in the result.
  result.xon_xoff_input = (t.c_iflag & (IXON | IXOFF)) == IXOFF;
  return result;
}

bool line_kept(const TerminalSettings& wanted, const TerminalSettings& applied, bool pseudo_terminal) {
  // On a pseudo-terminal the size and PARENB are left out, as a request for 7 bits or parity would
  // otherwise always count as refused; stop bits, flow control and the remaining parity flags are
  // still compared.
  const tcflag_t checked = pseudo_terminal ? kFramingFlags & ~kPseudoTerminalFixed : kFramingFlags;
  const bool framing_kept = (applied.c_cflag & checked) == (wanted.c_cflag & checked) &&
                            (applied.c_iflag & (IXON | IXOFF)) == (wanted.c_iflag & (IXON | IXOFF));
  return framing_kept && close_enough(output_baud(applied), output_baud(wanted));
}

std::error_code get_terminal_settings(int fd, TerminalSettings& t) {
  if (::ioctl(fd, TCGETS2, &t) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code set_terminal_settings(int fd, const TerminalSettings& t) {
  // TCSETS2 takes effect at once, without draining output or discarding input. Success does not
  // prove that every field was taken.
  if (::ioctl(fd, TCSETS2, &t) != 0) return {errno, std::system_category()};
  return {};
}

}  // namespace platform
