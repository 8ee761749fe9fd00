// The adjustment core over real serial ports: pseudo-terminals with the stand-in validator, as a
// library in this process and as the program, on a scaled clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/validator/adjust_control.h"
#include "devices/validator/standin_validator.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/spawned_program.h"
#include "platform/testing/wait.h"
#include "validator/adjust/tests/run_support.h"

namespace zav::adjust {
namespace {

using standin::AdjustModel;
using testing::OperatorView;

constexpr double kTimeScale = 0.05;

class PtyRun : public ::testing::Test {
 protected:
  // A run of the core over the port INDEX1 names (COM1 by default).
  int RunToEnd(const SeriesProfile& series, AdjustView& view, const std::string& ini) {
    // The INI has to be there before the run is set up; a run that finds none reports it and goes
    // on as an ordinary adjuster.
    testing::WriteText(root_.path() / series.ini_path, ini);
    // The X4 log lies in a subfolder, and a run whose log folder does not exist reports that it
    // cannot open the file.
    std::filesystem::create_directories((root_.path() / series.log_path).parent_path());
    ServiceLink link(platform::serial_port_opener(clock_), LinkTimeouts{}, [] {});
    if (link.OpenServicePort()) return -1;
    AdjustEnvironment environment;
    environment.series = &series;
    environment.clock = &clock_;
    environment.root = root_.path();
    AdjustRun run(environment, link, view);
    run.Init();
    run.Start();
    int ticks = 0;
    int preview = 0;
    // The view must really be an OperatorView, since the cast is unchecked; the tests here pass
    // nothing else.
    auto& operator_view = static_cast<OperatorView&>(view);
    // At most 60 ticks are made, so a run that does not end cannot hang the test. A run that
    // disarms itself returns its number of ticks; one stopped by the limit returns 61, because the
    // failing comparison still increments the counter.
    while (run.AdjArmed() && ticks++ < 60) {
      // Enter is pressed once, on the third pass that finds the key preview on. The count is not
      // reset, so a later preview in the same run gets no key.
      if (operator_view.key_preview && ++preview == 3) run.Key(kKeyEnter);
      run.AdjTick();
    }
    return ticks;
  }

  platform::testing::TempEnvFolder dosdevices_{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::testing::TempFolder root_;
  platform::ScaledClock clock_{kTimeScale};
};

TEST_F(PtyRun, Zav3xRunAgainstTheStandinLibrary) {
  standin::ValidatorModel model;
  AdjustModel adjust = AdjustModel::ForMode(2);
  adjust.paper_follows_commands = false;
  model.adjust = adjust;
  standin::StandinValidator validator(clock_, model);
  validator.Start(dosdevices_.path(), "COM1");
  OperatorView view;
  view.set_paper = [&validator](standin::Paper paper) {
    validator.WithAdjustDialect([paper](standin::AdjustDialect& dialect) { dialect.SetPaper(paper); });
  };
  RunToEnd(SeriesProfile::Zav3x(), view, "MODE=00\n");
  EXPECT_EQ(view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
  EXPECT_TRUE(view.red.empty()) << view.red.front();
  EXPECT_EQ(view.StepTexts().size(), 7u);
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "ZAV30.DAT"));
}

// A 54-byte frame must reach the validator in one piece, and the link must still be in step for
// the query that follows.
TEST_F(PtyRun, LongFrameArrivesWhole) {
  standin::ValidatorModel model;
  model.adjust = AdjustModel::ForMode(6);
  standin::StandinValidator validator(clock_, model);
  validator.Start(dosdevices_.path(), "COM1");
  ServiceLink link(platform::serial_port_opener(clock_));
  ASSERT_FALSE(link.OpenServicePort());
  std::array<std::uint8_t, kChannels> values{};
  values.fill(0x5A);
  const Bytes frame = encode::SetDa(values);
  ASSERT_EQ(frame.size(), 54u);
  EXPECT_EQ(link.SendFrameAck(frame), 1);
  EXPECT_TRUE(link.QueryReply(51));  // the readings with the new D/A values
  std::vector<std::vector<std::uint8_t>> received;
  validator.WithAdjustDialect([&](standin::AdjustDialect& dialect) { received = dialect.Received(); });
  // Exactly two frames, the D/A frame and the query: a frame that was split or sent again would
  // raise the count.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], frame);
}

TEST_F(PtyRun, X4Family40RunAgainstTheStandinProgram) {
  platform::testing::SpawnedProgram program(
      ZAV_STANDIN_PROGRAM,
      {"--adjust-mode", "6", "--link", "COM1", "--dosdevices", dosdevices_.path().string()});
  ASSERT_TRUE(program.started());
  // The program makes its port in another process, so the test waits for the COM1 link to appear
  // before it opens the port.
  ASSERT_TRUE(
      platform::testing::WaitUntil([&] { return std::filesystem::is_symlink(dosdevices_.path() / "COM1"); }));
  OperatorView view;  // the program's paper follows the commands
  RunToEnd(SeriesProfile::X4(), view, "MODE=00\nMODEL=40\n");
  EXPECT_EQ(view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
  EXPECT_TRUE(view.red.empty()) << view.red.front();
  EXPECT_EQ(view.StepTexts().size(), 9u);
  EXPECT_EQ(view.end_windows, std::vector<std::string>{"ZAV-4x Adjustment finished successfully!!"});
}

// A fault given on the command line is in force from the first command, so the motor test fails
// and the two red lines are the only ones shown.
TEST_F(PtyRun, ProgramTakesASensorFaultFromTheStart) {
  platform::testing::SpawnedProgram program(
      ZAV_STANDIN_PROGRAM, {"--adjust-mode", "2", "--adjust-fault", "motor-speed", "--link", "COM1",
                            "--dosdevices", dosdevices_.path().string()});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(
      platform::testing::WaitUntil([&] { return std::filesystem::is_symlink(dosdevices_.path() / "COM1"); }));
  OperatorView view;
  RunToEnd(SeriesProfile::Zav3x(), view, "MODE=00\n");
  EXPECT_EQ(view.red, (std::vector<std::string>{" Motor Speed Error ( - )", " Press STOP Button!!"}));
}

// Checks the control lines against one dialect in sequence, so each expectation builds on the
// lines before it. A line end is optional, and setting a paper also switches off following, which
// "follow" turns on again.
TEST(AdjustControl, LinesSetPaperFaultAndFollowing) {
  standin::AdjustDialect dialect;
  EXPECT_TRUE(standin::ApplyAdjustControl("paper black\n", dialect));
  EXPECT_EQ(dialect.CurrentPaper(), standin::Paper::kBlack);
  EXPECT_FALSE(dialect.Model().paper_follows_commands);
  EXPECT_TRUE(standin::ApplyAdjustControl("fault uv-gain-max", dialect));
  EXPECT_EQ(dialect.Model().fault, standin::SensorFault::kUvGainMax);
  EXPECT_TRUE(standin::ApplyAdjustControl("follow", dialect));
  EXPECT_TRUE(dialect.Model().paper_follows_commands);
  // An unknown paper, fault or verb and an empty line are refused, and the check after the loop
  // shows that the fault set earlier has survived them.
  for (const char* line : {"paper green", "fault nothing", "jump", ""}) {
    EXPECT_FALSE(standin::ApplyAdjustControl(line, dialect)) << line;
  }
  EXPECT_EQ(dialect.Model().fault, standin::SensorFault::kUvGainMax);
}

}  // namespace
}  // namespace zav::adjust
