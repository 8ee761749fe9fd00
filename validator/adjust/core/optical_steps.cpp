// The white and black steps and what the optical steps share: the gain routine, prompts, ends.
#include <algorithm>
#include <vector>

#include "validator/adjust/core/adjust_run.h"
#include "validator/adjust/core/optical_tables.h"

namespace zav::adjust {

using namespace optical;

// Adjusts the optical channels against white and black reference paper and holds the routines that
// other optical steps share. The white step checks amplifier offsets, over-range and gain
// response, then finds gains and D/A values and compares the second channel group; a later stage
// relies on what the earlier ones sent to the validator. The black sequence in RunBlackPhases
// takes its checks as callbacks, so the bar and the down bar both use it. Helpers return kContinue
// to go on, and other results end the step through EndOpticalStep or directly on a cancel. Values
// and pass marks are collected in values_ for the displays.
StepResult AdjustRun::Failure(Display marks, const std::string& message, StepResult result) {
  ShowStatus(Colour::kRed, message);
  Mark(marks);
  return result;
}

// Success moves to the next page through StepDone, a cancel passes silently, and the other results
// ask for a push of OK.
StepResult AdjustRun::EndOpticalStep(StepResult result, int next_page) {
  if (result == step::kContinue) return StepDone(next_page);
  if (result != step::kCancelled) ShowPushOk();
  return result;
}

StepResult AdjustRun::ReadTransmissionSensors() {
  if (!SendFrame(encode::ReadTransmission()) || !Poll(4)) return step::kCommError;
  std::copy_n(link_.Reply().begin(), 4, values_.sensors_paper.begin());
  Show(Display::kSensors);
  return step::kContinue;
}

// ---------------------------------------------------------------------------------------------
// White step

StepResult AdjustRun::RunWhiteStep() {
  // The EEPROM is read only when sub_state_ is 0, so a repeated white step keeps the image in
  // memory.
  if (sub_state_++ == 0 && LoadEepromImage() != step::kContinue) {
    return EndOpticalStep(step::kCommError, -1);
  }
  if (PromptStep(StepText(2, "White Adjustment"), "Please set WHITE Reference paper and press OK") ==
      step::kCancelled) {
    return step::kCancelled;
  }
  StepResult result = CheckAmpOffset();
  if (result == step::kContinue) {
    // The stored gains, D/A and black values are dropped, but the offsets stay because
    // CheckAmpOffset has just found them.
    values_.image.gains.fill(0);
    values_.image.da.fill(0);
    values_.image.black.fill(0);
    ShowStatus(Colour::kWindowText, " GAIN UP Check");
    result = CheckGainOver();
  }
  // TestGainUp sends no D/A values of its own; it measures with those CheckGainOver lowered, at
  // which gain 8 still reads below the over-range limit.
  if (result == step::kContinue) result = TestGainUp();
  if (result == step::kContinue) result = AdjustGains(GainGroup::kWhite);
  if (result == step::kContinue) result = AdjustDa();
  if (result == step::kContinue) result = AdjustC2Gains();
  return EndOpticalStep(result, 1);
}

StepResult AdjustRun::CheckAmpOffset() {
  ShowStatus(Colour::kWindowText, " AMP OFFSET check");
  if (!SendDaAll(0) || !SendUniformGains(16)) return step::kCommError;
  return AdjustAmpOffsets();
}

// Starts the offsets at 0 and raises an amplifier's offset by one for each reading above
// kOffsetLimit. It ends after kCleanReadings readings in a row with all four channels within the
// limit.
StepResult AdjustRun::AdjustAmpOffsets() {
  // The transmission amplifiers: channel and the offset that moves it.
  static constexpr std::pair<std::size_t, std::size_t> kAmplifiers[] = {{0, 5}, {1, 2}, {10, 4}, {11, 3}};
  PassAll();
  auto& offsets = values_.image.offsets;
  offsets.fill(0);
  if (!SendAmpOffsets()) return ShowCommError();
  bool failed = false;
  // The count has no step in the loop header because the body decides: a clean reading adds one,
  // an offset change returns it to 0.
  for (int clean = 0; clean < kCleanReadings && !failed;) {
    if (!Poll(51)) return step::kCommError;
    std::copy_n(link_.Reply().begin(), 51, values_.readings.begin());
    Show(Display::kWhite);
    bool over = false;
    for (const auto& [channel, offset] : kAmplifiers) {
      if (values_.readings[channel] <= kOffsetLimit) continue;
      over = true;
      // 255 is the end of the byte; a further increment would wrap to 0, so the channel fails
      // instead.
      if (offsets[offset] == 255) {
        values_.pass[channel] = 0;
        failed = true;
      } else {
        ++offsets[offset];
      }
    }
    if (failed) break;
    if (over) {
      if (!SendAmpOffsets()) return ShowCommError();
      clean = 0;
    } else {
      ++clean;
    }
  }
  if (failed) return Failure(Display::kWhite, " OFFSET Error (6-A)", step::kFailed);
  Pause();
  return step::kContinue;
}

// Sets channels 0 to 19 to gain 8 and D/A 128, then lowers the D/A of the channels in over-range
// until none is left. The gains stay fixed, so they are sent once before the loop.
StepResult AdjustRun::CheckGainOver() {
  PassAll();
  auto& gains = values_.image.gains;
  auto& da = values_.image.da;
  gains.fill(0);
  da.fill(0);
  std::fill_n(gains.begin(), 20, std::uint8_t{8});
  std::fill_n(da.begin(), 20, std::uint8_t{128});
  if (!SendGainValues(gains)) return step::kCommError;
  for (;;) {
    if (!SendDaValues(da) || !Sample75()) return step::kCommError;
    Show(Display::kWhite);
    bool over = false;
    bool failed = false;
    for (std::size_t c = 0; c < 20; ++c) {
      if (values_.readings[c] < kOverRange) continue;
      over = true;
      // Steps of 3 become steps of 1 near the bottom, so the value cannot wrap below 0. From 128
      // it runs 125, 122 and so on to 5, 2 and 1; a channel still over at 1 fails.
      if (da[c] > 3) {
        da[c] = static_cast<std::uint8_t>(da[c] - 3);
      } else if (da[c] >= 2) {
        --da[c];
      } else {
        values_.pass[c] = 0;
        failed = true;
      }
    }
    if (failed) return Failure(Display::kWhite, " GAIN Error 'OVER 4.3v' (4-A)", step::kCommError);
    if (!over) break;
  }
  Pause();
  return step::kContinue;
}

StepResult AdjustRun::TestGainUp() {
  static constexpr std::uint8_t kGains[] = {1, 2, 4, 8};
  PassAll();
  auto& gains = values_.image.gains;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) Pause();
    gains.fill(0);
    std::fill_n(gains.begin(), 20, kGains[i]);
    if (!SendGainValues(gains) || !Sample75()) return step::kCommError;
    std::copy_n(values_.readings.begin(), 20, values_.gain_up[i].begin());
    Show(Display::kWhite);
    // The first gain has no earlier reading to compare with.
    if (i == 0) continue;
    bool failed = false;
    for (std::size_t c = 0; c < 20; ++c) {
      // Each doubling of the gain has to raise the reading: 20, 38, 38 fails at gain 4, because an
      // equal reading counts as no rise.
      if (values_.gain_up[i][c] <= values_.gain_up[i - 1][c]) {
        values_.pass[c] = 0;
        failed = true;
      }
    }
    if (failed) return Failure(Display::kWhite, " GAIN UP TEST ERROR (4-A)", step::kCommError);
  }
  return step::kContinue;
}

// Finds gains for one group by raising them from 0 together, one step per round, until each
// channel reaches its target. The group decides the channels, the number of rounds, the D/A values
// during the search and where the readings are kept.
StepResult AdjustRun::AdjustGains(GainGroup group) {
  EepromImage& image = values_.image;
  const bool second = group == GainGroup::kNoPaper;
  std::vector<std::size_t> channels;
  int rounds = 16;
  // A working copy, so the D/A values used for the search do not enter the image, apart from the
  // bar's 100, which is stored on purpose below.
  std::array<std::uint8_t, kChannels> da = image.da;
  switch (group) {
    case GainGroup::kWhite:
      for (std::size_t c = 0; c <= 48; ++c) channels.push_back(c);
      da.fill(100);
      // The UV channel is not part of the white group and has its own search with D/A 100.
      da[49] = 0;
      break;
    case GainGroup::kBar:
      channels = {48};
      rounds = 32;
      da[48] = image.da[48] = 100;
      break;
    case GainGroup::kUv:
      channels = {49};
      rounds = 32;
      da[49] = 100;
      break;
    case GainGroup::kNoPaper:
      for (std::size_t c = 0; c < 20; ++c) channels.push_back(c);
      break;
  }
  const auto target = [group](std::size_t channel) {
    if (group == GainGroup::kWhite) return WhiteTarget(channel);
    return group == GainGroup::kNoPaper ? kNoPaperTarget : kBarTarget;
  };
  const std::size_t length = second ? 24 : 51;
  std::uint8_t* gains = second ? image.second_gains.data() : image.gains.data();
  // The bar's rounds keep their readings as black readings, which hold channels 0-49 only.
  using Readings = std::span<std::uint8_t>;
  const Readings readings = group == GainGroup::kBar       ? Readings(values_.black)
                            : group == GainGroup::kNoPaper ? Readings(values_.second)
                                                           : Readings(values_.readings);

  ShowStatus(Colour::kWindowText, " Adjusting GAIN");
  if (!SendDaValues(da)) return step::kCommError;
  std::vector<bool> open(length, false);
  // A first miss of 255 keeps a channel that is over its target at gain 0 from being stepped below
  // 0.
  std::vector<int> last(length, 255);
  for (std::size_t c : channels) {
    gains[c] = 0;
    open[c] = true;
  }
  const auto send_gains = [&] {
    return second ? SendC2Values(image.second_gains) : SendGainValues(image.gains);
  };
  std::array<std::uint8_t, kChannels> sent{};
  for (int round = 1; round <= rounds; ++round) {
    if (std::none_of(channels.begin(), channels.end(), [&](std::size_t c) { return open[c]; })) break;
    if (!send_gains()) return step::kCommError;
    // Remembers the gains this round measures. Outside the no-paper group, a gain changed after
    // the last send is put back to this value.
    std::copy_n(gains, length, sent.begin());
    if (!Poll(length)) return step::kCommError;
    std::copy_n(link_.Reply().begin(), std::min(length, readings.size()), readings.begin());
    Show(second ? Display::kNoPaper : group == GainGroup::kBar ? Display::kBlack : Display::kWhite);
    Pause();
    for (std::size_t c : channels) {
      if (!open[c]) continue;
      const int r = readings[c];
      const int t = target(c);
      if (r < t) {
        last[c] = t - r;
        if (group == GainGroup::kWhite && round == rounds && c != 10 && c != 11) {
          open[c] = false;
        } else {
          ++gains[c];
        }
      } else {
        // A smaller earlier miss wins: 4 below and then 9 above goes back one gain, while 4 and 4
        // stay.
        if (last[c] < r - t) --gains[c];
        open[c] = false;
      }
    }
  }
  // The optical groups keep the gains of the last round sent.
  if (!second) std::copy_n(sent.begin(), length, gains);
  // Sent once more so that the validator holds the same gains as the image.
  if (!send_gains()) return step::kCommError;

  PassAll();
  const char* message = nullptr;
  if (group == GainGroup::kWhite) {
    for (std::size_t c = 0; c < 48; ++c) {
      // A white channel that never reaches its target ends at gain 15 after 16 rounds, so this
      // limit also catches a search without result. Channel 48 is left to the bar group with its
      // limit of 28, and the no-paper group has no limit here.
      if (gains[c] > 10) {
        values_.pass[c] = 0;
        message = " GAIN MAX LIMIT OVER ERROR ( - )";
      }
    }
  } else if (group == GainGroup::kBar && gains[48] > 28) {
    values_.pass[48] = 0;
    message = " BAR GAIN MAX LIMIT OVER ERROR ( - )";
  } else if (group == GainGroup::kUv && gains[49] > 28) {
    values_.pass[49] = 0;
    message = " UV GAIN MAX LIMIT OVER ERROR ( - )";
  }
  if (message) return Failure(Display::kWhite, message, step::kCommError);
  return step::kContinue;
}

StepResult AdjustRun::AdjustDa() {
  Pause();
  PassAll();
  ShowStatus(Colour::kWindowText, " Adjusting D/A");
  // The validator now tunes the D/A values itself. Each poll returns 51 readings followed by 51
  // D/A values, and the tool waits for them to settle.
  if (!SendFrame(encode::AutoDaWhite())) return step::kCommError;
  int good = 0;
  for (int round = 0; round < kDaRounds; ++round) {
    if (!Poll(102)) return step::kCommError;
    const auto reply = link_.Reply();
    std::copy_n(reply.begin(), 51, values_.readings.begin());
    std::copy_n(reply.begin() + 51, 51, values_.image.da.begin());
    Show(Display::kWhite);
    bool round_good = true;
    for (std::size_t c = 0; c < 48; ++c) {
      if (!InDaWindow(values_.readings[c], WhiteTarget(c))) {
        values_.pass[c] = 0;
        round_good = false;
      }
    }
    // Five rounds in a row must have channels 0 to 47 inside their windows; a single miss restarts
    // the count.
    good = round_good ? good + 1 : 0;
    if (good == 5) {
      bool inside = true;
      // Settled readings still fail if a D/A value of channels 0 to 46 lies outside its range.
      for (std::size_t c = 0; c <= 46; ++c) {
        const int value = values_.image.da[c];
        if (value < DaMinimum(c) || value > kDaMaximum) {
          values_.pass[c] = 0;
          inside = false;
        }
      }
      if (!inside) break;
      // The sensors are read here while the white paper is still in place.
      return ReadTransmissionSensors();
    }
    if (!EngineerWait()) return step::kCancelled;
  }
  return Failure(Display::kWhite, " ADJUSTMENT ERROR (4-B) ", step::kFailed);
}

StepResult AdjustRun::AdjustC2Gains() {
  Pause();
  PassAll();
  std::array<std::uint8_t, kSecondGroup> second{};
  // The second group takes over the gains just found for channels 0 to 19, so both groups are
  // compared at equal gain.
  std::copy_n(values_.image.gains.begin(), 20, second.begin());
  if (!SendC2Values(second) || !Sample75()) return step::kCommError;
  Show(Display::kWhite);
  bool failed = false;
  for (std::size_t c = 0; c < 20; ++c) {
    // The difference is computed as int, so a second reading above the first gives a negative
    // value and fails rather than wrapping round.
    if (values_.readings[c] - values_.second[c] <= kSecondGroupMargin) {
      values_.pass[c] = 0;
      failed = true;
    }
  }
  if (failed) return Failure(Display::kWhite, " GAIN Error (4-E)", step::kCommError);
  return step::kContinue;
}

// ---------------------------------------------------------------------------------------------
// Black step

StepResult AdjustRun::RunBlackPhases(const BlackPhases& phases) {
  const char* const white_text = "Please set WHITE Reference paper and press OK";
  const char* const black_text = "Please set BLACK Reference paper and press OK.";
  if (PromptStep(phases.black_caption, black_text) == step::kCancelled) return step::kCancelled;
  // Runs only after OK, so a cancel at the first prompt leaves the earlier black values as they
  // were.
  if (phases.after_first_prompt) phases.after_first_prompt();
  // The loop ends when a check without adjusting passes, when something fails or on a cancel. An
  // adjustment on black paper is followed by gain and D/A on white paper, and these can shift the
  // black reading, so the black check starts again.
  for (;;) {
    const StepResult check = phases.check_offset(false);
    if (check == step::kContinue) return phases.check_level();
    // kNeedsAdjusting is a signal between check_offset and this loop; other results go to the
    // caller.
    if (check != kNeedsAdjusting) return check;
    if (const StepResult adjusted = phases.check_offset(true); adjusted != step::kContinue) {
      return adjusted;
    }
    if (PromptStep(phases.white_caption, white_text) == step::kCancelled) return step::kCancelled;
    if (const StepResult da = phases.adjust_da_white(); da != step::kContinue) return da;
    if (PromptStep(phases.black_caption, black_text) == step::kCancelled) return step::kCancelled;
  }
}

StepResult AdjustRun::RunBlackStep() {
  const StepResult result = RunBlackPhases({
      .black_caption = StepText(3, "BLACK Adjustment"),
      // The white paper prompt inside the black step has no leading blank.
      .white_caption = StepText(2, "White Adjustment").substr(1),
      .check_offset = [this](bool adjust) { return CheckBarOffset(adjust); },
      .check_level = [this] { return CheckBlackLevel(); },
      .adjust_da_white = [this] { return AdjustBarDaWhite(); },
      .after_first_prompt =
          [this] {
            values_.image.black.fill(0);
            values_.image.offsets[1] = 0;
          },
  });
  if (result == step::kCancelled) return result;
  int next_page = -1;  // family 40: the down-bar steps move on
  // The checker modes come first, so they go to page 3 whatever the model family or series.
  if (checker_mode_ == 2 || checker_mode_ == 3) {
    next_page = 3;
  } else if (model_family_ == 30 || !series_.has_down_bar) {
    next_page = 2;
  }
  return EndOpticalStep(result, next_page);
}

// The bar's counterpart of CheckDownBarOffset: one measurement without adjust, otherwise a search
// that raises offset 1 until channel 48 reads below kBarOffsetGoal.
StepResult AdjustRun::CheckBarOffset(bool adjust) {
  ShowStatus(Colour::kWindowText, " BAR OFFSET Check");
  auto& image = values_.image;
  bool gain_raised = false;
  for (;;) {
    if (!SendFrame(encode::BlackMeasure()) || !Poll(50)) return step::kCommError;
    std::copy_n(link_.Reply().begin(), 50, image.black.begin());
    std::copy_n(link_.Reply().begin(), 50, values_.black.begin());
    Show(Display::kBlack);
    const int bar = image.black[48];
    if (!adjust) return bar <= kBarDarkLimit ? step::kContinue : kNeedsAdjusting;
    if (bar < kBarOffsetGoal) return step::kContinue;
    // Past offset 230 the gain of channel 48 is raised once, in place of an offset step. The flag
    // keeps later rounds from raising it again, so the offset can reach 255 and end the loop.
    if (image.offsets[1] > 230 && image.gains[48] < 32 && !gain_raised) {
      ++image.gains[48];
      gain_raised = true;
      if (!SendGainValues(image.gains)) return step::kCommError;
    } else if (image.offsets[1] == 255) {
      values_.pass.fill(1);
      values_.pass[48] = 0;
      return Failure(Display::kBlack, " OFFSET Error (6-B)", step::kFailed);
    } else {
      ++image.offsets[1];
      if (!SendAmpOffsets()) return ShowCommError();
    }
  }
}

StepResult AdjustRun::AdjustBarDaWhite() {
  ShowStatus(Colour::kWindowText, " Bar Adjusting D/A");
  PassAll();
  // The gain is found first, because the D/A search that follows works at that gain.
  if (const StepResult gains = AdjustGains(GainGroup::kBar); gains != step::kContinue) return gains;
  PassAll();
  if (!SendFrame(encode::AutoDaWhite())) return step::kCommError;
  int good = 0;
  for (int round = 0; round < kDaRounds; ++round) {
    if (!Poll(102)) return step::kCommError;
    const auto reply = link_.Reply();
    // The black array holds 50 channels, so the last of the 51 readings is left out.
    std::copy_n(reply.begin(), values_.black.size(), values_.black.begin());
    // The D/A values start at byte 51, which puts the bar's at byte 99.
    values_.image.da[48] = reply[51 + 48];
    // Each round shows every D/A value the validator chose; only the bar's is kept.
    AdjustValues shown = values_;
    std::copy_n(reply.begin() + 51, kChannels, shown.image.da.begin());
    view_.ShowValues(Display::kBlack, shown);
    good = InDaWindow(values_.black[48], kBarTarget) ? good + 1 : 0;
    // The bar needs ten good rounds in a row, twice as many as the white channels, and its D/A
    // value must then lie in range too.
    if (good == 10) {
      const int value = values_.image.da[48];
      if (value >= DaMinimum(48) && value <= kDaMaximum) return step::kContinue;
      values_.pass[48] = 0;
      break;
    }
    if (!EngineerWait()) return step::kCancelled;
  }
  return Failure(Display::kBlack, " ADJUSTMENT ERROR (4-B)", step::kFailed);
}

StepResult AdjustRun::CheckBlackLevel() {
  ShowStatus(Colour::kWindowText, " Black level check");
  PassAll();
  if (!SendFrame(encode::BlackMeasure())) return step::kCommError;
  // The ten polls refresh the display, and the limits below are applied to the last one only.
  for (int reading = 0; reading < 10; ++reading) {
    if (!Poll(50)) return step::kCommError;
    std::copy_n(link_.Reply().begin(), 50, values_.image.black.begin());
    std::copy_n(link_.Reply().begin(), 50, values_.black.begin());
    Show(Display::kBlack);
  }
  bool failed = false;
  // Channels 0 to 48 are each held to their own limit; channel 49 is read but not judged.
  for (std::size_t c = 0; c <= 48; ++c) {
    if (values_.black[c] > BlackLevelLimit(c)) {
      values_.pass[c] = 0;
      failed = true;
    }
  }
  if (failed) return Failure(Display::kBlack, " BLACK LEVEL Error (4-C)", step::kFailed);
  // Read with the black paper in place; this replaces the white paper's values in sensors_paper.
  return ReadTransmissionSensors();
}

}  // namespace zav::adjust
