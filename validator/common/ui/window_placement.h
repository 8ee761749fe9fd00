#pragma once
// Keeps a top-level window wholly on its screen, as a person needs it on a small display.
class QWidget;

namespace zav::ui {

// No larger than the screen's free area with the window's frame, and moved in from any edge it
// passes. Call it once the window has its size (its show event, or after it has grown).
void KeepOnScreen(QWidget* window);

}  // namespace zav::ui
