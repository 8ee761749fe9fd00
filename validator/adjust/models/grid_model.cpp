/*
 * Turns the working values of an adjustment run into named text grids and takes operator edits
 * back into those values. The constructor builds the grids once from typed columns; after that a
 * column's kind and index decide which value a cell shows, which pass flag marks it and which
 * field an edit changes. Show replaces cell texts, so Mark has to follow it to put the error
 * prefix on fresh readings. Edits are stored only after SetMode has enabled a grid, and they go
 * straight into the caller's AdjustValues.
 */
#include "validator/adjust/models/grid_model.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include "validator/adjust/core/eeprom_image.h"

namespace zav::adjust {
namespace {

using Kind = GridColumn::Kind;

// The position is the channel number, so the order is fixed: 0-19 fill the first two optical
// grids, 20-33 the third, 34-47 the fourth, then come bar, UV and MAG. Reordering would put a name
// over another channel's values.
constexpr std::array<std::string_view, 51> kChannelNames = {
    "l5t_ni", "l4t_ir", "l3t_ir", "l2t_ir", "l1t_ir", "r1t_ir", "r2t_ir", "r3t_ir", "r4t_ir",
    "r5t_ni", "l5t_gn", "l4t_gn", "l3t_rd", "l2t_rd", "l1t_rd", "r1t_ni", "r2t_rd", "r3t_rd",
    "r4t_gn", "r5t_gn", "l4u_ni", "l3u_ir", "l2u_ir", "c0u_ir", "r2u_ir", "r3u_ir", "r4u_ni",
    "l4u_gn", "l3u_rd", "l2u_rd", "c0u_ni", "r2u_rd", "r3u_rd", "r4u_gn", "l4d_ir", "l3d_ir",
    "l2d_ir", "c0d_ir", "r2d_ir", "r3d_ir", "r4d_ir", "l4d_gn", "l3d_gn", "l2d_rd", "c0d_rd",
    "r2d_rd", "r3d_gn", "r4d_gn", "b0u_ir", "c0u_uv", "c0u_mg"};

constexpr std::size_t kBar = 48;
constexpr std::size_t kUv = 49;
constexpr std::size_t kMag = 50;
constexpr int kGainLimit = 15;
constexpr int kWideGainLimit = 31;  // the bar and UV gains

// Collects the columns of one grid. Columns and names grow in step and both start with an entry
// for the row-name column, so the first Add lands in column 1.
struct Builder {
  std::vector<GridColumn> columns{{Kind::kNames, 0}};
  std::vector<std::string> names{""};
  void Add(Kind kind, std::size_t index, std::string name) {
    columns.push_back({kind, index});
    names.push_back(std::move(name));
  }
  void Channels(Kind kind, std::size_t first, std::size_t last) {
    // The last channel is included: 0 to 9 gives ten columns.
    for (std::size_t c = first; c <= last; ++c) Add(kind, c, " " + std::string(ChannelName(c)));
  }
  Grid Make(std::string grid_name, std::vector<std::string> rows) {
    // Both lists are moved out, so one Builder serves for one grid.
    return Grid(std::move(grid_name), std::move(columns), std::move(names), std::move(rows));
  }
};

const std::vector<std::string> kOpticalRows = {"", " A/D ", " D/A ", " GAIN "};

// Adds five grids, named by the prefix and 1 to 5. The down bar flag has an effect only together
// with black.
void AddOpticalPage(std::vector<Grid>& grids, const std::string& prefix, bool black, bool has_down_bar) {
  constexpr std::array<const char*, 4> kOffsetNames = {" OFF1(up)", " OFF2(up)", " OFF3(Dn)", " OFF4(Dn)"};
  for (int part = 0; part < 2; ++part) {
    Builder b;
    b.Channels(Kind::kChannel, part * 10, part * 10 + 9);
    for (int k = 0; k < 2; ++k) {
      // Offsets 0 and 1 belong to UV and bar, so the amplifier offsets start at 2. Part 1 with k 0
      // gives offset 4, whose name is entry 2, " OFF3(Dn)".
      const auto offset = static_cast<std::size_t>(2 + part * 2 + k);
      b.Add(Kind::kOffset, offset, kOffsetNames[offset - 2]);
    }
    grids.push_back(b.Make(prefix + std::to_string(part + 1), kOpticalRows));
  }
  Builder upper;
  upper.Channels(Kind::kChannel, 20, 33);
  grids.push_back(upper.Make(prefix + "3", kOpticalRows));
  Builder lower;
  lower.Channels(Kind::kChannel, 34, 47);
  grids.push_back(lower.Make(prefix + "4", kOpticalRows));
  Builder bar;
  bar.Channels(Kind::kChannel, kBar, kBar);
  // Only the black page shows the bar's offset, so the white bar grid has a single value column.
  if (black) {
    bar.Add(Kind::kOffset, 1, " B-OFF");
    if (has_down_bar) {
      bar.Add(Kind::kDownBar, 0, " b0d_ir");
      bar.Add(Kind::kDownBarOffset, 0, " DB-OFF");
    }
  }
  grids.push_back(bar.Make(prefix + "5", kOpticalRows));
}

void AddEepromPage(std::vector<Grid>& grids, bool has_down_bar) {
  // ShowEeprom recognises these grids by their six rows. A row added or removed here has to be
  // matched there.
  const std::vector<std::string> first_rows = {"", " A/D ", " D/A ", " GAIN ", " BLK", " GAIN1"};
  const std::vector<std::string> reflective_rows = {"", " --- ", " D/A ", " GAIN ", " BLK"};
  Builder g1;
  g1.Channels(Kind::kEepromChannel, 0, 9);
  g1.Add(Kind::kEepromOffset, 2, "AMP0 OFF");
  g1.Add(Kind::kEepromOffset, 3, "AMP1 OFF");
  // The index of the BAR, UV and DW-BAR columns is a filler: ShowEeprom finds their values by kind
  // alone.
  g1.Add(Kind::kEepromBar, 0, "BAR");
  if (has_down_bar) g1.Add(Kind::kEepromDownBar, 0, "DW-BAR");
  grids.push_back(g1.Make("EEPGrid1", first_rows));
  Builder g2;
  g2.Channels(Kind::kEepromChannel, 10, 19);
  g2.Add(Kind::kEepromOffset, 4, "AMP2 OFF");
  g2.Add(Kind::kEepromOffset, 5, "AMP3 OFF");
  g2.Add(Kind::kEepromUv, 0, " UV");
  grids.push_back(g2.Make("EEPGrid2", first_rows));
  Builder g3;
  g3.Channels(Kind::kEepromChannel, 20, 33);
  grids.push_back(g3.Make("EEPGrid3", reflective_rows));
  Builder g4;
  g4.Channels(Kind::kEepromChannel, 34, 47);
  grids.push_back(g4.Make("EEPGrid4", reflective_rows));
  Builder other;
  other.Add(Kind::kOtherSelect, 0, "Sel No");
  for (std::size_t g = 0; g < kMagGains; ++g) other.Add(Kind::kOtherMean, g, " No." + std::to_string(g + 1));
  grids.push_back(other.Make("OtherGrid", {"", " M-GAIN "}));
}

std::string Num(int value) { return std::to_string(value); }

// Writes the three value rows of a column: reading, D/A, gain.
void SetRows(Grid& grid, int col, int reading, int da, int gain) {
  grid.SetCell(col, 1, Num(reading));
  grid.SetCell(col, 2, Num(da));
  grid.SetCell(col, 3, Num(gain));
}

// Reads a whole non-negative decimal number. Surrounding spaces are dropped first because
// from_chars does not skip them. Empty text, a negative number, an overflow of int or trailing
// characters such as "12a" give nullopt.
std::optional<int> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text, or "12a" would pass as 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
    return std::nullopt;
  return value;
}

// The cast keeps only the low eight bits, so callers clamp to 255 or less first.
std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

// A channel past 50 throws std::out_of_range through at().
std::string_view ChannelName(std::size_t channel) { return kChannelNames.at(channel); }

// The cell count comes from columns_, not from the parameter, which has been moved from by then.
// This needs columns_ to stay declared before cells_ in the class.
Grid::Grid(std::string name, std::vector<GridColumn> columns, std::vector<std::string> column_names,
           std::vector<std::string> row_names)
    : name_(std::move(name)),
      columns_(std::move(columns)),
      rows_(static_cast<int>(row_names.size())),
      cells_(columns_.size() * row_names.size()) {
  for (int col = 0; col < ColCount(); ++col) SetCell(col, 0, column_names[static_cast<std::size_t>(col)]);
  // Starts at row 1 because the corner cell was already set from column_names, so the first row
  // name is never used.
  for (int row = 1; row < rows_; ++row) SetCell(0, row, row_names[static_cast<std::size_t>(row)]);
}

// Cells lie row after row: with 13 columns, cell (1, 2) is element 2 * 13 + 1 = 27. An address
// outside the grid throws instead of reading a neighbouring cell.
const std::string& Grid::Cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= ColCount() || row >= rows_) throw std::out_of_range("grid cell");
  return cells_[static_cast<std::size_t>(row * ColCount() + col)];
}

void Grid::SetCell(int col, int row, std::string text) {
  // Goes through Cell to share its range check. Casting const away is valid because SetCell is not
  // const, so the grid itself is modifiable here.
  const_cast<std::string&>(Cell(col, row)) = std::move(text);
}

// The order of the calls is the page order that All() promises. The grid list does not grow
// afterwards, so pointers from Find stay valid while this object keeps its list.
AdjustGrids::AdjustGrids(bool has_down_bar) {
  AddOpticalPage(grids_, "WhiteGrid", false, has_down_bar);
  AddOpticalPage(grids_, "BlackGrid", true, has_down_bar);
  Builder uv;
  uv.Add(Kind::kChannel, kUv, " UV ");
  uv.Add(Kind::kOffset, 0, " UV-OFF");
  grids_.push_back(uv.Make("UVGrid", kOpticalRows));
  for (int part = 0; part < 2; ++part) {
    Builder b;
    b.Channels(Kind::kSecond, part * 10, part * 10 + 9);
    grids_.push_back(b.Make("NonGrid" + std::to_string(part + 1), kOpticalRows));
  }
  Builder sensors;
  constexpr std::array<const char*, 4> kSensorNames = {" f0t_ir", " w0t_ir", " p0t_ir", " e0t_ir"};
  for (std::size_t s = 0; s < 4; ++s) sensors.Add(Kind::kSensor, s, kSensorNames[s]);
  grids_.push_back(sensors.Make("NonGrid3", {"", " KS-xxx", " KS-non", "  D/A  "}));
  Builder mag;
  for (std::size_t g = 0; g < kMagGains; ++g) mag.Add(Kind::kMagGain, g, " GAIN" + std::to_string(g + 1));
  mag.Add(Kind::kMagSelect, 0, " SELECT");
  grids_.push_back(mag.Make("MagGrid", {"", " A/D "}));
  AddEepromPage(grids_, has_down_bar);
}

// Returns nullptr for an unknown name. The Show and Mark methods dereference the result unchecked,
// since they ask only for names the constructor always adds.
Grid* AdjustGrids::Find(std::string_view name) {
  for (Grid& grid : grids_) {
    if (grid.Name() == name) return &grid;
  }
  return nullptr;
}

const Grid* AdjustGrids::Find(std::string_view name) const {
  // The non-const Find changes nothing itself, so borrowing it here is sound; the result becomes
  // const again on return.
  return const_cast<AdjustGrids*>(this)->Find(name);
}

int AdjustGrids::PageOf(std::string_view name) {
  if (name.starts_with("WhiteGrid")) return 0;
  if (name.starts_with("BlackGrid")) return 1;
  if (name == "UVGrid") return 2;
  if (name.starts_with("NonGrid")) return 3;
  if (name == "MagGrid") return 4;
  if (name.starts_with("EEPGrid")) return 5;
  // OtherGrid ends up here, and so does any name that matches none of the tests above.
  return 6;
}

// Fills the channel and offset columns by kind. Down bar columns fall to the default and wait for
// Display::kDownBar, which has its own values.
void AdjustGrids::ShowChannelRows(Grid& grid, const AdjustValues& values, bool black) {
  const EepromImage& image = values.image;
  for (int col = 1; col < grid.ColCount(); ++col) {
    const GridColumn& column = grid.Column(col);
    const std::size_t i = column.index;
    switch (column.kind) {
      case Kind::kChannel:
        // On the black page the reading comes from the black levels, but a channel at or beyond
        // kBlackReadings takes the ordinary reading, which keeps the index inside the black array.
        SetRows(grid, col, black && i < kBlackReadings ? values.black[i] : values.readings[i], image.da[i],
                image.gains[i]);
        break;
      // An offset has a D/A value only; its reading cell stays free for the error mark.
      case Kind::kOffset: grid.SetCell(col, 2, Num(image.offsets[i])); break;
      default: break;
    }
  }
}

void AdjustGrids::ShowOptical(std::string_view prefix, const AdjustValues& values, bool black) {
  for (Grid& grid : grids_) {
    if (grid.Name().starts_with(prefix)) ShowChannelRows(grid, values, black);
  }
}

void AdjustGrids::ShowNoPaper(const AdjustValues& values) {
  for (const char* name : {"NonGrid1", "NonGrid2"}) {
    Grid& grid = *Find(name);
    for (int col = 1; col < grid.ColCount(); ++col) {
      const std::size_t i = grid.Column(col).index;
      // Two numberings meet here: the reading and gain are those of the second group, while the
      // D/A is that of the same index among the 51 channels. NonGrid2 column 1 has index 10 in all
      // three.
      SetRows(grid, col, values.second[i], values.image.da[i], values.image.second_gains[i]);
    }
  }
}

void AdjustGrids::ShowSensors(const AdjustValues& values) {
  Grid& grid = *Find("NonGrid3");
  for (int col = 1; col < grid.ColCount(); ++col) {
    const std::size_t s = grid.Column(col).index;
    grid.SetCell(col, 1, Num(values.sensors_paper[s]));
    grid.SetCell(col, 2, Num(values.sensors_no_paper[s]));
  }
  // Only the second and third sensors have a D/A value to show, so row 3 stays blank in columns 1
  // and 4.
  grid.SetCell(2, 3, Num(values.width_da));
  grid.SetCell(3, 3, Num(values.pbin_da));
}

void AdjustGrids::ShowMag(const AdjustValues& values) {
  Grid& grid = *Find("MagGrid");
  const auto& means = values.image.mag_means;
  // Gain g goes to column g + 1. The first mean is overwritten by the live level further down, so
  // that write has to stay after this loop.
  for (std::size_t g = 0; g < kMagGains; ++g) grid.SetCell(static_cast<int>(g + 1), 1, Num(means[g]));
  grid.SetCell(static_cast<int>(kMagGains + 1), 1, Num(values.image.gains[kMag]));
  // The only visible value cell: the live level, whatever means the validator has stored.
  grid.SetCell(1, 1, Num(values.mag_level));
}

void AdjustGrids::ShowEeprom(const AdjustValues& values) {
  const EepromImage& image = values.image;
  for (const char* name : {"EEPGrid1", "EEPGrid2", "EEPGrid3", "EEPGrid4"}) {
    Grid& grid = *Find(name);
    // Only the first two grids have a GAIN1 row. Writing row 5 in the others would throw from the
    // range check in Cell.
    const bool first_rows = grid.RowCount() == 6;
    for (int col = 1; col < grid.ColCount(); ++col) {
      const std::size_t i = grid.Column(col).index;
      // Fills the columns whose values sit in fixed places. For bar, UV and down bar the top row
      // carries the offset, not a level.
      auto rows = [&](int top, int da, int gain, int black) {
        grid.SetCell(col, 1, Num(top));
        grid.SetCell(col, 2, Num(da));
        grid.SetCell(col, 3, Num(gain));
        grid.SetCell(col, 4, Num(black));
      };
      switch (grid.Column(col).kind) {
        case Kind::kEepromChannel:
          grid.SetCell(col, 2, Num(image.da[i]));
          grid.SetCell(col, 3, Num(image.gains[i]));
          grid.SetCell(col, 4, Num(image.black[i]));
          if (first_rows) {
            grid.SetCell(col, 1, Num(image.second_levels[i]));
            grid.SetCell(col, 5, Num(image.second_gains[i]));
          }
          break;
        case Kind::kEepromOffset: grid.SetCell(col, 2, Num(image.offsets[i])); break;
        case Kind::kEepromBar:
          rows(image.offsets[1], image.da[kBar], image.gains[kBar], image.black[kBar]);
          break;
        case Kind::kEepromUv:
          rows(image.offsets[0], image.da[kUv], image.gains[kUv], image.black[kUv]);
          break;
        case Kind::kEepromDownBar:
          rows(image.down_bar_offset, image.down_bar_da, image.down_bar_gain, image.down_bar_black);
          break;
        default: break;
      }
    }
  }
  Grid& other = *Find("OtherGrid");
  other.SetCell(1, 1, Num(image.gains[kMag]));
  // Column 1 holds the selected gain, so mean g belongs in column g + 2.
  for (std::size_t g = 0; g < kMagGains; ++g)
    other.SetCell(static_cast<int>(g + 2), 1, Num(image.mag_means[g]));
  // The texts are matched to the fields of OtherDataTexts by position, so this order must follow
  // the declaration. The width and pbin D/A come from the image here, while ShowSensors takes them
  // from the run's values.
  other_ = {FieldText(image.model_id), FieldText(image.date), FieldText(image.manufacture_no),
            FieldText(image.tail),     Num(image.pwm_point),  Num(image.speed),
            Num(image.width_da),       Num(image.pbin_da)};
}

// Refreshes only the reading row and leaves D/A and gain texts as they are. A replaced reading
// also loses its error mark.
void AdjustGrids::ShowFreeRun(const AdjustValues& values) {
  for (Grid& grid : grids_) {
    const bool reading_grid = grid.Name().starts_with("WhiteGrid") || grid.Name() == "UVGrid";
    const bool second_grid = grid.Name() == "NonGrid1" || grid.Name() == "NonGrid2";
    for (int col = 1; col < grid.ColCount(); ++col) {
      const GridColumn& column = grid.Column(col);
      if (reading_grid && column.kind == Kind::kChannel)
        grid.SetCell(col, 1, Num(values.readings[column.index]));
      if (second_grid) grid.SetCell(col, 1, Num(values.second[column.index]));
    }
  }
}

// Writes the cells or texts that belong to one display and leaves the rest alone. Fresh reading
// texts carry no error mark, which is why Mark is called after this.
void AdjustGrids::Show(Display display, const AdjustValues& values) {
  switch (display) {
    case Display::kWhite: ShowOptical("WhiteGrid", values, false); break;
    case Display::kBlack: ShowOptical("BlackGrid", values, true); break;
    case Display::kUv: ShowOptical("UVGrid", values, false); break;
    case Display::kDownBar: {
      Grid& grid = *Find("BlackGrid5");
      // Without a down bar the grid has no such columns, so the loop writes nothing.
      for (int col = 1; col < grid.ColCount(); ++col) {
        if (grid.Column(col).kind == Kind::kDownBar) {
          SetRows(grid, col, values.down_bar_reading, values.image.down_bar_da, values.image.down_bar_gain);
        } else if (grid.Column(col).kind == Kind::kDownBarOffset) {
          grid.SetCell(col, 2, Num(values.image.down_bar_offset));
        }
      }
      break;
    }
    case Display::kNoPaper: ShowNoPaper(values); break;
    case Display::kSensors: ShowSensors(values); break;
    case Display::kMag: ShowMag(values); break;
    case Display::kEeprom: ShowEeprom(values); break;
    case Display::kMotor: actuator_ = {Num(values.image.motor_pwm), Num(values.image.motor_speed)}; break;
    case Display::kFreeRun: ShowFreeRun(values); break;
  }
}

// Prefixes the reading cell of each failed column in the grids whose name starts with grid_name. A
// pass flag of 0 means failed, and the column kind decides which flag counts.
void AdjustGrids::MarkReadings(std::string_view grid_name, const AdjustValues& values, bool offsets) {
  // The channel each amplifier offset moves: offsets 2-5 those of channels 1, 11, 10 and 0.
  constexpr std::array<std::size_t, 6> kOffsetChannel = {kUv, kBar, 1, 11, 10, 0};
  for (Grid& grid : grids_) {
    if (!grid.Name().starts_with(grid_name)) continue;
    for (int col = 1; col < grid.ColCount(); ++col) {
      const GridColumn& column = grid.Column(col);
      bool failed = false;
      switch (column.kind) {
        case Kind::kChannel:
        case Kind::kSecond: failed = values.pass[column.index] == 0; break;
        // The sensors use the pass flags from 20 on: the third sensor, index 2, is judged by flag
        // 22.
        case Kind::kSensor: failed = values.pass[20 + column.index] == 0; break;
        case Kind::kDownBar: failed = values.down_bar_pass == 0; break;
        case Kind::kOffset:
          // The index test comes first, so the UV and bar offsets are never marked here. A marked
          // offset column shows the bare prefix, as its reading cell is empty after Show.
          failed = offsets && column.index >= 2 && values.pass[kOffsetChannel[column.index]] == 0;
          break;
        default: break;
      }
      const std::string& shown = grid.Cell(col, 1);
      // The prefix test keeps a repeated Mark from stacking prefixes. The new text is complete
      // before SetCell replaces the cell that shown refers to.
      if (failed && !shown.starts_with(kErrorMark)) grid.SetCell(col, 1, std::string(kErrorMark) + shown);
    }
  }
}

void AdjustGrids::Mark(Display display, const AdjustValues& values) {
  switch (display) {
    case Display::kWhite: MarkReadings("WhiteGrid", values, true); break;
    case Display::kBlack:
    // Both displays share the black grids, so either one marks failed channels as well as a failed
    // down bar.
    case Display::kDownBar: MarkReadings("BlackGrid", values, false); break;
    case Display::kUv: MarkReadings("UVGrid", values, false); break;
    case Display::kNoPaper:
    case Display::kSensors: MarkReadings("NonGrid", values, false); break;
    case Display::kMag: {
      Grid& grid = *Find("MagGrid");
      // A single flag, that of channel 50, judges the MAG reading, and only the live level cell is
      // marked.
      if (values.pass[kMag] == 0 && !grid.Cell(1, 1).starts_with(kErrorMark)) {
        grid.SetCell(1, 1, std::string(kErrorMark) + grid.Cell(1, 1));
      }
      break;
    }
    default: break;
  }
}

// Grids outside the editable list are never touched and keep the disabled state they were built
// with.
void AdjustGrids::SetMode(RunMode mode) {
  const bool editing = mode == RunMode::kChangeData;
  for (Grid& grid : grids_) {
    const std::string& name = grid.Name();
    const bool editable = name.starts_with("WhiteGrid") || name == "BlackGrid5" || name == "UVGrid" ||
                          name.starts_with("NonGrid");
    if (editable) grid.SetEnabled(editing);
  }
}

// Checks the address and state, then the text, then clamps by row and stores by column kind. The
// returned text lets the caller redraw the cell, and a refused edit leaves the values unchanged.
std::string AdjustGrids::Edit(std::string_view grid_name, int col, int row, std::string_view text,
                              AdjustValues& values) {
  Grid* grid = Find(grid_name);
  // The range checks have to precede any use of Cell or Column: Cell throws on a bad address and
  // Column does not check. Header cells and disabled grids give back their text, an address
  // outside the grid an empty string.
  if (grid == nullptr || !grid->Enabled() || col < 1 || row < 1 || col >= grid->ColCount() ||
      row >= grid->RowCount()) {
    return grid != nullptr && col >= 0 && row >= 0 && col < grid->ColCount() && row < grid->RowCount()
               ? grid->Cell(col, row)
               : std::string();
  }
  const GridColumn& column = grid->Column(col);
  const std::string shown = grid->Cell(col, row);
  // Readings are measured, so no text typed into row 1 reaches the values.
  if (row == 1) {
    const bool reading = column.kind == Kind::kChannel || column.kind == Kind::kSecond;
    return reading ? shown : std::string();
  }
  const std::optional<int> number = ParseNumber(text);
  if (!number) return shown;
  EepromImage& image = values.image;
  const std::size_t i = column.index;
  int value = *number;
  if (row == 2) {
    // ParseNumber has already refused negative numbers, so an upper limit is enough: 300 becomes
    // 255. A kSecond column passes through without storing, because its D/A belongs to the
    // channel; the clamped number appears only until the grid is shown again.
    value = std::min(value, 255);
    if (column.kind == Kind::kChannel) {
      image.da[i] = Byte(value);
    } else if (column.kind == Kind::kOffset) {
      image.offsets[i] = Byte(value);
    } else if (column.kind != Kind::kSecond) {
      return shown;
    }
  } else if (row == 3) {
    // Only the white page's bar grid and the UV grid take the bar's and the UV's wider gains.
    const bool wide_grid = grid_name == "WhiteGrid5" || grid_name == "UVGrid";
    const bool wide = wide_grid && column.kind == Kind::kChannel && (i == kBar || i == kUv);
    // The same bar gain has two limits: typing 20 stays 20 in WhiteGrid5 but becomes 15 in
    // BlackGrid5.
    value = std::min(value, wide ? kWideGainLimit : kGainLimit);
    if (column.kind == Kind::kChannel) {
      image.gains[i] = Byte(value);
    } else if (column.kind == Kind::kSecond) {
      image.second_gains[i] = Byte(value);
    } else {
      return shown;
    }
  } else {
    return shown;
  }
  // Only the edited cell is rewritten. Other grids that show the same channel keep their old text
  // until the next Show.
  grid->SetCell(col, row, Num(value));
  return Num(value);
}

}  // namespace zav::adjust
