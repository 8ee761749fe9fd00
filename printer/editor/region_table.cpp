/*
 * Keeps the geometry of a fixed set of region slots, hands the slots out in order and scales them
 * between two views. Moving and resizing change the rectangle of the view now shown, while a
 * second array holds the design rectangles during the preview. SetView fills that array on the way
 * in and reads it back on the way out, so a move made in the preview ends with it.
 */
#include "printer/editor/region_table.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "printer/core/format_text.h"

namespace zav::printer::editor {

namespace {
// The formats are indexed by the kind's value, so their order must follow RegionKind.
std::string Hint(RegionKind kind, int index) {
  static constexpr const char* kFormats[] = {"%d",        "Text R=%d", "Barcode R=%d",
                                             "Line R=%d", "Box R=%d",  "Grahpic R=%d"};
  return FormatText(kFormats[static_cast<int>(kind)], index);
}
}  // namespace

// Multiplying first keeps the precision: 100 gives 49600 / 1248 = 39, while 496 / 1248 alone would
// be 0.
int ToPreview(int value) { return value * kDesignWidth / kDesignHeight; }

RegionTable::RegionTable() {
  for (int i = 0; i < 2; ++i) {
    auto& sample = regions_[static_cast<std::size_t>(i)];
    sample.enabled = sample.visible = sample.has_picture = true;
    sample.rect = {10, 10 + 30 * i, 50, 20};
  }
}

void RegionTable::SetupImages() {
  for (auto& r : regions_) r.rect.left = -100;
  regions_[0].rect.left = 10;
  regions_[1].rect.left = 10;
  // Placing starts again at slot 0, so the next two placed regions take over the samples' slots.
  next_ = 0;
}

std::optional<int> RegionTable::Place(int tool, int x, int y) {
  if (tool < 1 || tool > 5 || next_ >= kRegionCount) return std::nullopt;
  const int index = next_++;
  auto& r = regions_[static_cast<std::size_t>(index)];
  r.kind = static_cast<RegionKind>(tool);
  r.hint = Hint(r.kind, index);
  r.rect = {x, y, 50, 20};
  r.enabled = r.visible = r.has_picture = true;
  r.solid_outline = r.kind == RegionKind::kBox;
  // The default 50 by 20 becomes 125 by 50 in the design.
  if (view_ == View::kPreview) {
    // A region placed in the preview gets the design geometry it stands for.
    design_[static_cast<std::size_t>(index)] = {
        x * kDesignHeight / kDesignWidth, y * kDesignHeight / kDesignWidth, 50 * kDesignHeight / kDesignWidth,
        20 * kDesignHeight / kDesignWidth};
  }
  return index;
}

bool RegionTable::Move(int index, int dx, int dy) {
  auto& rect = regions_.at(static_cast<std::size_t>(index)).rect;
  const int left = rect.left + dx;
  const int top = rect.top + dy;
  rect.left = std::max(left, 0);
  rect.top = std::max(top, 0);
  // Tested on the unclamped sums: left 5 moved by -8 ends at 0 and returns false.
  return left >= 0 && top >= 0;
}

void RegionTable::Resize(int index, int dwidth, int dheight) {
  auto& rect = regions_.at(static_cast<std::size_t>(index)).rect;
  rect.width = std::max(rect.width + dwidth, 1);
  rect.height = std::max(rect.height + dheight, 1);
}

void RegionTable::MoveTo(int index, int left, int top) {
  // Unlike Move, this does not clamp, so negative places are kept.
  auto& rect = regions_.at(static_cast<std::size_t>(index)).rect;
  rect.left = left;
  rect.top = top;
}

void RegionTable::Rotate(int index) {
  auto& rect = regions_.at(static_cast<std::size_t>(index)).rect;
  std::swap(rect.width, rect.height);
}

void RegionTable::SetView(View view) {
  // Without this, a repeated switch to the preview would scale the rectangles twice and overwrite
  // the saved design ones.
  if (view == view_) return;
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    auto& r = regions_[i];
    if (!r.enabled) continue;
    if (view == View::kPreview) {
      // Saved rather than computed back, because scaling drops fractions: 100 becomes 39, and 39
      // scaled back gives 98.
      design_[i] = r.rect;
      r.rect = {ToPreview(r.rect.left), ToPreview(r.rect.top), ToPreview(r.rect.width),
                ToPreview(r.rect.height)};
    } else {
      r.rect = design_[i];
    }
  }
  view_ = view;
}

const char* RegionCaption(RegionKind kind) {
  switch (kind) {
    case RegionKind::kText: return "Text Region";
    case RegionKind::kBarCode: return "Barcode Region";
    case RegionKind::kLine: return "Line Region";
    case RegionKind::kBox: return "Region";
    case RegionKind::kGraphics: return "Grahpics Region";
    default: return "Unknown Region";
  }
}

std::string RegionPositionText(const Rect& rect) {
  char text[96];
  std::snprintf(text, sizeof text, "[X = %d Y = %d] [W = %d H = %d]", rect.left, rect.top, rect.width,
                rect.height);
  return text;
}

// A clockwise turn with y pointing down: at height 20 the corner (0, 0) lands on (20, 0), and (0,
// 20) on (0, 0).
Point QuarterTurn(Point p, int height) { return {height - p.y, p.x}; }

}  // namespace zav::printer::editor
