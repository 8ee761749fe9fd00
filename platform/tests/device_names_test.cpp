/*
 * Checks how Windows port names such as COM3 become Linux device paths. A valid name is looked up
 * in the device folder first and otherwise falls back to a numbered node under /dev; an absolute
 * path passes through, and other text gives nothing. The fixture points DOSDEVICES at a temporary
 * folder with a few entries. Separate tests cover the choice of that folder from the environment
 * and the name parser alone, which needs no folder.
 */
#include "platform/device_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_env.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempEnvFolder;

class DeviceNamesTest : public ::testing::Test {
 protected:
  DeviceNamesTest() {
    fs::create_symlink("/dev/null", folder_.path() / "COM3");
    // The lookup has to examine the link itself: fs::exists follows links and would report this
    // entry as missing.
    fs::create_symlink("/dev/missing-device", folder_.path() / "COM9");  // dangling: still mapped
    std::ofstream(folder_.path() / "COM12") << "";
    fs::create_symlink("/dev/null", folder_.path() / "LPT2");
  }
  TempEnvFolder folder_{"DOSDEVICES"};
};

struct Resolution {
  const char* name;
  std::optional<std::string> in_folder;  // entry of the device folder
  std::optional<std::string> path;       // else this path, or nothing at all
};

TEST_F(DeviceNamesTest, ResolvesWindowsNamesThroughTheFolderWithFallbacks) {
  // Fallback numbers are one lower than the port's: COM20 gives /dev/ttyS19 and LPT1 gives
  // /dev/lp0. COM3 has an entry in the folder, so it does not become /dev/ttyS2.
  // COM1/../../etc/passwd must give nothing, as joining it to the folder would lead out of it.
  const Resolution cases[] = {
      {"COM3", "COM3", {}},
      {"com3", "COM3", {}},
      {"Com3", "COM3", {}},
      {"\\\\.\\COM3", "COM3", {}},
      {"\\\\.\\com3", "COM3", {}},
      {"COM9", "COM9", {}},
      {"\\\\.\\COM12", "COM12", {}},
      {"LPT2", "LPT2", {}},
      {"COM1", {}, "/dev/ttyS0"},
      {"COM4", {}, "/dev/ttyS3"},
      {"\\\\.\\COM20", {}, "/dev/ttyS19"},
      {"COM255", {}, "/dev/ttyS254"},
      {"LPT1", {}, "/dev/lp0"},
      {"lpt3", {}, "/dev/lp2"},
      {"/dev/ttyUSB0", {}, "/dev/ttyUSB0"},
      {"/tmp/../dev/ttyACM1", {}, "/tmp/../dev/ttyACM1"},
      {"", {}, {}},
      {"COM", {}, {}},
      {"COMx", {}, {}},
      {"COM0", {}, {}},
      {"COM01", {}, {}},
      {"COM256", {}, {}},
      {"COM1000", {}, {}},
      {"COM-1", {}, {}},
      {"COM+1", {}, {}},
      {"COM3 ", {}, {}},
      {" COM3", {}, {}},
      {"COM3:", {}, {}},
      {"COM1/../../etc/passwd", {}, {}},
      {"\\\\.\\", {}, {}},
      {"\\\\.\\/dev/ttyS0", {}, {}},
      {"\\\\?\\COM3", {}, {}},
      {"ttyS0", {}, {}},
      {"dev/ttyS0", {}, {}},
      {"../x", {}, {}},
      {"./COM3", {}, {}},
      {"PRN", {}, {}},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_device_name(c.name);
    if (c.in_folder) {
      // The expected path is the entry itself, not the /dev/null its link points to.
      EXPECT_EQ(resolved, folder_.path() / *c.in_folder) << c.name;
    } else if (c.path) {
      EXPECT_EQ(resolved, fs::path(*c.path)) << c.name;
    } else {
      EXPECT_EQ(resolved, std::nullopt) << c.name;
    }
  }
}

TEST(DeviceFolderTest, ComesFromTheEnvironmentOrTheUsersConfigurationFolder) {
  {
    ScopedEnv dos("DOSDEVICES", "/srv/devices");
    EXPECT_EQ(device_folder(), fs::path("/srv/devices"));
  }
  // With DOSDEVICES unset and HOME fixed, XDG_CONFIG_HOME decides: an absolute value is used,
  // while a relative one or none leads to .config under HOME.
  ScopedEnv dos("DOSDEVICES", std::nullopt);
  ScopedEnv home("HOME", "/home/tech");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/etc/xdg-tech");
    EXPECT_EQ(device_folder(), fs::path("/etc/xdg-tech/zavsuite/dosdevices"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(device_folder(), fs::path("/home/tech/.config/zavsuite/dosdevices"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(device_folder(), fs::path("/home/tech/.config/zavsuite/dosdevices"));
  ScopedEnv empty_dos("DOSDEVICES", "");
  EXPECT_EQ(device_folder(), fs::path("/home/tech/.config/zavsuite/dosdevices"));
}

// A row with only a name and {} expects a refusal. Its bare_com stays false and is still compared;
// device_namespace is compared only for names that parse.
struct GrammarCase {
  const char* name;
  std::optional<std::string> canonical;  // nothing: not a port name
  bool device_namespace = false;
  bool bare_com = false;  // is_com_port_name
};

TEST(PortNameGrammarTest, ComAndLptOneTo255WithoutLeadingZero) {
  // The canonical form is upper case without the prefix, which survives as device_namespace:
  // \\.\com3 gives COM3 and true. Prefixed names and LPT names parse, yet is_com_port_name is
  // false for them.
  const GrammarCase cases[] = {
      {"COM1", "COM1", false, true},
      {"com7", "COM7", false, true},
      {"cOm255", "COM255", false, true},
      {"COM99", "COM99", false, true},
      {"\\\\.\\COM12", "COM12", true, false},
      {"\\\\.\\com3", "COM3", true, false},
      {"LPT1", "LPT1", false, false},
      {"lpt2", "LPT2", false, false},
      {"\\\\.\\LPT3", "LPT3", true, false},
      {"COM0", {}},
      {"COM01", {}},
      {"COM256", {}},
      {"COM1000", {}},
      {"COM", {}},
      {"COM-1", {}},
      {"COM+1", {}},
      {"COM 1", {}},
      {" COM1", {}},
      {"COM1 ", {}},
      {"COM1:", {}},
      {"COMx", {}},
      {"AUX", {}},
      {"\\\\.\\", {}},
      {"\\\\?\\COM1", {}},
      {"/dev/ttyS0", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_dos_port_name(c.name);
    EXPECT_EQ(is_com_port_name(c.name), c.bare_com) << c.name;
    if (!c.canonical) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    // ASSERT rather than EXPECT, since the lines below read through the optional and must not run
    // when it is empty.
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->canonical(), *c.canonical) << c.name;
    EXPECT_EQ(parsed->device_namespace, c.device_namespace) << c.name;
  }
}

}  // namespace
}  // namespace platform
