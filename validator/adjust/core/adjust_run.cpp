/*
 * Drives an adjustment or board-check run on a validator over a link, with a view for all display
 * and questions. Start looks at the mode and arms a tick; each AdjTick then connects if needed,
 * runs the step that belongs to the current page and either arms itself again, finishes the run or
 * stops it. Steps move on by changing the page, from which the step number is worked out. Free run
 * has a tick of its own. These calls share the armed flags, sub_state_, connected_ and
 * running_marker_ with no locking, so they must not overlap.
 */
#include "validator/adjust/core/adjust_run.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace zav::adjust {
namespace {

// Page indexes count from 0 and are not step numbers: page 0 is step 1, yet page 7 is step 7.
// RecomputeStepIndex holds the mapping.
constexpr int kWhitePage = 0;
constexpr int kMagPage = 4;
constexpr int kEepromPage = 5;
constexpr int kFirstStepPage = 7;

CivilDate LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 108 and 11 mean December 2008.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

// environment.series and environment.clock are dereferenced here and must not be null. An empty
// today falls back to the local system date.
AdjustRun::AdjustRun(AdjustEnvironment environment, ServiceLink& link, AdjustView& view)
    : series_(*environment.series),
      clock_(*environment.clock),
      root_(std::move(environment.root)),
      today_(environment.today ? std::move(environment.today) : LocalDate),
      link_(link),
      view_(view) {}

void AdjustRun::Init() {
  ResetRunState();
  ReadIni();
  GotoPage(kWhitePage);
  ShowModeText();
  ReadCounter();
}

void AdjustRun::ResetRunState() {
  access_ = AccessLevel::kManufacture;
  run_mode_ = RunMode::kNormal;
  checker_mode_ = 0;
  running_marker_ = 0;
  counter_.counter = 0;
  values_ = AdjustValues{};
  page_index_ = kWhitePage;
  connected_ = false;
}

void AdjustRun::ReadIni() {
  const std::optional<AdjustIni> ini = ReadAdjustmentIni(series_, root_);
  // Without an INI the tool goes on with no checker; exit_sensor_ and ini_family_ keep the values
  // they had.
  if (!ini) {
    view_.ShowBox(BoxIcon::kWarning, "Can not open file", "READ FILE(4)");
    checker_mode_ = 0;
    return;
  }
  checker_mode_ = ini->checker_mode;
  exit_sensor_ = ini->exit_sensor;
  ini_family_ = ini->model_family;
}

void AdjustRun::ShowModeText() {
  static const char* const kCheckers[] = {"", " Mode: UP Board checker", " Mode: DOWN Board checker",
                                          " Mode: CPU Board checker"};
  // Indexed by RunMode's numeric value, so the order must match the enumerators. kCheckers needs
  // checker_mode_ within 0 to 3.
  static const char* const kModes[] = {" Mode: Normal", " Mode: Step", " Mode: Chang data",
                                       " Mode: A/D Free Run"};
  view_.SetModeText(checker_mode_ != 0 ? kCheckers[checker_mode_] : kModes[static_cast<int>(run_mode_)]);
  view_.ShowActuatorCheck(checker_mode_);
}

// ---------------------------------------------------------------------------------------------
// START and STOP

void AdjustRun::Start() {
  view_.ShowBox(BoxIcon::kInformation, "Please make sure validation sensor area is absolutely clean.",
                "Prerequisite");
  if (change_serial_ticked_) {
    change_serial_ = true;
    if (access_ == AccessLevel::kManufacture && checker_mode_ == 0 && manufacture_edit_ == "000000000000") {
      view_.ShowBox(BoxIcon::kWarning, "Set Serial No.", "");
      FormatManufactureNo(true);
    }
  }
  // Nothing is sent yet: sub_state_ 0 makes the first FreeRunTick send the sampling command.
  if (run_mode_ == RunMode::kFreeRun) {
    start_enabled_ = false;
    view_.SetStartEnabled(false);
    free_run_armed_ = true;
    sub_state_ = 0;
    return;
  }
  // A marker of 0 means no run is under way, so a second START during a run does nothing.
  if (running_marker_ == 0 && run_mode_ != RunMode::kChangeData) {
    ShowStatus(Colour::kBlue, " Ready");
    start_enabled_ = false;
    view_.SetStartEnabled(false);
    adj_armed_ = true;
    sub_state_ = 0;
    if (run_mode_ == RunMode::kNormal) GotoPage(kFirstStepPage);
    // Taken after GotoPage and raised by one so that page 0 does not look like no run: a normal
    // run starts on page 7 and gets 8.
    running_marker_ = page_index_ + 1;
    return;
  }
  if (run_mode_ == RunMode::kChangeData) {
    view_.SetStartEnabled(false);
    if (ConnectDevice() == 1) SendChangedData();
    view_.SetStartEnabled(true);
  }
}

void AdjustRun::Stop() {
  if (start_caption_ != "START") return;
  ShowStatus(Colour::kWindowText, " Press Start button to start calibration.");
  free_run_armed_ = false;
  // The result is ignored, so START comes back even when the device does not answer.
  link_.SendByteAck(cmd::kStopMeasure);
  start_enabled_ = true;
  view_.SetStartEnabled(true);
  RecomputeStepIndex();
}

void AdjustRun::Key(int key) {
  // One key is held; further ones are dropped until the slot is kKeyNone again.
  if (key_slot_ == kKeyNone) key_slot_ = key;
}

// ---------------------------------------------------------------------------------------------
// Connect, waits, pages

int AdjustRun::ConnectDevice() {
  // While connected_ holds, later ticks skip the command and the wait. It is set only after the
  // status query succeeds, so a failed attempt starts over next time.
  if (connected_) return 1;
  if (link_.SendByteAck(cmd::kEnterAdjust) != 1) return 0;
  WaitSeconds(5);
  if (link_.QueryStatus() != ServiceLink::Status::kOk) return 0;
  connected_ = true;
  return 1;
}

// Until the clock's seconds field has changed `seconds` times: a sleep to the n-th next whole
// second of the clock.
void AdjustRun::WaitSeconds(int count) {
  const auto since = clock_.now().time_since_epoch();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  // From 10.3 s with count 5 the sleep is 10 + 5 - 10.3 = 4.7 s, so the wait can be up to a second
  // shorter than count.
  clock_.sleep_for(whole + std::chrono::seconds(count) - since);
}

// The step index depends on the page, so both change here together; setting page_index_ alone
// would leave the old step running.
void AdjustRun::GotoPage(int page_index) {
  page_index_ = page_index;
  view_.SelectPage(page_index);
  RecomputeStepIndex();
}

void AdjustRun::SelectPage(int page_index) {
  if (page_index < 0 || page_index > 7) return;
  GotoPage(page_index);
}

void AdjustRun::RecomputeStepIndex() {
  // The DOWN and CPU board checks skip steps 3 and 5: page 2 leads to step 4 and page 4 to step 6.
  const bool board = checker_mode_ == 2 || checker_mode_ == 3;
  switch (page_index_) {
    case 0: step_index_ = 1; break;
    case 1: step_index_ = 2; break;
    case 2: step_index_ = board ? 4 : 3; break;
    case 3: step_index_ = 4; break;
    case 4: step_index_ = board ? 6 : 5; break;
    case 5:
    case 6: step_index_ = 6; break;
    case 7: step_index_ = 7; break;
    default: step_index_ = 0;
  }
}

std::string AdjustRun::StepText(int number, const char* name) const {
  return " Step " + std::to_string(number) + " of " + std::to_string(StepCount()) + ": " + name;
}

// Step mode ends with ConfirmEepromWrite and turns no page here. Normal mode goes to next_page, so
// the next tick runs the following step from its start; a negative page only resets sub_state_.
StepResult AdjustRun::StepDone(int next_page) {
  if (run_mode_ == RunMode::kStep) return ConfirmEepromWrite();
  if (run_mode_ == RunMode::kNormal) {
    if (next_page >= 0) GotoPage(next_page);
    sub_state_ = 0;
  }
  return step::kContinue;
}

Writer AdjustRun::CurrentWriter() const {
  if (checker_mode_ != 0) return Writer::kChecker;
  if (access_ == AccessLevel::kEngineer) return Writer::kEngineer;
  if (access_ == AccessLevel::kService) return Writer::kService;
  return Writer::kManufacture;
}

// ---------------------------------------------------------------------------------------------
// The tick

void AdjustRun::AdjTick() {
  // RunStep may turn the page and with it step_index_, so the run's end is judged by the step this
  // tick began with.
  const int step_at_start = step_index_;
  // Disarmed first; only a step that wants another tick arms it again below.
  adj_armed_ = false;
  if (ConnectDevice() != 1) {
    view_.ShowBox(BoxIcon::kWarning,
                  "Please make sure following\n\n(1)Connection to the PC\n(2)COM Port setting\n"
                  "(3)Procedure:\n   *DIP Switch 8 ON->Power up->DIP Switch 8 OFF.* \n\n"
                  "Press STOP button and press START button.",
                  "Setup Error");
    running_marker_ = 0;
    return;
  }
  const StepResult result = RunStep(step_index_);
  last_result_ = result;
  if (IsRunComplete(step_at_start, result)) {
    view_.SetPagesVisible(false);
    FinishRun();
    return;
  }
  // Step mode goes on only while a step is part way, which a non-zero sub_state_ tells. A finished
  // single step, a failure or a cancel falls through to the stop below, and dropping connected_
  // makes the next START enter adjustment mode again.
  if (result == step::kContinue &&
      (run_mode_ == RunMode::kNormal || (run_mode_ == RunMode::kStep && sub_state_ != 0))) {
    adj_armed_ = true;
    return;
  }
  view_.Beep(BeepKind::kPlain);
  ShowStatus(Colour::kRed, " Press STOP Button!!");
  running_marker_ = 0;
  connected_ = false;
}

StepResult AdjustRun::RunStep(int step_index) {
  switch (step_index) {
    case 1: return RunWhiteStep();
    case 2: {
      StepResult result = RunBlackStep();
      if (series_.has_down_bar && model_family_ == 40 && result == step::kContinue) {
        result = RunDownBarSteps();
      }
      return result;
    }
    case 3: return RunUvStep();
    case 4: return RunNoPaperStep();
    case 5:
      view_.SetPagesVisible(true);
      GotoPage(kMagPage);
      view_.SetPageCaption(kMagPage, "MAG Adjustment");
      manufacture_lock_ = true;
      return RunMagHeadStep();
    case 6: view_.SetPageCaption(kEepromPage, "EEPROM"); return LoadEepromImage();
    case 7: return RunFirstStep();
    default: return step::kCommError;
  }
}

StepResult AdjustRun::RunFirstStep() {
  view_.SetSerialVisible(true);
  view_.SetManufactureNoText(manufacture_edit_);
  // The UP- and DOWN-board checks have no step that decides the family; they check a ZAV-4x
  // board, as the CPU-board check does: with family 0 the UP-board black step would never move
  // on, and the DOWN board's down bar would go unchecked.
  if ((checker_mode_ == 1 || checker_mode_ == 2) && series_.decides_family) model_family_ = 40;
  if (checker_mode_ == 2) return RunPbUnitTest();
  if (checker_mode_ == 1) return RunSolenoidTest();
  if (checker_mode_ == 3) {
    // The CPU-board check is the one checker mode that goes on to the EEPROM and motor steps; the
    // other two have returned above.
    const StepResult dip = RunDipSwitchTest();
    if (dip != step::kContinue) return dip;
  }
  if (LoadEepromImage() != step::kContinue) return step::kCommError;
  if (series_.decides_family) DecideModelFamily(image_read_ok_);
  return RunMotorSpeedTest();
}

void AdjustRun::DecideModelFamily(bool image_ok) {
  if (checker_mode_ != 0) {
    model_family_ = 40;
    return;
  }
  model_family_ = 0;
  if (image_length_ == kImageFormat2 && image_ok) {
    const std::string id = FieldText(values_.image.model_id).substr(0, 4);
    if (id == "ZAV3") model_family_ = 30;
    if (id == "ZAV4") model_family_ = 40;
  }
  // Both sources must agree: an id of ZAV4 with 30 in the INI, or an INI family of 0, asks the
  // operator. The loop repeats until 30 or 40 is chosen.
  if (model_family_ == 0 || model_family_ != ini_family_) {
    model_family_ = 0;
    while (model_family_ == 0) {
      const int chosen = view_.SelectModel();
      if (chosen == 30 || chosen == 40) model_family_ = chosen;
    }
  }
}

bool AdjustRun::IsRunComplete(int step_at_tick_start, StepResult result) const {
  // kWritten ends a board check from whatever step it comes, a normal run only from step 5. With
  // no checker, step mode is never complete here; AdjTick stops it instead.
  if (checker_mode_ != 0) return result == step::kWritten;
  return run_mode_ == RunMode::kNormal && step_at_tick_start == 5 && result == step::kWritten;
}

void AdjustRun::FinishRun() {
  bool cancelled = false;
  if (checker_mode_ != 0) {
    ShowStatus(Colour::kWindowText, " BOARD CHECK OK!!");
    view_.Beep(BeepKind::kQuestion);
    if (checker_mode_ == 3) {
      ShowStatus(Colour::kWindowText, " Remove Adjustment paper from ZAV");
      if (WaitOkCancel() == step::kCancelled) {
        cancelled = true;
      } else {
        view_.ShowBox(BoxIcon::kInformation, " End of BOARD CHECKER. Next ACCEPT TEST", "");
        if (link_.SendByteAck(cmd::kEndCpuCheck) != 1) {
          ShowStatus(Colour::kRed, " Communication error");
        }
      }
    } else {
      view_.ShowBox(BoxIcon::kInformation, " End of BOARD CHECKER", "");
    }
  } else {
    ShowStatus(Colour::kWindowText, " ADJUSTMENT SUCCESSFUL!!");
    view_.Beep(BeepKind::kQuestion);
    view_.ShowEndWindow(series_.EndWindowText(model_family_));
  }
  adj_armed_ = false;
  free_run_armed_ = false;
  connected_ = false;
  running_marker_ = 0;
  // After a Cancel, START stays disabled until STOP; the run itself is over either way.
  if (cancelled) return;
  start_enabled_ = true;
  view_.SetStartEnabled(true);
  GotoPage(kWhitePage);
}

// ---------------------------------------------------------------------------------------------
// A/D free run

void AdjustRun::FreeRunTick() {
  free_run_armed_ = false;
  if (ConnectDevice() != 1) {
    view_.ShowBox(BoxIcon::kWarning, "Tiny Set up Error!!", "");
    running_marker_ = 0;
    return;
  }
  // The first tick only starts the sampling; each later one reads a 75-byte reply.
  if (sub_state_ == 0) {
    ShowStatus(Colour::kWindowText, " A/D Free Run!!");
    if (link_.SendByteAck(cmd::kSampleAll) != 1) {
      ShowStatus(Colour::kRed, " Communication error");
      return;
    }
    sub_state_ = 1;
    free_run_armed_ = true;
    return;
  }
  if (!link_.QueryReply(75)) {
    ShowStatus(Colour::kRed, " Communication error");
    // Not armed again, so free run ends here until STOP and START.
    return;
  }
  const auto reply = link_.Reply();
  std::copy_n(reply.begin(), 51, values_.readings.begin());
  std::copy_n(reply.begin() + 51, 24, values_.second.begin());
  Show(Display::kFreeRun);
  free_run_armed_ = true;
}

// ---------------------------------------------------------------------------------------------
// Menus

void AdjustRun::SelectRunMode(RunMode mode) {
  if (mode != run_mode_) run_mode_ = mode;
  start_caption_ = "START";
  view_.SetStartCaption(start_caption_);
  // Choosing a run mode leaves board checking, even one set by the INI.
  checker_mode_ = 0;
  ShowModeText();
  if (mode == RunMode::kChangeData) EnterChangeData();
}

void AdjustRun::SelectAccessLevel(AccessLevel level) {
  access_ = level;
  if (level == AccessLevel::kManufacture) run_mode_ = RunMode::kNormal;
  if (level == AccessLevel::kService) run_mode_ = RunMode::kStep;
  ShowModeText();
}

void AdjustRun::SelectCheckerMode(int mode) {
  // Mode 3, the CPU board check, cannot be chosen here; ReadIni can set it.
  if (mode != 1 && mode != 2) return;
  checker_mode_ = mode;
  run_mode_ = RunMode::kNormal;
  ShowModeText();
}

void AdjustRun::SetChangeSerial(bool ticked) {
  change_serial_ticked_ = ticked;
  view_.SetSerialVisible(ticked);
  if (ticked) {
    FormatManufactureNo(true);
  } else {
    change_serial_ = false;
  }
}

void AdjustRun::ManufactureNoClicked() { FormatManufactureNo(true); }

// ---------------------------------------------------------------------------------------------
// Message routines

void AdjustRun::ShowStatus(Colour colour, const std::string& text) { view_.ShowStatus(colour, text); }

void AdjustRun::ShowFailedBox() {
  view_.Beep(BeepKind::kQuestion);
  view_.ShowBox(BoxIcon::kWarning, "Push OK button.", "Failed calibration");
}

void AdjustRun::ShowPushOk() {
  view_.Beep(BeepKind::kQuestion);
  view_.ShowBox(BoxIcon::kWarning, " Push the OK button!!", "");
}

StepResult AdjustRun::WaitOkCancel() {
  view_.Beep(BeepKind::kQuestion);
  return view_.AskOkCancel(BoxIcon::kWarning, "Push the OK button if it goes ahead next.",
                           "Button operation waiting")
             ? step::kContinue
             : step::kCancelled;
}

StepResult AdjustRun::PromptStep(const std::string& caption, const std::string& text) {
  ShowStatus(Colour::kBlue, caption);
  view_.Beep(BeepKind::kQuestion);
  return view_.AskOkCancel(BoxIcon::kInformation, text, caption) ? step::kContinue : step::kCancelled;
}

StepResult AdjustRun::ShowCommError() {
  ShowStatus(Colour::kRed, " Communication error");
  ShowFailedBox();
  return step::kCommError;
}

void AdjustRun::Pause() {
  if (run_mode_ == RunMode::kStep && access_ != AccessLevel::kManufacture) ShowFailedBox();
}

bool AdjustRun::EngineerWait() {
  // Outside step mode at engineer level nothing is asked and the answer is true, so callers may
  // use it unconditionally.
  if (run_mode_ != RunMode::kStep || access_ != AccessLevel::kEngineer) return true;
  return WaitOkCancel() == step::kContinue;
}

// ---------------------------------------------------------------------------------------------
// Frame senders

bool AdjustRun::SendFrame(std::span<const std::uint8_t> frame) {
  // A failure here sets the status line only; unlike ShowCommError there is no box, and the caller
  // gets false to act on.
  if (link_.SendFrameAck(frame) == 1) return true;
  ShowStatus(Colour::kRed, " Communication error");
  return false;
}

bool AdjustRun::SendByte(std::uint8_t command) {
  if (link_.SendByteAck(command) == 1) return true;
  ShowStatus(Colour::kRed, " Communication error");
  return false;
}

bool AdjustRun::Poll(std::size_t length, std::uint8_t poll) {
  if (link_.QueryReply(length, poll)) return true;
  ShowStatus(Colour::kRed, " Communication error");
  return false;
}

bool AdjustRun::SendDaAll(std::uint8_t value) {
  std::array<std::uint8_t, kChannels> values{};
  values.fill(value);
  return SendFrame(encode::SetDa(values));
}

bool AdjustRun::SendUniformGains(std::uint8_t gain) {
  std::array<std::uint8_t, kChannels> gains{};
  // Gains travel as value minus one, the last two channels doubled first: gain 10 gives 9 and 19.
  // gain must be 1 to 128, or the byte wraps.
  for (std::size_t c = 0; c < 48; ++c) gains[c] = static_cast<std::uint8_t>(gain - 1);
  gains[48] = gains[49] = static_cast<std::uint8_t>(2 * gain - 1);
  return SendFrame(encode::SetGains(gains));
}

bool AdjustRun::SendDaValues(std::span<const std::uint8_t, kChannels> values) {
  return SendFrame(encode::SetDa(values));
}

bool AdjustRun::SendGainValues(std::span<const std::uint8_t, kChannels> gains) {
  return SendFrame(encode::SetGains(gains));
}

bool AdjustRun::SendC2Values(std::span<const std::uint8_t, kSecondGroup> gains) {
  return SendFrame(encode::SetSecondGains(gains));
}

bool AdjustRun::SendAmpOffsets() {
  // Goes to the link directly, so a failure shows no status text; the caller learns of it only
  // from the false.
  return link_.SendFrameAck(encode::SetOffsets(values_.image.offsets)) == 1;
}

bool AdjustRun::SendCaValues() {
  return link_.SendFrameAck(encode::SetSensorDa(values_.image.width_da, values_.image.pbin_da)) == 1;
}

bool AdjustRun::Sample75() {
  if (!SendByte(cmd::kSampleAll) || !Poll(75)) return false;
  // Stored before the stop command, so the new readings remain even when that command fails and
  // the result is false.
  std::copy_n(link_.Reply().begin(), 51, values_.readings.begin());
  std::copy_n(link_.Reply().begin() + 51, 24, values_.second.begin());
  return SendByte(cmd::kStopMeasure);
}

}  // namespace zav::adjust
