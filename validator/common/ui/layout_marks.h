#pragma once
// What a window says about its own layout where a plain rule would misjudge it: a field that cuts
// its text on purpose, a picture that other controls lie on. The window-layout check of the tests
// reads these marks; nothing else does.
#include <QWidget>

namespace zav::ui {

inline constexpr char kElidesOnPurpose[] = "zavElidesOnPurpose";
inline constexpr char kUnderlay[] = "zavUnderlay";
inline constexpr char kMovesChildren[] = "zavMovesChildren";
inline constexpr char kPopUp[] = "zavPopUp";

// The widget shows only part of a long text by design (a path field that keeps the end in view, a
// line whose whole text is also its tool tip).
inline void MarkElidesOnPurpose(QWidget* widget) { widget->setProperty(kElidesOnPurpose, true); }

// A picture that its siblings may cover: a background, or a drawn picture under its own caption.
inline void MarkUnderlay(QWidget* widget) { widget->setProperty(kUnderlay, true); }

// A box that pops up in front of its siblings while it is open (and hides again), as a menu does.
inline void MarkPopUp(QWidget* widget) { widget->setProperty(kPopUp, true); }

// A view whose children may lie beyond its edges: it moves them into sight with its own controls, as
// a scroll area does.
inline void MarkMovesChildren(QWidget* widget) { widget->setProperty(kMovesChildren, true); }

}  // namespace zav::ui
