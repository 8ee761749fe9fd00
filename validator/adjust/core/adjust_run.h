#pragma once
// The adjustment run: the run state of the main window, START and STOP, the connect sequence, the
// step dispatcher that one tick of the 100 ms AdjTimer advances, the free run of FRunTimer, and
// every step (optical, MAG head, down bar, motor and board checks, EEPROM).
//
// The window owns the two timers: it calls AdjTick() while AdjArmed() and FreeRunTick() while
// FreeRunArmed(), 100 ms after the previous tick returned. Every device exchange and every wait
// runs inside the call, on the caller's thread; waits go through the clock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "platform/clock.h"
#include "validator/adjust/core/adjust_files.h"
#include "validator/adjust/core/adjust_view.h"
#include "validator/adjust/core/eeprom_image.h"
#include "validator/adjust/core/series_profile.h"
#include "validator/adjust/core/service_link.h"

namespace zav::adjust {

// StepResult.
using StepResult = int;
namespace step {
inline constexpr StepResult kCommError = 0;
inline constexpr StepResult kContinue = 1;
inline constexpr StepResult kWritten = 162;
inline constexpr StepResult kFailed = 163;
inline constexpr StepResult kCancelled = 164;
inline constexpr StepResult kWriteNg = 227;
inline constexpr StepResult kReadNg = 228;
}  // namespace step

enum class RunMode : std::uint8_t { kNormal = 0, kStep = 1, kChangeData = 2, kFreeRun = 3 };
enum class AccessLevel : std::uint8_t { kManufacture = 0, kService = 1, kEngineer = 2 };

inline constexpr int kKeyNone = 255;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeySpace = 32;

struct AdjustEnvironment {
  const SeriesProfile* series = &SeriesProfile::X4();
  const platform::Clock* clock = &platform::SystemClock::instance();
  std::filesystem::path root = ".";  // the working directory the tool's files are relative to
  std::function<CivilDate()> today;  // the PC date; empty: the local date
};

class AdjustRun {
 public:
  AdjustRun(AdjustEnvironment environment, ServiceLink& link, AdjustView& view);

  // InitAdjustment and the counter file (the program start).
  void Init();

  // START (StrBitBtnClick) and STOP (StopBitBtnClick).
  void Start();
  void Stop();
  // FormKeyPress: the key is kept while the slot is free.
  void Key(int key);
  void AdjTick();
  void FreeRunTick();
  bool AdjArmed() const { return adj_armed_; }
  bool FreeRunArmed() const { return free_run_armed_; }

  // Menu and control handlers.
  void SelectRunMode(RunMode mode);  // ActNormalClick .. ActRunClick
  void SelectAccessLevel(AccessLevel level);
  void SelectCheckerMode(int mode);   // ModeUPchkClick (1), ModeDNchkClick (2)
  void SelectPage(int page_index);    // the Adjust > Mode items and PageModeChange
  void SetChangeSerial(bool ticked);  // ChBoxSerialNo1Checked
  void ManufactureNoClicked();        // ManufacNoClick
  void SetManufactureNoEdit(const std::string& text) { manufacture_edit_ = text; }
  StepResult ClearEeprom();                   // "EEPROM CLR"
  void WriteEepromButton();                   // "EEPROM Write"
  AdjustValues& Values() { return values_; }  // the grids' edits in change-data mode

  // State, as the window and the tests see it.
  RunMode Mode() const { return run_mode_; }
  int CheckerMode() const { return checker_mode_; }
  int ModelFamily() const { return model_family_; }
  int StepIndex() const { return step_index_; }
  int StepSubState() const { return sub_state_; }
  int PageIndex() const { return page_index_; }
  bool Connected() const { return connected_; }
  int RunningMarker() const { return running_marker_; }
  bool StartEnabled() const { return start_enabled_; }
  bool ExitSensor() const { return exit_sensor_; }
  bool ManufactureLock() const { return manufacture_lock_; }
  const std::string& ManufactureNoEdit() const { return manufacture_edit_; }
  const ManufactureCounter& Counter() const { return counter_; }
  const AdjustValues& Values() const { return values_; }
  StepResult LastStepResult() const { return last_result_; }  // of the last AdjTick

 private:
  // Sequencer.
  void ResetRunState();
  void ReadIni();
  void ShowModeText();
  int ConnectDevice();
  void WaitSeconds(int count);
  void GotoPage(int page_index);
  void RecomputeStepIndex();
  StepResult RunStep(int step_index);
  StepResult RunFirstStep();
  void DecideModelFamily(bool image_ok);
  bool IsRunComplete(int step_at_tick_start, StepResult result) const;
  void FinishRun();
  int StepCount() const { return series_.StepCount(model_family_); }
  std::string StepText(int number, const char* name) const;
  // The step's number in the 9-step or the 7-step flow.
  int Nth(int of_nine, int of_seven) const { return StepCount() == 9 ? of_nine : of_seven; }
  // After a successful step: the next page in normal mode, the write confirmation in step mode.
  StepResult StepDone(int next_page);
  Writer CurrentWriter() const;

  // Message routines.
  void ShowStatus(Colour colour, const std::string& text);
  void ShowFailedBox();
  void ShowPushOk();
  StepResult WaitOkCancel();
  StepResult PromptStep(const std::string& caption, const std::string& text);
  StepResult ShowCommError();
  void Pause();         // step mode, not Manufacture
  bool EngineerWait();  // false on Cancel
  void Show(Display display) { view_.ShowValues(display, values_); }
  void Mark(Display display) { view_.MarkErrors(display, values_); }
  void PassAll() { values_.pass.fill(1); }

  // Exchanges.
  bool SendFrame(std::span<const std::uint8_t> frame);  // " Communication error" when not ACKed
  bool SendByte(std::uint8_t command);
  bool Poll(std::size_t length, std::uint8_t poll = cmd::kEnq);
  bool SendDaAll(std::uint8_t value);
  bool SendUniformGains(std::uint8_t gain);
  bool SendDaValues(std::span<const std::uint8_t, kChannels> values);
  bool SendGainValues(std::span<const std::uint8_t, kChannels> gains);
  bool SendC2Values(std::span<const std::uint8_t, kSecondGroup> gains);
  bool SendAmpOffsets();
  bool SendCaValues();
  bool Sample75();  // C4, ENQ 75, A6

  // EEPROM (eeprom_steps.cpp). A read that fails shows " Communication error" and the "Failed
  // calibration" box, unless the caller reports the failure itself.
  enum class ReadFailure : std::uint8_t { kReport, kQuiet };
  StepResult LoadEepromImage(ReadFailure failure = ReadFailure::kReport);
  StepResult ReadEepromImage(ReadFailure failure = ReadFailure::kReport);
  StepResult ConfirmEepromWrite();
  StepResult WriteEepromIdentity();
  void AppendLog();
  void SendChangedData();
  void EnterChangeData();
  void FormatManufactureNo(bool show);
  void ReadCounter();

  // Motor and board checks (board_checks.cpp).
  StepResult RunMotorSpeedTest();
  StepResult RunSolenoidTest();
  StepResult RunPbUnitTest();
  StepResult RunDipSwitchTest();
  StepResult CheckFailed(const std::string& message);

  // White and black (optical_steps.cpp).
  StepResult RunWhiteStep();
  StepResult RunBlackStep();
  StepResult CheckAmpOffset();
  StepResult AdjustAmpOffsets();
  StepResult CheckGainOver();
  StepResult TestGainUp();
  enum class GainGroup : std::uint8_t { kWhite, kBar, kUv, kNoPaper };
  StepResult AdjustGains(GainGroup group);
  StepResult AdjustDa();
  StepResult AdjustC2Gains();
  StepResult CheckBarOffset(bool adjust);
  StepResult AdjustBarDaWhite();
  StepResult CheckBlackLevel();
  // The black step and the down bar's black step: check the dark level; when it is too dark,
  // adjust the offset, the D/A on white paper, and check again on black paper.
  struct BlackPhases {
    std::string black_caption;
    std::string white_caption;
    std::function<StepResult(bool adjust)> check_offset;  // kNeedsAdjusting: too dark
    std::function<StepResult()> check_level;
    std::function<StepResult()> adjust_da_white;
    std::function<void()> after_first_prompt = {};
  };
  static constexpr StepResult kNeedsAdjusting = 2;
  StepResult RunBlackPhases(const BlackPhases& phases);
  StepResult ReadTransmissionSensors();
  StepResult Failure(Display marks, const std::string& message, StepResult result);
  StepResult EndOpticalStep(StepResult result, int next_page);

  // UV, no paper, verify (uv_steps.cpp).
  StepResult RunUvStep();
  StepResult CheckUvOffset();
  StepResult CheckUvGainOver();
  StepResult TestUvGainUp();
  StepResult AdjustUvDa();
  StepResult RunNoPaperStep();
  StepResult AdjustNoPaper();
  StepResult CheckAdLevel();
  StepResult RunVerifyStep();

  // MAG head and down bar (mag_steps.cpp).
  StepResult RunMagHeadStep();
  StepResult AdjustMagGain();
  StepResult ReadMagPeak();
  StepResult SelectMagGain();
  StepResult RunDownBarSteps();
  StepResult AdjustDownBarGain();
  StepResult AdjustDownBarDa();
  StepResult CheckDownBarOffset(bool adjust);
  StepResult AdjustDownBarDaWhite();
  StepResult CheckDownBarBlackLevel();

  const SeriesProfile& series_;
  const platform::Clock& clock_;
  std::filesystem::path root_;
  std::function<CivilDate()> today_;
  ServiceLink& link_;
  AdjustView& view_;

  RunMode run_mode_ = RunMode::kNormal;
  AccessLevel access_ = AccessLevel::kManufacture;
  int checker_mode_ = 0;
  bool exit_sensor_ = false;
  int step_index_ = 1;
  int sub_state_ = 0;
  bool connected_ = false;
  int running_marker_ = 0;
  int model_family_ = 0;
  int ini_family_ = 0;
  bool change_serial_ = false;
  bool manufacture_lock_ = false;
  int key_slot_ = kKeyNone;
  int page_index_ = 0;
  bool adj_armed_ = false;
  bool free_run_armed_ = false;
  bool start_enabled_ = true;
  std::string start_caption_ = "START";
  bool change_serial_ticked_ = false;
  std::string manufacture_edit_ = "000000000000";
  ManufactureCounter counter_;
  bool image_read_ok_ = false;    // the last image read said "OK"
  std::size_t image_length_ = 0;  // and had this many bytes
  AdjustValues values_;
  StepResult last_result_ = step::kContinue;
};

}  // namespace zav::adjust
