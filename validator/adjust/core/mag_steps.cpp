// The MAG head step (over several ticks, the operator moving the test board) and the down-bar steps.
#include <algorithm>
#include <cstdlib>

#include "validator/adjust/core/adjust_run.h"
#include "validator/adjust/core/optical_tables.h"

namespace zav::adjust {

using namespace optical;

namespace {
// Adjusts the MAG head gain and the down bar. The MAG step is a state machine on sub_state_ that
// RunMagHeadStep advances call by call: phase 0 prompts and takes a first level, 1 and 2 follow
// the level while the operator moves the board, 3 sweeps the gains and picks one, and 4 leads to
// the EEPROM write. key_slot_ brings in the operator's key, and mag_bar hands the last level to
// the sweep. The down-bar steps run within a single call: gain, then D/A, then the black phases
// shared with the bar, with results kept in values_.image.
constexpr std::size_t kMag = 50;
constexpr int kPeakLow = 5;     // 5.1 (0.1 V): a peak must be above
constexpr int kPeakHigh = 153;  // 3.0 V: at most
constexpr double kMeanTarget = 56.1;
constexpr int kSpreadLimit = 15;  // 15.3
constexpr int kDownBarGainLimit = 28;
constexpr int kDownBarBlackLimit = 51;
}  // namespace

StepResult AdjustRun::RunMagHeadStep() {
  const int phase = sub_state_;
  StepResult result = step::kCommError;
  if (phase == 0) {
    if (PromptStep(StepText(Nth(9, 7), "MAG HEAD Adjustment"),
                   "Please set MAG Head Test Board and press OK.") == step::kCancelled) {
      return step::kCancelled;
    }
    result = SendFrame(encode::SelectMagGain(0)) ? AdjustMagGain() : step::kCommError;
  } else if (phase == 1 || phase == 2) {
    result = ReadMagPeak();
  } else if (phase == 3) {
    result = SelectMagGain();
  }
  // Failures, and also an Escape during the peak phases, end here with the push-OK prompt; a
  // cancelled first prompt has returned already.
  if (result != step::kContinue) {
    ShowPushOk();
    return result;
  }
  // Phases 0 to 2 return kContinue and wait for the next call. Only a finished gain selection goes
  // on to the write.
  if (sub_state_ != 4) return result;
  // Checker mode 1 ends as written without touching the EEPROM.
  if (checker_mode_ == 1) return step::kWritten;
  result = ConfirmEepromWrite();
  if (result == step::kWritten && run_mode_ == RunMode::kNormal) {
    GotoPage(5);
    // Back to phase 0, so that the next MAG step begins with the prompt again.
    sub_state_ = 0;
  }
  return result;
}

StepResult AdjustRun::AdjustMagGain() {
  ShowStatus(Colour::kWindowText, " MAG GAIN ADJUST");
  values_.mag_bar = values_.mag_track = 0;
  Show(Display::kMag);
  if (!Poll(126, cmd::kMagPrepare)) return step::kCommError;
  if (!SendFrame(encode::SelectMagGain(0))) return step::kCommError;
  values_.mag_bar = values_.mag_track = 0;
  if (!SendByte(cmd::kMagSample) || !Poll(1, cmd::kMagLevel)) return step::kCommError;
  values_.mag_level = link_.ReplyByte(0);
  // The bar and track values are twice the level; SelectMagGain halves the bar again.
  values_.mag_bar = 2 * values_.mag_level;
  Show(Display::kMag);
  // A key left from before is dropped here, otherwise it could end the peak phase as soon as that
  // begins.
  key_slot_ = kKeyNone;
  view_.SetKeyPreview(true);
  sub_state_ = 1;
  return step::kContinue;
}

StepResult AdjustRun::ReadMagPeak() {
  const int phase = sub_state_;
  if (key_slot_ == kKeyEscape) {
    view_.SetKeyPreview(false);
    return step::kCancelled;
  }
  if (key_slot_ == kKeyEnter || key_slot_ == kKeySpace) {
    view_.SetKeyPreview(false);
    // The call that sees Enter or Space still takes one more level below, and that level is the
    // one SelectMagGain judges.
    ++sub_state_;
  } else if (key_slot_ != kKeyNone) {
    key_slot_ = kKeyNone;
  }
  if (!Poll(1, cmd::kMagLevel)) return step::kCommError;
  const int level = link_.ReplyByte(0);
  values_.mag_level = static_cast<std::uint8_t>(level);
  if (phase == 1) {
    // The first level after the prompt step does not reach the bar or the track. Phase 1 ends in 2
    // whether or not a key has already raised sub_state_.
    sub_state_ = 2;
    return step::kContinue;
  }
  values_.mag_bar = 2 * level;
  values_.mag_track = std::max(values_.mag_track, 2 * level);
  Show(Display::kMag);
  // A level above the limit fails at once, without waiting for the operator's key.
  if (level > kPeakHigh) {
    values_.pass[kMag] = 0;
    return Failure(Display::kMag, " Adjustment Error (MAG)", step::kCommError);
  }
  return step::kContinue;
}

StepResult AdjustRun::SelectMagGain() {
  // This is the level at the moment of the key, not the maximum held in mag_track.
  const int peak = values_.mag_bar / 2;
  // Set before the checks, so it is 4 after a failure too; RunMagHeadStep therefore tests the
  // result before it looks at the phase.
  sub_state_ = 4;
  PassAll();
  if (peak <= kPeakLow || peak > kPeakHigh) {
    values_.pass[kMag] = 0;
    return Failure(Display::kMag, " Adjustment Error (MAG)", step::kCommError);
  }
  ShowStatus(Colour::kWindowText, " ADJUST MAG GAIN");
  auto& means = values_.image.mag_means;
  for (std::uint8_t g = 0; g < kMagGains; ++g) {
    // Measuring is stopped before the gain changes, and each of the eight samples below is started
    // and stopped separately.
    if (!SendByte(cmd::kStopMeasure) || !SendFrame(encode::SelectMagGain(g))) return step::kCommError;
    int sum = 0;
    int lowest = 255;
    int highest = 0;
    for (int sample = 0; sample < 8; ++sample) {
      if (!SendByte(cmd::kMagSample) || !Poll(1, cmd::kMagLevel)) return step::kCommError;
      const int level = link_.ReplyByte(0);
      if (!SendByte(cmd::kStopMeasure)) return step::kCommError;
      sum += level;
      lowest = std::min(lowest, level);
      highest = std::max(highest, level);
    }
    // The shift divides the eight samples by 8 and rounds down: a sum of 455 gives 56.
    means[g] = static_cast<std::uint8_t>(sum >> 3);
    if (g == 0) values_.mag_level = means[0];
    Show(Display::kMag);
    const char* error = nullptr;
    // The means are whole numbers, so the highest gain needs at least 57 to reach 56.1. The spread
    // is judged at every gain: 15 passes, 16 fails.
    if ((g == 7 && means[g] < kMeanTarget) || highest - lowest > kSpreadLimit) {
      error = " Adjustment Error under0.74v(MAG)";
    } else if (g > 0 && means[g] < means[g - 1]) {
      // A higher gain may repeat the mean of the one before but must not fall below it.
      error = " Adjustment Error (MAG GAIN)";
    }
    if (error) {
      values_.pass[kMag] = 0;
      return Failure(Display::kMag, error, step::kCommError);
    }
  }
  std::uint8_t chosen = 0;
  int best = 1 << 30;
  for (std::uint8_t g = 0; g < kMagGains; ++g) {
    // The cast drops the fraction, so 56 and 57 both have distance 0, and the lower gain wins such
    // ties. Means of 52 and 60 give 4 and 3, so 60 is chosen.
    const int distance = static_cast<int>(std::abs(means[g] - kMeanTarget));
    if (distance < best) {
      best = distance;
      chosen = g;
    }
  }
  // The sweep left gain 7 selected, so the chosen gain has to be sent again.
  if (!SendFrame(encode::SelectMagGain(chosen)) || !SendByte(cmd::kStopMeasure)) {
    return step::kCommError;
  }
  values_.image.gains[kMag] = chosen;
  Show(Display::kMag);
  return step::kContinue;
}

// ---------------------------------------------------------------------------------------------
// Down bar (ZAV-4x)

StepResult AdjustRun::RunDownBarSteps() {
  auto& image = values_.image;
  // The validator's offset is set to 0 before the image's values are cleared, so both start the
  // adjustment from the same offset.
  if (!SendFrame(encode::SetDownBarOffset(0))) return EndOpticalStep(step::kCommError, -1);
  image.down_bar_da = image.down_bar_gain = image.down_bar_offset = 0;
  values_.down_bar_reading = 0;
  const std::string white_caption = "Step 4 of 9: White Adjustment";
  if (PromptStep(white_caption, "Please set WHITE Reference paper and press OK") == step::kCancelled) {
    return step::kCancelled;
  }
  StepResult result = AdjustDownBarGain();
  if (result == step::kContinue) result = AdjustDownBarDa();
  if (result == step::kContinue) {
    values_.down_bar_reading = 0;
    image.down_bar_offset = 0;
    // The bar's black sequence is reused with the down bar's own checks, and a needed offset
    // change repeats gain and D/A on white paper.
    result = RunBlackPhases({
        .black_caption = " Step 5 of 9: BLACK Adjustment",
        .white_caption = white_caption,
        .check_offset = [this](bool adjust) { return CheckDownBarOffset(adjust); },
        .check_level = [this] { return CheckDownBarBlackLevel(); },
        .adjust_da_white = [this] { return AdjustDownBarDaWhite(); },
    });
    if (result == step::kCancelled) return result;
  }
  return EndOpticalStep(result, checker_mode_ == 2 || checker_mode_ == 3 ? 3 : 2);
}

StepResult AdjustRun::AdjustDownBarGain() {
  auto& image = values_.image;
  // The D/A value is held at 100 during the search, so only the gain moves the reading.
  image.down_bar_da = 100;
  if (!SendFrame(encode::SetDownBarDa(100))) return step::kCommError;
  ShowStatus(Colour::kWindowText, " Adjusting GAIN");
  int gain = 0;
  // With 255 as the first miss, a reading at or over the target in the first round cannot step the
  // gain below 0.
  int last = 255;
  for (int round = 0; round < 32; ++round) {
    if (!SendFrame(encode::SetDownBarGain(static_cast<std::uint8_t>(gain))) || !Poll(1)) {
      return step::kCommError;
    }
    const int reading = link_.ReplyByte(0);
    values_.down_bar_reading = static_cast<std::uint8_t>(reading);
    image.down_bar_gain = static_cast<std::uint8_t>(gain);
    Show(Display::kDownBar);
    Pause();
    if (reading >= kBarTarget) {
      // The nearer side of the target wins: 6 below and then 9 above goes back one gain, while
      // equal misses keep the higher gain.
      if (last < reading - kBarTarget) --gain;
      break;
    }
    last = kBarTarget - reading;
    ++gain;
  }
  image.down_bar_gain = static_cast<std::uint8_t>(gain);
  if (!SendFrame(encode::SetDownBarGain(image.down_bar_gain))) return step::kCommError;
  // If the target is never reached, the 32 rounds leave the gain at 32, which this limit turns
  // into an error.
  if (gain > kDownBarGainLimit) {
    values_.down_bar_pass = 0;
    return Failure(Display::kWhite, " DOWN BAR GAIN MAX LIMIT OVER ERROR ( - )", step::kCommError);
  }
  return step::kContinue;
}

StepResult AdjustRun::AdjustDownBarDa() {
  ShowStatus(Colour::kWindowText, " Down Bar Adjusting D/A");
  values_.down_bar_pass = 1;
  // The validator searches for the D/A value itself; the polls only follow it, with the reading in
  // byte 0 and the D/A in byte 1.
  if (!SendFrame(encode::AutoDaDownBar())) return step::kCommError;
  int good = 0;
  for (int round = 0; round < kDaRounds; ++round) {
    if (!Poll(2)) return step::kCommError;
    values_.down_bar_reading = link_.ReplyByte(0);
    values_.image.down_bar_da = link_.ReplyByte(1);
    Show(Display::kDownBar);
    // Ten good rounds in a row are needed; one miss starts the count again.
    good = InDaWindow(values_.down_bar_reading, kBarTarget) ? good + 1 : 0;
    if (good == 10) {
      const int value = values_.image.down_bar_da;
      // A steady reading is not enough: a D/A value outside the range shared with channel 48 fails
      // as well.
      if (value >= DaMinimum(48) && value <= kDaMaximum) return step::kContinue;
      values_.down_bar_pass = 0;
      break;
    }
    if (!EngineerWait()) return step::kCancelled;
  }
  return Failure(Display::kBlack, " ADJUSTMENT ERROR (4-B)", step::kFailed);
}

StepResult AdjustRun::AdjustDownBarDaWhite() {
  const StepResult gain = AdjustDownBarGain();
  return gain == step::kContinue ? AdjustDownBarDa() : gain;
}

// Without adjust this takes one measurement and says whether work is needed. With adjust it
// measures and raises the offset by one until the reading falls below kBarOffsetGoal.
StepResult AdjustRun::CheckDownBarOffset(bool adjust) {
  ShowStatus(Colour::kWindowText, " Down BAR OFFSET Check");
  auto& image = values_.image;
  bool gain_raised = false;
  for (;;) {
    if (!SendFrame(encode::DownBarMeasure()) || !Poll(52)) return step::kCommError;
    const int reading = link_.ReplyByte(51);
    values_.down_bar_reading = image.down_bar_black = static_cast<std::uint8_t>(reading);
    Show(Display::kDownBar);
    if (!adjust) return reading <= kBarDarkLimit ? step::kContinue : kNeedsAdjusting;
    if (reading < kBarOffsetGoal) return step::kContinue;
    // Once the offset passes 230, the gain is raised a single time instead of the offset; after
    // that the offset continues towards 255, where the search fails.
    if (image.down_bar_offset > 230 && image.down_bar_gain < 32 && !gain_raised) {
      ++image.down_bar_gain;
      gain_raised = true;
      if (!SendFrame(encode::SetDownBarGain(image.down_bar_gain))) return step::kCommError;
    } else if (image.down_bar_offset == 255) {
      values_.down_bar_pass = 0;
      return Failure(Display::kBlack, " OFFSET Error (6-B)", step::kFailed);
    } else {
      ++image.down_bar_offset;
      if (!SendFrame(encode::SetDownBarOffset(image.down_bar_offset))) return step::kCommError;
    }
  }
}

StepResult AdjustRun::CheckDownBarBlackLevel() {
  ShowStatus(Colour::kWindowText, " Black level check");
  if (!SendFrame(encode::DownBarMeasure())) return step::kCommError;
  // All ten readings are shown, but only the last one is judged.
  for (int reading = 0; reading < 10; ++reading) {
    if (!Poll(52)) return step::kCommError;
    values_.down_bar_reading = values_.image.down_bar_black = link_.ReplyByte(51);
    Show(Display::kDownBar);
  }
  if (values_.down_bar_reading > kDownBarBlackLimit) {
    values_.down_bar_pass = 0;
    return Failure(Display::kBlack, " DOWN BAR BLAK LEVEL Error (4-C)", step::kFailed);
  }
  return step::kContinue;
}

}  // namespace zav::adjust
