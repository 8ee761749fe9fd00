/*
 * Drives the class editor without a window: its property grids, its one entry box and a store of
 * printer classes. The fixture fills the grids and activates the editor, so a test starts on the
 * basic page at row 1. From there a test selects a page and row, calls SetupStringGrid to open the
 * entry that suits the row's kind, then commits or abandons the entry and reads the grid cell
 * back. The last test passes in a store that records the saves.
 */
#include "printer/tools/class_editor.h"

#include <gtest/gtest.h>

namespace zav::printer::tools {
namespace {

using Page = ClassEditor::Page;
using Shows = ClassEditor::EntryShows;

class ClassEditorTest : public ::testing::Test {
 protected:
  ClassEditorTest() {
    editor_.SetupStringGridInfo();
    editor_.SetupStringGrid2Info();
    editor_.SetupStringGrid3Info();
    editor_.Activate();
  }
  ClassEditor editor_;
};

TEST_F(ClassEditorTest, NamesKindsAndGridSizes) {
  const PropertyGrid& basic = editor_.Grid(Page::kBasic);
  struct Case {
    int row;
    const char* name;
    EditKind kind;
  };
  const Case cases[] = {{1, "Printer Name", EditKind::kText},
                        {2, "File Name", EditKind::kText},
                        {3, "File Name", EditKind::kText},
                        {9, "TotalDotsPerLineMM", EditKind::kValue},
                        {14, "PrintingWidthIN", EditKind::kValue},
                        {16, "PrintingWidthIN", EditKind::kValue},
                        {26, "Has Cutter", EditKind::kTrueFalse},
                        {29, "Our Of Paper", EditKind::kTrueFalse},
                        {35, "Status Delimeter", EditKind::kValue},
                        {40, "KbRamPerBlock", EditKind::kText},
                        {41, "", EditKind::kNone}};
  for (const Case& c : cases) {
    EXPECT_EQ(basic.Name(c.row), c.name) << c.row;
    EXPECT_EQ(basic.Kind(c.row), c.kind) << c.row;
  }
  EXPECT_EQ(basic.Rows(), 42);
  for (Page page : {Page::kCommandSequences, Page::kCustomCommands}) {
    const PropertyGrid& grid = editor_.Grid(page);
    EXPECT_EQ(grid.Rows(), 256);
    // Rows 99 and 100 pin the edge where rows stop having a kind, well short of the grid's 256
    // rows.
    EXPECT_EQ(grid.Kind(99), EditKind::kText);
    EXPECT_EQ(grid.Kind(100), EditKind::kNone);
    EXPECT_EQ(grid.Marker(1), "->");
  }
  EXPECT_EQ(ClassEditor::HeaderText(Page::kBasic), "Property");
  EXPECT_EQ(ClassEditor::HeaderText(Page::kCustomCommands), "Properties - 255 Total");
}

TEST_F(ClassEditorTest, TrueFalseChoicePresetOnlyForExactlyTrue) {
  editor_.SelectRow(26);
  EXPECT_EQ(editor_.Grid(Page::kBasic).Marker(1), "");
  EXPECT_EQ(editor_.Grid(Page::kBasic).Marker(26), "->");
  // Only the exact text "True" presets the choice: an empty cell, lower case or a trailing space
  // opens it on false.
  for (const char* cell : {"", "true", "True ", "False"}) {
    editor_.Grid(Page::kBasic).SetData(26, cell);
    editor_.SetupStringGrid();
    EXPECT_EQ(editor_.Entry(), Shows::kChoice);
    EXPECT_FALSE(editor_.ChoiceIsTrue()) << cell;
  }
  // Choosing writes the cell and hides the entry in one step, so SetupStringGrid runs again below
  // to open it from the new cell.
  editor_.ChooseTrueFalse(true);
  EXPECT_EQ(editor_.Grid(Page::kBasic).Data(26), "True");
  EXPECT_EQ(editor_.Entry(), Shows::kHidden);
  editor_.SetupStringGrid();
  EXPECT_TRUE(editor_.ChoiceIsTrue());
}

TEST_F(ClassEditorTest, EnterWritesEscKeepsTheCellAnd255Characters) {
  editor_.SetupStringGrid();  // row 1, a text
  ASSERT_EQ(editor_.Entry(), Shows::kText);
  // The 300 characters are cut to 255 as they are typed, before EnterText copies them to the cell.
  editor_.TypeEntry(std::string(300, 'p'));
  EXPECT_EQ(editor_.EntryText().size(), 255u);
  editor_.EnterText();
  EXPECT_EQ(editor_.Grid(Page::kBasic).Data(1), std::string(255, 'p'));

  editor_.SetupStringGrid();
  EXPECT_EQ(editor_.EntryText(), std::string(255, 'p'));
  editor_.TypeEntry("changed");
  editor_.Escape();
  EXPECT_EQ(editor_.Entry(), Shows::kHidden);
  EXPECT_EQ(editor_.EntryText(), "");
  EXPECT_EQ(editor_.Grid(Page::kBasic).Data(1), std::string(255, 'p'));
}

TEST_F(ClassEditorTest, RowsWithoutAKindOpenNoEntryBox) {
  editor_.ShowPage(Page::kCommandSequences);
  editor_.SelectRow(99);
  editor_.SetupStringGrid();
  EXPECT_EQ(editor_.Entry(), Shows::kText);
  editor_.SelectRow(100);
  editor_.SetupStringGrid();
  EXPECT_EQ(editor_.Entry(), Shows::kHidden);
  // With the entry hidden, EnterText must leave the cell as it was.
  editor_.EnterText();
  EXPECT_EQ(editor_.Grid(Page::kCommandSequences).Data(100), "");
  editor_.ShowPage(Page::kBasic);
  editor_.SelectRow(41);
  editor_.SetupStringGrid();
  EXPECT_EQ(editor_.Entry(), Shows::kHidden);
}

// Returns the names a test sets and records each index passed to SaveThisPC, so a refused save
// shows as an empty list.
class FakeStore : public PrinterClassStore {
 public:
  std::vector<std::string> ClassNames() const override { return names; }
  void SaveThisPC(int index) override { saved.push_back(index); }
  std::vector<std::string> names;
  std::vector<int> saved;
};

TEST_F(ClassEditorTest, SaveNeedsAClassAndTheListTakesNamedClasses) {
  FakeStore store;
  EXPECT_EQ(editor_.SaveThisPrinter(store), std::optional<std::string>("Select a Printer and try again!"));
  EXPECT_TRUE(store.saved.empty());
  // 256 unnamed classes give an empty list, yet the editor still enters mode 2.
  store.names = std::vector<std::string>(256);
  EXPECT_TRUE(editor_.EditExistingClass(store).empty());
  EXPECT_EQ(editor_.Mode(), 2);
  store.names[3] = "QJX1";
  store.names[200] = "QJX2";
  // Unnamed classes are left out, so a position in this list is not the class index: "QJX2" is
  // second here but 200 in the store.
  EXPECT_EQ(editor_.EditExistingClass(store), (std::vector<std::string>{"QJX1", "QJX2"}));
  editor_.AddNewClass();
  EXPECT_EQ(editor_.Mode(), 1);
  editor_.Activate();
  EXPECT_EQ(editor_.Mode(), 0);
}

}  // namespace
}  // namespace zav::printer::tools
