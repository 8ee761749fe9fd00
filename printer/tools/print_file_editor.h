#pragma once
// The print-file editor's tables and rules: the printer choice and where a dropped image panel
// lands.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zav::printer::tools {

inline constexpr std::size_t kPrinterTableRows = 32;

// Row 1 "Default 1" padded to 18 characters, then the other models: a code padded to 14 characters
// followed by a paper width.
const std::array<std::string, kPrinterTableRows>& PrinterTable();
// The printer list's rows: the table in order, at most 32, up to its first empty row.
std::vector<std::string> PrinterListRows(const std::array<std::string, kPrinterTableRows>& table);

struct PanelPlace {
  int left = 0;
  int top = 0;
  bool operator==(const PanelPlace&) const = default;
};

struct DropArea {
  int window_width = 0;
  int window_height = 0;
  int panel_width = 0;
  int panel_height = 0;
};

// Where the panel goes when dropped at (x, y); none for a drop at x 0 or y 0. Beyond the right
// limit only the left edge moves to it; else beyond the bottom limit only the top edge moves.
std::optional<PanelPlace> DroppedPanel(const DropArea& area, PanelPlace current, int x, int y);

}  // namespace zav::printer::tools
