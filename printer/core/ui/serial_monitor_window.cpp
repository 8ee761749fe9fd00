/*
 * Shows serial traffic in two channel panes, with controls for choosing ports, display modes and
 * recording, and saves or loads a channel's text. User actions go to control_, which calls back
 * into the window to set labels, show messages and clear port choices. Traffic arrives through
 * WindowMonitorView, which gathers lines under a mutex and posts one delivery at a time to
 * ShowLines. Files are loaded in pieces from a timer into a separate document, which replaces the
 * display's own once complete. Channels are numbered from 0 in the code and from 1 in captions and
 * object names.
 */
#include "printer/core/ui/serial_monitor_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <algorithm>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/ui/widgets.h"

namespace zav::printer {

namespace {
// Indexed by channel. These are only the number boxes' first values, as showEvent replaces them
// with the monitor's own thresholds.
constexpr int kDefaultThresholds[] = {5000, 1000};

// What each channel's controls log when their handler catches.
struct ChannelRoutines {
  const char* on_off;
  const char* port_list;
  const char* count_label;
  const char* reset_field;
  const char* save;
  const char* load;
};
// Indexed by channel. Each entry is a format whose %s Guarded fills in, and the uneven spacing is
// part of the logged text.
constexpr ChannelRoutines kRoutines[] = {
    {"%s - SerialMonitorForm::SpeedButton4Click", "%s -SerialMonitorForm::ComboBox1Change ",
     "%s -SerialMonitorForm Label3Click ", "%s -SerialMonitorForm Memo3Click ", "%s -SerialMonitorForm SaveChannel1 ",
     "%s -DisplayMonitor1File "},
    {"%s - SerialMonitorForm::SpeedButton6Click", "%s -SerialMonitorForm::ComboBox2Change",
     "%s -SerialMonitorForm Label4Click ", "%s -SerialMonitorForm Memo4Click ", "%s -SerialMonitorForm SaveChannel2 ",
     "%s -DisplayMonitor2File "},
};
constexpr const char* kChannelChoices[] = {"Channel 1", "Channel 2"};

// Joins stem and number, so the second channel (number 2) gets ComboBox2 and ComboBox4 for its
// lists and Label2, Label4 and Label6 for its labels.
QString Name(const char* stem, int number) { return QString("%1%2").arg(stem).arg(number); }

// Builds a box that stays hidden until Save or Load is clicked. The button ids equal the channel
// index, and the group is a child of the box so that the constructor can get it with findChild.
QGroupBox* ChannelChoice(QWidget* parent, const char* name, const char* title) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(name);
  auto* layout = new QHBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (int channel = 0; channel < 2; ++channel) {
    auto* radio = new QRadioButton(kChannelChoices[channel], box);
    group->addButton(radio, channel);
    layout->addWidget(radio);
  }
  box->hide();
  return box;
}
}  // namespace

SerialMonitorWindow::SerialMonitorWindow(UiContext& context, PrinterPorts& ports, QWidget* parent)
    : QDialog(parent), context_(context), ports_(ports), control_(ports.monitor_control) {
  setObjectName("SerialMonitorForm");
  setWindowTitle("Pervane Inc. Serial Port Monitor!");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  connect(panel.Add(1, "Close", "Close"), &QToolButton::clicked, this, &QDialog::reject);
  quit_ = panel.Add(2, "Exit Application", "Exit");
  connect(quit_, &QToolButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  // Both on_off buttons must exist before MakeChannel runs, because it connects them and does not
  // create them.
  channels_[0].on_off = panel.Add(3, "Display On/Off!", "On/Off 1");
  connect(panel.Add(4, "Save This Printer Information!", "Save"), &QToolButton::clicked, this, [this] {
    Guarded(Log(), "%s - SerialMonitorForm::SpeedButton4Click", [this] { save_group_->show(); });
  });
  connect(panel.Add(5, "Load Printer Information!", "Load"), &QToolButton::clicked, this, [this] {
    Guarded(Log(), "%s -SerialMonitorForm::SpeedButton5Click ", [this] { load_group_->show(); });
  });
  channels_[1].on_off = panel.Add(6, "Display On/Off!", "On/Off 2");
  record_ = panel.Add(9, "Record Off!", "Record Off");
  connect(record_, &QToolButton::clicked, this,
          [this] { record_->setText(control_.ToggleRecord() ? "RecordStatus" : "Record Off"); });
  for (int number : {10, 11}) {
    connect(panel.Add(number, "Switch: One or Two Channel ", "1/2"), &QToolButton::clicked, this, [this] {
      // Both buttons do the same. The panes are rearranged only when ToggleLayout reports a
      // change.
      Guarded(Log(), "%s - ToggleMonitorScreenState", [this] {
        if (control_.ToggleLayout(*this)) ApplyLayout();
      });
    });
  }

  save_group_ = ChannelChoice(this, "RadioGroup1", "Select Channel To Save");
  load_group_ = ChannelChoice(this, "RadioGroup2", "Select Channel To Load");
  for (auto* box : {save_group_, load_group_}) {
    layout->addWidget(box);
    const bool save = box == save_group_;
    // box and save are captured by value because the handler outlives the loop. idClicked also
    // fires for a button that is already checked, so the same channel can be picked twice running.
    connect(box->findChild<QButtonGroup*>(), &QButtonGroup::idClicked, this, [this, box, save](int channel) {
      Guarded(Log(), save ? "%s - SerialMonitorForm::RadioGroup1Click" : "%s -SerialMonitorForm::RadioGroup2Click ",
              [&] {
                // The choice is hidden first, so it is gone before the file dialog opens.
                box->hide();
                SaveOrLoad(channel, save);
              });
    });
  }

  auto* recording = new QHBoxLayout;
  layout->addLayout(recording);
  record_ports_ = new QListWidget(this);
  record_ports_->setObjectName("RecordPorts");
  record_ports_->setSelectionMode(QAbstractItemView::MultiSelection);
  for (int port = 1; port <= kRecordPorts; ++port) record_ports_->addItem(QString("Comm %1").arg(port));
  directions_ = new QListWidget(this);
  directions_->setObjectName("RecordDirections");
  directions_->setSelectionMode(QAbstractItemView::MultiSelection);
  directions_->addItems({"Show In", "Show Out"});
  recording->addWidget(record_ports_);
  recording->addWidget(directions_);
  connect(record_ports_, &QListWidget::itemSelectionChanged, this, [this] {
    // The mask is rebuilt from nothing on each change, with bit 0 for Comm 1. Selecting Comm 1 and
    // Comm 3 gives 1 | 4 = 5. Sixteen bits leave room for at most sixteen ports.
    std::uint16_t mask = 0;
    for (int row = 0; row < record_ports_->count(); ++row)
      if (record_ports_->item(row)->isSelected()) mask = static_cast<std::uint16_t>(mask | (1u << row));
    ports_.monitor.record_ports = mask;
  });
  // Selecting rows in code raises this signal too, and showEvent relies on that to turn both
  // directions on.
  connect(directions_, &QListWidget::itemSelectionChanged, this, [this] {
    ports_.monitor.show_in = directions_->item(0)->isSelected();
    ports_.monitor.show_out = directions_->item(1)->isSelected();
  });

  for (int channel = 0; channel < 2; ++channel) MakeChannel(channel, this);
  for (auto& c : channels_) layout->addWidget(c.bar, 1);
  setWindowState(Qt::WindowMaximized);
}

// Builds one channel's pane and connects its controls. The channel index is captured in each
// handler, so one set of lambdas serves both panes.
void SerialMonitorWindow::MakeChannel(int channel, QWidget* parent) {
  Channel& c = channels_[static_cast<std::size_t>(channel)];
  const int number = channel + 1;
  c.bar = new QWidget(parent);
  c.bar->setObjectName(Name("Channel", number));
  auto* layout = new QVBoxLayout(c.bar);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  c.ports = new QComboBox(c.bar);
  c.ports->setObjectName(Name("ComboBox", number));
  c.ports->addItems({kSelectComPort, "Comm 1 (3F8)", "Comm 2 (2F8)", "Comm 3 (3E8)", "Comm 4 (2E8)"});
  c.mode = new QComboBox(c.bar);
  c.mode->setObjectName(Name("ComboBox", number + 2));
  // lineEdit() is null on a list that is not editable, so this has to come before the placeholder
  // is set. Index -1 leaves the field empty, which lets the placeholder show.
  c.mode->setEditable(true);
  c.mode->addItems({"(1) Display ASCII", "(2) Display Hex"});
  c.mode->setCurrentIndex(-1);
  c.mode->lineEdit()->setPlaceholderText("Select Display Mode");
  c.state = new QLabel(Qs(ChannelLabel(channel, false)), c.bar);
  c.state->setObjectName(Name("Label", number));
  auto* clear = new QPushButton("Clear Display", c.bar);
  clear->setObjectName(Name("ClearDisplay", number));
  c.count = new QLabel("Count=0", c.bar);
  c.count->setObjectName(Name("Label", number + 2));
  c.elapsed = new QLabel("E.T=", c.bar);
  c.elapsed->setObjectName(Name("Label", number + 4));
  c.reset = new QSpinBox(c.bar);
  c.reset->setObjectName(Name("ResetField", number));
  c.reset->setRange(1000, 32767);
  c.reset->setSingleStep(100);
  c.reset->setGroupSeparatorShown(true);
  c.reset->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));  // "5,000" whatever the user's locale
  // Set before the valueChanged connection is made below, so this default does not overwrite the
  // monitor's threshold.
  c.reset->setValue(kDefaultThresholds[channel]);
  c.reset->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{c.ports, c.mode, c.state, clear, c.count, c.elapsed, c.reset})
    row->addWidget(w);
  c.display = new QPlainTextEdit(c.bar);
  c.display->setObjectName(Name("Memo", number));
  c.display->setReadOnly(true);
  c.display->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(c.display, 1);
  // A QLabel has no clicked signal, so clicks on the two labels are caught in eventFilter.
  c.count->installEventFilter(this);
  c.elapsed->installEventFilter(this);

  // The table has static storage, so the handlers can keep this pointer for as long as the window
  // lives.
  const ChannelRoutines* routines = &kRoutines[channel];
  connect(c.on_off, &QToolButton::clicked, this, [this, channel, routines] {
    Guarded(Log(), routines->on_off, [&] { control_.ToggleChannel(channel, *this); });
  });
  connect(c.ports, &QComboBox::activated, this, [this, channel, routines](int index) {
    Guarded(Log(), routines->port_list, [&] {
      // Entry 0 is the prompt text, not a port. After it the list index equals the port number, so
      // "Comm 2 (2F8)" passes 2. The activated signal comes from the user only, not from
      // setCurrentIndex.
      if (index > 0) control_.ChoosePort(channel, index, *this);
    });
  });
  connect(c.mode, &QComboBox::textActivated, this, [this, channel](const QString& text) {
    Guarded(Log(), "%s -SerialMonitorForm::ComboBox3Change ",
            [&] { control_.SetDisplayMode(channel, text.toStdString()); });
  });
  connect(clear, &QPushButton::clicked, this, [this, channel] { ports_.monitor.ClearDisplay(channel); });
  // Sent when the user presses Enter or the field loses focus. Either one stores the value and
  // hides the field again.
  connect(c.reset, &QSpinBox::editingFinished, this, [this, channel, routines] {
    Guarded(Log(), routines->reset_field, [&] { ApplyResetField(channel); });
  });
  // The first channel's threshold also follows each step of the number box at once; the second
  // channel's is stored when editing finishes.
  if (channel == 0)
    connect(c.reset, &QSpinBox::valueChanged, this,
            [this](int value) { ports_.monitor.channels[0].reset_threshold = value; });
}

// The threshold is stored before ShowCountHint runs, because the hint is built from the monitor's
// value and not from the field.
void SerialMonitorWindow::ApplyResetField(int channel) {
  Channel& c = channels_[static_cast<std::size_t>(channel)];
  ports_.monitor.channels[static_cast<std::size_t>(channel)].reset_threshold = c.reset->value();
  ShowCountHint(channel);
  c.reset->hide();
}

// The threshold is read with load() because asprintf takes variable arguments and needs a plain
// int for %d.
void SerialMonitorWindow::ShowCountHint(int channel) {
  channels_[static_cast<std::size_t>(channel)].count->setToolTip(QString::asprintf(
      "Resets at %d, Click to Change!", ports_.monitor.channels[static_cast<std::size_t>(channel)].reset_threshold.load()));
}

ExceptionLog& SerialMonitorWindow::Log() { return context_.shell.exceptions; }

bool SerialMonitorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      Channel& c = channels_[i];
      if (watched == c.count || watched == c.elapsed) {
        // Clicking either the count or the elapsed time opens the same field, which stays visible
        // until ApplyResetField hides it.
        Guarded(Log(), kRoutines[i].count_label, [&] { c.reset->show(); });
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Only the second pane changes, since the first is visible in both layouts. Its on/off button sits
// in the shared tool panel, outside the pane, so it has to be disabled separately.
void SerialMonitorWindow::ApplyLayout() {
  const bool two = ports_.monitor.layout == 2;
  channels_[1].bar->setVisible(two);
  channels_[1].on_off->setEnabled(two);
}

void SerialMonitorWindow::SaveOrLoad(int channel, bool save) {
  // Asked before any dialog opens, so a refusal costs the user no file choice.
  if (!control_.MayUseFiles(channel, *this)) return;
  ui::FileDialogRequest request;
  request.title = save ? "Save Channel" : "Load Channel";
  request.filters = {{"*.dat", "*.dat"}, {"All Files (*.*)", "*.*"}};
  request.must_exist = !save;
  request.directory = Qs(ProposedMonitorFile(context_.shell.StartDirectory(), channel).string());
  const auto answer = save ? context_.prompt.SaveFile(this, request) : context_.prompt.OpenFile(this, request);
  // A cancelled dialog leaves this empty. It is still handed to control_, which decides what a
  // missing file means.
  std::optional<std::filesystem::path> file;
  if (answer.accepted) file = std::filesystem::path(answer.path.toStdString());
  const ChannelRoutines& routines = kRoutines[channel];
  if (save) {
    Guarded(Log(), routines.save, [&] { control_.SaveChannel(channel, file, DisplayLines(channel), *this); });
  } else {
    Guarded(Log(), routines.load, [&] {
      // Loading begins only if control_ returns a reader; a null one leaves the display as it is.
      if (auto reader = control_.LoadChannel(channel, file, *this)) StartLoad(channel, std::move(reader), answer.path);
    });
  }
}

// Prepares a load that LoadPiece carries out step by step. The text grows in a document that is
// not on display, so the old content stays visible and no piece causes a repaint of the pane.
void SerialMonitorWindow::StartLoad(int channel, std::unique_ptr<MonitorFileReader> reader, const QString& name) {
  // Drops any load still running, so there is at most one timer, document and progress dialog at a
  // time.
  EndLoad();
  loading_ = std::make_unique<Loading>();
  loading_->channel = channel;
  loading_->reader = std::move(reader);
  QPlainTextEdit* display = channels_[static_cast<std::size_t>(channel)].display;
  loading_->document = new QTextDocument(display);
  // QPlainTextEdit accepts only a document with this kind of layout. The font is copied below
  // because a new document starts with the default one.
  loading_->document->setDocumentLayout(new QPlainTextDocumentLayout(loading_->document));
  loading_->document->setDefaultFont(display->font());
  loading_->progress = new QProgressDialog(QString("Loading %1").arg(name), "Cancel", 0, 1000, this);
  loading_->progress->setObjectName("LoadProgress");
  loading_->progress->setWindowModality(Qt::WindowModal);
  loading_->progress->setMinimumDuration(500);
  // Without these two settings the dialog would reset and close itself on reaching 1000. EndLoad
  // is meant to take it down.
  loading_->progress->setAutoClose(false);
  loading_->progress->setAutoReset(false);
  connect(loading_->progress, &QProgressDialog::canceled, this, [this] { EndLoad(); });
  loading_->pieces = new QTimer(this);
  connect(loading_->pieces, &QTimer::timeout, this, [this] { LoadPiece(); });
  // A zero interval runs one piece on each pass of the event loop, so the window can repaint and
  // react between pieces.
  loading_->pieces->start(0);
}

void SerialMonitorWindow::LoadPiece() {
  Loading& load = *loading_;
  const auto lines = load.reader->Next();
  if (!lines.empty()) {
    QString text;
    for (const auto& line : lines) {
      // The break goes before every line but the first, so "a" and "b" become "a\nb" with no empty
      // line at the end. The same counter later supplies the displayed count.
      if (load.lines++ > 0) text += '\n';
      text += Qs(line);
    }
    QTextCursor end(load.document);
    end.movePosition(QTextCursor::End);
    end.insertText(text);
  }
  // The floor of 1 avoids dividing by zero for an empty file. Progress is in thousandths: 1000
  // bytes read of 4000 gives 250, and the result is capped at 1000.
  const auto size = std::max<std::uint64_t>(load.reader->Size(), 1);
  load.progress->setValue(static_cast<int>(std::min<std::uint64_t>(1000, load.reader->Read() * 1000 / size)));
  if (!load.reader->AtEnd()) return;
  Channel& c = channels_[static_cast<std::size_t>(load.channel)];
  // The exchange leaves null in load.document, so EndLoad does not delete the document that the
  // display has just taken over.
  c.display->setDocument(std::exchange(load.document, nullptr));  // the old document goes
  // The monitor's own count is set as well as the label, so that the two agree with the loaded
  // text.
  ports_.monitor.channels[static_cast<std::size_t>(load.channel)].display_count = load.lines;
  c.count->setText(QString::asprintf("Count=%d", load.lines));
  EndLoad();
}

// Ends a load whether it finished, was cancelled or was replaced, and does nothing if none is
// running.
void SerialMonitorWindow::EndLoad() {
  if (!loading_) return;
  // Moving the state out first makes loading_ null at once, so a further call during the clean-up
  // returns immediately.
  auto load = std::move(loading_);
  load->pieces->stop();
  // The timer and the progress dialog may be the very objects whose signal led here, so they are
  // deleted later, from the event loop. Deleting the document is harmless after a finished load,
  // when the pointer is null.
  load->pieces->deleteLater();
  delete load->document;
  load->progress->hide();
  load->progress->deleteLater();
}

// appendPlainText starts a new paragraph for each line, so the lines need no line breaks of their
// own. The count comes from the caller, while the elapsed time is read from the monitor when the
// lines are shown.
void SerialMonitorWindow::ShowLines(int channel, bool clear_first, const std::vector<std::string>& lines,
                                    int count) {
  Channel& c = channels_[static_cast<std::size_t>(channel)];
  if (clear_first) c.display->clear();
  for (const auto& line : lines) c.display->appendPlainText(Qs(line));
  c.count->setText(QString::asprintf("Count=%d", count));
  c.elapsed->setText(
      QString::asprintf("E.T.=%d",
                        static_cast<int>(ports_.monitor.channels[static_cast<std::size_t>(channel)].last_elapsed.load())));
}

std::vector<std::string> SerialMonitorWindow::DisplayLines(int channel) const {
  const QStringList lines =
      channels_[static_cast<std::size_t>(channel)].display->toPlainText().split('\n', Qt::KeepEmptyParts);
  std::vector<std::string> result;
  for (const auto& line : lines) result.push_back(line.toStdString());
  // Splitting an empty display yields one empty string, which would otherwise be saved as a line.
  // A display holding just one blank line is treated as empty too.
  if (result.size() == 1 && result[0].empty()) result.clear();
  return result;
}

void SerialMonitorWindow::ShowMessage(const std::string& text, const std::string& caption) {
  context_.prompt.ShowMessage(this, Qs(text), Qs(caption));
}

void SerialMonitorWindow::SetChannelLabel(int channel, const std::string& text) {
  channels_[static_cast<std::size_t>(channel)].state->setText(Qs(text));
}

void SerialMonitorWindow::ClearPortChoice(int channel) {
  QComboBox* list = channels_[static_cast<std::size_t>(channel)].ports;
  // Blocks the list's signals while it goes back to its prompt entry, so the reset is not mistaken
  // for a choice.
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(0);
}

void SerialMonitorWindow::showEvent(QShowEvent* event) {
  SerialMonitor& monitor = ports_.monitor;
  // Called before the monitor's state is copied into the controls below, so they show the state
  // after activation.
  control_.Activate();
  for (int channel = 0; channel < 2; ++channel) {
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    SetChannelLabel(channel, ChannelLabel(channel, monitor.channels[static_cast<std::size_t>(channel)].on));
    ShowCountHint(channel);
    c.reset->setValue(monitor.channels[static_cast<std::size_t>(channel)].reset_threshold);
    c.ports->setEnabled(!monitor.record);
  }
  // In display-only mode the Exit button is hidden and disabled and the Record button takes its
  // place; otherwise it is the other way round.
  const bool display_only = monitor.DisplayOnly();
  quit_->setVisible(!display_only);
  quit_->setEnabled(!display_only);
  record_->setVisible(display_only);
  // Selecting a row that was off raises itemSelectionChanged, whose handler sets show_in and
  // show_out. Each showing thus starts with both directions on.
  for (int row = 0; row < directions_->count(); ++row) directions_->item(row)->setSelected(true);
  context_.nav.ShowDistributionNotice();
  ApplyLayout();
  QDialog::showEvent(event);
}

// QDialog's accept() and reject() both end here, so the clean-up sits in one place. The load is
// stopped before control_ hears of the closing, so its timer no longer runs by then.
void SerialMonitorWindow::done(int result) {
  EndLoad();
  control_.Closed();
  QDialog::done(result);
}

// ---- the monitor view

WindowMonitorView::~WindowMonitorView() { Close(); }

// Writes both members without taking the mutex, so it has to finish before another thread can call
// MonitorLines.
void WindowMonitorView::Attach(SerialMonitorWindow& window) {
  window_ = &window;
  caller_ = std::make_unique<ui::WindowCaller>(&window);
}

void WindowMonitorView::Close() {
  // caller_ is null if Attach never ran, and the destructor calls this in that case too.
  if (caller_) caller_->Close();
}

// Merges new lines into what is waiting for the channel, so a burst of calls becomes one update of
// the window.
void WindowMonitorView::MonitorLines(int channel, bool clear_first, std::vector<std::string> lines, int count) {
  {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    Pending& p = pending_.at(static_cast<std::size_t>(channel));
    // Waiting lines would be wiped by the clear anyway, so they are dropped now. The flag stays
    // set until delivery: with "a" waiting, a clear with "b" and then a plain "c" deliver as one
    // clear followed by "b" and "c".
    if (clear_first) {
      p.lines.clear();
      p.clear_first = true;
    }
    p.lines.insert(p.lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    p.count = count;
    p.any = true;
    // If posted_ was already true, a delivery is on its way and will take these lines along.
    if (std::exchange(posted_, true)) return;
  }
  // Run is called after the lock is released, because Deliver locks the same non-recursive mutex
  // and would deadlock if it were run directly.
  caller_->Run([this] { Deliver(); });
}

void WindowMonitorView::Deliver() {
  std::array<Pending, 2> taken;
  {
    std::lock_guard lock(mutex_);
    // Taking the batch and clearing posted_ under one lock means that lines arriving afterwards
    // post a delivery of their own. The widgets are then updated without the lock, so senders need
    // not wait for them.
    taken = std::exchange(pending_, {});
    posted_ = false;
  }
  for (int channel = 0; channel < 2; ++channel) {
    const Pending& p = taken[static_cast<std::size_t>(channel)];
    // A channel without news is skipped; its default entry would otherwise overwrite the count on
    // display.
    if (p.any) window_->ShowLines(channel, p.clear_first, p.lines, p.count);
  }
}

// A plain help dialog that takes neither the context nor the ports, so it can be opened without a
// monitor.
AboutMonitorWindow::AboutMonitorWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutMonitorForm");
  setWindowTitle("About the Serial Port Monitor");
  auto* layout = new QVBoxLayout(this);
  AddMemo(this, layout, "Memo1",
          {"The monitor shows what passes on up to two serial lines at once, one per channel.",
           "Set up COM1 to COM4 in the RS-232 window at the line's rate and framing, choose a",
           "port for each channel and turn the channel on.",
           "",
           "Cabling: to watch both directions between a host and a printer, tap the line with",
           "a monitor cable. Wire the printer's receive line (the host's transmit data) to the",
           "receive pin of channel one's port and the printer's transmit line to the receive",
           "pin of channel two's port, and join the signal grounds. Leave the monitor ports'",
           "transmit pins unconnected, so that the monitor never drives the line.",
           "",
           "Opened from the download window or the ZYM editor, the monitor reads no port and",
           "shows the requests and answers of that window's own printer link."});
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace zav::printer
