/*
 * Shows the event log and the exception log in two dialogs. A log's notice that lines are waiting
 * goes through the window's caller_, which runs ShowWaitingLines on the window thread; that method
 * takes the waiting lines and appends them. Event lines can also clear the text, carry a colour,
 * set the entry count and raise the alarm, which activating the event viewer lowers again. Both
 * windows must detach from their log before caller_ closes.
 */
#include "printer/core/ui/log_windows.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace zav::printer {

EventViewerWindow::EventViewerWindow(UiContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName("EventViewerForm");
  setWindowTitle("Pervane, Inc. - EventViewer");
  auto* layout = new QVBoxLayout(this);
  auto* tools = new QWidget(this);
  tools->setObjectName("ToolPanel");
  auto* row = new QHBoxLayout(tools);
  auto* back = new QToolButton(tools);
  back->setObjectName("SpeedButton5");
  back->setToolTip("Back to prior");
  back->setText("Back");
  label1_ = new QLabel(" Contains No Entries!", tools);
  label1_->setObjectName("Label1");
  viewer_on_ = new QPushButton("Viewer On", tools);
  viewer_on_->setObjectName("Button1");
  auto* clear = new QPushButton("Clear", tools);
  clear->setObjectName("Button3");
  auto* test = new QPushButton("Test", tools);
  test->setObjectName("Button2");
  for (QWidget* w : std::initializer_list<QWidget*>{back, label1_, viewer_on_, clear, test})
    row->addWidget(w);
  layout->addWidget(tools);
  memo_ = new QTextEdit(this);
  memo_->setObjectName("RichEdit1");
  memo_->setReadOnly(true);
  memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setLineWrapMode(QTextEdit::NoWrap);
  layout->addWidget(memo_);
  resize(700, 400);

  connect(back, &QToolButton::clicked, this, &QDialog::close);
  connect(viewer_on_, &QPushButton::clicked, this, [this] { ToggleViewer(); });
  connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
  // The test line goes through the event log like any other, so it also exercises the hand-over to
  // this window.
  connect(test, &QPushButton::clicked, this, [this] { context_.shell.events.Post("Test Message", kError); });
  context_.shell.events.SetLinesWaiting([this] { caller_.Post([this] { ShowWaitingLines(); }); });
  // Lines posted before this window set its callback gave it no notice, so one first pass is
  // queued here.
  caller_.Post([this] { ShowWaitingLines(); });
}

EventViewerWindow::~EventViewerWindow() {
  // Taking the callback away first keeps the log from posting to a closed caller_.
  context_.shell.events.SetLinesWaiting({});
  caller_.Close();
}

void EventViewerWindow::ShowWaitingLines() {
  bool alarm = false;
  for (const EventLine& line : context_.shell.events.TakeLines()) {
    if (line.clear_first) memo_->clear();
    QTextCharFormat format;
    // The default colour sets nothing, so such text follows the widget's own palette.
    if (line.colour != kDefaultColour) format.setForeground(QColor::fromRgb(line.colour));
    QTextCursor cursor(memo_->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is started only after existing text, so an empty or just cleared memo gets no
    // blank first line.
    if (!memo_->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(Qs(line.text), format);
    label1_->setText(Qs(EntriesLabel(line.entries)));
    alarm = alarm || line.raises_alarm;
  }
  // Raised once, after the whole batch, however many lines asked for it.
  if (alarm) context_.nav.RaiseAlarm();
}

bool EventViewerWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    context_.shell.viewer_opened = true;
    context_.shell.events.ViewerActivated();
    context_.nav.LowerAlarm();
  }
  // The base class still gets the activation, since the code above only looks at the event.
  return QDialog::event(event);
}

void EventViewerWindow::ToggleViewer() {
  viewer_on_->setText(context_.shell.events.ToggleViewer() ? "Viewer ON!" : "Viewer OFF!");
}

void EventViewerWindow::Clear() {
  context_.shell.events.ClearViewer();
  memo_->clear();
  label1_->setText("Contains No Entries!");
}

ExceptionWindow::ExceptionWindow(UiContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setObjectName("ExceptionForm");
  setWindowTitle("Pervane, Inc. - Exceptions");
  auto* layout = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("ExceptionMemo");
  memo_->setReadOnly(true);
  layout->addWidget(memo_);
  resize(600, 300);
  context_.shell.exceptions.SetLinesWaiting([this] { caller_.Post([this] { ShowWaitingLines(); }); });
  caller_.Post([this] { ShowWaitingLines(); });
}

ExceptionWindow::~ExceptionWindow() {
  context_.shell.exceptions.SetLinesWaiting({});
  caller_.Close();
}

void ExceptionWindow::ShowWaitingLines() {
  for (const std::string& line : context_.shell.exceptions.TakeLines()) memo_->appendPlainText(Qs(line));
}

}  // namespace zav::printer
