#pragma once
// Everything the statistics window shows, as texts: the cells of its eighteen grids, its fields,
// their gray or black state and the rows of the data summary. The Qt sheets copy it; the text
// export reads it. Texts hold the device's 8-bit bytes (shown as Latin-1).
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "validator/statistics/core/acceptance_record.h"
#include "validator/statistics/core/derived_totals.h"
#include "validator/statistics/core/service_link.h"

namespace zav::statistics {

struct Grid {
  int rows = 0;
  int columns = 0;
  int fixed_rows = 0;     // header rows at the top (0 or 1)
  int fixed_columns = 0;  // header columns at the left (0 or 1)
  std::vector<std::string> cells;

  Grid() = default;
  Grid(int row_count, int column_count, int fixed_row_count, int fixed_column_count);
  std::string& At(int row, int column);
  const std::string& At(int row, int column) const;
  void ClearData();  // every cell outside the fixed rows and columns
};

inline constexpr std::array<const char*, 9> kSummaryNames = {
    "M/C #",           "Start Date",     "Download Date",   "Model",        "Version",
    "Total Insertion", "Accepted Notes", "Acceptance Rate", "Rejected Note"};

struct SummaryRow {
  std::string label;                  // "Data1", "Data2", ...
  std::array<std::string, 9> values;  // by kSummaryNames
};

struct RejectLine {
  std::string count;
  std::string reason;
};

struct DisplayModel {
  // Statistics sheet.
  std::string machine_number, start_date, download_date, model_text, version_text;
  std::string inserted_notes, accepted_notes, note_rate, rejected_notes;
  std::array<RejectLine, 3> note_rejects;
  std::string inserted_tickets, accepted_tickets, ticket_rate, rejected_tickets, backside_tickets;
  std::array<RejectLine, 3> ticket_rejects;
  bool numbers_gray = true;  // the number fields of the Statistics sheet
  // Sheet 2, Sheet 4 and Sheet7 fields.
  std::string unknown, power_up, model_type, revision;
  bool history_gray = true;  // Sheet5 and Sheet6
  // Grids by object name: DenomiGrid, DirctionGrid, RejectedGrid, FAGrid, FBGrid, BAGrid, BBGrid,
  // LastGrid, Rej2Grid, ABNGrid, StringGrid1, StringGrid2, FRejectGrid, FBarRejectGrid,
  // SRejectGrid, SBarRejectGrid, StringGrid3 (SummaryGrid1 is `summary`).
  std::map<std::string, Grid> grids;
  std::vector<SummaryRow> summary;

  DisplayModel();  // grids with their fixed texts, fields as after a reset
  const Grid& grid(const std::string& name) const { return grids.at(name); }
  Grid& grid(const std::string& name) { return grids.at(name); }
};

// The shown state as the sheets need it.
struct ShownReading {
  const AcceptanceRecord& record;
  const DerivedBlocks& derived;
  std::size_t denominations;  // 0, 16 or 20
  CivilDate today;
};

// Empties every data cell and field (fixed texts stay), number fields "0" in gray, the reject
// places "RejectErrorReason1".."3" with "0", Sheet5 and Sheet6 gray. Summary rows stay.
void ResetDisplay(DisplayModel& model);
// Fills every sheet from the reading and adds one summary row.
void ShowAcceptanceData(DisplayModel& model, const ShownReading& reading);

// "DD/MM/YYYY".
std::string DateText(const CivilDate& date);

}  // namespace zav::statistics
