/*
 * Builds the fixed table of printer models, turns a table into list rows, and works out where a
 * dropped panel lands inside its window.
 */
#include "printer/tools/print_file_editor.h"

#include <cstdio>

namespace zav::printer::tools {
namespace {

// Pads the code to 14 characters so that the widths line up; a longer code would be cut to 14.
std::string Row(std::string code, const char* width) {
  code.resize(14, ' ');
  return code + width;
}

}  // namespace

const std::array<std::string, kPrinterTableRows>& PrinterTable() {
  static const std::array<std::string, kPrinterTableRows> table = [] {
    static constexpr const char* kWidths[] = {"1ins", "2ins", "2ins.", "3ins", "3ins.", "4ins",  "4ins.",
                                              "54mm", "58mm", "60mm",  "76mm", "80mm",  "82mm-", "112mm"};
    std::array<std::string, kPrinterTableRows> rows;
    rows[0] = "Default 1";
    rows[0].resize(18, ' ');
    // Row 1 gives "HT-K110" with "2ins"; row 16 is the first with R, "HT-R260", and takes "2ins."
    // because 16 % 14 is 2.
    for (std::size_t i = 1; i < kPrinterTableRows; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "HT-%c%03zu", i <= 15 ? 'K' : 'R', 100 + i * 10);
      rows[i] = Row(code, kWidths[i % std::size(kWidths)]);
    }
    return rows;
  }();
  return table;
}

std::vector<std::string> PrinterListRows(const std::array<std::string, kPrinterTableRows>& table) {
  std::vector<std::string> rows;
  for (const std::string& row : table) {
    if (row.empty()) break;
    rows.push_back(row);
  }
  return rows;
}

std::optional<PanelPlace> DroppedPanel(const DropArea& area, PanelPlace current, int x, int y) {
  if (x == 0 || y == 0) return std::nullopt;
  // An 800 by 600 window with a 100 by 50 panel gives limits 690 and 520; a drop at (700, 550)
  // becomes (690, current top).
  const int right_limit = area.window_width - area.panel_width - 10;
  const int bottom_limit = area.window_height - area.panel_height - 30;
  if (x > right_limit) return PanelPlace{right_limit, current.top};
  if (y > bottom_limit) return PanelPlace{current.left, bottom_limit};
  return PanelPlace{x, y};
}

}  // namespace zav::printer::tools
