// Whole runs of both series against the stand-in's sensor model: the step texts in order, the end,
// the EEPROM write and the log.
#include <gtest/gtest.h>

#include <fstream>

#include "validator/adjust/tests/run_support.h"

namespace zav::adjust {
namespace {

using standin::AdjustModel;
using testing::Bench;

const std::vector<std::string> kNineSteps = {
    " Step 1 of 9: Motor Speed Test",
    " Step 2 of 9: White Adjustment",
    " Step 3 of 9: BLACK Adjustment",
    "Step 4 of 9: White Adjustment",
    " Step 5 of 9: BLACK Adjustment",
    " Step 6 of 9: UV Adjustment",
    " Step 7 of 9: Adjustment without Reference paper",
    " Step 8 of 9: Verify Adjustment with WHITE paper",
    " Step 9 of 9: MAG HEAD Adjustment",
};
// The short list leaves out the second white and black pair, steps 4 and 5 of nine, so UV moves
// from step 6 to step 4. Runs of the ZAV-3x series and of the X4 series with family 30 must both
// show it.
const std::vector<std::string> kSevenSteps = {
    " Step 1 of 7: Motor Speed Test",
    " Step 2 of 7: White Adjustment",
    " Step 3 of 7: BLACK Adjustment",
    " Step 4 of 7: UV Adjustment",
    " Step 5 of 7: Adjustment without Reference paper",
    " Step 6 of 7: Verify Adjustment with WHITE paper",
    " Step 7 of 7: MAG HEAD Adjustment",
};
const std::vector<std::string> kDownBoardSteps = {
    " Step 1 of 9: Motor Speed Test",  // not run: the PB unit test has no step text
};

struct FlowCase {
  const char* name;
  bool x4;
  int service_mode;
  // Written as the digit after "MODE=0", so it must stay a single digit. In the rows below 0 is
  // the full adjustment, and 1, 2 and 3 are the UP, DOWN and CPU board checks.
  int checker_mode;
  int family;  // MODEL= of the INI, and the family the model dialog answers
  std::vector<std::string> steps;
  const char* end_status;
  const char* end_window;  // nullptr: none
  // True when command 0xE3 must be sent exactly once, false when it must not be sent.
  bool e3;
};

class FlowTest : public ::testing::TestWithParam<FlowCase> {};

// The checks after the run fall into two groups: what the row expects, and the idle state that
// holds for all rows, with the timer disarmed, the running marker at 0 and the start button
// enabled again.
TEST_P(FlowTest, StepTextsInOrderAndOneEnd) {
  const FlowCase& c = GetParam();
  const SeriesProfile& series = c.x4 ? SeriesProfile::X4() : SeriesProfile::Zav3x();
  Bench bench(series, AdjustModel::ForMode(c.service_mode));
  bench.WriteIni("MODE=0" + std::to_string(c.checker_mode) + "\nEXIT=01\nMODEL=" + std::to_string(c.family) +
                 "\n");
  // The dialog gets a usable answer although no dialog is expected, so one that opens shows up in
  // the model_dialogs count at the end.
  bench.view.model_choice = c.family;
  bench.StartRun();

  std::vector<std::string> steps = bench.view.StepTexts();
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(bench.view.statuses.back(), c.end_status);
  // The streamed text is evaluated only when the expectation fails, so front() is not reached on
  // an empty list.
  EXPECT_TRUE(bench.view.red.empty()) << bench.view.red.front();
  // A null end_window stands for no window, so the count is checked first and the text only where
  // the row has one.
  EXPECT_EQ(bench.view.end_windows.size(), c.end_window ? 1u : 0u);
  if (c.end_window) {
    EXPECT_EQ(bench.view.end_windows[0], c.end_window);
  }
  const auto commands = bench.dialect.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0xE3), c.e3 ? 1 : 0);
  EXPECT_FALSE(bench.Run().AdjArmed());
  EXPECT_EQ(bench.Run().RunningMarker(), 0);
  EXPECT_TRUE(bench.view.start_enabled);
  EXPECT_EQ(bench.view.model_dialogs, 0);
}

// The last argument names each case after its row. GoogleTest needs these names to be unique and
// made of letters, digits and underscores, which a new row must respect.
INSTANTIATE_TEST_SUITE_P(
    Series, FlowTest,
    ::testing::Values(
        FlowCase{"x4_family40", true, 6, 0, 40, kNineSteps, " ADJUSTMENT SUCCESSFUL!!",
                 "ZAV-4x Adjustment finished successfully!!", false},
        FlowCase{"zav3x", false, 2, 0, 0, kSevenSteps, " ADJUSTMENT SUCCESSFUL!!",
                 "ZAV Adjustment finished successfully!!", false},
        FlowCase{"x4_cpu_board",
                 true,
                 6,
                 3,
                 40,
                 {" Step 1 of 9: Motor Speed Test", " Step 2 of 9: White Adjustment",
                  " Step 3 of 9: BLACK Adjustment", "Step 4 of 9: White Adjustment",
                  " Step 5 of 9: BLACK Adjustment", " Step 7 of 9: Adjustment without Reference paper",
                  " Step 8 of 9: Verify Adjustment with WHITE paper"},
                 " Remove Adjustment paper from ZAV",
                 nullptr,
                 true},
        FlowCase{"x4_up_board",
                 true,
                 6,
                 1,
                 0,
                 {" Step 2 of 9: White Adjustment", " Step 3 of 9: BLACK Adjustment",
                  "Step 4 of 9: White Adjustment", " Step 5 of 9: BLACK Adjustment",
                  " Step 6 of 9: UV Adjustment", " Step 7 of 9: Adjustment without Reference paper",
                  " Step 8 of 9: Verify Adjustment with WHITE paper", " Step 9 of 9: MAG HEAD Adjustment"},
                 " BOARD CHECK OK!!",
                 nullptr,
                 false},
        // The DOWN board is checked with its down bar, as a ZAV-4x board.
        FlowCase{"x4_down_board",
                 true,
                 6,
                 2,
                 0,
                 {" Step 2 of 9: White Adjustment", " Step 3 of 9: BLACK Adjustment",
                  "Step 4 of 9: White Adjustment", " Step 5 of 9: BLACK Adjustment",
                  " Step 7 of 9: Adjustment without Reference paper",
                  " Step 8 of 9: Verify Adjustment with WHITE paper"},
                 " BOARD CHECK OK!!",
                 nullptr,
                 false},
        FlowCase{"zav3x_down_board",
                 false,
                 2,
                 2,
                 0,
                 {" Step 2 of 7: White Adjustment", " Step 3 of 7: BLACK Adjustment",
                  " Step 5 of 7: Adjustment without Reference paper",
                  " Step 6 of 7: Verify Adjustment with WHITE paper"},
                 " BOARD CHECK OK!!",
                 nullptr,
                 false}),
    [](const ::testing::TestParamInfo<FlowCase>& param) { return std::string(param.param.name); });

// The X4 series follows the family and not the series for its step count: a validator that reports
// ZAV301, together with MODEL=30, gets the seven steps. The end window then says "ZAV-3x", where
// the ZAV-3x series itself says only "ZAV".
TEST(Flow, X4Family30RunsSevenSteps) {
  Bench bench(SeriesProfile::X4(), [] {
    AdjustModel model = AdjustModel::ForMode(6);
    model.model_id = "ZAV301";
    return model;
  }());
  bench.WriteIni("MODE=00\nMODEL=30\n");
  bench.StartRun();
  EXPECT_EQ(bench.view.StepTexts(), kSevenSteps);
  EXPECT_EQ(bench.view.end_windows, std::vector<std::string>{"ZAV-3x Adjustment finished successfully!!"});
}

TEST(Flow, WithPaperImpliedByTheCommands) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6), false);
  bench.WriteIni("MODE=00\nMODEL=40\n");
  bench.StartRun();
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
}

// The first 36 EEPROM bytes are the model id (6), a date-like field (6), the manufacture number
// (12) and a 12-byte tail, here "M400" and eight zero bytes.
TEST(Flow, RunWritesTheIdentityAndLogsTheReadBack) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  bench.WriteIni("MODE=00\nMODEL=40\n");
  bench.StartRun();
  const auto& eeprom = bench.dialect.Eeprom();
  // The explicit length 36 is needed because a string built from the literal alone would end at
  // the first zero byte, after 28 characters.
  EXPECT_EQ(std::string(eeprom.begin(), eeprom.begin() + 36),
            std::string("ZAV400250117250100000001M400\0\0\0\0\0\0\0\0", 36));
  std::ifstream log(bench.root.path() / "SensorAdj/ZAV30.DAT", std::ios::binary);
  // Reads the whole file rather than one line, so the size check below also proves that the run
  // wrote a single record.
  std::string line((std::istreambuf_iterator<char>(log)), {});
  ASSERT_FALSE(line.empty());
  // The prefix is 12 + 1 + 6 + 1 + 6 + 1 + 12 = 39 characters. In the log the tail is padded with
  // spaces on the left, not with zero bytes on the right.
  EXPECT_EQ(line.substr(0, 39), "250100000001,250117,ZAV400,        M400");
  EXPECT_TRUE(line.ends_with("\r\n"));
  // After the prefix come 218 groups of four characters and the line end, so the record is 39 +
  // 872 + 2 = 913 bytes long.
  EXPECT_EQ(line.size(), 39 + 218 * 4 + 2u);
}

TEST(Flow, ALogThatCannotBeOpenedIsReportedAndTheRunStillEnds) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  bench.WriteIni("MODE=00\nMODEL=40\n");
  // Without its folder the log cannot be opened. The failure must give one red line and leave the
  // adjustment's own result as it was.
  std::filesystem::remove_all(bench.root.path() / "SensorAdj");
  bench.StartRun();
  EXPECT_EQ(bench.view.red, std::vector<std::string>{" Cannot Open File ( - )"});
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
}

TEST(Flow, NextStartReconnectsAndBeginsAtTheFirstStep) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  bench.StartRun();
  ASSERT_EQ(bench.view.end_windows.size(), 1u);
  // The number of commands so far is the index of the first command of the second run.
  const std::size_t before = bench.dialect.Commands().size();
  // Cleared so that the step texts read below come from the second run alone.
  bench.view.statuses.clear();
  bench.StartRun();
  const auto commands = bench.dialect.Commands();
  EXPECT_EQ(commands[before], 0xA0);  // a fresh connect
  EXPECT_EQ(bench.view.StepTexts(), kSevenSteps);
  EXPECT_EQ(bench.view.end_windows.size(), 2u);
}

// Crossing five second boundaries takes more than four and at most five seconds, because the first
// second is already partly over: a start at 0.3 s ends its wait at 5.0 s, after 4.7 s.
TEST(Flow, ConnectWaitsFiveSecondBoundaries) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  bench.Run().Start();
  const auto start = bench.clock.now();
  bench.dialect.Model().ack_faults.push_back({0xB1, 1, 1000});  // stop right after the connect
  bench.Run().AdjTick();
  const auto waited = bench.clock.now() - start;
  EXPECT_GT(waited, std::chrono::seconds(4));
  // The upper bound adds the four unanswered sendings of 0xB1 at 10.5 s each, so it is 5 + 42 = 47
  // s.
  EXPECT_LE(waited, std::chrono::seconds(5) + std::chrono::milliseconds(10500) * 4);
  EXPECT_TRUE(bench.Run().Connected() == false);
}

}  // namespace
}  // namespace zav::adjust
