/*
 * Exercises the table of label regions: placing them with a tool, moving, resizing and turning
 * them, and switching between design and preview. Place returns an index, or nothing when it
 * refuses, and the other calls work on that index. The view in force when a region is placed
 * decides how its rectangle is read.
 */
#include "printer/editor/region_table.h"

#include <gtest/gtest.h>

namespace zav::printer::editor {
namespace {

TEST(RegionTable, ToolsPlaceOneRegionEachWithTheirHint) {
  RegionTable table;
  table.SetupImages();
  const std::pair<int, const char*> cases[] = {
      {1, "Text R=0"}, {2, "Barcode R=1"}, {3, "Line R=2"}, {4, "Box R=3"}, {5, "Grahpic R=4"}};
  for (const auto& [tool, hint] : cases) {
    const auto index = table.Place(tool, 30, 40);
    ASSERT_TRUE(index);
    EXPECT_EQ(table.region(*index).hint, hint);
    EXPECT_EQ(table.region(*index).rect, (Rect{30, 40, 50, 20}));
    EXPECT_EQ(table.region(*index).solid_outline, tool == 4);
  }
  // A tool number that places no region gives an empty result.
  EXPECT_FALSE(table.Place(8, 1, 1));
}

TEST(RegionTable, AFifty1stRegionIsRefused) {
  RegionTable table;
  table.SetupImages();
  // This fills the table to its limit; the refused call after it must leave `next_region`
  // unchanged.
  for (int i = 0; i < kRegionCount; ++i) ASSERT_TRUE(table.Place(1, i, i));
  EXPECT_FALSE(table.Place(1, 0, 0));
  EXPECT_EQ(table.next_region(), kRegionCount);
}

TEST(RegionTable, MovesClampAtZeroAndSizesStayPositive) {
  RegionTable table;
  table.SetupImages();
  const int r = *table.Place(4, 20, 5);
  // The top would be 5 - 10 = -5; it is set to 0, and false reports that the move was cut.
  EXPECT_FALSE(table.Move(r, 0, -10));
  EXPECT_EQ(table.region(r).rect.top, 0);
  EXPECT_TRUE(table.Move(r, 1, 10));
  EXPECT_EQ(table.region(r).rect, (Rect{21, 10, 50, 20}));
  // Resize takes differences: 50 - 100 is raised to a width of 1, and 20 - 3 gives a height of 17.
  table.Resize(r, -100, -3);
  EXPECT_EQ(table.region(r).rect.width, 1);
  EXPECT_EQ(table.region(r).rect.height, 17);
}

TEST(RegionTable, PreviewScalesAndDesignRestores) {
  RegionTable table;
  table.SetupImages();
  const int r = *table.Place(1, 0, 0);
  table.MoveTo(r, 50, 200);
  table.Resize(r, 50, 20);
  table.SetView(View::kPreview);
  // The preview is slightly under two fifths, cut down to whole numbers: 50 gives 19 and 100 gives
  // 39.
  EXPECT_EQ(table.region(r).rect, (Rect{19, 79, 39, 15}));
  EXPECT_EQ(ToPreview(78), 31);
  table.SetView(View::kPreview);  // reopening in the preview keeps it
  EXPECT_EQ(table.region(r).rect, (Rect{19, 79, 39, 15}));
  table.SetView(View::kDesign);
  // The design rectangle is kept, not computed back; scaling 19 up again could not give exactly
  // 50.
  EXPECT_EQ(table.region(r).rect, (Rect{50, 200, 100, 40}));
}

TEST(RegionTable, ARegionPlacedInPreviewGetsItsDesignGeometry) {
  RegionTable table;
  table.SetupImages();
  table.SetView(View::kPreview);
  const int r = *table.Place(1, 20, 40);
  table.SetView(View::kDesign);
  // With no design rectangle to restore, the placed one is scaled by 2.5: 20, 40, 50, 20 become
  // 50, 100, 125, 50.
  EXPECT_EQ(table.region(r).rect, (Rect{50, 100, 125, 50}));
}

TEST(RegionTable, EveryAngleTurnsAQuarter) {
  RegionTable table;
  const int r = *table.Place(1, 0, 0);
  // At 60 by 20 the sides differ, so a swap shows.
  table.Resize(r, 10, 0);
  for (std::uint8_t angle = 0; angle < 4; ++angle) {
    table.turn_angle = angle;
    const auto before = table.region(r).rect;
    table.Rotate(r);
    EXPECT_EQ(table.region(r).rect.width, before.height);
    EXPECT_EQ(table.region(r).rect.height, before.width);
  }
  // The height 20 turns y into x: 20 - 5 = 15, and the old x, 3, becomes y.
  EXPECT_EQ(QuarterTurn({3, 5}, 20), (Point{15, 3}));
}

TEST(RegionTable, CaptionsOutlineAndPositionText) {
  EXPECT_STREQ(RegionCaption(RegionKind::kNone), "Unknown Region");
  EXPECT_STREQ(RegionCaption(RegionKind::kBox), "Region");
  EXPECT_STREQ(RegionCaption(RegionKind::kGraphics), "Grahpics Region");
  EXPECT_EQ(RegionPositionText({1, 2, 3, 4}), "[X = 1 Y = 2] [W = 3 H = 4]");
  RegionTable table;
  table.ToggleOutline();
  table.ToggleOutline();
  EXPECT_FALSE(table.outline_shown());
  EXPECT_EQ(table.region(0).kind, RegionKind::kNone);
}

}  // namespace
}  // namespace zav::printer::editor
