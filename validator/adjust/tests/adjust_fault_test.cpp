// Every sensor fault of the stand-in against the run: the red message, the step's result, the
// boxes, the "Err :" marks and the stop.
#include <gtest/gtest.h>

#include <algorithm>

#include "validator/adjust/tests/run_support.h"

namespace zav::adjust {
namespace {

using standin::AdjustModel;
using standin::SensorFault;
using testing::Bench;

// Names the closing box a row expects. The test turns each value into an exact pair of text and
// caption, so a new kind also needs a branch there.
enum class Boxes { kPushOk, kFailedCalibration };

struct FaultCase {
  const char* name;
  SensorFault fault;
  // Must be a single digit, because the test puts "0" before it to get the two characters the
  // settings parser needs.
  int checker_mode;
  // Compared character by character, blanks included: the white D/A rows end in a blank after
  // (4-B), the bar and UV rows do not.
  const char* message;
  // The rows expect 163 for offset, (4-B) adjustment and black level errors, and 0 for the rest.
  StepResult result;
  // Without a value the row demands that no display was marked at all. The display follows the run
  // and not the message: UvGainMax has a UV text but marks kWhite.
  std::optional<Display> marks;
  Boxes box;
};

constexpr auto kWhite = Display::kWhite;
constexpr auto kBlack = Display::kBlack;
constexpr auto kUv = Display::kUv;
constexpr auto kNoPaper = Display::kNoPaper;
constexpr auto kMag = Display::kMag;
constexpr auto kPushOk = Boxes::kPushOk;
constexpr auto kFailed = Boxes::kFailedCalibration;

// Holds no state and only carries the parameter type. Each row builds its own model and bench, so
// no fault leaks into the next row.
class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, RedMessageResultMarksAndStop) {
  const FaultCase& c = GetParam();
  // All rows share this model and the X4 profile. The injected fault and the checker mode are what
  // differ, so a wrong message points to one of these two.
  AdjustModel model = AdjustModel::ForMode(6);
  model.fault = c.fault;
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=0" + std::to_string(c.checker_mode) + "\nMODEL=40\n");
  bench.StartRun();

  // An ASSERT, because front() and back() below are undefined on an empty list. The test stops
  // here if the fault raised no red message.
  ASSERT_FALSE(bench.view.red.empty());
  // The fault's own text must come first and the stop request last. Messages in between are not
  // checked.
  EXPECT_EQ(bench.view.red.front(), c.message);
  EXPECT_EQ(bench.view.red.back(), " Press STOP Button!!");
  EXPECT_EQ(bench.view.statuses.back(), " Press STOP Button!!");
  EXPECT_EQ(bench.Run().LastStepResult(), c.result);
  if (c.marks) {
    // One mark on the expected display is enough, and marks on other displays do not fail the row.
    EXPECT_GT(bench.view.marks[*c.marks], 0);
  } else {
    EXPECT_TRUE(bench.view.marks.empty());
  }
  const auto& boxes = bench.view.boxes;
  // Text and caption must match in the same box. Two boxes that each match one half do not count.
  const auto has = [&boxes](const char* text, const char* caption) {
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const testing::Box& box) { return box.text == text && box.caption == caption; });
  };
  if (c.box == Boxes::kPushOk) {
    EXPECT_TRUE(has(" Push the OK button!!", ""));
  } else {
    EXPECT_TRUE(has("Push OK button.", "Failed calibration"));
  }
  // A failed run must also wind itself up: disarmed, disconnected, running marker back at 0 and no
  // end window shown.
  EXPECT_FALSE(bench.Run().AdjArmed());
  EXPECT_FALSE(bench.Run().Connected());
  EXPECT_EQ(bench.Run().RunningMarker(), 0);
  EXPECT_TRUE(bench.view.end_windows.empty());
}

// Mode 0 rows go through the adjustment steps, while the solenoid, PB unit and DIP switch rows
// need modes 1, 2 and 3 to reach their tests. The row's name becomes part of the test name, so
// GoogleTest needs it to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sensors, FaultTest,
    ::testing::Values(
        FaultCase{"AmpOffset", SensorFault::kAmpOffset, 0, " OFFSET Error (6-A)", 163, kWhite, kPushOk},
        FaultCase{"GainOver", SensorFault::kGainOver, 0, " GAIN Error 'OVER 4.3v' (4-A)", 0, kWhite, kPushOk},
        FaultCase{"GainUp", SensorFault::kGainUp, 0, " GAIN UP TEST ERROR (4-A)", 0, kWhite, kPushOk},
        FaultCase{"GainMax", SensorFault::kGainMax, 0, " GAIN MAX LIMIT OVER ERROR ( - )", 0, kWhite,
                  kPushOk},
        FaultCase{"BarGainMax", SensorFault::kBarGainMax, 0, " BAR GAIN MAX LIMIT OVER ERROR ( - )", 0,
                  kWhite, kPushOk},
        FaultCase{"WhiteDa", SensorFault::kWhiteDa, 0, " ADJUSTMENT ERROR (4-B) ", 163, kWhite, kPushOk},
        FaultCase{"WhiteDaWindow", SensorFault::kWhiteDaWindow, 0, " ADJUSTMENT ERROR (4-B) ", 163, kWhite,
                  kPushOk},
        FaultCase{"SecondGroup", SensorFault::kSecondGroup, 0, " GAIN Error (4-E)", 0, kWhite, kPushOk},
        FaultCase{"BarOffset", SensorFault::kBarOffset, 0, " OFFSET Error (6-B)", 163, kBlack, kPushOk},
        FaultCase{"BarDa", SensorFault::kBarDa, 0, " ADJUSTMENT ERROR (4-B)", 163, kBlack, kPushOk},
        FaultCase{"BlackLevel", SensorFault::kBlackLevel, 0, " BLACK LEVEL Error (4-C)", 163, kBlack,
                  kPushOk},
        FaultCase{"UvOffset", SensorFault::kUvOffset, 0, " OFFSET Error (6-C)", 163, kUv, kPushOk},
        FaultCase{"UvGainOver", SensorFault::kUvGainOver, 0, " GAIN Error 'OVER 4.3v' (4-A)", 0, kUv,
                  kPushOk},
        FaultCase{"UvGainUp", SensorFault::kUvGainUp, 0, " GAIN UP TEST ERROR (4-E)", 0, kUv, kPushOk},
        FaultCase{"UvGainMax", SensorFault::kUvGainMax, 0, " UV GAIN MAX LIMIT OVER ERROR ( - )", 0, kWhite,
                  kPushOk},
        FaultCase{"UvDa", SensorFault::kUvDa, 0, " ADJUSTMENT ERROR (4-B)", 163, kUv, kPushOk},
        FaultCase{"AdLevel", SensorFault::kAdLevel, 0, " A/D DATA LEVEL Error (-)", 0, kNoPaper, kPushOk},
        FaultCase{"SensorDa", SensorFault::kSensorDa, 0, " PBin/WIDTH D/A Error ( - )", 0, std::nullopt,
                  kPushOk},
        FaultCase{"SensorLevel", SensorFault::kSensorLevel, 0, " FRONT/BACK/PBin/WIDTH LEVEL Error (4-G)", 0,
                  kNoPaper, kPushOk},
        FaultCase{"MagLevel", SensorFault::kMagLevel, 0, " Adjustment Error (MAG)", 0, kMag, kPushOk},
        FaultCase{"MagUnder", SensorFault::kMagUnder, 0, " Adjustment Error under0.74v(MAG)", 0, kMag,
                  kPushOk},
        FaultCase{"MagGain", SensorFault::kMagGain, 0, " Adjustment Error (MAG GAIN)", 0, kMag, kPushOk},
        FaultCase{"DownBarGainMax", SensorFault::kDownBarGainMax, 0,
                  " DOWN BAR GAIN MAX LIMIT OVER ERROR ( - )", 0, kWhite, kPushOk},
        FaultCase{"DownBarOffset", SensorFault::kDownBarOffset, 0, " OFFSET Error (6-B)", 163, kBlack,
                  kPushOk},
        FaultCase{"DownBarDa", SensorFault::kDownBarDa, 0, " ADJUSTMENT ERROR (4-B)", 163, kBlack, kPushOk},
        FaultCase{"DownBarBlack", SensorFault::kDownBarBlack, 0, " DOWN BAR BLAK LEVEL Error (4-C)", 163,
                  kBlack, kPushOk},
        FaultCase{"MotorSpeed", SensorFault::kMotorSpeed, 0, " Motor Speed Error ( - )", 0, std::nullopt,
                  kFailed},
        FaultCase{"SolenoidOn", SensorFault::kSolenoidOn, 1, " Solenoid ON Error ", 0, std::nullopt, kFailed},
        FaultCase{"SolenoidOff", SensorFault::kSolenoidOff, 1, " Solenoid OFF Error ", 0, std::nullopt,
                  kFailed},
        FaultCase{"PbUnit", SensorFault::kPbUnit, 2, " PB unit Error ", 0, std::nullopt, kFailed},
        FaultCase{"Dip", SensorFault::kDip, 3, " DIPSW ON/OFF Error ", 0, std::nullopt, kFailed}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zav::adjust
