// The UV step, the step without reference paper and the verify step with white paper.
#include <algorithm>

#include "validator/adjust/core/adjust_run.h"
#include "validator/adjust/core/optical_tables.h"

namespace zav::adjust {

using namespace optical;

namespace {
constexpr std::size_t kUv = 49;
// The same value as DaMinimum(49).
constexpr int kUvDaMinimum = 60;
// Lowest D/A the verify step may send while it counts down from 204.
constexpr int kSensorDaLowest = 100;
}  // namespace

// Runs offset, over-range, gain-up and D/A adjustment in that order, each only if the one before
// returned kContinue. Once the prompt is confirmed, the stop command goes out whatever the result,
// and its own ACK does not change that result.
StepResult AdjustRun::RunUvStep() {
  if (PromptStep(StepText(Nth(6, 4), "UV Adjustment"), "Please set UV Reference paper and press OK.") ==
      step::kCancelled) {
    return step::kCancelled;
  }
  StepResult result = CheckUvOffset();
  if (result == step::kContinue) {
    ShowStatus(Colour::kWindowText, " UV REGISTER Check");
    result = CheckUvGainOver();
  }
  if (result == step::kContinue) result = TestUvGainUp();
  if (result == step::kContinue) result = AdjustUvDa();
  link_.SendByteAck(cmd::kStopMeasure);
  return EndOpticalStep(result, 3);
}

// Looks for the smallest offset, counting up from 0, that gives ten readings in a row of at most
// 24. A reading of 30 at offset 0 sets offset 1 and starts the count again.
StepResult AdjustRun::CheckUvOffset() {
  ShowStatus(Colour::kWindowText, " UV OFFSET Check");
  PassAll();
  if (!SendDaAll(0) || !SendUniformGains(16)) return step::kCommError;
  // A reference into the image, so the offset found stays there after the check.
  auto& offset = values_.image.offsets[0];
  offset = 0;
  if (!SendAmpOffsets()) return ShowCommError();
  for (int clean = 0; clean < kCleanReadings;) {
    if (!Poll(51)) return step::kCommError;
    std::copy_n(link_.Reply().begin(), 51, values_.readings.begin());
    Show(Display::kUv);
    if (values_.readings[kUv] <= kUvOffsetGoal) {
      ++clean;
      continue;
    }
    // Tested before the increment: the byte would wrap from 255 to 0 and the search would never
    // end.
    if (offset == 255) {
      values_.pass[kUv] = 0;
      return Failure(Display::kUv, " OFFSET Error (6-C)", step::kFailed);
    }
    ++offset;
    if (!SendAmpOffsets()) return ShowCommError();
    clean = 0;
  }
  return step::kContinue;
}

// Lowers the UV D/A from 200 until the reading is below 220. The value found stays in the image,
// and TestUvGainUp sends no D/A of its own.
StepResult AdjustRun::CheckUvGainOver() {
  PassAll();
  auto& da = values_.image.da[kUv];
  da = 200;
  for (;;) {
    if (!SendDaValues(values_.image.da) || !SendFrame(encode::UvMeasure()) || !Poll(75)) {
      return step::kCommError;
    }
    values_.readings[kUv] = link_.ReplyByte(kUv);
    Show(Display::kUv);
    if (values_.readings[kUv] < kOverRange) break;
    // Steps of 3, then of 1, keep the byte from going below 1: 200, 197, ... 5, 2, 1, and then the
    // error.
    if (da > 3) {
      da = static_cast<std::uint8_t>(da - 3);
    } else if (da >= 2) {
      --da;
    } else {
      values_.pass[kUv] = 0;
      return Failure(Display::kUv, " GAIN Error 'OVER 4.3v' (4-A)", step::kCommError);
    }
  }
  if (run_mode_ == RunMode::kStep) ShowFailedBox();
  return step::kContinue;
}

StepResult AdjustRun::TestUvGainUp() {
  PassAll();
  // Starts below any reading, so the first gain cannot fail. Equal readings pass: 40, 90, 90 is
  // accepted, 40, 90, 89 is not.
  int previous = -1;
  for (const std::uint8_t gain : {std::uint8_t{1}, std::uint8_t{15}, std::uint8_t{31}}) {
    values_.image.gains[kUv] = gain;
    if (!SendGainValues(values_.image.gains) || !SendFrame(encode::UvMeasure()) || !Poll(75)) {
      return step::kCommError;
    }
    values_.readings[kUv] = link_.ReplyByte(kUv);
    Show(Display::kUv);
    if (values_.readings[kUv] < previous) {
      values_.pass[kUv] = 0;
      return Failure(Display::kUv, " GAIN UP TEST ERROR (4-E)", step::kCommError);
    }
    previous = values_.readings[kUv];
  }
  if (run_mode_ == RunMode::kStep) ShowFailedBox();
  return step::kContinue;
}

// One command starts the automatic D/A; each poll then returns the current reading and D/A value.
// Two consecutive readings from 198 to 209 end the search, and the D/A must then lie within 60 to
// 120.
StepResult AdjustRun::AdjustUvDa() {
  if (const StepResult gains = AdjustGains(GainGroup::kUv); gains != step::kContinue) return gains;
  ShowStatus(Colour::kWindowText, " UV Adjusting D/A");
  PassAll();
  if (!SendFrame(encode::AutoDaUv())) return step::kCommError;
  int good = 0;
  for (int round = 0; round < kDaRounds; ++round) {
    if (!Poll(2)) return step::kCommError;
    values_.readings[kUv] = link_.ReplyByte(0);
    values_.image.da[kUv] = link_.ReplyByte(1);
    Show(Display::kUv);
    // A reading outside the window resets the count: 200, 212, 205, 203 counts 1, 0, 1, 2.
    good = InDaWindow(values_.readings[kUv], kBarTarget) ? good + 1 : 0;
    if (good == 2) {
      const int value = values_.image.da[kUv];
      if (value >= kUvDaMinimum && value <= kDaMaximum) return step::kContinue;
      values_.pass[kUv] = 0;
      break;
    }
    if (!EngineerWait()) return step::kCancelled;
  }
  return Failure(Display::kUv, " ADJUSTMENT ERROR (4-B)", step::kFailed);
}

StepResult AdjustRun::RunNoPaperStep() {
  if (PromptStep(StepText(Nth(7, 5), "Adjustment without Reference paper"),
                 "Please Remove UV Reference paper from ZAV and press OK.") == step::kCancelled) {
    return step::kCancelled;
  }
  StepResult result = AdjustNoPaper();
  if (result == step::kContinue) result = RunVerifyStep();
  // The EEPROM write is offered only after both the adjustment and the verify step have passed.
  // kWritten returns directly, without StepDone.
  if (result == step::kContinue && run_mode_ == RunMode::kNormal &&
      (checker_mode_ == 2 || checker_mode_ == 3)) {
    result = ConfirmEepromWrite();
    if (result == step::kWritten) return result;
  }
  if (result == step::kContinue) return StepDone(4);
  if (result == step::kCommError) ShowPushOk();
  return result;
}

StepResult AdjustRun::AdjustNoPaper() {
  // Cleared so that no levels or gains of an earlier run remain when the gain adjustment starts.
  values_.image.second_levels.fill(0);
  values_.image.second_gains.fill(0);
  if (const StepResult gains = AdjustGains(GainGroup::kNoPaper); gains != step::kContinue) {
    return gains;
  }
  ShowStatus(Colour::kWindowText, " Adjusting ");
  return CheckAdLevel();
}

StepResult AdjustRun::CheckAdLevel() {
  PassAll();
  if (!SendFrame(encode::NoPaperMeasure())) return step::kCommError;
  // Each poll overwrites the one before, so only the tenth reply is judged below. Its bytes 20 to
  // 23 are the four sensor levels.
  for (int reading = 0; reading < 10; ++reading) {
    if (!Poll(24)) return step::kCommError;
    const auto reply = link_.Reply();
    std::copy_n(reply.begin(), 24, values_.image.second_levels.begin());
    std::copy_n(reply.begin(), 24, values_.second.begin());
    std::copy_n(reply.begin() + 20, 4, values_.sensors_no_paper.begin());
    Show(Display::kNoPaper);
  }
  bool failed = false;
  // All ten channels are checked before failing, so every bad one loses its pass flag. 62 and 193
  // still pass, 61 and 194 do not.
  for (std::size_t c = 0; c < 10; ++c) {
    const int level = values_.second[c];
    if (level < kLevelLow || level > kLevelHigh) {
      values_.pass[c] = 0;
      failed = true;
    }
  }
  if (failed) return Failure(Display::kNoPaper, " A/D DATA LEVEL Error (-)", step::kCommError);
  return step::kContinue;
}

// Finds width and PBin D/A values that keep both sensors low without paper and bring them to 204
// or more with white paper. Lowering a D/A makes the earlier no-paper reading out of date, so the
// outer loop repeats until a paper pass needs no change.
StepResult AdjustRun::RunVerifyStep() {
  enum Sensor : std::size_t { kFront, kWidth, kPbin, kExit };
  PassAll();
  std::uint8_t& w = values_.width_da;
  std::uint8_t& p = values_.pbin_da;
  w = p = 204;
  auto& without = values_.sensors_no_paper;
  auto& with = values_.sensors_paper;
  // Sends the current w and p through the references and keeps the first four of the five reply
  // bytes, in the order of the Sensor enum.
  const auto measure = [&](bool without_paper, std::array<std::uint8_t, 4>& into) {
    if (!SendFrame(encode::MeasureSensors(without_paper, w, p)) || !Poll(5)) return false;
    std::copy_n(link_.Reply().begin(), 4, into.begin());
    Show(Display::kSensors);
    return true;
  };
  const auto da_error = [this] {
    ShowStatus(Colour::kRed, " PBin/WIDTH D/A Error ( - )");
    return step::kCommError;
  };
  if (!SendFrame(encode::MeasureSensors(false, w, p))) return step::kCommError;
  for (;;) {
    if (!measure(true, without)) return step::kCommError;
    if (without[kWidth] > 25 || without[kPbin] > 25) return da_error();
    if (PromptStep(StepText(Nth(8, 6), "Verify Adjustment with WHITE paper"),
                   "Please set WHITE Reference paper and press OK.") == step::kCancelled) {
      return step::kCancelled;
    }
    bool changed = false;
    for (;;) {
      if (!measure(false, with)) return step::kCommError;
      if (with[kWidth] >= 204 && with[kPbin] >= 204) break;
      // While one sensor is still short, the other is lowered too unless it has reached 209.
      // Readings of 206 and 190 lower both; 210 and 190 lower only PBin.
      if (with[kWidth] < 209) --w;
      if (with[kPbin] < 209) --p;
      changed = true;
      Show(Display::kSensors);
      // Checked before the next measurement, so 100 is still tried but 99 is never sent.
      if (w < kSensorDaLowest || p < kSensorDaLowest) return da_error();
    }
    if (!changed) break;
    ShowStatus(Colour::kWindowText, " Remove Adjust paper from ZAV");
    if (WaitOkCancel() == step::kCancelled) return step::kCancelled;
  }
  auto& pass = values_.pass;
  // Flags 20 to 23 judge the last readings of both passes. Front must exceed 204 with paper,
  // whereas width and PBin may equal it, as that is where their loop stops.
  pass[20 + kFront] = without[kFront] <= 101 && with[kFront] > 204;
  pass[20 + kWidth] = without[kWidth] <= 24 && with[kWidth] >= 204;
  pass[20 + kPbin] = without[kPbin] <= 24 && with[kPbin] >= 204;
  // In other checker modes the exit flag keeps what PassAll set. Without an exit sensor only the
  // no-paper level counts.
  if (checker_mode_ == 0) {
    pass[20 + kExit] = without[kExit] <= 50 && (!exit_sensor_ || with[kExit] > 204);
  }
  if (std::any_of(pass.begin() + 20, pass.begin() + 24, [](std::uint8_t flag) { return flag == 0; })) {
    return Failure(Display::kNoPaper, " FRONT/BACK/PBin/WIDTH LEVEL Error (4-G)", step::kCommError);
  }
  return step::kContinue;
}

}  // namespace zav::adjust
