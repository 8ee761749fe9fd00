/*
 * Draws the region table as child widgets on a white panel and turns mouse events into changes of
 * that table. The table holds the rectangles and the view, while each image keeps its own bitmap;
 * code here changes the table first and then calls Refresh to bring the widgets in line. The drag
 * controller filters the events of the panel, the images and the added boxes, follows one press to
 * its release, and reports clicks and drops through hooks.
 */
#include "printer/editor/ui/graphics_workspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>

#include "printer/editor/logged.h"

namespace zav::printer::editor {

namespace {
constexpr int kRulerThickness = 16;
constexpr QPoint kDesignPanelAt{8, kRulerThickness + 16};
constexpr QRect kPreviewPanel{8, 15, 180, 450};
constexpr int kEndBottom = 400;
}  // namespace

QImage RotateZymImage(const QImage& picture, const QImage& base) {
  const int width = picture.width();
  const int height = picture.height();
  QImage turned(height, width, QImage::Format_RGB32);
  turned.fill(Qt::white);
  QPainter painter(&turned);
  // The base is stretched over the whole target. ANDing keeps black from either image, so a white
  // base leaves just the turned picture.
  painter.drawImage(turned.rect(), base);
  painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  // A 100 x 40 picture lands on a 40 x 100 target: its corner (0, 0) goes to (40, 0) and (0, 40)
  // to (0, 0), a clockwise quarter turn. Without the shift by height it would fall left of the
  // target.
  painter.setTransform(QTransform(0, 1, -1, 0, height, 0));  // (x, y) -> (height - y, x)
  painter.drawImage(0, 0, picture);
  return turned;
}

// ---- region image ----

RegionImage::RegionImage(int index, QWidget* panel) : QWidget(panel), index_(index) {
  setObjectName(QString("Image%1").arg(index + 1));
  setAutoFillBackground(false);
  hide();
}

void RegionImage::Show(const Region& region, bool outlined) {
  setGeometry(region.rect.left, region.rect.top, region.rect.width, region.rect.height);
  setToolTip(QString::fromStdString(region.hint));
  setEnabled(region.enabled);
  setVisible(region.visible);
  // An existing bitmap survives a change of size, as paintEvent stretches it. A region without a
  // picture drops it, so a later picture starts as a fresh rectangle.
  if (!region.has_picture)
    picture_ = QImage();
  else if (picture_.isNull())
    DrawRectangle(region);  // the samples carry their rectangle from the start
  outlined_ = outlined;
  update();
}

void RegionImage::DrawRectangle(const Region& region) {
  // A QImage of zero width or height is null and can't be painted on, hence at least 1 x 1.
  picture_ = QImage(std::max(region.rect.width, 1), std::max(region.rect.height, 1), QImage::Format_RGB32);
  picture_.fill(Qt::white);
  QPainter painter(&picture_);
  painter.setPen(QPen(Qt::black, 1, region.solid_outline ? Qt::SolidLine : Qt::DotLine));
  // A 1-pixel outline reaches one pixel past the given width: for 100 columns, a width of 99 puts
  // the right edge on the last one.
  painter.drawRect(0, 0, picture_.width() - 1, picture_.height() - 1);
}

void RegionImage::Turn(const QImage& base, QSize before) {
  if (picture_.isNull() || before.isEmpty()) return;
  picture_ = RotateZymImage(picture_.scaled(before), base);
  update();
}

void RegionImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!picture_.isNull()) painter.drawImage(rect(), picture_);
  if (outlined_) {
    painter.setPen(QPen(Qt::blue, 1, Qt::DotLine));
    painter.drawPolyline(QPolygon({QPoint(1, 1), QPoint(width() - 1, 1), QPoint(width() - 1, height() - 1),
                                   QPoint(1, height() - 1), QPoint(1, 1)}));
  }
}

// ---- rulers ----

Ruler::Ruler(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
  setObjectName(orientation == Qt::Horizontal ? "HorizontalRuler" : "VerticalRuler");
}

void Ruler::SetMark(std::optional<int> at) {
  mark_ = at;
  update();
}

void Ruler::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(240, 240, 220));
  painter.setPen(Qt::gray);
  const bool across = orientation_ == Qt::Horizontal;
  const int length = across ? width() : height();
  for (int at = 0; at < length; at += 10) {
    // Ticks at 0, 50, 100 and so on span the full 16 pixels, the others 16 / 3 = 5. On both rulers
    // they start at the edge that touches the panel.
    const int tick = at % 50 == 0 ? kRulerThickness : kRulerThickness / 3;
    if (across)
      painter.drawLine(at, kRulerThickness - tick, at, kRulerThickness);
    else
      painter.drawLine(0, at, tick, at);
  }
  if (!mark_) return;
  painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  if (across)
    painter.drawLine(*mark_, 0, *mark_, height());
  else
    painter.drawLine(0, *mark_, width(), *mark_);
}

// ---- workspace ----

GraphicsWorkspace::GraphicsWorkspace(RegionTable& regions, QWidget* parent)
    : QWidget(parent), regions_(regions) {
  setObjectName("GraphicsWorkspace");
  setMinimumSize(560, 420);
  panel_ = new QWidget(this);
  panel_->setObjectName("TemplatePanel");
  panel_->setAutoFillBackground(true);
  QPalette white = panel_->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel_->setPalette(white);
  panel_->setGeometry(QRect(kDesignPanelAt, QSize(kDesignWidth, kDesignHeight)));
  horizontal_ = new Ruler(Qt::Horizontal, this);
  vertical_ = new Ruler(Qt::Vertical, this);
  // As children of the panel the images are placed in panel coordinates and move along with it.
  for (int i = 0; i < kRegionCount; ++i) images_[static_cast<std::size_t>(i)] = new RegionImage(i, panel_);
  base_ = QImage(50, 50, QImage::Format_RGB32);
  base_.fill(Qt::white);
  PlaceRulers();
  Refresh();
}

void GraphicsWorkspace::Refresh() {
  for (int i = 0; i < kRegionCount; ++i) {
    const bool outlined = regions_.outline_shown() && regions_.outlined == i;
    images_[static_cast<std::size_t>(i)]->Show(regions_.region(i), outlined);
  }
}

void GraphicsWorkspace::PlaceRulers() {
  const QRect p = panel_->geometry();
  horizontal_->setGeometry(p.left(), p.top() - kRulerThickness, p.width(), kRulerThickness);
  // QRect::right() is the last column inside: a panel at 8, 180 wide, ends at 187, so its ruler
  // starts at 188.
  vertical_->setGeometry(p.right() + 1, p.top(), kRulerThickness, p.height());
}

void GraphicsWorkspace::PlacePanel(QPoint at) {
  panel_->move(at);
  if (regions_.view() == View::kDesign) PlaceRulers();
}

void GraphicsWorkspace::SetView(View view) {
  // Without this, a repeated call for the preview would save the preview's geometry as the design
  // panel's.
  if (view == regions_.view()) return;
  if (view == View::kPreview) {
    design_panel_ = panel_->geometry();
    panel_->setGeometry(kPreviewPanel);
  } else {
    panel_->setGeometry(design_panel_);
    // Called directly, since PlacePanel goes by the table's view, which is still the preview here.
    PlaceRulers();
  }
  horizontal_->setVisible(view == View::kDesign);
  vertical_->setVisible(view == View::kDesign);
  regions_.SetView(view);
  Refresh();
}

void GraphicsWorkspace::PlaceDesignPanel() {
  if (regions_.view() != View::kDesign) return;
  panel_->setGeometry(QRect(kDesignPanelAt, QSize(kDesignWidth, kDesignHeight)));
  PlaceRulers();
}

void GraphicsWorkspace::Home() { PlacePanel({8, regions_.view() == View::kDesign ? 34 : 15}); }

// Puts the panel's bottom edge at 400; a taller panel starts above the workspace, the 450 of the
// preview at -50.
void GraphicsWorkspace::End() { PlacePanel({8, kEndBottom - panel_->height()}); }

void GraphicsWorkspace::DrawPlaced(int index) { image(index)->DrawRectangle(regions_.region(index)); }

void GraphicsWorkspace::TurnPicture(int index) {
  const Rect& turned = regions_.region(index).rect;
  // The table already holds the turned size, so swapping it gives the size before: for a region
  // now 40 x 100, the picture is stretched to 100 x 40 and then turned to 40 x 100.
  image(index)->Turn(base_, QSize(turned.height, turned.width));
}

// Panel coordinates need no conversion, because PlaceRulers lines each ruler up with the panel's
// left or top edge.
void GraphicsWorkspace::SetCrossHair(std::optional<QPoint> at) {
  horizontal_->SetMark(at ? std::optional<int>(at->x()) : std::nullopt);
  vertical_->SetMark(at ? std::optional<int>(at->y()) : std::nullopt);
}

QString GraphicsWorkspace::SizeText() const {
  return QString::asprintf("Workspace Width=%d Height=%d", panel_->width(), panel_->height());
}

// ---- drag controller ----

DragController::DragController(GraphicsWorkspace& workspace, RegionTable& regions, Hooks hooks)
    : QObject(&workspace), workspace_(workspace), regions_(regions), hooks_(std::move(hooks)) {
  workspace_.panel()->installEventFilter(this);
  for (int i = 0; i < kRegionCount; ++i) workspace_.image(i)->installEventFilter(this);
}

void DragController::AddMovableBox(QWidget* box) {
  // Handle tells a box from the panel and the images by this property. The list holds bare
  // pointers that OverABox reads on a drop, so a box must outlive the drags.
  box->setProperty("movableBox", true);
  box->installEventFilter(this);
  boxes_.push_back(box);
}

bool DragController::OverABox(QPoint global) const {
  for (const QWidget* box : boxes_) {
    // The point is mapped from the screen into each box, so the boxes need not share a parent with
    // the panel. Hidden boxes refuse nothing.
    if (box->isVisible() && box->rect().contains(box->mapFromGlobal(global))) return true;
  }
  return false;
}

bool DragController::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  const char* step = type == QEvent::MouseButtonPress ? "MouseDown"
                     : type == QEvent::MouseMove      ? "DragOver"
                                                      : "EndDrag";
  bool handled = false;
  std::optional<QPoint> place_at;
  if (!RunLogged(exceptions_, "ZYMEditForm::" + widget->objectName().toStdString() + step,
                 [&] { handled = Handle(widget, static_cast<QMouseEvent*>(event), place_at); })) {
    target_ = Target::kNone;  // the drag ends where it failed
    dragged_ = nullptr;
    return true;
  }
  // Placing a region passes what it throws on to the application.
  if (place_at && hooks_.release_on_panel) hooks_.release_on_panel(place_at->x(), place_at->y());
  return handled;
}

// The press records the start, moves work from that start, and the release decides between a
// refused drop, a drop and a click. True means the event is used up and doesn't reach the widget.
bool DragController::Handle(QWidget* widget, QMouseEvent* mouse, std::optional<QPoint>& place_at) {
  const auto type = mouse->type();
  // Screen coordinates, because the widget moves under the mouse and local ones would shift with
  // it.
  const QPoint global = mouse->globalPosition().toPoint();
  auto* image = dynamic_cast<RegionImage*>(widget);
  if (type == QEvent::MouseButtonPress) {
    if (mouse->button() != Qt::LeftButton) return false;
    // Set even when the preview allows no drag, so the release is still matched and a click on the
    // panel gets through.
    dragged_ = widget;
    press_global_ = global;
    start_pos_ = widget->pos();
    moved_ = false;
    if (widget->property("movableBox").toBool()) {
      target_ = Target::kBox;
      widget->raise();
    } else if (regions_.view() == View::kPreview) {
      target_ = Target::kNone;  // nothing is dragged in the preview
    } else {
      target_ = image ? Target::kRegion : Target::kPanel;
    }
    return target_ != Target::kNone;
  }
  if (widget != dragged_) return false;
  const QPoint delta = global - press_global_;
  if (type == QEvent::MouseMove) {
    if (target_ == Target::kNone || (mouse->buttons() & Qt::LeftButton) == 0) return false;
    // A shift of (1, 1) has length 2 and still counts as a click; (2, 1) starts a drag. Once set,
    // moved_ stays set until the next press, even if the mouse returns to the start.
    moved_ = moved_ || delta.manhattanLength() > 2;
    if (!moved_) return true;
    const QPoint at = start_pos_ + delta;
    if (target_ == Target::kRegion) {
      // The image can't be null: kRegion is chosen only for a RegionImage, and this is the widget
      // that was pressed.
      regions_.MoveTo(image->index(), at.x(), at.y());
      workspace_.Refresh();
      workspace_.SetCrossHair(at);
      if (hooks_.cursor) hooks_.cursor(at);
    } else if (target_ == Target::kPanel) {
      workspace_.PlacePanel(at);
    } else {
      dragged_->move(at);
      dragged_->raise();
    }
    return true;
  }
  // Release.
  const Target target = target_;
  // Cleared before the release hooks run, so moves arriving during a hook no longer act on this
  // drag.
  target_ = Target::kNone;
  dragged_ = nullptr;
  if (moved_ && target != Target::kBox && OverABox(global)) {  // refused: back where it started
    if (target == Target::kRegion) {
      regions_.MoveTo(image->index(), start_pos_.x(), start_pos_.y());
      workspace_.SetCrossHair(std::nullopt);
      workspace_.Refresh();
    } else {
      workspace_.PlacePanel(start_pos_);
    }
    return true;
  }
  if (moved_) {
    if (target == Target::kRegion) {
      // The mark counts from 1 and the outline from 0: dropping the image with index 4 stores 5
      // and 4.
      regions_.marked = static_cast<std::uint8_t>(image->index() + 1);
      regions_.outlined = static_cast<std::uint8_t>(image->index());
      if (!regions_.outline_shown()) regions_.ToggleOutline();  // MarkZYMImage
      workspace_.SetCrossHair(std::nullopt);
      workspace_.Refresh();
      if (hooks_.region_dropped) hooks_.region_dropped(image->index());
    }
    return true;
  }
  if (target == Target::kBox) {
    if (hooks_.box_clicked) hooks_.box_clicked(widget);
    return true;
  }
  if (image != nullptr) {
    if (regions_.view() == View::kDesign && hooks_.click_on_region) hooks_.click_on_region(image->index());
    return true;
  }
  if (widget == workspace_.panel()) {
    place_at = mouse->position().toPoint();
    return true;
  }
  return target != Target::kNone;
}

}  // namespace zav::printer::editor
