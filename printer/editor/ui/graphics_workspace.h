#pragma once
// The editor's graphics workspace: the white template panel with its two rulers and the 50 region
// images, drawn from the region table; and the one drag controller that moves regions, the panel
// and the movable boxes with the mouse.
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QWidget>

class QMouseEvent;
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "printer/core/event_log.h"
#include "printer/editor/region_table.h"

namespace zav::printer::editor {

// RotateZYMImage's drawing: the turned picture is the base picture ANDed with the region's picture
// turned a quarter, (x, y) -> (height - y, x), on a white bitmap of the swapped size.
QImage RotateZymImage(const QImage& picture, const QImage& base);

// A region image: its rectangle (solid for a box, dotted otherwise) and, when marked, the dotted
// outline through (1,1) and (width-1, height-1).
class RegionImage final : public QWidget {
 public:
  RegionImage(int index, QWidget* panel);
  int index() const { return index_; }
  void Show(const Region& region, bool outlined);
  // Placing draws on the picture: a rectangle over the whole image, solid for a box, dotted
  // otherwise.
  void DrawRectangle(const Region& region);
  // RotateZYMImage: the picture, stretched over the region's size before the turn, turned a
  // quarter onto the base picture; it then stretches over the turned region.
  void Turn(const QImage& base, QSize before);
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int index_;
  QImage picture_;
  bool outlined_ = false;
};

// A ruler along one edge of the panel with the cross-hair mark of the cursor.
class Ruler final : public QWidget {
 public:
  Ruler(Qt::Orientation orientation, QWidget* parent);
  void SetMark(std::optional<int> at);
  std::optional<int> mark() const { return mark_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
  std::optional<int> mark_;
};

class GraphicsWorkspace final : public QWidget {
 public:
  GraphicsWorkspace(RegionTable& regions, QWidget* parent);

  QWidget* panel() { return panel_; }
  RegionImage* image(int index) { return images_[static_cast<std::size_t>(index)]; }
  Ruler* horizontal_ruler() { return horizontal_; }
  Ruler* vertical_ruler() { return vertical_; }
  // Every region image placed, sized and drawn as the table says.
  void Refresh();
  // SizeWorkSpace: the panel and the regions for the view.
  void SetView(View view);
  // The panel at (left, top); the rulers follow it in the design view.
  void PlacePanel(QPoint at);
  // SelectZYMPrinter's placing: in the design view the panel at its start place and size.
  void PlaceDesignPanel();
  // "Home" and "End".
  void Home();
  void End();
  // The picture of a region just placed, and the turn of a region's picture.
  void DrawPlaced(int index);
  void TurnPicture(int index);
  // The cross-hair at a panel point, or none.
  void SetCrossHair(std::optional<QPoint> at);
  QString SizeText() const;

 private:
  void PlaceRulers();
  RegionTable& regions_;
  QWidget* panel_;
  Ruler* horizontal_;
  Ruler* vertical_;
  std::array<RegionImage*, kRegionCount> images_{};
  QImage base_;  // the hidden 50 x 50 base picture of a turned region
  QRect design_panel_;
};

// The one drag controller: a region follows the mouse over the panel (design view only) and is
// marked where it is dropped; the panel moves by the distance dragged; a movable box moves by its
// frame. A press and release without moving is a click.
class DragController final : public QObject {
 public:
  struct Hooks {
    std::function<void(int x, int y)> release_on_panel;  // a click on the panel (placing, the region window)
    std::function<void(int index)> click_on_region;
    std::function<void(QPoint panel_point)> cursor;  // while dragging over the panel
    std::function<void(int index)> region_dropped;
    std::function<void(QWidget* box)> box_clicked;  // a movable box's frame clicked without moving it
  };
  DragController(GraphicsWorkspace& workspace, RegionTable& regions, Hooks hooks);
  // The drag handlers log what they throw and stop; placing a region passes it on.
  void SetExceptionLog(ExceptionLog* exceptions) { exceptions_ = exceptions; }
  // A box that moves by its frame; it comes to the front when clicked or dragged.
  void AddMovableBox(QWidget* box);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Target { kNone, kRegion, kPanel, kBox };
  // A drop over a box (the tool bars, the workspace box, the pop-ups) is refused.
  bool OverABox(QPoint global) const;
  // One mouse event of a drag; a click that places on the panel leaves its point in `place_at`.
  bool Handle(QWidget* widget, QMouseEvent* mouse, std::optional<QPoint>& place_at);
  ExceptionLog* exceptions_ = nullptr;
  std::vector<QWidget*> boxes_;
  GraphicsWorkspace& workspace_;
  RegionTable& regions_;
  Hooks hooks_;
  Target target_ = Target::kNone;
  QWidget* dragged_ = nullptr;
  QPoint press_global_;
  QPoint start_pos_;
  bool moved_ = false;
};

}  // namespace zav::printer::editor
