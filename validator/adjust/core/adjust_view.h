#pragma once
// What the adjustment core asks of its window: the status line, message boxes (all modal), beeps,
// the pages and their grids, START, key capture and the small dialogs. The core runs in the window
// thread (each timer tick calls it), so every call is made on that thread and a box returns when it
// is closed.
#include <array>
#include <cstdint>
#include <string>

#include "validator/adjust/core/eeprom_image.h"

namespace zav::adjust {

enum class Colour : std::uint8_t { kWindowText, kBlue, kRed };
enum class BoxIcon : std::uint8_t { kInformation, kWarning };
enum class BeepKind : std::uint8_t { kPlain, kQuestion };

// The working values of a run, shown in the grids and kept for the log and the EEPROM page.
struct AdjustValues {
  EepromImage image;                        // the in-memory image
  std::array<std::uint8_t, 51> readings{};  // white, UV and free-run readings of channels 0-50
  std::array<std::uint8_t, 50> black{};     // black readings 0-49 (the bar rounds keep theirs here)
  std::array<std::uint8_t, 24> second{};    // SecondGroup readings
  std::array<std::array<std::uint8_t, 20>, 4> gain_up{};  // gain-up test: readings at 1, 2, 4, 8
  // Pass flag per channel (SecondGroup and sensors on the no-paper page: 0-23); 0 = failed.
  std::array<std::uint8_t, 51> pass{};
  std::array<std::uint8_t, 4> sensors_paper{};     // front, width, PB-in, exit with paper
  std::array<std::uint8_t, 4> sensors_no_paper{};  // and without
  std::uint8_t width_da = 204;                     // verify step
  std::uint8_t pbin_da = 204;
  std::uint8_t down_bar_reading = 0;
  std::uint8_t down_bar_pass = 1;
  // The MAG grid's first value: the live level while the board is moved, then the first gain's
  // mean once it is measured.
  std::uint8_t mag_level = 0;
  int mag_bar = 0;             // MagBar, 0-510
  int mag_track = 0;           // MagTrackBar, 0-510
  std::array<bool, 3> dip_passed{};
};

// Which page's grids a show or mark routine fills.
enum class Display : std::uint8_t {
  kWhite,
  kBlack,
  kDownBar,
  kUv,
  kNoPaper,
  kSensors,
  kMag,
  kEeprom,
  kMotor,
  kFreeRun,
};

// The manufacture-number counter that its dialog edits.
struct ManufactureCounter {
  int year = 0;   // two digits
  int month = 1;  // 1-12
  int counter = 0;
};

class AdjustView {
 public:
  virtual ~AdjustView() = default;

  virtual void ShowStatus(Colour colour, const std::string& text) = 0;
  virtual void Beep(BeepKind kind) = 0;
  // A box with an OK button.
  virtual void ShowBox(BoxIcon icon, const std::string& text, const std::string& caption) = 0;
  // A box with OK and Cancel; true for OK.
  virtual bool AskOkCancel(BoxIcon icon, const std::string& text, const std::string& caption) = 0;

  virtual void ShowValues(Display display, const AdjustValues& values) = 0;
  // "Err :" in front of the cells of every channel whose pass flag is 0 (the offset columns for
  // channels 0, 1, 10 and 11 with kWhite after the offset check).
  virtual void MarkErrors(Display display, const AdjustValues& values) = 0;

  virtual void SelectPage(int page_index) = 0;
  virtual void SetPagesVisible(bool visible) = 0;
  virtual void SetPageCaption(int page_index, const std::string& caption) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void SetStartCaption(const std::string& caption) = 0;
  virtual void SetModeText(const std::string& text) = 0;
  // The "  Actuator Check  " group shows the first step's test of the checker mode: "Motor Speed"
  // (0 and 3), "Wide Sol Test" (1) or "PB unit Test" (2).
  virtual void ShowActuatorCheck(int checker_mode) = 0;
  virtual void SetSerialVisible(bool visible) = 0;
  virtual void SetManufactureNoText(const std::string& text) = 0;
  // Key presses go to AdjustRun::Key while this is on.
  virtual void SetKeyPreview(bool on) = 0;

  // The end-of-adjustment window (modal).
  virtual void ShowEndWindow(const std::string& text) = 0;
  // The model dialog (modal); returns 30 or 40, or 0 when left without a choice.
  virtual int SelectModel() = 0;
  // The manufacture-number dialog (modal), editing the counter.
  virtual void EditManufactureNo(ManufactureCounter& counter) = 0;
};

}  // namespace zav::adjust
