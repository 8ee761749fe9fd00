/*
 * Builds two dialogs: a window that asks for print files and lets a framed panel be dragged about,
 * and an about box with version, credits and operating system text. Importing and saving here end
 * with the dialog's answer, of which just the file name is kept. The tool buttons run the public
 * methods, whose bodies go through GuardedAs, so a standard exception lands in the context's log
 * and not in Qt's event loop. Mouse events of the panel reach eventFilter, which turns the end of
 * a left-button drag into a call of DropImageAt.
 */
#include "printer/tools/ui/print_file_windows.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "printer/core/command_tables.h"
#include "printer/core/ui/dialog_filters.h"
#include "printer/core/ui/widgets.h"
#include "printer/tools/file_dump.h"
#include "printer/tools/print_file_editor.h"
#include "printer/tools/ui/guarded.h"
#include "validator/common/ui/layout_marks.h"

namespace zav::printer {
namespace {

// Labels and patterns alternate between the bars, so this holds three filters: *.bmp, *.prn and
// *.*.
constexpr char kImportFilter[] = "Bitmap(*.bmp)|*.bmp|Harkon Printer Files (*.prn)|*.prn|All Files (*.*)|*.*";
constexpr char kPrintFileFilter[] = "Name.prn|*.prn";

// An accepted path is cut to its last part, so /jobs/logo.bmp gives logo.bmp and the folder is not
// kept. A cancelled dialog gives the fixed kNoFileSelected text, which replaces an earlier name.
std::string ChosenName(const ui::FileDialogResult& answer) {
  return answer.accepted ? QFileInfo(answer.path).fileName().toStdString() : tools::kNoFileSelected;
}

}  // namespace

MakePrintFileWindow::MakePrintFileWindow(UiContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName("MakePrintFileForm");
  setWindowTitle("Harkon Instruments Print File Editor!");
  auto* layout = new QVBoxLayout(this);
  ToolPanel tools(this, layout);
  connect(tools.Add(1, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  connect(tools.Add(2, "Back to prior", "Back"), &QToolButton::clicked, this, &QDialog::close);
  connect(tools.Add(3, "About This Application!", "About"), &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("AboutForm", nullptr); });
  connect(tools.Add(4, "Import Image!", "Import"), &QToolButton::clicked, this, [this] { ImportImage(); });
  connect(tools.Add(5, "Save Image To a File!", "Save"), &QToolButton::clicked, this,
          [this] { SaveImage(); });

  printers_ = new QComboBox(this);
  printers_->setObjectName("ComboBox1");
  printers_->setToolTip("Select Printer");
  printers_->setPlaceholderText("Default Printer");
  layout->addWidget(printers_);

  auto* area = new QWidget(this);
  area->setMinimumSize(500, 350);
  zav::ui::MarkUnderlay(area);  // the print image lies and moves on it
  layout->addWidget(area, 1);
  // The panel is a child of the window and sits in no layout, so it keeps the place given by
  // setGeometry and move, in window coordinates. Being created after the area, it lies above it.
  panel_ = new QLabel(this);
  panel_->setObjectName("Image1");
  panel_->setFrameShape(QFrame::Box);
  panel_->setGeometry(40, 90, 160, 100);
  panel_->installEventFilter(this);
  panel_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(this);
  menu->setObjectName("PopupMenu1");
  for (const char* item : {"Cut", "Copy", "Paste", "Delete", "Move", "Exit"}) menu->addAction(item);
  // The signal reports a point inside the panel, but popup wants a screen position.
  connect(panel_, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(panel_->mapToGlobal(at)); });
  resize(640, 480);
}

// Opening the window can bring both events, so Activate may run twice in a row; its clear() keeps
// the rows from doubling.
bool MakePrintFileWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) Activate();
  return QDialog::event(event);
}

void MakePrintFileWindow::Activate() {
  GuardedAs(context_, " - MakePrintFileFormActivate", [this] {
    printers_->clear();
    for (const std::string& row : tools::PrinterListRows(tools::PrinterTable())) {
      printers_->addItem(QString::fromStdString(row));
    }
    // Adding the first row to an empty box selects it; -1 undoes that and lets the placeholder
    // show.
    printers_->setCurrentIndex(-1);
  });
}

void MakePrintFileWindow::ImportImage() {
  GuardedAs(context_, " -MakePrintFileForm::SpeedButton4Click ", [this] {
    ui::FileDialogRequest request;
    request.title = "Import Image";
    request.filters = DialogFilters(kImportFilter);
    imported_name_ = ChosenName(context_.prompt.OpenFile(this, request));
  });
}

void MakePrintFileWindow::SaveImage() {
  GuardedAs(context_, " - MakePrintFileFormActivate", [this] {
    ui::FileDialogRequest request;
    request.title = "Save Image";
    request.filters = DialogFilters(kPrintFileFilter);
    request.must_exist = false;
    request.directory = "Harkon.prn";
    saved_name_ = ChosenName(context_.prompt.SaveFile(this, request));
  });
}

void MakePrintFileWindow::DropImageAt(int x, int y) {
  GuardedAs(context_, " - MakePrintFileForm::Image1EndDrag", [&] {
    // Sizes, the old place and the drop point all go in as window coordinates. Without a place
    // from DroppedPanel the panel stays where it was.
    const tools::DropArea area{width(), height(), panel_->width(), panel_->height()};
    if (auto place = tools::DroppedPanel(area, {panel_->x(), panel_->y()}, x, y)) {
      panel_->move(place->left, place->top);
    }
  });
}

bool MakePrintFileWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Pressing another button during a left drag clears the flag, so the release that follows
      // moves nothing.
      dragging_ = mouse->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::MouseButtonRelease && dragging_) {
      dragging_ = false;
      // The event position counts from the panel's corner, while DropImageAt wants window
      // coordinates: with the panel at (40, 90), a release at (10, 5) becomes (50, 95).
      const QPoint at = panel_->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
      DropImageAt(at.x(), at.y());
    }
  }
  return QDialog::eventFilter(watched, event);
}

AboutZymEditorWindow::AboutZymEditorWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutZYMEditorForm");
  setWindowTitle("About the ZYM Editor!");
  auto* layout = new QVBoxLayout(this);
  version_ = AddMemo(this, layout, "Memo1", {});
  version_->setPlainText(QString::fromStdString(AboutVersionLine()));
  auto* credits = AddMemo(this, layout, "Memo2",
                          {"ZYM Ticket Template Editor", "Harkon Instruments printer tools",
                           "Written for Pervane, Inc. service partners."});
  credits->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  auto* group = new QGroupBox(" Your Operating System is:  ", this);
  group->setObjectName("GroupBox1");
  auto* group_layout = new QVBoxLayout(group);
  os_ = AddMemo(group, group_layout, "Memo3", {});
  layout->addWidget(group);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  layout->addWidget(ok);
  // The window takes the size its contents ask for and can't be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
}

void AboutZymEditorWindow::SetOsText(const std::string& text) {
  os_->setPlainText(QString::fromStdString(text));
}

}  // namespace zav::printer
