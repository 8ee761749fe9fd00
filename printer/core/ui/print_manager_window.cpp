/*
 * Shows the serial side's output jobs and input data as two lists, one visible at a time, with
 * deleting and flushing. The lists are copies: Rebuild refills them from the port layer's transmit
 * and receive rows, and the row methods patch single entries in between. WindowPortView brings
 * changes to the window from whichever thread reports them, running them directly on the GUI
 * thread and posting them from others. Attach must come first, as list changes are dropped until
 * then.
 */
#include "printer/core/ui/print_manager_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "printer/core/ui/widgets.h"

namespace zav::printer {

namespace {
constexpr char kOutputHint[] = "Delete Output Buffers";
constexpr char kInputHint[] = "Delete Input Buffers";

// Extended selection lets several rows be marked at once, which DeleteSelected relies on.
QTreeWidget* MakeList(QWidget* parent, const char* name, const char* first_column) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setHeaderLabels({first_column, "Size", "Status", "Time and Date"});
  const int widths[] = {70, 100, 170, 150};
  for (int i = 0; i < 4; ++i) list->setColumnWidth(i, widths[i]);
  return list;
}

// The new item belongs to nobody until addTopLevelItem takes it over. OutputRowChanged addresses
// the same columns by number, so their order must match.
QTreeWidgetItem* MakeRow(const ListRow& row) {
  return new QTreeWidgetItem({Qs(row.caption), Qs(row.size), Qs(row.status), Qs(row.stamp)});
}

// Items carry no slot number, so the caption in column 0 serves as the key and must equal
// SlotCaption of the slot. Returns null when no row matches.
QTreeWidgetItem* FindRow(QTreeWidget* list, unsigned slot) {
  const QString caption = Qs(SlotCaption(slot));
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == caption) return list->topLevelItem(i);
  return nullptr;
}
}  // namespace

// The lists stay empty here; showEvent fills them through ShowLog.
PrintManagerWindow::PrintManagerWindow(UiContext& context, PortLayer& ports, QWidget* parent)
    : QDialog(parent), context_(context), ports_(ports) {
  setObjectName("PrintManagerForm");
  setWindowTitle("XKV Direct To Serial Port Print Manager");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  connect(panel.Add(1, "Close", "Close"), &QToolButton::clicked, this, &QDialog::reject);
  connect(panel.Add(3, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  delete_ = panel.Add(2, "Delete Selected Items!", "Delete");
  connect(delete_, &QToolButton::clicked, this, &PrintManagerWindow::DeleteSelected);
  connect(panel.Add(4, "Switch To Output Log!", "Output"), &QToolButton::clicked, this,
          [this] { ShowLog(3); });
  connect(panel.Add(5, "Switch To Input Log!", "Input"), &QToolButton::clicked, this, [this] { ShowLog(4); });
  flush_ = panel.Add(6, "Flush Buffers!", "Flush");
  connect(flush_, &QToolButton::clicked, this, &PrintManagerWindow::Flush);
  output_ = MakeList(this, "ListView1", "Print Job #");
  input_ = MakeList(this, "ListView2", "Input Data");
  layout->addWidget(output_);
  layout->addWidget(input_);
  resize(520, 360);
}

// 4 means the input log, any other number the output log. The number is stored in the serial
// settings, where Flush and showEvent read it back. Deleting works on output jobs only, so its
// button is disabled for input.
void PrintManagerWindow::ShowLog(int log) {
  ports_.serial.print_manager_log = static_cast<std::uint8_t>(log);
  const bool output = log != 4;
  output_->setVisible(output);
  input_->setVisible(!output);
  delete_->setEnabled(output);
  flush_->setToolTip(output ? kOutputHint : kInputHint);
  Rebuild();
}

// Clearing deletes the items, so selections are lost and no item pointer may be kept across this
// call.
void PrintManagerWindow::Rebuild() {
  auto& log = context_.shell.exceptions;
  Guarded(log, "%s - DisplaySCOPrintMgr", [this] {
    output_->clear();
    for (const auto& row : ports_.transmit.Rows()) output_->addTopLevelItem(MakeRow(row));
  });
  Guarded(log, "%s - DisplaySCIPrintMgr", [this] {
    input_->clear();
    for (const auto& row : ports_.receive.Rows()) input_->addTopLevelItem(MakeRow(row));
  });
}

void PrintManagerWindow::OutputRowChanged(const ListRow& row) {
  // A row that is not in the list is ignored. Column 0 is left alone because it is the key.
  if (auto* item = FindRow(output_, row.slot))
    for (int i = 1; i < 4; ++i) item->setText(i, Qs(i == 1 ? row.size : i == 2 ? row.status : row.stamp));
}

// Deleting an item also takes it out of its list, and deleting null does nothing.
void PrintManagerWindow::OutputRowRemoved(unsigned slot) { delete FindRow(output_, slot); }

void PrintManagerWindow::InputRowAdded(const ListRow& row) { input_->addTopLevelItem(MakeRow(row)); }

void PrintManagerWindow::DeleteSelected() {
  Guarded(context_.shell.exceptions, "%s - PrintManagerForm::SpeedButton2Click", [this] {
    // Runs backwards because a deletion can remove the row at once and move later ones up: without
    // row 3, row 4 becomes 3, but it has been visited already. The item must not be used after the
    // call.
    for (int i = output_->topLevelItemCount() - 1; i >= 0; --i) {
      QTreeWidgetItem* item = output_->topLevelItem(i);
      if (item->isSelected()) ports_.DeleteItemSCOPrintMgr(item->text(0).toStdString());
    }
  });
}

void PrintManagerWindow::Flush() {
  if (ports_.serial.print_manager_log == 4) {
    ports_.FlushAppInputBuffers();
  } else {
    ports_.FlushAppOutputBuffers();
  }
}

// Opens at the position of the serial settings window, if there is one. A stored log number other
// than 4, such as 0, is turned into 3.
void PrintManagerWindow::showEvent(QShowEvent* event) {
  if (QWidget* rs232 = context_.nav.Window("Rs232Form")) move(rs232->pos());
  ports_.print_manager_shown = true;
  ShowLog(ports_.serial.print_manager_log == 4 ? 4 : 3);
  QDialog::showEvent(event);
}

void PrintManagerWindow::closeEvent(QCloseEvent* event) {
  ports_.print_manager_shown = false;
  QDialog::closeEvent(event);
}

// accept() and reject() both end here, so the Close button lowers the flag too, not only the
// window frame.
void PrintManagerWindow::done(int result) {
  ports_.print_manager_shown = false;
  QDialog::done(result);
}

// ---- the port view

WindowPortView::WindowPortView(ui::Prompt& prompt) : prompt_(prompt) {}
WindowPortView::~WindowPortView() { Close(); }

// Keeps plain pointers without owning them, so the layer and the window must outlive their use
// here.
void WindowPortView::Attach(PortLayer& ports, PrintManagerWindow& window) {
  ports_ = &ports;
  window_ = &window;
  caller_ = std::make_unique<ui::WindowCaller>(&window);
}

void WindowPortView::Close() {
  if (caller_) caller_->Close();
}

// Widgets may be touched only on the GUI thread. Callers capture their rows and strings by value,
// because a posted call can run after the originals are gone.
void WindowPortView::OnWindowThread(std::function<void()> call) {
  if (!window_) return;
  if (QThread::currentThread() == qApp->thread()) {
    call();
  } else if (caller_) {
    caller_->Post(std::move(call));
  }
}

void WindowPortView::ShowMessage(const std::string& text, const std::string& caption) {
  if (QThread::currentThread() == qApp->thread()) {
    prompt_.ShowMessage(QApplication::activeWindow(), Qs(text), Qs(caption));
    return;
  }
  // Before Attach a worker's message is dropped. Afterwards the layer is told once the user has
  // answered, which does not happen for messages from the GUI thread.
  if (!caller_) return;
  caller_->Post([this, text, caption] {
    prompt_.ShowMessage(QApplication::activeWindow(), Qs(text), Qs(caption));
    if (ports_) ports_->WorkerMessageAnswered(text);
  });
}

void WindowPortView::OutputRowChanged(const ListRow& row) {
  OnWindowThread([this, row] { window_->OutputRowChanged(row); });
}
void WindowPortView::OutputRowRemoved(unsigned slot) {
  OnWindowThread([this, slot] { window_->OutputRowRemoved(slot); });
}
void WindowPortView::InputRowAdded(const ListRow& row) {
  OnWindowThread([this, row] { window_->InputRowAdded(row); });
}
void WindowPortView::ListsChanged() {
  OnWindowThread([this] { window_->Rebuild(); });
}
void WindowPortView::SetPrinterStatusHint(const std::string& hint) {
  {
    // Every received packet asks again; only a change goes to the window.
    std::lock_guard lock(hint_mutex_);
    if (hint_ == hint) return;
    hint_ = hint;
  }
  // Outside the lock on purpose: on the GUI thread the call runs at once, and a display function
  // that reads PrinterStatusHint would meet a mutex still held.
  OnWindowThread([this, hint] {
    if (show_hint_) show_hint_(hint);
  });
}

// Returns a copy made under the lock, so a change from another thread cannot disturb the reader.
std::string WindowPortView::PrinterStatusHint() const {
  std::lock_guard lock(hint_mutex_);
  return hint_;
}

}  // namespace zav::printer
