// The termios2 mapping as pure functions; the serial port tests check the same on a real line.
#include "platform/terminal_settings.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

// The c_cflag bits the mapping cases compare as framing: size, parity, stop bits and hardware flow
// control. The speed codes and CREAD, CLOCAL and HUPCL stay outside the mask and are checked on
// their own.
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// The input speed is a second copy of the CBAUD field, IBSHIFT bits higher in the same c_cflag
// word.
constexpr tcflag_t kInputSpeed = CBAUD << IBSHIFT;

// One request with the bits it must produce. The settings read back have a field of their own
// because some requests do not survive the round trip: one and a half stop bits return as two, and
// XON/XOFF on input alone is absorbed when both directions are on.
struct MappingCase {
  LineSettings settings;
  tcflag_t speed_code;        // CBAUD bits
  tcflag_t input_speed_code;  // CIBAUD bits, shifted down
  tcflag_t framing;
  tcflag_t flow_input;  // IXON, IXOFF
  LineSettings read_back;
};

LineSettings line(std::uint32_t baud, std::uint8_t size, Parity parity, StopBits stop, bool rts_cts = false,
                  bool xon_xoff = false) {
  LineSettings s;
  s.baud = baud;
  s.byte_size = size;
  s.parity = parity;
  s.stop_bits = stop;
  s.rts_cts = rts_cts;
  s.xon_xoff = xon_xoff;
  return s;
}

// Works on a copy and leaves xon_xoff as given, so a case can ask for input alone or for both
// flags at once.
LineSettings input_xoff(LineSettings s) {
  s.xon_xoff_input = true;
  return s;
}

TEST(TerminalSettingsTest, LineSettingsMapToTermios2AndBack) {
  using P = Parity;
  using S = StopBits;
  // In the rows with a Bxxx code the input code is 0, which tells the kernel to use the output
  // rate for input as well. That shortcut is not used for BOTHER: there both fields must carry the
  // code, and the number stands in c_ispeed and c_ospeed.
  const MappingCase cases[] = {
      {line(9600, 8, P::none, S::one), B9600, 0, CS8, 0, line(9600, 8, P::none, S::one)},
      {line(9600, 8, P::even, S::one), B9600, 0, CS8 | PARENB, 0, line(9600, 8, P::even, S::one)},
      {line(19200, 7, P::odd, S::two), B19200, 0, CS7 | PARENB | PARODD | CSTOPB, 0,
       line(19200, 7, P::odd, S::two)},
      {line(110, 5, P::none, S::one), B110, 0, CS5, 0, line(110, 5, P::none, S::one)},
      {line(38400, 6, P::mark, S::one), B38400, 0, CS6 | PARENB | PARODD | CMSPAR, 0,
       line(38400, 6, P::mark, S::one)},
      {line(115200, 8, P::space, S::one), B115200, 0, CS8 | PARENB | CMSPAR, 0,
       line(115200, 8, P::space, S::one)},
      {line(57600, 8, P::none, S::one, true, true), B57600, 0, CS8 | CRTSCTS, IXON | IXOFF,
       line(57600, 8, P::none, S::one, true, true)},
      {line(4000000, 8, P::none, S::one), B4000000, 0, CS8, 0, line(4000000, 8, P::none, S::one)},
      // XON/XOFF on input alone, and both directions winning over it.
      {input_xoff(line(38400, 8, P::none, S::one)), B38400, 0, CS8, IXOFF,
       input_xoff(line(38400, 8, P::none, S::one))},
      {input_xoff(line(9600, 8, P::none, S::one, false, true)), B9600, 0, CS8, IXON | IXOFF,
       line(9600, 8, P::none, S::one, false, true)},
      {line(50, 8, P::none, S::one), B50, 0, CS8, 0, line(50, 8, P::none, S::one)},
      // One and a half stop bits run as two.
      {line(9600, 5, P::none, S::one_and_half), B9600, 0, CS5 | CSTOPB, 0, line(9600, 5, P::none, S::two)},
      // Rates without a Bxxx code go as BOTHER, for input too.
      {line(31250, 8, P::none, S::one), BOTHER, BOTHER, CS8, 0, line(31250, 8, P::none, S::one)},
      {line(1, 8, P::none, S::one), BOTHER, BOTHER, CS8, 0, line(1, 8, P::none, S::one)},
      {line(9601, 8, P::none, S::one), BOTHER, BOTHER, CS8, 0, line(9601, 8, P::none, S::one)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.settings.baud << " " << int{c.settings.byte_size} << " parity "
                                      << int(c.settings.parity) << " stop " << int(c.settings.stop_bits));
    // Start from a line that had everything set, so that stale bits would show.
    TerminalSettings t{};
    // The stale speeds, B300 out and B1200 in, match no case, and all framing bits are on. For
    // 9600 8N1 the mapping therefore has to clear parity, stop and CRTSCTS bits and bring the
    // input code back to 0, where merely adding bits would fail.
    t.c_cflag = kFraming | CREAD | CLOCAL | HUPCL | B300 | (B1200 << IBSHIFT);
    t.c_iflag = IXON | IXOFF | IXANY;
    apply_line_settings(t, c.settings);
    EXPECT_EQ(t.c_cflag & CBAUD, c.speed_code);
    EXPECT_EQ((t.c_cflag & kInputSpeed) >> IBSHIFT, c.input_speed_code);
    // Both numeric speeds carry the plain rate even where a Bxxx code exists: 9600 is stored
    // beside B9600 just as 9601 is beside BOTHER.
    EXPECT_EQ(t.c_ospeed, c.settings.baud);
    EXPECT_EQ(t.c_ispeed, c.settings.baud);
    EXPECT_EQ(t.c_cflag & kFraming, c.framing);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.flow_input);
    // These three were set before the call and are no part of LineSettings, so the mapping must
    // change c_cflag field by field and not assign it whole.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL))
        << "other bits stay";
    // IXANY was on at the start too; flow control may touch IXON and IXOFF only.
    EXPECT_EQ(t.c_iflag & IXANY, static_cast<tcflag_t>(IXANY));
    EXPECT_EQ(line_settings_of(t), c.read_back);
    // Settings compared with themselves must count as kept, for BOTHER rates as well, under the
    // stricter rule for a real serial line.
    EXPECT_TRUE(line_kept(t, t, false));
  }
}

TEST(TerminalSettingsTest, ASpeedCodeAloneReadsBackAsItsRate) {
  TerminalSettings t{};
  // c_ospeed is still 0 here, so the rate can come only from the code in c_cflag.
  t.c_cflag = B2400 | CS8;
  EXPECT_EQ(line_settings_of(t).baud, 2400u);
  // B0 with a zero c_ospeed has to give 0, not a default rate.
  t.c_cflag = B0 | CS8;
  EXPECT_EQ(line_settings_of(t).baud, 0u);
}

TEST(TerminalSettingsTest, RawModeClearsTranslationAndKeepsSpeedAndFraming) {
  TerminalSettings t{};
  // With every bit on beforehand, a flag that raw mode forgets to clear shows up in the masks
  // below.
  t.c_iflag = ~tcflag_t{0};
  t.c_oflag = ~tcflag_t{0};
  t.c_lflag = ~tcflag_t{0};
  t.c_cflag = B4800 | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_ospeed = 4800;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  make_raw(t);
  EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                         IXON | IXANY | IXOFF | IMAXBEL | IUTF8),
            0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | IEXTEN |
                         NOFLSH | TOSTOP),
            0u);
  // The whole word is compared, so nothing else may change: speed, framing and HUPCL stay as set,
  // while CREAD and CLOCAL, absent at the start, are added.
  EXPECT_EQ(t.c_cflag,
            static_cast<tcflag_t>(B4800 | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL | CREAD | CLOCAL));
  EXPECT_EQ(t.c_ospeed, 4800u);
  // VMIN and VTIME both at 0 make a read return at once with whatever has arrived, even nothing.
  // They began as 1 and 5 so that the change is visible.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

// What the line reports after one fixed request, and whether that still counts as the request
// being met.
struct KeptCase {
  const char* name;
  tcflag_t applied_cflag;
  tcflag_t applied_iflag;
  std::uint32_t applied_baud;
  bool pseudo_terminal;
  bool kept;
};

TEST(TerminalSettingsTest, TheLineKeptWhatWasAsked) {
  TerminalSettings wanted{};
  // Seven bits, even parity, two stop bits and both kinds of flow control: each differs from the
  // plain setting, so each can be seen to be dropped in a case of its own.
  apply_line_settings(wanted, line(9600, 7, Parity::even, StopBits::two, true, true));
  const tcflag_t asked = wanted.c_cflag;
  // The rate may differ by up to 2 % of 9600, which is 192: 9696 is 96 off and 9408 exactly 192
  // off, both kept, while 9888 is 288 off and refused. A pseudo-terminal is excused for a changed
  // size and parity, but not for lost stop bits.
  const KeptCase cases[] = {
      {"all kept", asked, IXON | IXOFF, 9600, false, true},
      {"rate rounded by 1 %", asked, IXON | IXOFF, 9696, false, true},
      {"rate rounded by 2 %", asked, IXON | IXOFF, 9408, false, true},
      {"rate off by 3 %", asked, IXON | IXOFF, 9888, false, false},
      {"stop bits dropped", asked & ~static_cast<tcflag_t>(CSTOPB), IXON | IXOFF, 9600, false, false},
      {"hardware flow control dropped", asked & ~static_cast<tcflag_t>(CRTSCTS), IXON | IXOFF, 9600, false,
       false},
      {"software flow control dropped", asked, 0, 9600, false, false},
      {"size and parity forced on a serial line", (asked & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8,
       IXON | IXOFF, 9600, false, false},
      {"size and parity forced on a pseudo-terminal", (asked & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8,
       IXON | IXOFF, 9600, true, true},
      {"stop bits dropped on a pseudo-terminal", asked & ~static_cast<tcflag_t>(CSTOPB), IXON | IXOFF, 9600,
       true, false},
  };
  for (const auto& c : cases) {
    // Starting from a copy of the request leaves c_ispeed at 9600 in every row, so the rate cases
    // vary the output speed alone.
    TerminalSettings applied = wanted;
    applied.c_cflag = c.applied_cflag;
    applied.c_iflag = c.applied_iflag;
    applied.c_ospeed = c.applied_baud;
    EXPECT_EQ(line_kept(wanted, applied, c.pseudo_terminal), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace platform
