/*
 * Pins down the messages that tell a user why a serial port could not be opened, and how often
 * they are logged. PortProblemText turns a port name and an error code into a line of advice,
 * looking COM names up in the folder that DOSDEVICES names. PortProblemLog hands such lines to a
 * callback and stays quiet while a port keeps failing for the same reason. Both are fed made-up
 * error codes, so no port is opened here.
 */
#include "validator/toolsuite/core/port_problems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"

namespace zav::suite {
namespace {

namespace fs = std::filesystem;
using std::errc;

TEST(PortProblemText, SaysWhatIsWrongAndWhatToDo) {
  platform::testing::TempEnvFolder devices("DOSDEVICES");
  // The link gives COM3 a target to name in the text. COM240 gets no link, so it falls back to the
  // serial port numbered one lower, /dev/ttyS239.
  fs::create_symlink("/dev/ttyACM0", devices.path() / "COM3");
  const std::string folder = devices.path().string();
  const struct {
    const char* port;
    errc error;
    std::string text;
  } cases[] = {
      {"COM3", errc::permission_denied,
       "ZAVToolSuite: COM3 (/dev/ttyACM0): permission denied: serial ports belong to the group dialout; "
       "add yourself with sudo adduser \"$USER\" dialout and log in again"},
      {"COM3", errc::device_or_resource_busy,
       "ZAVToolSuite: COM3 (/dev/ttyACM0): in use by another program; close it"},
      {"COM3", errc::no_such_file_or_directory,
       "ZAVToolSuite: COM3: no such device: " + folder +
           "/COM3 leads to /dev/ttyACM0, which is not there (is the validator plugged in?)"},
      {"\\\\.\\COM240", errc::no_such_file_or_directory,
       "ZAVToolSuite: \\\\.\\COM240: no such device: there is no link " + folder +
           "/COM240 and /dev/ttyS239 is not there; link the validator's port (usually /dev/ttyACM0) as "
           "COM240: ln -s /dev/ttyACM0 " +
           folder + "/COM240"},
      {"/dev/ttyUSB9", errc::no_such_file_or_directory, "ZAVToolSuite: /dev/ttyUSB9: no such device"},
      {"COM240", errc::io_error, "ZAVToolSuite: COM240 (/dev/ttyS239): Input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortProblemText(c.port, std::make_error_code(c.error)), c.text) << c.port;
  }
}

TEST(PortProblemLog, OncePerPortAndAgainWhenTheReasonChanges) {
  std::vector<std::string> lines;
  PortProblemLog log([&lines](const std::string& line) { lines.push_back(line); });
  const auto busy = std::make_error_code(errc::device_or_resource_busy);
  const auto denied = std::make_error_code(errc::permission_denied);
  // Nine reports in three rounds must leave two lines, one for A and one for B; the empty error
  // code for C stands for success and logs nothing.
  for (int search = 0; search < 3; ++search) {
    log.Report("/dev/A", busy);
    log.Report("/dev/B", busy);
    log.Report("/dev/C", {});  // opened
  }
  // A new reason for a known port earns another line; the identical report after it is dropped.
  log.Report("/dev/A", denied);
  log.Report("/dev/A", denied);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"ZAVToolSuite: /dev/A: in use by another program; close it",
                                      "ZAVToolSuite: /dev/B: in use by another program; close it",
                                      "ZAVToolSuite: /dev/A: permission denied: serial ports belong to "
                                      "the group dialout; add yourself with sudo adduser \"$USER\" "
                                      "dialout and log in again"}));
}

}  // namespace
}  // namespace zav::suite
