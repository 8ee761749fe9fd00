#pragma once
// The template's region images as numbers: kinds, places and sizes in panel pixels, the marked,
// current and last selected region, and the design/preview scaling. The window draws what this
// table holds.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zav::printer::editor {

enum class RegionKind : std::uint8_t { kNone = 0, kText, kBarCode, kLine, kBox, kGraphics };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Region {
  RegionKind kind = RegionKind::kNone;
  Rect rect;
  bool enabled = false;
  bool visible = false;
  bool has_picture = false;
  bool solid_outline = false;  // the placed rectangle: solid for a box, dotted otherwise
  std::string hint;
};

enum class View : std::uint8_t { kDesign = 0, kPreview = 1 };

inline constexpr int kRegionCount = 50;
inline constexpr std::uint8_t kNoRegion = 255;
inline constexpr int kDesignWidth = 496;
inline constexpr int kDesignHeight = 1248;

// v * 496 / 1248 with the fraction dropped, and back.
int ToPreview(int value);

class RegionTable {
 public:
  RegionTable();

  // SetupImages: every image off the panel at left -100; the two samples at left 10; next 0.
  void SetupImages();

  const Region& region(int index) const { return regions_.at(static_cast<std::size_t>(index)); }
  int next_region() const { return next_; }

  // A mouse release on the panel with `tool` (1-5 place). Returns the placed index; nothing when
  // the tool places nothing or all 50 images are taken.
  std::optional<int> Place(int tool, int x, int y);

  // Moves the region by (dx, dy); an edge that would go below 0 stays at 0. False when clamped.
  bool Move(int index, int dx, int dy);
  // Adds to the width or height; neither goes below 1.
  void Resize(int index, int dwidth, int dheight);
  void MoveTo(int index, int left, int top);
  void SetHint(int index, std::string hint) { regions_.at(static_cast<std::size_t>(index)).hint = std::move(hint); }

  // RotateZYMImage: a quarter turn whatever the angle; width and height swap.
  void Rotate(int index);

  // The view change: regions scaled into the preview and restored for the design view.
  void SetView(View view);
  View view() const { return view_; }

  // The outline of MarkZYMImage: drawing twice removes it.
  void ToggleOutline() { outline_shown_ = !outline_shown_; }
  bool outline_shown() const { return outline_shown_; }

  std::uint8_t marked = 0;  // 1-50, 0 none
  std::uint8_t outlined = kNoRegion;  // the region that carries the outline while it is shown
  int workspace_box_left = 0;        // the command workspace box's left edge, kept over the preview
  std::uint8_t current = kNoRegion;
  std::uint8_t last_selected = kNoRegion;
  std::uint8_t turn_angle = 0;

 private:
  std::array<Region, kRegionCount> regions_{};
  std::array<Rect, kRegionCount> design_{};
  int next_ = 0;
  View view_ = View::kDesign;
  bool outline_shown_ = false;
};

// "Text Region", ... "Unknown Region" for the region window's caption.
const char* RegionCaption(RegionKind kind);
// "[X = %d Y = %d] [W = %d H = %d]"
std::string RegionPositionText(const Rect& rect);

// Where the point (x, y) of a picture `height` pixels high lands after the quarter turn.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
Point QuarterTurn(Point p, int height);

}  // namespace zav::printer::editor
