// The ZAVDwnApp program started as a technician starts it: its settings step.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "validator/cedriver/testing/driver_environment.h"
#include "validator/handheld/core/handheld_core.h"
#include "validator/handheld/tests/recording_view.h"

namespace zav::handheld {
namespace {

// A status of -1 stands for a program that did not exit normally, for example one ended by a
// signal.
struct ProgramRun {
  int status = -1;
  std::string output;  // standard output and error
};

// The shell splits the arguments, so they must not need quoting. Standard error joins standard
// output in one file, which each run overwrites; system() returns after the program has ended, so
// the file is complete when it is read.
ProgramRun RunProgram(const std::string& arguments, const std::filesystem::path& folder) {
  const auto output = folder / "output.txt";
  const std::string command =
      std::string(ZAV_DWNAPP_PROGRAM) + " " + arguments + " >" + output.string() + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, {std::istreambuf_iterator<char>(in), {}}};
}

TEST(ZavDwnAppProgram, AVendorIdSetInOneStepHoldsFromTheNextPlugIn) {
  cedriver::testing::DriverEnvironment env;
  ASSERT_TRUE(env.Install()) << "the first start registered the driver for the default vendor id";
  const standin::ValidatorModel model;
  const std::vector interfaces{platform::ce::CommunicationInterface(0), platform::ce::DataInterface(1)};
  // Plug gives 0 when the driver does not take the device. This refusal before the setting shows
  // that the later success comes from the new id.
  ASSERT_EQ(env.Plug(model, interfaces, 0x1234), 0u) << "a validator of another vendor is not taken";

  // The program is a separate process, so the new id has to reach this test's driver through the
  // stored registry.
  const ProgramRun set = RunProgram("--vendor-id 1234", env.folder.path());
  ASSERT_EQ(set.status, 0) << set.output;
  EXPECT_EQ(set.output,
            "ZAVDwnApp: the validator's USB vendor id is now 1234; it holds from the next plug-in on\n");

  ASSERT_NE(env.Plug(model, interfaces, 0x1234), 0u) << "the next validator of that vendor becomes ZAV1:";
  testing::RecordingView view;
  // Drives the core without a window: the reset box shows that the newly accepted validator can
  // really be used.
  HandheldCore core(view, env.clock);
  core.OnResetDevice();
  EXPECT_EQ(view.boxes, (std::vector<testing::RecordingView::Box>{{"Reset Command Sent", "Information"}}));
  // The new id replaces the old one and is not added to it.
  EXPECT_EQ(env.Plug(model, interfaces, 0xF055), 0u) << "the old vendor id no longer holds";
}

TEST(ZavDwnAppProgram, AVendorIdThatIsNoneIsRefused) {
  cedriver::testing::DriverEnvironment env;
  // One text that is not hexadecimal, one below the range and one just above it: 10000 in
  // hexadecimal is 65536, one more than ffff.
  for (const char* text : {"zz", "0", "10000"}) {
    const ProgramRun run = RunProgram(std::string("--vendor-id ") + text, env.folder.path());
    EXPECT_EQ(run.status, 2) << text;
    EXPECT_EQ(run.output,
              std::string("ZAVDwnApp: ") + text + " is no USB vendor id (hexadecimal, 0001 to ffff)\n");
  }
}

}  // namespace
}  // namespace zav::handheld
