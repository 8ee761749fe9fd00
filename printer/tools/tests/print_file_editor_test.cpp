#include "printer/tools/print_file_editor.h"

#include <gtest/gtest.h>

namespace zav::printer::tools {
namespace {

TEST(PrinterTable, DefaultRowThenPaddedCodesWithWidths) {
  const auto rows = PrinterListRows(PrinterTable());
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows[0], "Default 1         ");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    EXPECT_TRUE(row.size() == 18 || row.size() == 19) << row;
    EXPECT_NE(row[0], ' ');
    EXPECT_EQ(row[13], ' ') << row;  // the code is padded to 14
    const std::string width = row.substr(14);
    EXPECT_TRUE(width.find("ins") != std::string::npos || width.find("mm") != std::string::npos) << row;
  }
}

TEST(PrinterTable, ListStopsAtTheFirstEmptyRow) {
  auto table = PrinterTable();
  table[5].clear();
  EXPECT_EQ(PrinterListRows(table).size(), 5u);
}

TEST(DroppedPanel, Table) {
  const DropArea area{600, 400, 100, 80};  // right limit 490, bottom limit 290
  const PanelPlace current{20, 30};
  struct Case {
    int x, y;
    std::optional<PanelPlace> place;
  };
  const Case cases[] = {
      {200, 100, PanelPlace{200, 100}},  // inside
      {590, 100, PanelPlace{490, 30}},   // far right: only the left edge
      {590, 390, PanelPlace{490, 30}},   // right wins over bottom
      {200, 350, PanelPlace{20, 290}},   // bottom: only the top edge
      {490, 290, PanelPlace{490, 290}},  // on both limits
      {0, 100, std::nullopt},           {100, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DroppedPanel(area, current, c.x, c.y), c.place) << c.x << "," << c.y;
}

}  // namespace
}  // namespace zav::printer::tools
