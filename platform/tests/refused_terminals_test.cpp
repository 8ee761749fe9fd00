#include "platform/refused_terminals.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <optional>

namespace platform {
namespace {

struct DeviceCase {
  const char* name;
  unsigned major_number;
  unsigned minor_number;
  bool refused;
};

TEST(RefusedTerminalsTest, ConsolesTheMultiplexerAndTheTerminalAliasAreRefused) {
  const DeviceCase cases[] = {
      {"/dev/tty0 (the console)", 4, 0, true},
      {"/dev/tty1", 4, 1, true},
      {"/dev/tty63", 4, 63, true},
      {"/dev/ttyS0", 4, 64, false},
      {"/dev/ttyS31", 4, 95, false},
      {"/dev/tty", 5, 0, true},
      {"/dev/console", 5, 1, true},
      {"/dev/ptmx", 5, 2, true},
      {"/dev/cua0 (callout, major 5 minor 64)", 5, 64, false},
      {"/dev/pts/0", 136, 0, false},
      {"/dev/ttyUSB0", 188, 0, false},
      {"/dev/ttyACM0", 166, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_refused_terminal(makedev(c.major_number, c.minor_number), std::nullopt), c.refused)
        << c.name;
  }
}

TEST(RefusedTerminalsTest, TheControllingTerminalIsRefusedAndNoOtherLine) {
  const dev_t login = makedev(136, 7);
  EXPECT_TRUE(is_refused_terminal(login, login));
  EXPECT_FALSE(is_refused_terminal(makedev(136, 8), login));
  EXPECT_TRUE(is_refused_terminal(makedev(188, 0), makedev(188, 0))) << "a serial console login";
}

}  // namespace
}  // namespace platform
