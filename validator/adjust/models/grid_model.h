#pragma once
// The main window's grids without a toolkit: each grid's cells as text, filled from the run's
// working values, failed channels marked, and the change-data edits turned back into values.
//
// Cells are addressed (column, row) as in the window: column 0 holds the row names, row 0 the
// column names.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "validator/adjust/core/adjust_run.h"
#include "validator/adjust/core/adjust_view.h"

namespace zav::adjust {

// The name of channel 0-50.
std::string_view ChannelName(std::size_t channel);

inline constexpr std::string_view kErrorMark = "Err :";

// What one column of a grid shows.
struct GridColumn {
  enum class Kind : std::uint8_t {
    kNames,    // column 0
    kChannel,  // a channel of the 51
    kOffset,   // an amplifier offset 0-5
    kSecond,   // a SecondGroup channel 0-19
    kSensor,   // a TransmissionSensor 0-3
    kDownBar,  // the down bar's reading, D/A and gain
    kDownBarOffset,
    kMagGain,  // a MAG gain 0-7
    kMagSelect,
    kEepromChannel,  // a channel of the EEPROM page
    kEepromOffset,   // "AMP0 OFF" .. "AMP3 OFF": an offset in row 2
    kEepromBar,
    kEepromUv,
    kEepromDownBar,
    kOtherSelect,
    kOtherMean,
  };
  Kind kind = Kind::kNames;
  std::size_t index = 0;
};

class Grid {
 public:
  Grid(std::string name, std::vector<GridColumn> columns, std::vector<std::string> column_names,
       std::vector<std::string> row_names);

  const std::string& Name() const { return name_; }
  int ColCount() const { return static_cast<int>(columns_.size()); }
  int RowCount() const { return rows_; }
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);
  const GridColumn& Column(int col) const { return columns_[static_cast<std::size_t>(col)]; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

 private:
  std::string name_;
  std::vector<GridColumn> columns_;
  int rows_;
  std::vector<std::string> cells_;  // row by row
  bool enabled_ = false;
};

// The texts of the edits of page 6 (other data) and page 7 (actuator).
struct OtherDataTexts {
  std::string id_no, date, manufacture_no, serial2_no, pwm_point, speed, w0t_da, pin_da;
};
struct ActuatorTexts {
  std::string pwm, speed;
};

class AdjustGrids {
 public:
  explicit AdjustGrids(bool has_down_bar);

  // Every grid by name, in page order.
  const std::vector<Grid>& All() const { return grids_; }
  Grid* Find(std::string_view name);
  const Grid* Find(std::string_view name) const;
  // The page (PageIndex) a grid sits on.
  static int PageOf(std::string_view name);

  // Writes the values of a page's grids (ShowWhiteGrids and the others).
  void Show(Display display, const AdjustValues& values);
  // "Err :" in front of the reading cell of every failed channel.
  void Mark(Display display, const AdjustValues& values);
  // Change-data mode enables the editable grids; every other mode disables them.
  void SetMode(RunMode mode);

  // An edit of a cell in change-data mode: stores what it means into the displayed values and
  // returns what the cell shows afterwards (the clamped value, or the shown text back when the
  // cell takes no edit or the text is not a number).
  std::string Edit(std::string_view grid, int col, int row, std::string_view text, AdjustValues& values);

  const OtherDataTexts& OtherData() const { return other_; }
  const ActuatorTexts& Actuator() const { return actuator_; }

 private:
  void ShowOptical(std::string_view prefix, const AdjustValues& values, bool black);
  void ShowChannelRows(Grid& grid, const AdjustValues& values, bool black);
  void ShowNoPaper(const AdjustValues& values);
  void ShowSensors(const AdjustValues& values);
  void ShowMag(const AdjustValues& values);
  void ShowEeprom(const AdjustValues& values);
  void ShowFreeRun(const AdjustValues& values);
  void MarkReadings(std::string_view grid_name, const AdjustValues& values, bool offsets);

  std::vector<Grid> grids_;
  OtherDataTexts other_;
  ActuatorTexts actuator_;
};

}  // namespace zav::adjust
