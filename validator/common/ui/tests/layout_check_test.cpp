// The window-layout check on small windows that each show one fault a person would see.
#include "validator/common/ui/testing/layout_check.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <functional>
#include <memory>

#include "validator/common/ui/layout_marks.h"

namespace zav::ui::testing {
namespace {

// One row of the table: a window and what the check must say of it. The fault is looked for as a
// substring of the reported lines, so a row can leave out measured text widths, which depend on
// the font.
struct Case {
  const char* name;
  std::function<void(QWidget&)> build;
  const char* fault;  // a part of the one line expected, or nullptr for a window without faults
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

// The window owns the button. Its text doubles as its object name, which the expected fault lines
// quote, and its place is set by hand, with no layout that could move it.
QPushButton* Button(QWidget& window, const char* text, QRect at) {
  auto* button = new QPushButton(text, &window);
  button->setObjectName(text);
  button->setGeometry(at);
  return button;
}

// Takes the name apart from the text, so that a label without text can still be found in a fault
// line, as Image1 is.
QLabel* Label(QWidget& window, const char* name, const char* text, QRect at) {
  auto* label = new QLabel(text, &window);
  label->setObjectName(name);
  label->setGeometry(at);
  return label;
}

// Widgets and pixmaps are made inside the lambdas because the table is filled before main, when Qt
// has no application object yet. Row names become test names, so they must be unique and hold only
// letters, digits or underscores.
const Case kCases[] = {
    {"CleanWindow",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "OK", {10, 10, 80, 26});
       Button(w, "Cancel", {100, 10, 80, 26});
       Label(w, "Caption", "Serial #", {10, 50, 120, 20});
     },
     nullptr},
    {"WindowWiderThanTheScreen", [](QWidget& w) { w.resize(1379, 600); },
     "is not inside the 1280 x 800 screen"},
    {"WindowTallerThanTheScreen", [](QWidget& w) { w.resize(940, 837); },
     "is not inside the 1280 x 800 screen"},
    {"ButtonTextCut",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "Disconnect", {10, 10, 40, 26});
     },
     "Disconnect\": text needs"},
    {"ToolButtonTextCut",
     [](QWidget& w) {
       w.resize(400, 300);
       auto* tool = new QToolButton(&w);
       tool->setObjectName("SpeedButton4");
       tool->setText("Print Manager");
       tool->setGeometry(10, 10, 60, 32);
     },
     "SpeedButton4 \"Print Manager\": text needs"},
    {"LabelTextCut",
     [](QWidget& w) {
       w.resize(400, 300);
       // The leading space is missing from the expected line: a reported text is trimmed. Its 40
       // characters are quoted whole, while the 46 of StsEdit below come out as the first 37 and
       // three dots.
       Label(w, "Status", " Press Start button to start calibration.", {10, 10, 60, 20});
     },
     "Status \"Press Start button to start calibration.\": text needs"},
    {"LabelCutOnPurpose",
     [](QWidget& w) {
       w.resize(400, 300);
       MarkElidesOnPurpose(Label(w, "Path", "/a/very/long/path/to/a/firmware/file.vfx", {10, 10, 60, 20}));
     },
     nullptr},
    {"ReadOnlyFieldCut",
     [](QWidget& w) {
       w.resize(400, 300);
       auto* edit = new QLineEdit("Download Complete! Waiting for Next Printer!!!", &w);
       edit->setObjectName("StsEdit");
       edit->setReadOnly(true);
       edit->setGeometry(10, 10, 100, 24);
     },
     "StsEdit \"Download Complete! Waiting for Next P...\": text needs"},
    {"OverlappingButtons",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "START", {10, 10, 80, 26});
       // START fills x 10 to 89 and STOP begins at 60, so they share 30 pixels.
       Button(w, "STOP", {60, 10, 80, 26});
     },
     "STOP\": overlaps START"},
    {"PictureUnderOthers",
     [](QWidget& w) {
       w.resize(400, 300);
       // Fills the whole window, so OK lies on it and the mark is what keeps that from being an
       // overlap. With neither a hint nor a scaled picture, its emptiness is no fault either.
       MarkUnderlay(Label(w, "Background", "", {0, 0, 400, 300}));
       Button(w, "OK", {10, 10, 80, 26});
     },
     nullptr},
    {"PopUpInFrontOfOthers",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "OK", {10, 10, 80, 26});
       auto* box = new QGroupBox("Editor Preferences", &w);
       box->setGeometry(5, 5, 200, 100);
       MarkPopUp(box);
     },
     nullptr},
    {"ChildOutOfItsParent",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "EXIT", {360, 10, 80, 26});
     },
     "EXIT\": 80 x 26 at 360,10 reaches out of its parent (400 x 300)"},
    {"BlankIcon",
     [](QWidget& w) {
       w.resize(400, 300);
       // The tool tip makes the empty label a control that a person would look for.
       Label(w, "Image1", "", {10, 10, 73, 70})->setToolTip("ZYM Editor");
     },
     "Image1: shows nothing"},
    {"ButtonWithoutTextOrIcon",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "", {10, 10, 80, 26});
     },
     "shows nothing"},
    {"ZeroSize",
     [](QWidget& w) {
       w.resize(400, 300);
       Button(w, "OK", {10, 10, 0, 26});
     },
     "visible with no size"},
    {"ContentsCoverTheGroupCaption",
     [](QWidget& w) {
       w.resize(400, 300);
       auto* box = new QGroupBox(" Comm 1 Stats: Baud Rate=38400", &w);
       box->setObjectName("GroupBox1");
       box->setGeometry(10, 10, 380, 60);
       auto* strip = new QLabel(box);
       strip->setObjectName("Image31");
       strip->setPixmap(QPixmap(40, 46));
       // The strip ends at 4 + 46 = 50 inside a box 60 high, so it stays within its parent and the
       // fault is its place over the caption.
       strip->setGeometry(10, 4, 40, 46);
     },
     "Image31: covers the caption of its group box"},
    {"GroupCaptionCut",
     [](QWidget& w) {
       w.resize(400, 300);
       auto* box = new QGroupBox(" Comm 1 Stats: Baud Rate=38400 DownLoads Completed= 0", &w);
       box->setObjectName("GroupBox1");
       box->setGeometry(10, 10, 100, 60);
     },
     "GroupBox1 \"Comm 1 Stats: Baud Rate=38400 DownLoa...\": text needs"},
    {"StatusBarPanelsPastTheEdge",
     [](QWidget& w) {
       w.resize(800, 300);
       auto* window = qobject_cast<QMainWindow*>(&w);
       // The first three panels take 180 + 200 + 400 = 780 of the 800 pixels, so the fourth, fixed
       // at 500, cannot fit.
       for (const int width : {180, 200, 400, 500}) {
         auto* panel = new QLabel(window->statusBar());
         panel->setFixedWidth(width);
         window->statusBar()->addWidget(panel);
       }
     },
     "reaches out of its parent"},
    {"ScrolledContentsMayExceedTheirViewport",
     [](QWidget& w) {
       w.resize(400, 300);
       auto* area = new QScrollArea(&w);
       area->setGeometry(0, 0, 400, 300);
       auto* contents = new QWidget;
       // A scroll area does not resize its contents by default, so they keep 1000 x 1000 in a 400
       // x 300 view; setWidget then takes ownership of them.
       contents->resize(1000, 1000);
       area->setWidget(contents);
     },
     nullptr},
};

class LayoutCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayoutCheckTest, FindsWhatAPersonSees) {
  const Case& c = GetParam();
  QMainWindow window;
  window.setObjectName("Window");
  auto* central = new QWidget;
  window.setCentralWidget(central);
  // The faults lie in the window itself; a main window gives the status bar case its bar.
  QWidget& target =
      std::string(c.name) == "StatusBarPanelsPastTheEdge" ? static_cast<QWidget&>(window) : *central;
  c.build(target);
  // The main window lays out its central widget, so a size given to that widget alone would not
  // last; the window takes it over.
  if (&target == central) window.resize(central->size());
  // At the origin, a window of up to 1280 x 800 lies on the screen, so a screen fault comes from
  // the size and not from the placement.
  window.move(0, 0);
  const QStringList problems = LayoutProblems(&window);
  if (c.fault == nullptr) {
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    return;
  }
  ASSERT_FALSE(problems.isEmpty());
  EXPECT_TRUE(problems.join("\n").contains(c.fault)) << problems.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, LayoutCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(LayoutCheck, HiddenWindowIsShownForTheCheckAndHiddenAgain) {
  QWidget window;
  window.resize(2000, 100);
  // 2000 is wider than the screen's 1280, so the check fails, and the window must be hidden again
  // even then.
  EXPECT_FALSE(LaidOutForPeople(&window));
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace zav::ui::testing
