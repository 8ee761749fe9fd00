// Boundaries of the steps' thresholds and the run's rules, each against the stand-in's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

#include "validator/adjust/tests/run_support.h"

namespace zav::adjust {
namespace {

using standin::AdjustModel;
using standin::SensorFault;
using testing::Bench;

// The guard comes first because back() on an empty list is undefined. The success text must be the
// last status, so a run that reports anything after it counts as not succeeded.
bool Succeeded(const Bench& bench) {
  return !bench.view.statuses.empty() && bench.view.statuses.back() == " ADJUSTMENT SUCCESSFUL!!";
}

// Gives an empty string when nothing was red, so a passing row can be compared with "" like any
// other expected text.
std::string FirstRed(const Bench& bench) { return bench.view.red.empty() ? "" : bench.view.red.front(); }

// ENQ polls that followed the last arrival of a command.
int PollsAfterLast(const standin::AdjustDialect& dialect, std::uint8_t command) {
  const auto commands = dialect.Commands();
  const auto last = std::find(commands.rbegin(), commands.rend(), command);
  // -1 means the command was never sent, which keeps it apart from 0, a command that no ENQ
  // followed.
  if (last == commands.rend()) return -1;
  int polls = 0;
  // base() of the reverse iterator points one past the command found, so counting starts at the
  // next entry and ends at the first one that is not ENQ (0x05). For A1 05 05 D4 and command A1
  // the result is 2.
  for (auto it = last.base(); it != commands.end() && *it == 0x05; ++it) ++polls;
  return polls;
}

int Count(const standin::AdjustDialect& dialect, std::uint8_t command) {
  const auto commands = dialect.Commands();
  return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

// A ZAV-3x run (seven steps) with the model changed by `change`.
template <typename Change>
Bench& RunZav3x(std::unique_ptr<Bench>& holder, Change change) {
  // The change is applied before the bench is built from the model. The holder owns the bench, so
  // the returned reference is valid only while the caller keeps the holder.
  AdjustModel model = AdjustModel::ForMode(2);
  change(model);
  holder = std::make_unique<Bench>(SeriesProfile::Zav3x(), model);
  // The values have two digits because the parser takes a line such as "MODE=3" for too short and
  // reads it as 0.
  holder->WriteIni("MODE=00\nEXIT=01\n");
  holder->StartRun();
  return *holder;
}

TEST(Edges, WhiteDaWindowIsTheIntegerPartOfTargetPlusMinus5_1) {
  struct Case {
    int bias;
    bool passes;
  };
  for (const Case c : {Case{-6, true}, Case{-7, false}, Case{5, true}, Case{6, false}}) {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [&](AdjustModel& model) { model.white_da_bias = c.bias; });
    EXPECT_EQ(Succeeded(bench), c.passes) << c.bias;
    if (!c.passes) {
      EXPECT_EQ(FirstRed(bench), " ADJUSTMENT ERROR (4-B) ") << c.bias;
      // A bias outside the window uses up all 150 polls after the last 0xA1 before the error is
      // shown.
      EXPECT_EQ(PollsAfterLast(bench.dialect, 0xA1), 150) << c.bias;
    }
  }
}

// The red text is the same as for a bias outside the white window, so the poll count tells the two
// causes apart: 5 here against 150 there.
TEST(Edges, DaOutsideDaWindowFailsAfterFiveGoodRounds) {
  std::unique_ptr<Bench> holder;
  Bench& bench = RunZav3x(holder, [](AdjustModel& model) { model.fault = SensorFault::kWhiteDaWindow; });
  EXPECT_EQ(FirstRed(bench), " ADJUSTMENT ERROR (4-B) ");
  EXPECT_EQ(PollsAfterLast(bench.dialect, 0xA1), 5);
}

TEST(Edges, MagPeakMeansAndTies) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 8> levels;
    const char* red;  // "" when the run passes
    int chosen;       // the gain index stored for channel 50
  };
  // In the tie row 51 and 62 are both 5.5 away from 56.5, and index 5 is expected, not 6. In the
  // "mean 57" row 56 and 57 are both 0.5 away from it, and again the lower index, 6, is stored.
  // With eight equal levels the choice is index 0.
  const Case cases[] = {
      {"peak 153 passes", {153, 153, 153, 153, 153, 153, 153, 153}, "", 0},
      {"peak 154 fails", {154, 160, 160, 160, 160, 160, 160, 160}, " Adjustment Error (MAG)", -1},
      {"tie takes the lower index", {20, 26, 32, 38, 44, 51, 62, 62}, "", 5},
      {"index-7 mean 56 fails", {20, 26, 32, 38, 44, 50, 56, 56}, " Adjustment Error under0.74v(MAG)", -1},
      {"index-7 mean 57 passes", {20, 26, 32, 38, 44, 50, 56, 57}, "", 6},
      {"peak 5 fails", {5, 26, 32, 38, 44, 50, 56, 62}, " Adjustment Error (MAG)", -1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [&](AdjustModel& model) { model.mag_levels = c.levels; });
    EXPECT_EQ(FirstRed(bench), c.red) << c.name;
    if (c.chosen >= 0) {
      // The gains start at byte 87, which fits the field widths used for the log line: 12 + 6 + 6
      // + 12 characters and 51 D/A values. Rows with chosen -1 fail and are not checked here.
      EXPECT_EQ(bench.dialect.Eeprom()[87 + 50], c.chosen) << c.name;
    }
  }
}

TEST(Edges, MotorSpeedAndPwmLimits) {
  struct Case {
    std::vector<std::uint16_t> speeds;
    std::uint8_t pwm;
    bool passes;
    int readings;
  };
  // The counts fit five more readings after the first one at the final speed: 1 + 5 = 6 for a
  // constant 140, and 3 + 5 = 8 when 199 first comes third. Speed 139 fails where 140 passes. A
  // PWM of 17 fails although its speed, 180, is within the limits, while 16 passes.
  const Case cases[] = {
      {{140}, 12, true, 6},   // the first reading is never stable
      {{200}, 12, true, 51},  // 200 is never stable, but passes
      {{139}, 12, false, 6}, {{230, 215, 199}, 16, true, 8}, {{180}, 17, false, 6},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [&](AdjustModel& model) {
      model.motor_speeds = c.speeds;
      model.motor_pwm = c.pwm;
    });
    EXPECT_EQ(Count(bench.dialect, 0xD4), c.readings) << c.speeds.back();
    if (c.passes) {
      EXPECT_TRUE(Succeeded(bench)) << c.speeds.back();
    } else {
      EXPECT_EQ(FirstRed(bench), " Motor Speed Error ( - )") << c.speeds.back();
    }
  }
}

TEST(Edges, NoPaperLevelWindowIs62To193) {
  // Both ends belong to the window, so each is paired with its neighbour outside. The first entry
  // names std::pair, which gives the braced entries after it their type.
  for (const auto& [level, passes] : {std::pair{61, false}, {62, true}, {193, true}, {194, false}}) {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [&](AdjustModel& model) { model.second_level = level; });
    EXPECT_EQ(Succeeded(bench), passes) << level;
    if (!passes) {
      EXPECT_EQ(FirstRed(bench), " A/D DATA LEVEL Error (-)") << level;
    }
  }
}

// A shortfall of 4 is small enough to be corrected. The changed D/A sends the run back once: the
// paper is removed one time, and the verify step is asked for twice, before and after the
// correction.
TEST(Edges, VerifyGoesBackWithoutPaperEveryTimeTheDaChanged) {
  std::unique_ptr<Bench> holder;
  Bench& bench = RunZav3x(holder, [](AdjustModel& model) { model.sensor_shortfall = 4; });
  EXPECT_TRUE(Succeeded(bench));
  EXPECT_EQ(
      std::count(bench.view.statuses.begin(), bench.view.statuses.end(), " Remove Adjust paper from ZAV"), 1);
  EXPECT_EQ(std::count_if(bench.view.asked.begin(), bench.view.asked.end(),
                          [](const testing::Box& box) {
                            return box.caption == " Step 6 of 7: Verify Adjustment with WHITE paper";
                          }),
            2);
  EXPECT_EQ(bench.dialect.WidthDa(), 200);
  EXPECT_EQ(bench.dialect.PbinDa(), 200);
}

// The two limits have their own red texts. A bad level without paper gives the 4-G message, while
// a shortfall of 110, unlike the 4 that still passes, drives the D/A down to its lowest value,
// 100, and ends in the D/A error.
TEST(Edges, VerifyWidthAndDaLimits) {
  {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [](AdjustModel& model) { model.width_no_paper = 25; });
    EXPECT_EQ(FirstRed(bench), " FRONT/BACK/PBin/WIDTH LEVEL Error (4-G)");
  }
  {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [](AdjustModel& model) { model.sensor_shortfall = 110; });
    EXPECT_EQ(FirstRed(bench), " PBin/WIDTH D/A Error ( - )");
    EXPECT_EQ(bench.dialect.WidthDa(), 100);  // 99 is never sent
  }
}

TEST(Edges, DipSwitchTestStopsAtTheFirstMismatch) {
  AdjustModel model = AdjustModel::ForMode(6);
  model.fault = SensorFault::kDip;
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=03\n");
  bench.StartRun();
  // The caption is matched by its beginning, so a box for any further switch would be counted too.
  // One box and one 0xE5 command together show that nothing was tried after the mismatch.
  const auto dip_boxes =
      std::count_if(bench.view.boxes.begin(), bench.view.boxes.end(),
                    [](const testing::Box& box) { return box.caption.starts_with("DIPSW"); });
  EXPECT_EQ(dip_boxes, 1);
  EXPECT_EQ(Count(bench.dialect, 0xE5), 1);
}

TEST(Edges, BarOffsetPhasesRunWhiteThenBlackAgain) {
  std::unique_ptr<Bench> holder;
  Bench& bench = RunZav3x(holder, [](AdjustModel& model) { model.bar_dark = 30; });
  EXPECT_TRUE(Succeeded(bench));
  const auto& asked = bench.view.asked;
  // Black, then white inside the black step (no leading blank), then black again.
  std::vector<std::string> captions;
  for (const auto& box : asked) {
    // The exact comparison, without a leading blank, picks the white request made inside the black
    // step. A search for "White Adjustment" could also catch the ordinary white step and spoil the
    // expected order.
    if (box.caption.find("BLACK") != std::string::npos || box.caption == "Step 2 of 7: White Adjustment") {
      captions.push_back(box.caption);
    }
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{" Step 3 of 7: BLACK Adjustment", "Step 2 of 7: White Adjustment",
                                      " Step 3 of 7: BLACK Adjustment"}));
  // The offsets start at byte 236, that is 87 plus 51 gains, 24 second levels, 24 second gains and
  // 50 black values. The test asks for any raised offset, not for an exact one.
  EXPECT_GT(bench.dialect.Eeprom()[236 + 1], 0);  // the bar offset that brought it below 26
}

TEST(Edges, OvershootKeepsTheCloserGainExceptInTheLastRound) {
  // Channel 20 reads 175 at gain 6 and 200 at gain 7 (target 178): gain 6 is closer.
  struct Case {
    const char* name;
    std::map<std::size_t, double> bases;
    int gain20;
  };
  // The readings follow base * (gain + 1): 25 * 7 = 175 and 25 * 8 = 200, which are 3 and 22 away
  // from 178. Alone, channel 20 ends the rounds with its overshoot and keeps 7. Channel 21 at 16.5
  // needs gain 10 (16.5 * 11 = 181.5), so more rounds follow and channel 20 can go back to 6.
  const Case cases[] = {
      {"overshoot in the last round: the gain sent last stays", {{20, 25.0}}, 7},
      {"overshoot in a middle round: the closer gain", {{20, 25.0}, {21, 16.5}}, 6},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Bench> holder;
    Bench& bench = RunZav3x(holder, [&](AdjustModel& model) { model.white_bases = c.bases; });
    EXPECT_TRUE(Succeeded(bench)) << c.name;
    EXPECT_EQ(bench.dialect.Eeprom()[87 + 20], c.gain20) << c.name;
  }
}

// With uv_flat set, a higher gain brings no higher UV reading. The gain-up test must accept equal
// readings here and not demand a rise.
TEST(Edges, EqualGainUpReadingsPassForUv) {
  std::unique_ptr<Bench> holder;
  Bench& bench = RunZav3x(holder, [](AdjustModel& model) { model.uv_flat = 210; });
  EXPECT_TRUE(Succeeded(bench));
}

TEST(Edges, DownBoardWritesTheZeroedNumber) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  bench.WriteIni("MODE=02\n");
  bench.StartRun();
  // The board check ends with a status of its own, so Succeeded() would return false for this run.
  EXPECT_EQ(bench.view.statuses.back(), " BOARD CHECK OK!!");
  const auto& eeprom = bench.dialect.Eeprom();
  EXPECT_EQ(std::string(eeprom.begin(), eeprom.begin() + 6), "---400");
  // The twelve number bytes are binary zeros, not the character '0', so comparing them with a text
  // of zeros would fail.
  EXPECT_TRUE(std::all_of(eeprom.begin() + 12, eeprom.begin() + 24, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace zav::adjust
