/*
 * Turns a decoded reading and its derived figures into the texts and grids of the statistics
 * pages. The constructor builds the grids with their fixed headings and resets the rest;
 * ShowAcceptanceData then fills page after page and ends by adding a summary row. Grids are found
 * by name and each cell access is range-checked, so names and shapes in MakeGrids must agree with
 * the functions that fill them. Cells a reading skips keep their text until ResetDisplay clears
 * them.
 */
#include "validator/statistics/core/display_model.h"

#include <stdexcept>

#include "validator/common/format_text.h"

namespace zav::statistics {
namespace {

// Error number in the heading of each of the ten history rows; the position is the r of index 10 *
// d + r.
constexpr int kHistoryCodes[10] = {0, 2, 4, 6, 7, 8, 9, 13, 14, 15};

std::string Number(unsigned value) { return std::to_string(value); }

// Up to the first zero byte.
template <std::size_t N>
std::string CText(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

// Every zero byte as a blank.
template <std::size_t N>
std::string BlankedText(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) text.push_back(byte == 0 ? ' ' : static_cast<char>(byte));
  return text;
}

// Only inserts the slashes: "01022003" becomes "01/02/2003". The text is always 8 characters long,
// so the cuts stay in range even for unset digits.
std::string StartDateText(const std::array<std::uint8_t, 8>& digits) {
  const std::string text = BlankedText(digits);
  return text.substr(0, 2) + "/" + text.substr(2, 2) + "/" + text.substr(4, 4);
}

// Format words other than 1 and 2 give an empty text.
std::string ModelWord(std::uint16_t format_word) {
  if (format_word == 1) return "ZWQ";
  if (format_word == 2) return "ZAV";
  return {};
}

// Writes row 0 only. The format must take exactly one integer, which counts up from first_value.
void FillHeaderRow(Grid& grid, int first_column, int count, const char* format, int first_value = 1) {
  for (int i = 0; i < count; ++i) grid.At(0, first_column + i) = FormatText(format, first_value + i);
}

std::map<std::string, Grid> MakeGrids() {
  std::map<std::string, Grid> grids;
  // References into a std::map stay valid while further grids are added, so the callers below can
  // hold on to them. A repeated name would return the grid already there, not a new one.
  auto add = [&grids](const char* name, int rows, int columns, int fixed_rows, int fixed_columns) -> Grid& {
    return grids.emplace(name, Grid(rows, columns, fixed_rows, fixed_columns)).first->second;
  };
  add("DenomiGrid", 3, 20, 0, 0);
  // Column 0 holds the row names, columns 1 to 20 the denominations and column 21 the total; the
  // four direction grids use the same columns.
  Grid& direction = add("DirctionGrid", 6, 22, 1, 1);
  for (int r = 0; r < 4; ++r) direction.At(r + 1, 0) = kDirectionNames[r];
  direction.At(5, 0) = "Total";
  direction.At(0, 21) = "Total";
  FillHeaderRow(add("RejectedGrid", 2, 15, 1, 0), 0, 15, "Error%02d");
  Grid& fa = add("FAGrid", 4, 22, 1, 1);
  fa.At(1, 0) = "Accept";
  fa.At(2, 0) = "Reject";
  fa.At(3, 0) = "Rate";
  fa.At(0, 21) = "Total";
  // These three have no heading row, so their data starts at row 0; ShowSheet3 reads the offset
  // from fixed_rows.
  for (const char* name : {"FBGrid", "BAGrid", "BBGrid"}) {
    Grid& grid = add(name, 3, 22, 0, 1);
    grid.At(0, 0) = "Accept";
    grid.At(1, 0) = "Reject";
    grid.At(2, 0) = "Rate";
  }
  Grid& last = add("LastGrid", 3, 11, 1, 1);
  last.At(0, 1) = FormatText("%d(Last)", 1);
  for (int i = 2; i <= 9; ++i) last.At(0, i) = Number(static_cast<unsigned>(i));
  last.At(0, 10) = FormatText("%d(Before)", 10);
  last.At(1, 0) = "Denom";
  last.At(2, 0) = "Direction";
  FillHeaderRow(add("Rej2Grid", 2, 15, 1, 0), 0, 15, "%d");
  FillHeaderRow(add("ABNGrid", 2, 15, 1, 0), 0, 15, "%d");
  FillHeaderRow(add("StringGrid1", 2, 16, 1, 0), 0, 16, "%d");
  FillHeaderRow(add("StringGrid2", 2, 16, 1, 0), 0, 16, "%d");
  // One heading row plus ten error rows, one heading column plus 20 denominations.
  for (const char* name : {"FRejectGrid", "SRejectGrid"}) {
    Grid& grid = add(name, 11, 21, 1, 1);
    FillHeaderRow(grid, 1, 20, "%02d");
    for (int r = 0; r < 10; ++r) grid.At(r + 1, 0) = FormatText("Error%02d", kHistoryCodes[r]);
  }
  FillHeaderRow(add("FBarRejectGrid", 2, 15, 1, 0), 0, 15, "Error%02d");
  FillHeaderRow(add("SBarRejectGrid", 2, 15, 1, 0), 0, 15, "Error%02d");
  FillHeaderRow(add("StringGrid3", 5, 20, 1, 0), 0, 20, "%d");
  return grids;
}

// Must run before AddSummaryRow, which copies the texts set here.
void ShowStatisticsSheet(DisplayModel& model, const ShownReading& reading) {
  const AcceptanceRecord& record = reading.record;
  const DerivedTotals& totals = reading.derived.totals;
  const TicketTotals& tickets = reading.derived.tickets;
  model.machine_number = CText(record.machine_number);
  model.start_date = StartDateText(record.start_date);
  model.download_date = DateText(reading.today);
  model.model_text = BlankedText(record.model_text);
  model.version_text = BlankedText(record.version_text);
  model.inserted_notes = Number(record.inserted_notes);
  model.accepted_notes = Number(totals.total_accepted);
  model.note_rate = RateText(totals.overall_rate);
  model.rejected_notes = Number(totals.total_rejected);
  const auto note_places = TopThreeRejects(totals.rejected_by_reason);
  for (std::size_t i = 0; i < 3; ++i) {
    model.note_rejects[i] = {Number(note_places[i].count), NoteRejectReasonText(note_places[i].reason)};
  }
  model.inserted_tickets = Number(tickets.inserted);
  model.accepted_tickets = Number(record.accepted_tickets);
  model.ticket_rate = RateText(tickets.rate);
  model.rejected_tickets = Number(tickets.rejected);
  // Indexes 8 and 10 are reasons 9 and 11, the ones DeriveTickets leaves out of the rejected
  // total. The cast wraps the sum to 16 bits like the other counts.
  model.backside_tickets =
      Number(static_cast<std::uint16_t>(tickets.barcode_by_reason[8] + tickets.barcode_by_reason[10]));
  // Ranks all 16 reasons, so reasons 9 and 11 can appear here although the rejected total omits
  // them.
  const auto ticket_places = TopThreeRejects(tickets.barcode_by_reason);
  for (std::size_t i = 0; i < 3; ++i) {
    model.ticket_rejects[i] = {Number(ticket_places[i].count),
                               TicketRejectReasonText(ticket_places[i].reason)};
  }
  // Undoes the gray state that ResetDisplay sets for its placeholder numbers.
  model.numbers_gray = false;
}

void ShowSheet2(DisplayModel& model, const ShownReading& reading) {
  const DerivedBlocks& derived = reading.derived;
  const DerivedTotals& totals = derived.totals;
  // Must not exceed 20: the labels have 20 entries and column 21 of the direction grid is the
  // total.
  const int count = static_cast<int>(reading.denominations);
  Grid& denomi = model.grid("DenomiGrid");
  Grid& direction = model.grid("DirctionGrid");
  for (int i = 0; i < count; ++i) {
    const std::string& label = derived.labels[i];
    denomi.At(0, i) = label;
    // An unnamed slot gets no figures in this grid, while the direction grid below shows its
    // counts regardless.
    if (!label.empty()) {
      denomi.At(1, i) = Number(totals.accepted[i]);
      denomi.At(2, i) = RateText(totals.share[i]);
    }
    // Shifted by one, because column 0 holds the row names.
    direction.At(0, i + 1) = label;
    for (std::size_t x = 0; x < kDirections; ++x) {
      direction.At(static_cast<int>(x) + 1, i + 1) =
          Number(reading.record.Word(static_cast<Direction>(x), i, 0));
    }
    direction.At(5, i + 1) = Number(totals.accepted[i]);
  }
  for (std::size_t x = 0; x < kDirections; ++x) {
    direction.At(static_cast<int>(x) + 1, 21) = Number(totals.direction_accepted_total[x]);
  }
  // The grand total of accepted notes, which DeriveNotes makes equal to total_accepted.
  direction.At(5, 21) = Number(totals.share_divisor);
  Grid& rejected = model.grid("RejectedGrid");
  // The grid has 15 columns, so the count for reason 16 is not shown here.
  for (int j = 0; j < 15; ++j) rejected.At(1, j) = Number(totals.rejected_by_reason[j]);
  model.unknown = Number(reading.record.unknown);
}

void ShowSheet3(DisplayModel& model, const ShownReading& reading) {
  const DerivedTotals& totals = reading.derived.totals;
  const int count = static_cast<int>(reading.denominations);
  for (std::size_t x = 0; x < kDirections; ++x) {
    Grid& grid = model.grid(kDirectionGrids[x]);
    // FAGrid gives 1 and fills rows 1 to 3 below its labels; the other three give 0 and fill rows
    // 0 to 2.
    const int top = grid.fixed_rows;
    for (int i = 0; i < count; ++i) {
      if (top == 1) grid.At(0, i + 1) = reading.derived.labels[i];
      grid.At(top, i + 1) = Number(reading.record.Word(static_cast<Direction>(x), i, 0));
      grid.At(top + 1, i + 1) = Number(totals.direction_rejected[x][i]);
      grid.At(top + 2, i + 1) = RateText(totals.direction_rate[x][i]);
    }
    grid.At(top, 21) = Number(totals.direction_accepted_total[x]);
    grid.At(top + 1, 21) = Number(totals.direction_rejected_total[x]);
    grid.At(top + 2, 21) = RateText(totals.direction_rate_total[x]);
  }
}

// The count may be at most 16 and at most the grid's column count; beyond the latter, At throws.
void FillRow(Grid& grid, int row, const std::array<std::uint16_t, 16>& values, int count) {
  for (int i = 0; i < count; ++i) grid.At(row, i) = Number(values[i]);
}

void ShowSheet4(DisplayModel& model, const ShownReading& reading) {
  const AcceptanceRecord& record = reading.record;
  Grid& last = model.grid("LastGrid");
  for (int i = 0; i < 10; ++i) {
    const unsigned value = record.last_notes[i];
    // Zero means no note in this place, and its two cells are left as they are.
    if (value == 0) continue;
    // After taking off 1, the low six bits are the denomination slot and the top two the
    // direction. A value of 66 gives 65: slot 1 and direction 1, "FB".
    const unsigned index = (value - 1) & 63u;
    last.At(1, i + 1) = index < kMaxDenominations ? reading.derived.labels[index] : "???";
    // A byte minus 1 is at most 254, so the shift gives 0 to 3 and stays within the four names.
    last.At(2, i + 1) = kDirectionNames[(value - 1) >> 6];
  }
  FillRow(model.grid("Rej2Grid"), 1, record.reject_data, 15);
  FillRow(model.grid("ABNGrid"), 1, record.abnormal_data, 15);
  model.power_up = Number(record.power_up);
  FillRow(model.grid("StringGrid1"), 1, record.barcode_with_mark, 16);
  FillRow(model.grid("StringGrid2"), 1, record.barcode_without_mark, 16);
}

void ShowHistorySheet(DisplayModel& model, const RejectHistorySums::Block& block, const char* grid_name,
                      const char* barcode_name) {
  Grid& grid = model.grid(grid_name);
  for (int d = 0; d < 20; ++d) {
    // Swaps the axes: the sums run through the ten error rows of one denomination first, while the
    // grid has a column per denomination. Sum 32 goes to row 3, column 4.
    for (int r = 0; r < 10; ++r) grid.At(r + 1, d + 1) = Number(block.sums[10 * d + r]);
  }
  FillRow(model.grid(barcode_name), 1, block.barcode, 15);
}

// Shows the raw entry fields from which the labels are made. This grid has no heading column, so
// slot 0 is column 0.
void ShowSheet7(DisplayModel& model, const ShownReading& reading) {
  Grid& grid = model.grid("StringGrid3");
  for (std::size_t i = 0; i < reading.denominations; ++i) {
    const DenominationEntry& entry = reading.record.denominations[i];
    const int column = static_cast<int>(i);
    grid.At(1, column) = Currency(entry.currency).code;
    grid.At(2, column) = Number(entry.mantissa);
    grid.At(3, column) = Number(entry.power);
    grid.At(4, column) = CText(entry.text);
  }
  model.model_type = Number(reading.record.format_word);
  model.revision = Number(reading.record.header_word);
}

void AddSummaryRow(DisplayModel& model, const ShownReading& reading) {
  SummaryRow row;
  // The number comes from the rows already present, so the first row is "Data1".
  row.label = "Data" + Number(static_cast<unsigned>(model.summary.size() + 1));
  // Copies of the shown texts, so the row keeps its values when the model is reset or shows
  // another reading.
  row.values = {
      model.machine_number, model.start_date,     model.download_date,  ModelWord(reading.record.format_word),
      model.version_text,   model.inserted_notes, model.accepted_notes, model.note_rate,
      model.rejected_notes};
  model.summary.push_back(std::move(row));
}

}  // namespace

// The cells start as empty strings, stored row after row. Their number is taken from the
// parameters, so it does not depend on the order of the members.
Grid::Grid(int row_count, int column_count, int fixed_row_count, int fixed_column_count)
    : rows(row_count),
      columns(column_count),
      fixed_rows(fixed_row_count),
      fixed_columns(fixed_column_count),
      cells(static_cast<std::size_t>(row_count * column_count)) {}

std::string& Grid::At(int row, int column) {
  // Checks row and column separately, since an excess column would otherwise land in the next row:
  // in a 22-column grid, column 22 of row 0 is the cell of row 1, column 0.
  if (row < 0 || row >= rows || column < 0 || column >= columns) throw std::out_of_range("grid cell");
  return cells[static_cast<std::size_t>(row * columns + column)];
}

const std::string& Grid::At(int row, int column) const {
  if (row < 0 || row >= rows || column < 0 || column >= columns) throw std::out_of_range("grid cell");
  return cells[static_cast<std::size_t>(row * columns + column)];
}

// Leaves the fixed rows and columns alone, so the headings written by MakeGrids survive.
void Grid::ClearData() {
  for (int r = fixed_rows; r < rows; ++r) {
    for (int c = fixed_columns; c < columns; ++c) At(r, c).clear();
  }
}

// The grids must exist before the reset, which looks some of them up by name.
DisplayModel::DisplayModel() : grids(MakeGrids()) { ResetDisplay(*this); }

std::string DateText(const CivilDate& date) {
  return FormatText("%02d/%02d/%02d", date.day, date.month, date.year);
}

// Brings the model back to its state before the first reading, except for the summary rows, which
// stay.
void ResetDisplay(DisplayModel& model) {
  model.machine_number.clear();
  model.start_date.clear();
  model.download_date.clear();
  model.model_text.clear();
  model.version_text.clear();
  for (std::string* number : {&model.inserted_notes, &model.accepted_notes, &model.note_rate,
                              &model.rejected_notes, &model.inserted_tickets, &model.accepted_tickets,
                              &model.ticket_rate, &model.rejected_tickets, &model.backside_tickets}) {
    *number = "0";
  }
  for (auto* places : {&model.note_rejects, &model.ticket_rejects}) {
    // Placeholder texts number the places 1 to 3; they do not name actual reject reasons.
    for (std::size_t i = 0; i < 3; ++i)
      (*places)[i] = {"0", "RejectErrorReason" + Number(static_cast<unsigned>(i + 1))};
  }
  model.numbers_gray = true;
  model.unknown.clear();
  model.power_up.clear();
  model.model_type.clear();
  model.revision.clear();
  model.history_gray = true;
  for (auto& [name, grid] : model.grids) grid.ClearData();
  // The denomination labels head their columns but belong to the reading.
  for (const char* name : {"FAGrid", "DirctionGrid"}) {
    Grid& grid = model.grid(name);
    // These labels sit in a fixed row that ClearData skips. The loop stops at column 20 to keep
    // the "Total" heading in column 21.
    for (int slot = 1; slot <= static_cast<int>(kMaxDenominations); ++slot) grid.At(0, slot).clear();
  }
}

void ShowAcceptanceData(DisplayModel& model, const ShownReading& reading) {
  ShowStatisticsSheet(model, reading);
  ShowSheet2(model, reading);
  ShowSheet3(model, reading);
  ShowSheet4(model, reading);
  // Only format 2 carries a reject history.
  const bool history = reading.record.format_word == 2;
  model.history_gray = !history;
  // Cleared for either format, so that a format 1 reading does not leave the history of an earlier
  // reading on display.
  for (const char* name : {"FRejectGrid", "FBarRejectGrid", "SRejectGrid", "SBarRejectGrid"}) {
    model.grid(name).ClearData();
  }
  if (history) {
    ShowHistorySheet(model, reading.derived.history_sums.blocks[0], "FRejectGrid", "FBarRejectGrid");
    ShowHistorySheet(model, reading.derived.history_sums.blocks[1], "SRejectGrid", "SBarRejectGrid");
  }
  ShowSheet7(model, reading);
  // Comes last, as it collects texts that the calls above have set.
  AddSummaryRow(model, reading);
}

}  // namespace zav::statistics
