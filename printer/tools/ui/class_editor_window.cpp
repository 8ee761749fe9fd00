/*
 * Shows the state of a ClassEditor in three grids and one floating entry box, and turns clicks,
 * keys and drags into calls on it. The editor holds the state: handlers that alter the entry, page
 * or selection change it first and then call Refresh, which copies it into the widgets. A marker
 * is selected by a click, an entry opens by double click or Enter, and typed text reaches the
 * editor at each edit but is entered by Enter. Classes are saved to and listed from the store,
 * held by reference, so it must outlive the window.
 */
#include "printer/tools/ui/class_editor_window.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "printer/core/app_config.h"
#include "printer/core/ui/widgets.h"
#include "printer/tools/ui/guarded.h"

namespace zav::printer {
namespace {

using Page = tools::ClassEditor::Page;
using Shows = tools::ClassEditor::EntryShows;

// The widths also place the entry box: eventFilter adds the first two and three grid lines, 150 +
// 25 + 6 = 181, to reach the data column. A changed column width must therefore be changed here,
// not in MakeGrid.
constexpr int kNameWidth = 150;
constexpr int kMarkerWidth = 25;
constexpr int kDataWidth = 310;
constexpr int kGridLineWidth = 2;

// Starts with no rows; the constructor sets the count. In-cell editing is off because values are
// entered through the entry box and the editor.
QTableWidget* MakeGrid(QWidget* parent, const char* name) {
  auto* grid = new QTableWidget(0, 3, parent);
  grid->setObjectName(name);
  grid->horizontalHeader()->setVisible(false);
  grid->verticalHeader()->setVisible(false);
  grid->setColumnWidth(0, kNameWidth);
  grid->setColumnWidth(1, kMarkerWidth);
  grid->setColumnWidth(2, kDataWidth);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  return grid;
}

// Creates the item the first time a cell is written and reuses it afterwards, so repeated
// refreshes replace only the text. Cells outside column 1 lose the selectable flag, which leaves
// the marker column as the one that can be selected.
void SetCell(QTableWidget* grid, int row, int column, const std::string& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    if (column != 1) item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
    grid->setItem(row, column, item);
  }
  item->setText(QString::fromStdString(text));
}

}  // namespace

// Builds the widgets and connections but writes no cell text; that comes with the first Refresh,
// from SetupGrids or Activate.
ClassEditorWindow::ClassEditorWindow(UiContext& context, tools::PrinterClassStore& store, QWidget* parent)
    : ModuleWindow(context, "AddPrinterForm", parent), store_(store) {
  setWindowTitle("Harkon Instruments - Printer Class Editor!");
  auto* layout = new QVBoxLayout(this);
  ToolPanel tools(this, layout);
  back_ = tools.Add(1, "Back to prior", "Back");
  connect(back_, &QToolButton::clicked, this, &QDialog::close);
  connect(tools.Add(2, "About This Application!", "About"), &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("AboutForm", nullptr); });
  connect(tools.Add(3, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  connect(tools.Add(4, "Save This Printer Information!", "Save"), &QToolButton::clicked, this,
          [this] { SaveThisPrinter(); });
  connect(tools.Add(5, "Add New Printer Class!", "Add"), &QToolButton::clicked, this,
          [this] { editor_.AddNewClass(); });
  connect(tools.Add(6, "Edit Existing Printer Class!", "Edit"), &QToolButton::clicked, this,
          [this] { EditExisting(); });

  class_list_ = new QComboBox(this);
  class_list_->setObjectName("ComboBox1");
  class_list_->setEditable(true);
  layout->addWidget(class_list_);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  const char* titles[] = {"Basic Properties", "Command Sequences", "Custom Commands"};
  for (std::size_t i = 0; i < grids_.size(); ++i) {
    grids_[i] = MakeGrid(pages_, i == 0 ? "StringGrid1" : i == 1 ? "StringGrid2" : "StringGrid3");
    grids_[i]->setRowCount(editor_.Grid(static_cast<Page>(i)).Rows());
    // The filter is needed on both objects: key presses go to the grid, while mouse presses go to
    // its viewport.
    grids_[i]->installEventFilter(this);
    grids_[i]->viewport()->installEventFilter(this);
    pages_->addTab(grids_[i], titles[i]);
    connect(grids_[i], &QTableWidget::cellClicked, this,
            [this](int row, int column) { SelectCell(row, column); });
    connect(grids_[i], &QTableWidget::cellDoubleClicked, this, [this](int, int) { OpenEntry(); });
    // The box does not move with the rows, so after a scroll it would stand beside the wrong one.
    // It is closed in the editor as well as on screen, or the next Refresh would show it again.
    connect(grids_[i]->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
      editor_.HideEntry();
      entry_box_->hide();
    });
  }
  // Connected after the tabs are added, since adding the first tab already emits currentChanged.
  // The refreshing_ test ignores page changes that Refresh makes itself.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    if (refreshing_) return;
    editor_.ShowPage(static_cast<Page>(page));
    Refresh();
  });
  layout->addWidget(pages_, 1);
  auto* status = new QFrame(this);  // nothing writes into it
  status->setObjectName("StatusBar1");
  status->setToolTip("Application Status");
  status->setFrameShape(QFrame::StyledPanel);
  status->setFixedHeight(20);
  layout->addWidget(status);

  entry_box_ = new QFrame(this);
  entry_box_->setObjectName("Panel1");
  entry_box_->setToolTip("Enter Selection");
  entry_box_->setFrameShape(QFrame::Box);
  auto* entry_layout = new QVBoxLayout(entry_box_);
  entry_layout->setContentsMargins(1, 1, 1, 1);
  auto* grip = new QLabel("Enter Selection", entry_box_);
  grip->setObjectName("EntryGrip");
  grip->setCursor(Qt::SizeAllCursor);
  grip->installEventFilter(this);
  grip_ = grip;
  entry_layout->addWidget(grip_);
  choice_ = new QListWidget(entry_box_);
  choice_->setObjectName("ListBox1");
  // The order and the wording both matter: Refresh selects row 0 for true and row 1 for false, and
  // the click handler compares the text with "True".
  choice_->addItems({"True", "False"});
  field_ = new QLineEdit(entry_box_);
  field_->setObjectName("Edit1");
  field_->setMaxLength(static_cast<int>(tools::kLongestEntry));
  field_->installEventFilter(this);
  entry_layout->addWidget(choice_);
  entry_layout->addWidget(field_);
  entry_box_->hide();
  connect(choice_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    editor_.ChooseTrueFalse(item->text() == "True");
    Refresh();
  });
  // textEdited fires for the user's edits but not for setText, so the text that Refresh puts into
  // the field does not come back as typing.
  connect(field_, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor_.TypeEntry(text.toStdString()); });
  resize(560, 560);
}

void ClassEditorWindow::SetupGrids() {
  Guarded(context_, "SetupStringGridInfo", [this] { editor_.SetupStringGridInfo(); });
  Guarded(context_, "SetupStringGrid2Info", [this] { editor_.SetupStringGrid2Info(); });
  Guarded(context_, "SetupStringGrid3Info", [this] { editor_.SetupStringGrid3Info(); });
  Refresh();
}

// Activate runs before the base class handles the show event, and again at each later show.
bool ClassEditorWindow::event(QEvent* event) {
  if (event->type() == QEvent::Show) Activate();
  return ModuleWindow::event(event);
}

// The editor is activated before Refresh so that the widgets show its new state. The back button
// is hidden when SingleModule() holds.
void ClassEditorWindow::Activate() {
  editor_.Activate();
  back_->setVisible(!SingleModule());
  PlaceAtMainWindow(context_, this);
  Refresh();
  context_.nav.ShowDistributionNotice();
}

// Shows the core's state: names, markers, data, headers, the page and the entry box.
void ClassEditorWindow::Refresh() {
  // Set while the widgets are written, because setCurrentIndex below can emit currentChanged,
  // whose handler would call ShowPage and start a nested Refresh.
  refreshing_ = true;
  for (std::size_t i = 0; i < grids_.size(); ++i) {
    const auto page = static_cast<Page>(i);
    const tools::PropertyGrid& grid = editor_.Grid(page);
    QTableWidget* view = grids_[i];
    // Row 0 is the header, written after the loop, so the data starts at 1. Row counts are set
    // once in the constructor, so this relies on Rows() not growing later.
    for (int row = 1; row < grid.Rows(); ++row) {
      SetCell(view, row, 0, grid.Name(row));
      SetCell(view, row, 1, grid.Marker(row));
      SetCell(view, row, 2, grid.Data(row));
    }
    SetCell(view, 0, 0, tools::ClassEditor::HeaderText(page));
    SetCell(view, 0, 1, std::to_string(grid.SelectedRow()));
    SetCell(view, 0, 2, "Data");
  }
  pages_->setCurrentIndex(static_cast<int>(editor_.ActivePage()));
  switch (editor_.Entry()) {
    case Shows::kHidden: entry_box_->hide(); break;
    case Shows::kChoice:
      // The unused widget is hidden before adjustSize so that the box shrinks to the one that
      // stays. raise() is needed because the box lies over the grids.
      field_->hide();
      choice_->show();
      choice_->setCurrentRow(editor_.ChoiceIsTrue() ? 0 : 1);
      entry_box_->adjustSize();
      entry_box_->show();
      entry_box_->raise();
      break;
    case Shows::kText:
      choice_->hide();
      field_->show();
      field_->setFixedWidth(kDataWidth - 18);
      entry_box_->adjustSize();
      entry_box_->show();
      entry_box_->raise();
      field_->setFocus();
      break;
  }
  field_->setText(QString::fromStdString(editor_.EntryText()));
  refreshing_ = false;
}

void ClassEditorWindow::SelectCell(int row, int column) {
  if (column != 1) return;  // only the marker column can be selected
  editor_.SelectRow(row);
  Refresh();
}

// Does not place the box: it stays where the last mouse press in a grid or the last drag put it.
// The editor decides whether a choice or a text field appears, and Refresh shows it.
void ClassEditorWindow::OpenEntry() {
  Guarded(context_, "SetupStringGrid", [this] {
    editor_.SetupStringGrid();
    Refresh();
  });
}

void ClassEditorWindow::SaveThisPrinter() {
  Guarded(context_, "AddPrinterForm::SpeedButton4Click", [this] {
    if (auto message = editor_.SaveThisPrinter(store_)) {
      context_.prompt.ShowMessage(this, Qs(*message), tools::kClassInfoCaption);
    }
  });
}

void ClassEditorWindow::EditExisting() {
  Guarded(context_, "AddPrinterForm::SpeedButton6Click", [this] {
    class_list_->clear();
    const auto names = editor_.EditExistingClass(store_);
    for (const std::string& name : names) class_list_->addItem(Qs(name));
    // The notice goes into the edit line and not into the list, so it cannot be picked as a class
    // name.
    if (names.empty()) class_list_->setEditText(tools::kNoPrinterFound);
  });
}

// Returns true when the event was used for dragging. A press with another button than the left
// returns false and leaves dragging_ off, so the moves that follow are ignored too.
bool ClassEditorWindow::DragEntryBox(QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonPress) {
    dragging_ = mouse->button() == Qt::LeftButton;
    // Keeps the distance from the box's corner to the pointer, so the box does not jump when the
    // drag starts. With the grip at (1, 1) in the box and a press at (10, 5) in the grip, the
    // offset is (11, 6).
    grip_offset_ = grip_->mapTo(entry_box_, mouse->position().toPoint());
    return dragging_;
  }
  if (!dragging_) return false;
  if (type == QEvent::MouseButtonRelease) dragging_ = false;
  Guarded(context_, "AddPrinterForm::Panel1EndDrag", [&] {
    // Global coordinates are used because the grip moves along with the box. A pointer at (200,
    // 100) in the window with the offset (11, 6) puts the box at (189, 94). A release also passes
    // through here, so the box ends where the button was let go.
    const QPoint at = mapFromGlobal(mouse->globalPosition().toPoint()) - grip_offset_;
    // The inner max keeps the upper bound from going below 0, which std::clamp does not allow. In
    // a window 560 wide, a box of 300 can move from 0 to 260, and one of 600 stays at 0.
    entry_box_->move(std::clamp(at.x(), 0, std::max(0, width() - entry_box_->width())),
                     std::clamp(at.y(), 0, std::max(0, height() - entry_box_->height())));
  });
  return true;
}

bool ClassEditorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grip_ && DragEntryBox(event)) return true;
  if (event->type() == QEvent::MouseButtonPress) {
    // Places the box at each press, before a double click can open it. The press is not consumed
    // here. For a grid whose top is at 120 in the window, a press at y 100 gives 100 + 120 - 8 =
    // 212.
    for (QTableWidget* grid : grids_) {
      if (watched != grid->viewport()) continue;
      const int y = static_cast<QMouseEvent*>(event)->position().toPoint().y();
      const QPoint page_top = grid->mapTo(this, QPoint(0, 0));
      entry_box_->move(page_top.x() + kNameWidth + kMarkerWidth + 3 * kGridLineWidth, y + page_top.y() - 8);
    }
  }
  if (event->type() != QEvent::KeyPress) return ModuleWindow::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Consumed, because an Escape that reached the dialog would close the whole window instead of
  // just leaving the entry.
  if (key == Qt::Key_Escape) {
    editor_.Escape();
    Refresh();
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // In the field, Enter enters the typed text. On the first grid it opens an entry only from the
    // marker column, while the other two grids open from any column. The key is consumed even when
    // nothing opens.
    if (watched == field_) {
      editor_.EnterText();
      Refresh();
    } else if (watched != grids_[0] || grids_[0]->currentColumn() == 1) {
      OpenEntry();
    }
    return true;
  }
  return ModuleWindow::eventFilter(watched, event);
}

}  // namespace zav::printer
