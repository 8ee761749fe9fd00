#pragma once
// The window-layout check of the window tests: a window as a person sees it on a 1280 x 800 screen.
// For every visible widget of a top-level window it checks that
//   - it lies inside the screen and inside its parent (a scroll area's contents may exceed it),
//   - it does not overlap a visible sibling control (a widget marked as an underlay may be covered)
//     nor the caption of its group box,
//   - the text of a label, button, group box or read-only field fits it (unless it is marked as
//     cutting its text on purpose, see validator/common/ui/layout_marks.h),
//   - it has a size, and a picture or button shows something (a label with a hint or a scaled
//     picture but no text and no picture is an invisible control).
//
//   EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&window));
//
// A hidden window is shown for the check and hidden again; pending layouts are settled first.
#include <gtest/gtest.h>

#include <QSize>
#include <QStringList>

class QWidget;

namespace zav::ui::testing {

inline constexpr QSize kPersonScreen{1280, 800};

// What a person would find wrong with `window`, one line a fault; empty when nothing.
QStringList LayoutProblems(QWidget* window);

// For EXPECT_TRUE: success when LayoutProblems is empty, else a failure that lists them.
::testing::AssertionResult LaidOutForPeople(QWidget* window);

}  // namespace zav::ui::testing
