/*
 * Runs the editing of printer properties on three grids, where each row's edit kind decides which
 * entry box opens. Start-up fills in the kinds, and activation then puts every grid on row 1. An
 * edit goes from selecting a row, through SetupStringGrid, which loads the row's data into the
 * entry state, to EnterText or ChooseTrueFalse, which writes it back to the selected row of the
 * active page. Changing row or page hides the box first, so a half-typed entry can't land in
 * another row.
 */
#include "printer/tools/class_editor.h"

#include "printer/core/format_text.h"

namespace zav::printer::tools {
namespace {

// Row 0 is outside the selectable body, so 42 rows give 1 to 41; the property table fills 1 to 40.
constexpr int kBasicRows = 42;
constexpr int kCommandRows = 256;
// Rows 0 to 99 get a text kind; rows from 100 on keep kNone and open no entry box.
constexpr int kCommandRowsWithText = 100;
constexpr int kCommandRowsShown = 255;

}  // namespace

// A row is identified by its position, not its name: "File Name" and "PrintingWidthIN" each occur
// twice. Reordering entries moves them to other grid rows.
const std::array<PropertyRow, 40>& PrinterPropertyRows() {
  using K = EditKind;
  static const std::array<PropertyRow, 40> rows = {{
      {"Printer Name", K::kText},
      {"File Name", K::kText},
      {"File Name", K::kText},
      {"Firmware Version", K::kText},
      {"Serial Support", K::kText},
      {"Parallel Support", K::kText},
      {"IrDA Support", K::kText},
      {"RF Support", K::kText},
      {"TotalDotsPerLineMM", K::kValue},
      {"PaperWidthMM", K::kValue},
      {"PrintingWidthMM", K::kValue},
      {"PrintingSpeedMM", K::kValue},
      {"TotalDotsPerLineIN", K::kValue},
      {"PrintingWidthIN", K::kValue},
      {"DotsPerLineAvailableIN", K::kValue},
      {"PrintingWidthIN", K::kValue},
      {"PrintingSpeedIN", K::kValue},
      {"CharHeightDots", K::kValue},
      {"CharWidthDots", K::kValue},
      {"CharPrintDirection", K::kText},
      {"ImagePrintDirection", K::kText},
      {"ImagesByDotRow", K::kTrueFalse},
      {"ImagesByDotCol", K::kTrueFalse},
      {"Serial Port", K::kTrueFalse},
      {"Parallel Port", K::kTrueFalse},
      {"Has Cutter", K::kTrueFalse},
      {"Head Up Switch", K::kTrueFalse},
      {"Paper Out Switch", K::kTrueFalse},
      {"Our Of Paper", K::kTrueFalse},
      {"On Line", K::kTrueFalse},
      {"Busy", K::kTrueFalse},
      {"Status Request String", K::kText},
      {"Status String Type", K::kValue},
      {"No Status Bytes", K::kValue},
      {"Status Delimeter", K::kValue},
      {"Status String", K::kValue},
      {"PagePrintingType", K::kValue},
      {"KbRamTotal", K::kValue},
      {"NumRamBlocks", K::kValue},
      {"KbRamPerBlock", K::kText},
  }};
  return rows;
}

PropertyGrid::PropertyGrid(int rows)
    : names_(static_cast<std::size_t>(rows)),
      markers_(static_cast<std::size_t>(rows)),
      data_(static_cast<std::size_t>(rows)),
      kinds_(static_cast<std::size_t>(rows), EditKind::kNone) {
  // Matches the initial selected_ of 1. The checked access throws for a grid of fewer than two
  // rows.
  markers_.at(1) = kMarker;
}

void PropertyGrid::SetRow(int row, std::string name, EditKind kind) {
  names_.at(static_cast<std::size_t>(row)) = std::move(name);
  SetKind(row, kind);
}

bool PropertyGrid::Select(int row) {
  if (row < 1 || row >= Rows()) return false;
  // The old marker is cleared before the new one is set, so selecting the current row again keeps
  // its marker.
  markers_.at(static_cast<std::size_t>(selected_)).clear();
  markers_.at(static_cast<std::size_t>(row)) = kMarker;
  selected_ = row;
  return true;
}

ClassEditor::ClassEditor()
    : grids_{PropertyGrid(kBasicRows), PropertyGrid(kCommandRows), PropertyGrid(kCommandRows)} {}

void ClassEditor::SetupStringGridInfo() {
  const auto& rows = PrinterPropertyRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Entry 0 goes to row 1, and entry 39 to row 40.
    Grid(Page::kBasic).SetRow(static_cast<int>(i + 1), rows[i].name, rows[i].kind);
  }
}

void ClassEditor::SetupStringGrid2Info() {
  for (int row = 0; row < kCommandRowsWithText; ++row)
    Grid(Page::kCommandSequences).SetKind(row, EditKind::kText);
}

void ClassEditor::SetupStringGrid3Info() {
  for (int row = 0; row < kCommandRowsWithText; ++row)
    Grid(Page::kCustomCommands).SetKind(row, EditKind::kText);
}

void ClassEditor::Activate() {
  page_ = Page::kBasic;
  for (PropertyGrid& grid : grids_) grid.Select(1);
  entry_ = EntryShows::kHidden;
  mode_ = 0;
}

std::string ClassEditor::HeaderText(Page page) {
  if (page == Page::kBasic) return "Property";
  return FormatText("Properties - %d Total", kCommandRowsShown);
}

void ClassEditor::ShowPage(Page page) {
  page_ = page;
  entry_ = EntryShows::kHidden;
  entry_text_.clear();
}

void ClassEditor::SelectRow(int row) {
  if (!Active().Select(row)) return;
  entry_ = EntryShows::kHidden;
  entry_text_.clear();
}

void ClassEditor::SetupStringGrid() {
  const PropertyGrid& grid = Active();
  const int row = grid.SelectedRow();
  switch (grid.Kind(row)) {
    case EditKind::kTrueFalse:
      // Anything but the exact text "True", including an empty cell, opens the choice as false.
      choice_true_ = grid.Data(row) == "True";
      entry_ = EntryShows::kChoice;
      break;
    case EditKind::kValue:
    case EditKind::kText:
      // Only the entry's copy is cut to 255 characters; the grid keeps its longer text unless
      // EnterText stores the copy.
      entry_text_ = grid.Data(row).substr(0, kLongestEntry);
      entry_ = EntryShows::kText;
      break;
    case EditKind::kNone: break;  // nothing to edit in this row
  }
}

void ClassEditor::TypeEntry(std::string_view text) {
  entry_text_ = std::string(text.substr(0, kLongestEntry));
}

void ClassEditor::ChooseTrueFalse(bool value) {
  if (entry_ != EntryShows::kChoice) return;
  choice_true_ = value;
  Active().SetData(Active().SelectedRow(), value ? "True" : "False");
  entry_ = EntryShows::kHidden;
}

void ClassEditor::EnterText() {
  // Without an open text box nothing is written, so text left over from an earlier entry can't
  // overwrite the selected row.
  if (entry_ != EntryShows::kText) return;
  Active().SetData(Active().SelectedRow(), entry_text_);
  entry_ = EntryShows::kHidden;
}

void ClassEditor::Escape() {
  entry_ = EntryShows::kHidden;
  entry_text_.clear();
}

std::vector<std::string> ClassEditor::EditExistingClass(const PrinterClassStore& store) {
  mode_ = 2;
  std::vector<std::string> names;
  for (std::string& name : store.ClassNames()) {
    // Skipping empty names shifts positions: "A", "", "B" gives "B" position 1 here but index 2 in
    // the store.
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::string> ClassEditor::SaveThisPrinter(PrinterClassStore& store) {
  // The initial kNoClassSelected, 258, fails this range check, so the message comes back and the
  // store isn't called.
  if (selected_class_ < 0 || selected_class_ > 255) return std::string(kSelectPrinterMessage);
  store.SaveThisPC(selected_class_);
  return std::nullopt;
}

}  // namespace zav::printer::tools
