/*
 * Shrinks a window to the free area of its screen, then moves it by the least distance that brings
 * its frame inside.
 */
#include "validator/common/ui/window_placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zav::ui {

void KeepOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect free = screen->availableGeometry();
  const QRect inner = window->geometry();
  const QRect outer = window->frameGeometry();
  const QSize frame = outer.size() - inner.size();
  const QSize fitting = inner.size().boundedTo(free.size() - frame);
  // The window's minimum size wins over the screen, so the result may still be too large.
  if (fitting != inner.size()) window->resize(fitting.expandedTo(window->minimumSize()));
  const QSize whole = window->frameGeometry().size();
  // right() is the last pixel inside, hence the + 1: with 1280 free from 0, a 400 wide window at
  // 1000 moves to 880. For a window wider than the area, max keeps the bounds in order and the
  // left edge wins.
  const int x = std::clamp(outer.x(), free.left(), std::max(free.left(), free.right() + 1 - whole.width()));
  const int y = std::clamp(outer.y(), free.top(), std::max(free.top(), free.bottom() + 1 - whole.height()));
  if (QPoint(x, y) != outer.topLeft()) window->move(x, y);
}

}  // namespace zav::ui
