/*
 * Drives the printer class editor window through its signals, simulated keys and mouse, then reads
 * the grid cells and entry widgets back. The fixture sets a configuration flag, fills the grids
 * and shows the window before each test, backed by a store of blank class names. Clicks are mostly
 * emitted as grid signals with a row and column, so these tests don't depend on where a cell lies
 * on the screen.
 */
#include "printer/tools/ui/class_editor_window.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "printer/core/ui/tests/window_test.h"

namespace zav::printer {
namespace {

// Gives 256 blank names and ignores saving, so the tests run without any named class.
class NoClasses final : public tools::PrinterClassStore {
 public:
  std::vector<std::string> ClassNames() const override { return std::vector<std::string>(256); }
  void SaveThisPC(int) override {}
};

class ClassEditorWindowTest : public testing::WindowTest {
 protected:
  // The window already exists when this body runs, so the flag is set before SetupGrids, not
  // before construction. Showing it matters because isVisible is false for children of a hidden
  // window.
  ClassEditorWindowTest() {
    shell_.config.SetFlag(kSeveralModules, true);
    window_.SetupGrids();
    window_.show();
  }
  // A cell without an item and a cell with empty text both read as "".
  QString Cell(int page, int row, int column) const {
    QTableWidgetItem* item = window_.Grid(page)->item(row, column);
    return item ? item->text() : QString();
  }
  // Declared before the window, which is built with it, so it is created first and destroyed last.
  NoClasses store_;
  ClassEditorWindow window_{context_, store_};
};

TEST_F(ClassEditorWindowTest, GridsShowNamesMarkersAndHeaders) {
  EXPECT_EQ(window_.windowTitle(), "Harkon Instruments - Printer Class Editor!");
  EXPECT_EQ(Cell(0, 1, 0), "Printer Name");
  EXPECT_EQ(Cell(0, 1, 1), "->");
  EXPECT_EQ(Cell(0, 0, 0), "Property");
  EXPECT_EQ(Cell(0, 0, 1), "1");
  EXPECT_EQ(Cell(1, 0, 0), "Properties - 255 Total");
  // Row 0 holds the headers, so 255 properties make 256 rows.
  EXPECT_EQ(window_.Grid(1)->rowCount(), 256);
  EXPECT_EQ(window_.Grid(0)->rowCount(), 42);
}

TEST_F(ClassEditorWindowTest, EnterWritesTheCellAndEscapeKeepsIt) {
  // A click moves the "->" marker from row 1 to row 4 and puts the row number in the header. The
  // typed value goes to column 2, beside the marker.
  emit window_.Grid(0)->cellClicked(4, 1);
  EXPECT_EQ(Cell(0, 4, 1), "->");
  EXPECT_EQ(Cell(0, 1, 1), "");
  EXPECT_EQ(Cell(0, 0, 1), "4");
  emit window_.Grid(0)->cellDoubleClicked(4, 1);
  ASSERT_TRUE(window_.EntryBox()->isVisible());
  QTest::keyClicks(window_.EntryField(), "1.07");
  QTest::keyClick(window_.EntryField(), Qt::Key_Return);
  EXPECT_EQ(Cell(0, 4, 2), "1.07");
  EXPECT_FALSE(window_.EntryBox()->isVisible());

  // Escape drops the typed "x", empties the field and must leave the window itself open.
  emit window_.Grid(0)->cellDoubleClicked(4, 1);
  QTest::keyClicks(window_.EntryField(), "x");
  QTest::keyClick(window_.EntryField(), Qt::Key_Escape);
  EXPECT_EQ(Cell(0, 4, 2), "1.07");
  EXPECT_EQ(window_.EntryField()->text(), "");
  EXPECT_TRUE(window_.isVisible());
}

TEST_F(ClassEditorWindowTest, TrueFalseChoiceAndRowsWithoutAKind) {
  // Row 26 offers a list in place of free text, and with nothing entered it starts on "False".
  emit window_.Grid(0)->cellClicked(26, 1);
  emit window_.Grid(0)->cellDoubleClicked(26, 1);
  ASSERT_TRUE(window_.EntryChoice()->isVisible());
  EXPECT_EQ(window_.EntryChoice()->currentItem()->text(), "False");
  emit window_.EntryChoice()->itemClicked(window_.EntryChoice()->item(0));
  EXPECT_EQ(Cell(0, 26, 2), "True");
  EXPECT_FALSE(window_.EntryBox()->isVisible());

  window_.Pages()->setCurrentIndex(2);
  emit window_.Grid(2)->cellClicked(150, 1);
  emit window_.Grid(2)->cellDoubleClicked(150, 1);
  EXPECT_FALSE(window_.EntryBox()->isVisible());
}

TEST_F(ClassEditorWindowTest, EntryBoxFollowsItsGripAndStaysInsideTheWindow) {
  emit window_.Grid(0)->cellDoubleClicked(1, 1);
  QFrame* box = window_.EntryBox();
  ASSERT_TRUE(box->isVisible());
  QWidget* grip = window_.EntryGrip();
  const QPoint start = box->pos();
  const QPoint hold(4, 4);
  const QPoint from = grip->mapTo(&window_, hold);
  QTest::mousePress(grip, Qt::LeftButton, {}, hold);
  // QTest wants positions local to the grip, so the target is worked out in window coordinates, 20
  // right and 30 down, and mapped back.
  QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFrom(&window_, from + QPoint(20, 30)));
  EXPECT_EQ(box->pos(), start + QPoint(20, 30));

  QTest::mousePress(grip, Qt::LeftButton, {}, hold);
  // A release far beyond the top right corner must stop at the edges: y becomes 0 and x the window
  // width less the box width.
  QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFrom(&window_, QPoint(5000, -5000)));
  EXPECT_EQ(box->pos(), QPoint(window_.width() - box->width(), 0));
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(window_.EntryField()->text(), "");
}

TEST_F(ClassEditorWindowTest, SaveAndEditButtons) {
  window_.findChild<QToolButton*>("SpeedButton4")->click();
  window_.findChild<QToolButton*>("SpeedButton6")->click();
  // The two clicks together leave exactly one message.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Printer Class Info.: Select a Printer and try again!"});
  EXPECT_EQ(window_.ClassList()->count(), 0);
  EXPECT_EQ(window_.ClassList()->currentText(), "No Printer Found!");
}

}  // namespace
}  // namespace zav::printer
