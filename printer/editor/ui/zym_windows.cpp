/*
 * Builds the editor's Qt windows and ties their controls to one shared ZymEditor: link set-up,
 * print job, region editing and the main editor window. Handlers change the editor's state,
 * regions, workspace lines or link and then redraw from them. The windows reach one another
 * through callbacks stored in ZymEditor and through nav by form name, and many widgets are found
 * by object name. The main window's text box is a copy of the workspace: handlers that need the
 * typed text first call TakeWorkspaceEdits, and those that change the lines call ShowWorkspace
 * afterwards. The set-up window owns the timers that drive the link.
 */
#include "printer/editor/ui/zym_windows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "printer/core/printer_ports.h"
#include "printer/core/ui/dialog_filters.h"
#include "printer/editor/logged.h"
#include "printer/editor/print_job.h"
#include "printer/editor/status_texts.h"
#include "validator/common/ui/layout_marks.h"
#include "validator/common/ui/window_placement.h"

namespace zav::printer::editor {

namespace {
constexpr char kHelpCaption[] = "ZYM Help";
constexpr char kZymFilter[] = "*.ZYM|*.ZYM|All Files (*.*)|*.*";

// The region label's text after a drop or a move.
QString RegionText(const Rect& rect) {
  return QString::asprintf("Region: X = %d Y = %d", rect.left, rect.top);
}

// The button goes to the end of the layout, so the order of the calls is the order on screen. The
// object name is what findChild looks for later, for example SpeedButton1 in
// ZymEditWindow::showEvent.
QPushButton* Button(QWidget* parent, const char* name, const QString& text, QLayout* layout) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}
}  // namespace

void PromptAdapter::Message(const std::string& text, const std::string& caption) {
  prompt_.ShowMessage(parent_, Qs(text), Qs(caption));
}

// Ok alone counts as consent; any other answer gives false, and Load then stops before it stores
// the chosen file name.
bool PromptAdapter::Confirm(const std::string& text, const std::string& caption) {
  return prompt_.Ask(parent_, Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

// ---- printer status window ----

void StatusFormView::SetLabel(int number, const std::string& text) {
  // The form belongs to the application and its labels are found by name, so a number without a
  // label is passed over without an error.
  if (auto* label = form_.findChild<QLabel*>(QString("Label%1").arg(number))) label->setText(Qs(text));
}

void StatusFormView::SetMessage(const std::string& text) { SetLabel(1, text); }
void StatusFormView::SetSecondText(const std::string& text) { SetLabel(2, text); }
void StatusFormView::SetUartErrors(const std::string& text) { SetLabel(33, text); }
void StatusFormView::SetJobText(const std::string& text) { SetLabel(29, text); }

void StatusFormView::SetGroupCaption(const std::string& text) {
  if (auto* group = form_.findChild<QGroupBox*>("GroupBox1")) group->setTitle(Qs(text));
}

// The texts of the status bytes fill the labels from 3 on without gaps, so a row's label is 3 plus
// the row plus the table sizes of the bytes before it. If byte 0 had 8 texts, row 2 of byte 1
// would be label 3 + 2 + 8 = 13.
void StatusFormView::SetBitText(int byte_index, int row, const std::string& text) {
  int number = 3 + row;
  for (int b = 0; b < byte_index; ++b) number += static_cast<int>(StatusBitTexts(b).size());
  SetLabel(number, text);
}

// LineToText turns control bytes into symbols, so a CR or LF in the text shows as a character and
// does not start a new line.
void StatusFormView::SetMemo(const std::string& text) {
  if (auto* memo = form_.findChild<QPlainTextEdit*>("Memo1")) memo->setPlainText(LineToText(text));
}

// Labels 3 to 29 hold the bit texts and the job text. The messages in labels 1 and 2 and the UART
// errors in label 33 stay, which is why the set-up window's constructor empties those three by
// separate calls.
void StatusFormView::ClearStatusInformation() {
  if (auto* memo = form_.findChild<QPlainTextEdit*>("Memo1")) memo->clear();
  for (int number = 3; number <= 29; ++number) SetLabel(number, "");
}

// ---- link set-up ----

ZymCommSetupWindow::ZymCommSetupWindow(UiContext& context, ZymEditor& editor)
    : context_(context), editor_(editor) {
  setObjectName("ZYMCommSetupForm");
  setWindowTitle("ZYM Edotor CommSetup");
  auto* layout = new QGridLayout(this);
  ports_ = new QComboBox(this);
  ports_->setObjectName("PortList");
  rates_ = new QComboBox(this);
  rates_->setObjectName("RateList");
  rates_->addItems({"9600", "38400", "57600"});
  // Row 1 is 38400. The handler below listens to textActivated, which Qt sends for a user's choice
  // and not for this call, so the preset does not reach the link's state.
  rates_->setCurrentIndex(1);
  requests_ = new QComboBox(this);
  requests_->setObjectName("RequestList");
  for (const char* row : kRequestRows) requests_->addItem(row);
  polling_ = new QCheckBox("Enable Polling", this);
  polling_->setObjectName("EnablePolling");
  interval_ = new QSpinBox(this);
  interval_->setObjectName("PollingInterval");
  interval_->setRange(20, 30000);
  interval_->setSingleStep(50);
  // Set before valueChanged is connected, so polling_timer_ does not hear of it and gets its own
  // 1000 ms further down. The two numbers have to agree.
  interval_->setValue(1000);
  interval_->setToolTip("Polling Interval in m/s");
  interval_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  // The box's arrows are a control of their own, with their own hint.
  interval_arrows_ = new QWidget(this);
  interval_arrows_->setObjectName("UpDown1");
  interval_arrows_->setToolTip("Adjust Polling Interval");
  auto* arrows = new QHBoxLayout(interval_arrows_);
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  // stepBy counts in single steps of 50, so one click takes the interval from 1000 to 1050 or 950
  // ms. It stops at the ends of the range.
  for (const auto& [name, text, step] :
       {std::tuple{"IntervalUp", "^", 1}, std::tuple{"IntervalDown", "v", -1}}) {
    auto* button = new QToolButton(interval_arrows_);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip("Adjust Polling Interval");
    arrows->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, step = step] { interval_->stepBy(step); });
  }
  auto* interval_row = new QHBoxLayout;
  interval_row->setSpacing(1);
  interval_row->addWidget(interval_, 1);
  interval_row->addWidget(interval_arrows_);
  interval_->setEnabled(false);
  interval_arrows_->setEnabled(false);
  auto* find = new QPushButton("Find New Ports?", this);
  find->setObjectName("FindPorts");
  auto* init = new QPushButton("Initialize Comm Port", this);
  init->setObjectName("InitializePort");
  layout->addWidget(ports_, 0, 0);
  layout->addWidget(rates_, 0, 1);
  layout->addWidget(find, 1, 0);
  layout->addWidget(init, 1, 1);
  layout->addWidget(polling_, 2, 0);
  layout->addLayout(interval_row, 2, 1);
  layout->addWidget(requests_, 3, 0);
  layout->addWidget(new QLabel("N,8,1 is Standard", this), 3, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The name is cut to 19 bytes before it reaches the link's state. Initialize checks that state,
  // not the box, so a port that is merely shown has not been chosen by this path.
  connect(ports_, &QComboBox::textActivated, this,
          [this](const QString& text) { editor_.link.state().port_name = text.toStdString().substr(0, 19); });
  connect(rates_, &QComboBox::textActivated, this,
          [this](const QString& text) { editor_.link.state().baud = text.toUInt(); });
  connect(requests_, &QComboBox::textActivated, this,
          [this](const QString& text) { editor_.link.ChooseStatusRequest(text.toStdString()); });
  connect(find, &QPushButton::clicked, this, &ZymCommSetupWindow::FindPorts);
  connect(init, &QPushButton::clicked, this, &ZymCommSetupWindow::Initialize);
  // The first PollTick comes one full interval after polling is switched on. Switching it off
  // stops this timer but leaves burst_timer_ alone.
  connect(polling_, &QCheckBox::toggled, this, [this](bool on) {
    editor_.link.state().polling = on;
    interval_->setEnabled(on);
    interval_arrows_->setEnabled(on);
    if (on)
      polling_timer_.start();
    else
      polling_timer_.stop();
  });
  // For a running QTimer setInterval starts the count again with the new value, so a change takes
  // effect without switching polling off and on.
  connect(interval_, &QSpinBox::valueChanged, this, [this](int ms) {
    editor_.link.state().interval_ms = ms;
    polling_timer_.setInterval(ms);
  });
  // Both timers run whether the window shows or not.
  polling_timer_.setTimerType(Qt::PreciseTimer);
  polling_timer_.setInterval(1000);
  connect(&polling_timer_, &QTimer::timeout, this, &ZymCommSetupWindow::PollTick);
  burst_timer_.setTimerType(Qt::PreciseTimer);
  burst_timer_.setInterval(1);
  // While ServeBurst returns true, the timer is set again to the time left until NextBurstLine. A
  // line due in 12 ms sets 12; an overdue one gives a negative wait, which is raised to 0 and
  // handled on the next pass of the event loop. A false result stops the timer until PollTick
  // starts it again.
  connect(&burst_timer_, &QTimer::timeout, this, [this] {
    if (!editor_.link.ServeBurst()) {
      burst_timer_.stop();
      return;
    }
    // The cast drops fractions of a millisecond, so the timer can fire slightly before the line's
    // time. The wait is worked out afresh from the shell's clock on each pass.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(editor_.link.NextBurstLine() -
                                                                            context_.shell.clock().now());
    burst_timer_.setInterval(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  });
  lamp_timer_.setInterval(1000);
  connect(&lamp_timer_, &QTimer::timeout, this, &ZymCommSetupWindow::LampTick);
  lamp_timer_.start();
  // Filling the box sends no textActivated, so the link is told here of the row that the box shows
  // at the start.
  editor_.link.ChooseStatusRequest(kRequestRows[0]);
  FindPorts();
  // The shared printer status window: the link writes into it, and its "Reset Printer" asks the
  // link for a reset while the editor is active.
  if (QWidget* form = context_.nav.Window("PrinterStatusForm")) {
    // status_view_ owns the adapter, the link gets a plain pointer to it, and the form belongs to
    // neither. The form must therefore live as long as the link writes through the view.
    status_view_ = std::make_unique<StatusFormView>(*form);
    // The status window starts without the texts of an earlier printer.
    status_view_->SetMessage("");
    status_view_->SetSecondText("");
    status_view_->SetUartErrors("");
    status_view_->ClearStatusInformation();
    editor_.link.SetStatusView(status_view_.get());
    if (auto* reset = form->findChild<QPushButton*>("Button1")) {
      connect(reset, &QPushButton::clicked, this, [this] {
        if (editor_.state.active) editor_.link.Queue(RequestKind::kReset);
      });
    }
  }
}

// The link's plain pointer is taken back before status_view_ is destroyed with the other members.
// Without a status form no view was set, and there is nothing to take back.
ZymCommSetupWindow::~ZymCommSetupWindow() {
  if (status_view_) editor_.link.SetStatusView(nullptr);
}

// The editor:: prefix picks the free function, since the bare name would mean this method. The
// lamps are worked out first and drawn second, through a callback that is empty while no main
// window has set it.
void ZymCommSetupWindow::LampTick() {
  editor::LampTick(editor_.link, editor_.state.active, editor_.lamps);
  if (editor_.lamps_changed) editor_.lamps_changed();
}

// When the tick leaves a burst running, start(0) serves it as soon as the event loop is free, in
// place of whatever interval the previous line had left in the timer.
void ZymCommSetupWindow::PollTick() {
  RunLogged(&context_.shell.exceptions, "TZYMCommSetupForm::ZYMTimerTimer", [this] {
    editor_.link.tick();
    if (editor_.link.BurstRunning()) burst_timer_.start(0);
  });
}

// The list is emptied first, so ports that have gone disappear and a second search does not list a
// port twice. Refilling sends no textActivated: the box falls back to its first row while the
// link's state keeps the name it had.
void ZymCommSetupWindow::FindPorts() {
  ports_->clear();
  for (const auto& name : FindZymAvailCommPorts(editor_.link.opener(), &context_.shell.exceptions))
    ports_->addItem(Qs(name));
}

// Tests the link's state for a port name and then for a rate, and returns at the first one missing
// with the window still open. A rate of 0 stands for none, which is also what toUInt gives for
// text that is no number.
void ZymCommSetupWindow::Initialize() {
  auto& state = editor_.link.state();
  if (state.port_name.empty()) {
    context_.prompt.ShowMessage(this, "Select a Comm Port and Try Again!!!", "Initialize Comm Port");
    return;
  }
  if (state.baud == 0) {
    context_.prompt.ShowMessage(this, "Select a Baud Rate and Try Again!!!", "Initialize Comm Port");
    return;
  }
  editor_.link.Init();
  close();
}

// ---- print job ----

ZymPrintWindow::ZymPrintWindow(UiContext& context, ZymEditor& editor)
    : context_(context), editor_(editor), prompt_(context.prompt, this) {
  setObjectName("ZYMPrintForm");
  setWindowTitle("Harkon Instruments - ZYM Editor Print Job");
  auto* layout = new QVBoxLayout(this);
  auto* control = new QGroupBox(" Setup and Control Print Job ", this);
  auto* buttons = new QHBoxLayout(control);
  const QString hint = "One Entry Sent For each Button Click!";
  auto* manual = Button(control, "Button1", "Manual  Sending", buttons);
  auto* delayed = Button(control, "Button3", "Send All with Delay", buttons);
  auto* burst = Button(control, "Button4", "Send All NO Delay", buttons);
  for (QPushButton* b : {manual, delayed, burst}) b->setToolTip(hint);
  auto* cancel = Button(control, "CancelJob", "Cancel Print Job", buttons);
  auto* clear = Button(control, "ClearLog", "Clear Output Log", buttons);
  auto* close_button = Button(control, "CloseButton", "Close", buttons);
  log_box_ = new QGroupBox(" Printer Output Log ", this);
  auto* log_layout = new QVBoxLayout(log_box_);
  log_ = new QPlainTextEdit(log_box_);
  log_->setObjectName("OutputLog");
  log_->setReadOnly(true);
  log_layout->addWidget(log_);
  layout->addWidget(control);
  layout->addWidget(log_box_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The handlers below capture link and ws by reference, and both are parts of the ZymEditor, so
  // the editor has to outlive this window.
  auto& link = editor_.link;
  auto& ws = editor_.workspace;
  using Sending = void (*)(ZymLink&, const Workspace&, PrintLogView&, EditorPrompt&);
  // The three routines share one signature, so a single table joins each button to its routine and
  // to the name given to RunLogged. The window passes itself as the log view.
  for (const auto& [button, routine, send] :
       {std::tuple{manual, "TZYMPrintForm::Button1Click", Sending{ManualSending}},
        std::tuple{delayed, "TZYMPrintForm::Button3Click", Sending{SendAllWithDelay}},
        std::tuple{burst, "TZYMPrintForm::Button4Click", Sending{SendAllNoDelay}}}) {
    connect(button, &QPushButton::clicked, this, [this, &link, &ws, routine, send] {
      RunLogged(&context_.shell.exceptions, routine, [&] { send(link, ws, *this, prompt_); });
    });
  }
  connect(cancel, &QPushButton::clicked, this, [this, &link, &ws] { CancelPrintJob(link, ws, *this); });
  connect(clear, &QPushButton::clicked, log_, &QPlainTextEdit::clear);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  // From here on the link can write log lines and messages into this window, shown or hidden. Both
  // calls hand over this, so the window has to exist for as long as the link uses them.
  link.SetPrintLog(this);
  link.SetMessageSink([this](const std::string& text) { prompt_.Message(text, "ZYM Editor Help"); });
}

void ZymPrintWindow::SetLogCaption(const std::string& text) { log_box_->setTitle(Qs(text)); }
// A CR LF at the end of a line becomes two visible symbols, so one entry stays one row of the log.
void ZymPrintWindow::AppendLog(const std::string& line) { log_->appendPlainText(LineToText(line)); }

// The caption is worked out at each opening, as the workspace may have changed since the last one.
// The main window has taken the typed text into the workspace before it opens this window.
void ZymPrintWindow::showEvent(QShowEvent* event) {
  ShowJobCaption(editor_.link, editor_.workspace, *this);
  QDialog::showEvent(event);
}

// ---- region window ----

ZymEditImageWindow::ZymEditImageWindow(UiContext& context, ZymEditor& editor)
    : context_(context), editor_(editor) {
  setObjectName("ZYMEditImageForm");
  setWindowTitle("Edit Regions");
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // as large as its controls and their texts need
  list_ = new QListWidget(this);
  list_->setObjectName("RegionList");
  position_ = new QLabel(this);
  position_->setObjectName("PositionLabel");
  layout->addWidget(MakePages());
  layout->addWidget(list_);
  layout->addWidget(position_);
  // " Move Template  " holds the move arrows and their increment, "Size Template  " the size arrows
  // and theirs.
  auto* move_group = new QGroupBox(" Move Template  ", this);
  move_group->setObjectName("MoveGroup");
  auto* size_group = new QGroupBox("Size Template  ", this);
  size_group->setObjectName("SizeGroup");
  auto* move_layout = new QHBoxLayout(move_group);
  auto* size_layout = new QHBoxLayout(size_group);
  for (QBoxLayout* group_layout :
       {static_cast<QBoxLayout*>(move_layout), static_cast<QBoxLayout*>(size_layout)}) {
    group_layout->setContentsMargins(3, 3, 3, 3);
    group_layout->setSpacing(2);
  }
  // The four arrow controls, each carrying the value it steps: left, top, height and width.
  const struct {
    const char* name;
    const char* hint;
    std::pair<const char*, const char*> less, more;
    // Each row has a single 1 among these four factors, so a click changes one value. The sign and
    // the increment are multiplied in when the click comes.
    int dx, dy, dw, dh;
  } arrows[] = {{"UpDown1", "Move Template", {"MoveLeft", "<"}, {"MoveRight", ">"}, 1, 0, 0, 0},
                {"UpDown2", "Move Template", {"MoveUp", "^"}, {"MoveDown", "v"}, 0, 1, 0, 0},
                {"UpDown3", "Adjust Height", {"HeightDown", "H-"}, {"HeightUp", "H+"}, 0, 0, 0, 1},
                {"UpDown4", "Adjust Width", {"WidthDown", "W-"}, {"WidthUp", "W+"}, 0, 0, 1, 0}};
  for (std::size_t i = 0; i < std::size(arrows); ++i) {
    const auto& a = arrows[i];
    QGroupBox* group = a.dx || a.dy ? move_group : size_group;
    auto* control = new QWidget(group);
    control->setObjectName(a.name);
    control->setToolTip(a.hint);
    // A dynamic property that holds the value the arrows stand at; ShowArrowPositions keeps it in
    // step with the region's rectangle.
    control->setProperty("position", 0);
    auto* pair = new QHBoxLayout(control);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(1);
    for (const auto& [name, text, sign] :
         {std::tuple{a.less.first, a.less.second, -1}, std::tuple{a.more.first, a.more.second, 1}}) {
      auto* button = new QToolButton(control);
      button->setObjectName(name);
      button->setText(text);
      button->setToolTip(a.hint);
      button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 10);
      pair->addWidget(button);
      const std::string routine = std::string("TZYMEditImageForm::") + a.name + "Click";
      // a, sign and routine are copied because the loop is over when a click comes. The increment
      // boxes are made further down and read at the click: with "Move By 10" chosen, MoveLeft has
      // sign -1, so move_by is -10 and the call is Step(-10, 0, 0, 0). The handlers test the row
      // number of the box, not its text.
      connect(button, &QToolButton::clicked, this, [this, a, sign, routine] {
        const int move_by = sign * (move_increment_->currentIndex() == 1 ? 10 : 1);
        const int size_by = sign * (size_increment_->currentIndex() == 1 ? 10 : 1);
        RunLogged(&context_.shell.exceptions, routine,
                  [&] { Step(a.dx * move_by, a.dy * move_by, a.dw * size_by, a.dh * size_by); });
      });
    }
    (group == move_group ? move_layout : size_layout)->addWidget(control);
    // controls_ gathers what EnableControls switches together. The region list is left out, so
    // that a region can still be chosen while the rest is disabled.
    controls_.push_back(control);
    // arrows_ keeps the order of the table, on which ShowArrowPositions relies.
    arrows_[i] = control;
  }
  move_increment_ = new QComboBox(move_group);
  move_increment_->setObjectName("MoveIncrement");
  move_increment_->setToolTip(" Increment by ");
  size_increment_ = new QComboBox(size_group);
  size_increment_->setObjectName("SizeIncrement");
  move_increment_->addItems({"Move By 1", "Move By 10"});
  size_increment_->addItems({"By 1", "By 10"});
  for (QComboBox* increment : {move_increment_, size_increment_}) {
    (increment == move_increment_ ? move_layout : size_layout)->addWidget(increment);
    controls_.push_back(increment);
  }
  auto* moves = new QVBoxLayout;
  moves->addWidget(move_group);
  moves->addWidget(size_group);
  auto* rotate = new QGroupBox(" Rotate in Degrees", this);
  rotate->setObjectName("RotateGroup");
  rotate->setToolTip("Text and Barcode Only!!!");
  auto* rotate_layout = new QHBoxLayout(rotate);
  rotate_layout->setContentsMargins(3, 3, 3, 3);
  // The number of the button, 0 to 3, and not degrees: "180" stores 2 in turn_angle. Each handler
  // copies the value of its own pass through the loop.
  int angle = 0;
  for (const char* text : {"0", "90", "180", "270"}) {
    auto* radio = new QRadioButton(text, rotate);
    radio->setObjectName(QString("Rotate%1").arg(text));
    rotate_layout->addWidget(radio);
    // Qt sends clicked also for a radio button that is already down, so a second press on the same
    // angle calls Rotate again.
    connect(radio, &QRadioButton::clicked, this, [this, angle] {
      auto& regions = editor_.regions;
      regions.turn_angle = static_cast<std::uint8_t>(angle);
      RunLogged(&context_.shell.exceptions, "RotateZYMImage", [&] {
        if (regions.current == kNoRegion) return;
        regions.Rotate(regions.current);  // a quarter turn for every angle
        // The picture itself is turned by the main window through this callback. ShowCurrent
        // follows, so that the texts and arrow positions come from the rectangle after the turn.
        if (editor_.region_turned) editor_.region_turned(regions.current);
      });
      ShowCurrent();
    });
    ++angle;
  }
  controls_.push_back(rotate);
  layout->addLayout(moves);
  layout->addWidget(rotate);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means that there is no current row, as when the list is emptied, and then there is no
    // item to read.
    if (row < 0) return;
    // Rows for regions carry their index as data, and the placeholder row carries none. The data
    // tells them apart, so the wording of the rows can change freely.
    const QVariant region = list_->item(row)->data(Qt::UserRole);
    if (!region.isValid()) {  // "Select Region": no region chosen
      close();
      return;
    }
    RunLogged(&context_.shell.exceptions, "TZYMEditImageForm::RegionListClick", [&] {
      editor_.regions.current = static_cast<std::uint8_t>(region.toInt());
      ShowCurrent();
    });
  });
}

// The pages are chosen elsewhere as kind or tool number minus 1, so the order of this table has to
// follow the numbers 1 to 5.
QWidget* ZymEditImageWindow::MakePages() {
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("RegionPages");
  // One page for each region kind, in kind order.
  static constexpr std::pair<const char*, const char*> kPages[] = {{"TextPage", " Text Region "},
                                                                   {"BarcodePage", " Barcode Region "},
                                                                   {"LinePage", " Line Region "},
                                                                   {"BoxPage", " Box Region "},
                                                                   {"GraphicsPage", " Graphics Region "}};
  for (const auto& [name, title] : kPages) {
    auto* page = new QGroupBox(title, pages_);
    page->setObjectName(name);
    pages_->addWidget(page);
  }
  return pages_;
}

void ZymEditImageWindow::EnableControls(bool on) {
  for (QWidget* control : controls_) control->setEnabled(on);
}

// Fills the list and sets the outline before the dialog appears. With a current region ShowCurrent
// brings the controls to life; without one they stay disabled and the outline goes off.
void ZymEditImageWindow::showEvent(QShowEvent* event) {
  if (editor_.help_line) editor_.help_line(3);
  auto& regions = editor_.regions;
  RunLogged(&context_.shell.exceptions, "FindZYMImage", [&] {
    // Every region with a picture, the controls disabled until one is chosen.
    const QSignalBlocker block(list_);
    // The signal blocker is needed for this and the calls below: otherwise the row handler would
    // run while the list is being built, and the placeholder row would close the window.
    list_->clear();
    for (int i = 0; i < kRegionCount; ++i) {
      if (!regions.region(i).has_picture) continue;
      // The text counts from 1 and the data from 0, so index 4 reads "Region 5".
      auto* item = new QListWidgetItem(QString::asprintf("Region %d", i + 1), list_);
      item->setData(Qt::UserRole, i);
      if (i == regions.current) list_->setCurrentItem(item);
    }
    EnableControls(false);
    if (regions.current == kNoRegion) {
      // The list stands on "Select Region": a list without a current row would take its first
      // region when it gets the focus, and the controls would come alive with no region chosen.
      list_->setCurrentItem(new QListWidgetItem("Select Region", list_));
      // ToggleOutline flips the present state, so the state is tested first; a bare call would
      // switch on an outline that was already off.
      if (regions.outline_shown()) regions.ToggleOutline();
    } else {
      regions.outlined = regions.current;
      if (!regions.outline_shown()) regions.ToggleOutline();
    }
  });
  if (regions.current != kNoRegion) {
    ShowCurrent();
    // A region tool takes precedence over the page of the region's kind, which ShowCurrent has
    // just set. Tool 2 opens page 1, the barcode page.
    const int tool = static_cast<int>(editor_.state.tool);
    if (tool >= 1 && tool <= 5) pages_->setCurrentIndex(tool - 1);
  } else if (editor_.regions_changed) {
    editor_.regions_changed();
  }
  QDialog::showEvent(event);
}

// The refresh comes after the toggle, so that the workspace is drawn without the outline. The
// current region is kept for the next opening.
void ZymEditImageWindow::hideEvent(QHideEvent* event) {
  if (editor_.help_line) editor_.help_line(0);
  if (editor_.regions.outline_shown()) editor_.regions.ToggleOutline();
  if (editor_.regions_changed) editor_.regions_changed();
  QDialog::hideEvent(event);
}

void ZymEditImageWindow::ShowCurrent() {
  RunLogged(&context_.shell.exceptions, "SelectZYMImage", [this] { SelectZymImage(); });
}

void ZymEditImageWindow::ShowArrowPositions(const Rect& rect) {
  // Height comes before width here, to match arrows_. A region at left 30 and top 12, 80 high and
  // 200 wide, gives 30, 12, 80, 200.
  const std::array<int, 4> positions = {rect.left, rect.top, rect.height, rect.width};
  for (std::size_t i = 0; i < arrows_.size(); ++i) arrows_[i]->setProperty("position", positions[i]);
}

// Brings the whole window into line with the current region and has the workspace redrawn last,
// when the outline and the hint are in place. It also notes the region as last_selected, which the
// main window falls back on when no region is marked. Without a current region it changes nothing.
void ZymEditImageWindow::SelectZymImage() {
  auto& regions = editor_.regions;
  if (regions.current == kNoRegion) return;
  EnableControls(true);
  regions.outlined = regions.current;  // the outline moves to the region shown
  const auto& r = regions.region(regions.current);
  setWindowTitle(RegionCaption(r.kind));
  const auto kind = static_cast<int>(r.kind);
  pages_->setCurrentIndex(kind >= 1 && kind <= 5 ? kind - 1 : 0);  // an unknown kind: the text page
  ShowArrowPositions(r.rect);
  const std::string position = RegionPositionText(r.rect);
  regions.SetHint(regions.current, position);
  position_->setText(Qs(position));
  regions.last_selected = regions.current;
  if (editor_.regions_changed) editor_.regions_changed();
}

// Carries out one arrow click. The arrow table gives either a move or a change of size, so a call
// takes one of the two branches, and an accepted change ends in ShowCurrent, which renews the
// texts and the drawing.
void ZymEditImageWindow::Step(int dx, int dy, int dw, int dh) {
  auto& regions = editor_.regions;
  if (regions.current == kNoRegion) return;
  if (dx || dy) {
    // A clamped move renews the arrow positions and the drawing but skips ShowCurrent, so the hint
    // and the position label are not rewritten.
    if (!regions.Move(regions.current, dx, dy)) {  // clamped: the texts stay
      ShowArrowPositions(regions.region(regions.current).rect);
      if (editor_.regions_changed) editor_.regions_changed();
      return;
    }
  } else {
    regions.Resize(regions.current, dw, dh);
    // Read after Resize, so that the template's geometry takes the size the region really has and
    // not the one asked for.
    const auto& rect = regions.region(regions.current).rect;
    if (dw) {
      editor_.state.tool = Tool::kRegionResized;
      editor_.state.geometry.width = rect.width;
      editor_.state.geometry.width_text = GeometryText(rect.width);
    } else {
      editor_.state.geometry.length = rect.height;
      editor_.state.geometry.length_text = GeometryText(rect.height);
    }
  }
  ShowCurrent();
}

// ---- editor ----

ZymEditWindow::ZymEditWindow(UiContext& context, ZymEditor& editor)
    : ModuleWindow(context, "ZYMEditForm"), editor_(editor), prompt_(context.prompt, this) {
  setWindowTitle(Qs(editor_.state.caption));
  if (const QWidget* main = context_.nav.Window("AppSupportForm")) move(main->pos());
  auto* layout = new QVBoxLayout(this);
  auto* top_bar = new QFrame(this);
  top_bar->setObjectName("TopBar");
  top_bar->installEventFilter(this);  // a click on the bar itself: the event viewer
  auto* top = new QHBoxLayout(top_bar);
  // The buttons in two rows, so that the bar (73 pixels high) fits a 1280-pixel screen.
  auto* rows = new QVBoxLayout;
  auto* first = new QHBoxLayout;
  auto* second = new QHBoxLayout;
  rows->addLayout(first);
  rows->addLayout(second);
  top->addLayout(rows);
  auto* back = Button(this, "SpeedButton1", "Back", first);
  auto* about = Button(this, "AboutButton", "About", first);
  auto* exit = Button(this, "ExitButton", "Exit", first);
  auto* setup = Button(this, "SetupCommPort", "Setup Comm Port!", first);
  auto* strings = Button(this, "StringsButton", "Strings", first);
  auto* print = Button(this, "OutputStrings", "Output Strings From Editor Box!", second);
  auto* save = Button(this, "SaveStrings", "Save Strings From Editor Box!", second);
  auto* load = Button(this, "LoadFile", "Load: Sample.ZYM", first);
  auto* preferences = Button(this, "PreferencesButton", "Preferences", first);
  auto* monitor = Button(this, "MonitorButton", "Monitor Communications Line!", second);
  first->addStretch();
  second->addStretch();
  top->addWidget(MakeStatusLamps());
  editor_.lamps_changed = [this] { ShowLamps(); };
  // The event lamp keeps its place in the bar while it blinks.
  event_lamp_ = new QToolButton(this);
  event_lamp_->setObjectName("Image51");
  event_lamp_->setText("(!)");
  event_lamp_->setAutoRaise(true);
  QSizePolicy keep_place = event_lamp_->sizePolicy();
  keep_place.setRetainSizeWhenHidden(true);
  event_lamp_->setSizePolicy(keep_place);
  connect(event_lamp_, &QToolButton::clicked, this, [this] { context_.nav.ShowBeside("EventViewerForm"); });
  top->addWidget(event_lamp_);
  editor_.event_lamp_changed = [this] { ShowEventLamp(); };
  ShowEventLamp();
  layout->addWidget(top_bar);
  help_ = new QLabel(this);
  help_->setObjectName("HelpLine");
  // The line keeps its room while hidden: the workspace under the floating tool bars never moves.
  QSizePolicy keep_room = help_->sizePolicy();
  keep_room.setRetainSizeWhenHidden(true);
  help_->setSizePolicy(keep_room);
  help_->setMinimumHeight(help_->fontMetrics().height());
  help_->hide();
  layout->addWidget(help_);

  auto* label_bar = new QHBoxLayout;
  // Handlers use these labels by index: 0 for the workspace size, 1 for the cursor and 2 for the
  // region. The names have to keep that order.
  static constexpr const char* kLabelNames[] = {"WorkspaceSizeLabel", "CursorLabel", "RegionLabel"};
  for (std::size_t i = 0; i < label_bar_.size(); ++i) {
    label_bar_[i] = new QLabel(this);
    label_bar_[i]->setObjectName(kLabelNames[i]);
    label_bar->addWidget(label_bar_[i]);
  }
  layout->addLayout(label_bar);
  // MakeGraphics has to run before the tool bars are filled. It creates view_box_ and move_box_,
  // which go into the editor tool bar, and graphics_ and drag_, which later parts of this
  // constructor use.
  layout->addLayout(MakeGraphics(), 1);

  auto* editor_bar = new QGroupBox(" ++Editor ", this);
  editor_bar->setObjectName("EditorToolBar");
  auto* editor_layout = new QGridLayout(editor_bar);
  static constexpr const char* kRegionTools[] = {"Text Region", "Bar Code Region", "Line Region",
                                                 "Box Region", "Graphics Image"};
  auto* region_tools = new QButtonGroup(editor_bar);  // one tool down at a time, "Text Region" at start
  for (int tool = 1; tool <= 5; ++tool) {
    auto* button = new QToolButton(editor_bar);
    button->setObjectName(QString("RegionTool%1").arg(tool));
    button->setText(kRegionTools[tool - 1]);
    button->setToolTip(kRegionTools[tool - 1]);
    button->setCheckable(true);
    button->setChecked(tool == 1);
    region_tools->addButton(button);
    editor_layout->addWidget(button, tool - 1, 0);
    // The tool is stored before the window opens, because with a region chosen that window picks
    // its page from it. ReleaseOnPanel reads the same number, 1 to 5, as the kind of region to
    // place.
    connect(button, &QToolButton::clicked, this, [this, tool] {
      editor_.state.tool = static_cast<Tool>(tool);
      context_.nav.ShowModal("ZYMEditImageForm", nullptr);
    });
  }
  auto* row = new QVBoxLayout;
  auto* size_existing = Button(editor_bar, "SizeExisting", "Size ExistingTemplate!", row);
  auto* create = Button(editor_bar, "CreateTemplate", "Create New Template!", row);
  auto* print_job = Button(editor_bar, "PrintJob", "Print Job", row);
  auto* template_string = Button(editor_bar, "TemplateString", "Template String", row);
  printer_button_ = Button(editor_bar, "PrinterChoice", "No Printer Selected!!!", row);
  editor_layout->addLayout(row, 0, 1, 5, 1);
  auto* template_objects = new QListWidget(editor_bar);
  template_objects->setObjectName("TemplateObjects");
  template_objects->setMaximumHeight(40);
  editor_layout->addWidget(template_objects, 5, 0, 1, 2);
  // Both boxes were made with the window as their parent; adding them to this layout makes them
  // children of the tool bar, so they move with it.
  editor_layout->addWidget(view_box_, 6, 0);
  editor_layout->addWidget(move_box_, 6, 1);
  // The zoom buttons are hidden and do nothing.
  int zoom_column = 0;
  for (const auto& [name, hint] : {std::pair{"ZoomIn", "Zoom In!"}, std::pair{"ZoomOut", "Zoom Out!"}}) {
    auto* zoom = new QToolButton(editor_bar);
    zoom->setObjectName(name);
    zoom->setText(hint);
    zoom->setToolTip(hint);
    zoom->hide();
    editor_layout->addWidget(zoom, 7, zoom_column++);
  }
  // No layout sizes a floating bar, so it takes the size of its contents here. ArrangeToolBars
  // needs that width to put the printer bar beside it.
  editor_bar->adjustSize();

  printer_bar_ = new QGroupBox(" ++Printer ", this);
  printer_bar_->setObjectName("PrinterToolBar");
  auto* printer_layout = new QGridLayout(printer_bar_);
  // Counts from 0 and is the number handed to PressToolBarButton, while the object names count
  // from 1: index 9 is PrinterButton10.
  int index = 0;
  for (const auto& b : ToolBarButtons()) {
    auto* button = new QToolButton(printer_bar_);
    button->setObjectName(QString("PrinterButton%1").arg(index + 1));
    button->setText(b.hint);
    button->setToolTip(b.hint);
    button->setEnabled(index != 9 && index != 10);  // the cut buttons start disabled
    // Two columns: beside the editor tool bar at its arranged place, the bar ends inside the window.
    printer_layout->addWidget(button, index / 2, index % 2);
    // The typed text is taken in first, because ShowWorkspace rewrites the whole box from the
    // workspace at the end. Without that step anything typed since the last reading would be lost.
    connect(button, &QToolButton::clicked, this, [this, index] {
      printer_bar_->raise();
      TakeWorkspaceEdits();
      PressToolBarButton(index, editor_.state, editor_.workspace, editor_.link, prompt_);
      ShowWorkspace();
    });
    ++index;
  }
  printer_bar_->adjustSize();
  auto* workspace_box = new QGroupBox(this);
  workspace_box->setObjectName("WorkspaceBox");
  auto* workspace_layout = new QVBoxLayout(workspace_box);
  workspace_ = new QPlainTextEdit(workspace_box);
  workspace_->setObjectName("Workspace");
  // Without wrapping, a row on screen is one line of text, which is how TakeWorkspaceEdits divides
  // it into commands.
  workspace_->setLineWrapMode(QPlainTextEdit::NoWrap);
  workspace_layout->addWidget(workspace_);
  auto* controls_box = new QGroupBox(" Controls ", workspace_box);
  auto* controls = new QHBoxLayout(controls_box);
  auto* check = Button(controls_box, "LoadWorkspace", "Load Workspace", controls);
  auto* clear = Button(controls_box, "ClearWorkspace", "Clear Workspace", controls);
  workspace_layout->addWidget(controls_box);
  workspace_box->resize(520, 280);
  // Its arranged place (left 24, top 472) keeps the workspace box inside the window.
  resize(1272, 760);
  zav::ui::KeepOnScreen(this);

  // The pop-ups have to exist before the loops below, which mark them, make them movable and give
  // one of them a help area.
  preferences_ = MakePreferencesBox();
  printer_choice_ = MakePrinterChoiceBox();
  print_job_box_ = MakePrintJobBox();
  adjust_template_ = MakeAdjustTemplateBox();
  for (QWidget* box : {static_cast<QWidget*>(preferences_), static_cast<QWidget*>(printer_choice_),
                       static_cast<QWidget*>(print_job_box_), static_cast<QWidget*>(adjust_template_)}) {
    zav::ui::MarkPopUp(box);
  }
  // The tool bars and the workspace box float over the graphics workspace and move by their frames.
  for (QGroupBox* box :
       {editor_bar, printer_bar_, workspace_box, preferences_, printer_choice_, print_job_box_}) {
    box->setAutoFillBackground(true);  // floating over the workspace: nothing shows through
    drag_->AddMovableBox(box);
  }
  // Through these callbacks the other windows change this one without knowing its class. They test
  // for an empty callback before the call, as the destructor of this window clears them.
  editor_.help_line = [this](int area) { ShowHelp(area); };
  editor_.region_turned = [this](int region) { graphics_->TurnPicture(region); };
  editor_.regions_changed = [this] {
    graphics_->Refresh();
    if (editor_.regions.current != kNoRegion)
      label_bar_[2]->setText(Qs(RegionPositionText(editor_.regions.region(editor_.regions.current).rect)));
  };
  // The help line follows the mouse over the parts of the window.
  std::vector<std::pair<QWidget*, int>> help_areas = {
      {graphics_->panel(), 1}, {editor_bar, 4}, {printer_bar_, 5}, {workspace_, 6},
      {preferences_, 7},       {check, 9},      {clear, 10}};
  for (int i = 0; i < kRegionCount; ++i) help_areas.push_back({graphics_->image(i), 2});
  // "WorkSpaceBox", with a capital S, is the box with the arrows made in MakeGraphics;
  // "WorkspaceBox" is the frame round the text box. A mix-up of the two would still compile.
  if (auto* move_box = findChild<QGroupBox*>("WorkSpaceBox")) help_areas.push_back({move_box, 8});
  for (const auto& [widget, area] : help_areas) {
    // The area number travels with the widget as a property, and eventFilter reads it when the
    // mouse enters.
    widget->setProperty("helpArea", area);
    widget->installEventFilter(this);
  }
  // A QPlainTextEdit receives its mouse events at the viewport, so the filter installed on
  // workspace_ itself would not see these clicks.
  workspace_->viewport()->installEventFilter(this);  // a click in the text box hides the pop-ups

  connect(back, &QPushButton::clicked, this, [this] {
    editor_.link.CloseFromBack();
    close();
  });
  connect(about, &QPushButton::clicked, this,
          [this] { context_.nav.ShowModal("AboutZYMEditorForm", nullptr); });
  connect(exit, &QPushButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  connect(setup, &QPushButton::clicked, this,
          [this] { context_.nav.ShowModal("ZYMCommSetupForm", nullptr); });
  connect(strings, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    context_.nav.ShowModal("ZYMEdStringsForm", nullptr);
  });
  // The print window works from editor_.workspace and not from the text box, so typed edits have
  // to be taken in before it opens.
  connect(print, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    context_.nav.ShowModal("ZYMPrintForm", nullptr);
  });
  connect(save, &QPushButton::clicked, this,
          [this] { Logged("ZYMEditForm::SpeedButton28Click", [this] { Save(); }); });
  connect(load, &QPushButton::clicked, this,
          [this] { Logged("ZYMEditForm::LoadFileClick", [this] { Load(); }); });
  connect(preferences, &QPushButton::clicked, this, &ZymEditWindow::ShowPreferences);
  connect(monitor, &QPushButton::clicked, this,
          [this] { Logged("ZYMEditForm::MonitorButtonClick", [this] { OpenMonitor(); }); });
  connect(size_existing, &QPushButton::clicked, this, [this] {
    auto& regions = editor_.regions;
    // marked counts from 1, with 0 for no region, while current counts from 0: a marked value of 3
    // gives region 2. With nothing marked, the region last selected is taken.
    regions.current =
        regions.marked != 0 ? static_cast<std::uint8_t>(regions.marked - 1) : regions.last_selected;
    context_.nav.ShowModal("ZYMEditImageForm", nullptr);
  });
  connect(create, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    // Code 0 means that no printer is selected. No template line is added then, but the edits
    // taken in above stay in the workspace.
    if (editor_.state.model_code == 0) {
      prompt_.Message("Select a Printer First!", kHelpCaption);
      return;
    }
    editor_.workspace.Append(TemplateLine(editor_.state.geometry));
    if (auto* objects = findChild<QListWidget*>("TemplateObjects")) {
      objects->clear();
      objects->addItem(QString::asprintf("Current Temp.ID=%c", editor_.state.geometry.id));
    }
    editor_.state.tool = Tool::kTemplateCreated;
    ShowWorkspace();
  });
  connect(print_job, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    // HideEditorPopups disables the boxes as well as hiding them, so the one to be opened has to
    // be enabled again before it can be used.
    HideEditorPopups();
    print_job_box_->move(200, 168);
    print_job_box_->setEnabled(true);
    print_job_box_->show();
    print_job_box_->raise();
    // A pattern with its fields in angle brackets, for the user to fill in inside the text box.
    editor_.workspace.Append("^P|0|<copies>|<pr1_data>|<pr2_data>|...|<prN_data>|^");
    editor_.state.tool = Tool::kPrintJob;
    ShowWorkspace();
  });
  connect(template_string, &QPushButton::clicked, this,
          [this] { editor_.state.tool = Tool::kTemplateString; });
  connect(printer_button_, &QPushButton::clicked, this, [this] {
    HideEditorPopups();
    printer_choice_->move(8, 200);
    printer_choice_->setEnabled(true);
    printer_choice_->show();
    printer_choice_->raise();
  });
  connect(check, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    Logged("ZYMLoadWorkSpace", [this] { ZymLoadWorkSpace(editor_.workspace, prompt_); });
    ShowWorkspace();
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    editor_.workspace.Clear();
    ShowWorkspace();
  });
}

// Creates the drawing area and its drag controller, and also the view and move boxes. The returned
// row holds the drawing area alone; the constructor puts the two boxes into the editor tool bar.
QLayout* ZymEditWindow::MakeGraphics() {
  auto* row = new QHBoxLayout;
  graphics_ = new GraphicsWorkspace(editor_.regions, this);
  DragController::Hooks hooks;
  hooks.release_on_panel = [this](int x, int y) { ReleaseOnPanel(x, y); };
  hooks.click_on_region = [this](int index) { ShowRegionWindow(static_cast<std::uint8_t>(index)); };
  hooks.cursor = [this](QPoint at) {
    label_bar_[1]->setText(QString::asprintf(" Cursor: XPos=%d  YPos=%d", at.x(), at.y()));
  };
  hooks.box_clicked = [this](QWidget* box) {
    // A click on a tool bar or on the workspace frame puts the pop-ups away. The pop-ups are
    // movable boxes too, and without this test a click to drag one would hide it.
    if (box == printer_bar_ || box->objectName() == "EditorToolBar" || box->objectName() == "WorkspaceBox")
      HideEditorPopups();
  };
  hooks.region_dropped = [this](int index) {
    const auto& rect = editor_.regions.region(index).rect;
    label_bar_[2]->setText(RegionText(rect));
  };
  // The hooks are moved into the controller, so all of them have to be set before this line.
  drag_ = new DragController(*graphics_, editor_.regions, std::move(hooks));
  drag_->SetExceptionLog(&context_.shell.exceptions);
  row->addWidget(graphics_, 1);
  // The tool bars float over the workspace, whose template panel moves by dragging and "Home"/"End".
  zav::ui::MarkUnderlay(graphics_);
  zav::ui::MarkMovesChildren(graphics_);
  auto* view_box = new QGroupBox(" Select View ", this);
  auto* view_layout = new QVBoxLayout(view_box);
  auto* design = new QRadioButton("Design", view_box);
  design->setObjectName("DesignView");
  design->setChecked(true);
  auto* preview = new QRadioButton("Preview", view_box);
  preview->setObjectName("PreviewView");
  view_layout->addWidget(design);
  view_layout->addWidget(preview);
  // One connection serves both buttons: choosing Design switches Preview off, which arrives here
  // as false.
  connect(preview, &QRadioButton::toggled, this,
          [this](bool on) { Logged("UpdateVisibleImages", [&] { ChangeView(on); }); });
  auto* move_box = new QGroupBox(" WorkSpace ", this);
  move_box->setObjectName("WorkSpaceBox");
  auto* move_layout = new QGridLayout(move_box);
  const struct {
    const char* name;
    const char* text;
    const char* hint;
    int dx, dy, row, column;
  } arrows[] = {{"MoveLeft", "<", "Move Template!", -1, 0, 1, 0},
                {"MoveRight", ">", "Move Template!", 1, 0, 1, 2},
                {"MoveUp", "^", "Move Workspace", 0, -1, 0, 1},
                {"MoveDown", "v", "Move Workspace", 0, 1, 2, 1}};
  for (const auto& a : arrows) {
    auto* button = new QToolButton(move_box);
    button->setObjectName(a.name);
    button->setText(a.text);
    button->setToolTip(a.hint);
    move_layout->addWidget(button, a.row, a.column);
    connect(button, &QToolButton::clicked, this, [this, name = a.name, dx = a.dx, dy = a.dy] {
      Logged(std::string("ZYMEditForm::") + name + "Click", [&] { MoveWorkspace(dx, dy); });
    });
  }
  auto* home = new QPushButton("Home", move_box);
  home->setObjectName("HomeButton");
  auto* end = new QPushButton("End", move_box);
  end->setObjectName("EndButton");
  move_layout->addWidget(home, 3, 0, 1, 2);
  move_layout->addWidget(end, 3, 2);
  connect(home, &QPushButton::clicked, this,
          [this] { Logged("ZYMEditForm::HomeButtonClick", [this] { graphics_->Home(); }); });
  connect(end, &QPushButton::clicked, this,
          [this] { Logged("ZYMEditForm::EndButtonClick", [this] { graphics_->End(); }); });
  view_box_ = view_box;
  move_box_ = move_box;
  label_bar_[0]->setText(graphics_->SizeText());
  return row;
}

// Preview puts the workspace box 10 pixels to the right of the panel, and Design puts it back. Its
// left edge is saved before the move and kept in regions; the height on screen stays the same. A
// panel that ends at x 640 gives 650.
void ZymEditWindow::ChangeView(bool preview) {
  auto* box = findChild<QGroupBox*>("WorkspaceBox");
  if (preview) {
    editor_.regions.workspace_box_left = box->x();
    graphics_->SetView(View::kPreview);
    // Measured after SetView, since the width has to be that of the view now shown. mapTo is
    // needed because the panel's own coordinates do not start at the window's corner.
    const QWidget* panel = graphics_->panel();
    box->move(panel->mapTo(this, QPoint(panel->width(), 0)).x() + 10, box->y());
  } else {
    graphics_->SetView(View::kDesign);
    box->move(editor_.regions.workspace_box_left, box->y());
  }
  label_bar_[0]->setText(graphics_->SizeText());
}

// With a region tool a release places a region at that point; with another tool, in Design view,
// it opens the region window on the marked or last selected region. The tool goes back to idle at
// the end, so one choice of tool places one region.
void ZymEditWindow::ReleaseOnPanel(int x, int y) {
  auto& state = editor_.state;
  const int tool = static_cast<int>(state.tool);
  if (tool >= 1 && tool <= 5) {
    // Place gives no value when it refuses a region. Nothing is drawn for it then, but the refresh
    // still runs.
    if (const auto placed = editor_.regions.Place(tool, x, y))
      graphics_->DrawPlaced(*placed);  // a 51st is refused
    graphics_->Refresh();
  } else if (editor_.regions.view() == View::kDesign) {
    const auto& regions = editor_.regions;
    ShowRegionWindow(regions.marked != 0 ? static_cast<std::uint8_t>(regions.marked - 1)
                                         : regions.last_selected);
  }
  if (state.tool != Tool::kIdle) state.tool = Tool::kIdle;
}

// current has to be set before the window shows, because the showEvent of that window reads it to
// choose the row, the outline and the page.
void ZymEditWindow::ShowRegionWindow(std::uint8_t region) {
  editor_.regions.current = region;
  context_.nav.ShowBeside("ZYMEditImageForm");
}

// The arrows act on the marked region if there is one, and otherwise on the panel. A region is
// moved by 1 for each click and the panel by 10 pixels, so MoveRight takes a panel from x 40 to
// 50.
void ZymEditWindow::MoveWorkspace(int dx, int dy) {
  auto& regions = editor_.regions;
  if (regions.marked != 0) {
    const int index = regions.marked - 1;
    regions.Move(index, dx, dy);
    // Read after Move, which may have clamped the step, so that the label and the tool tip give
    // the region's real place.
    const auto& rect = regions.region(index).rect;
    const QString text = RegionText(rect);
    graphics_->Refresh();
    graphics_->image(index)->setToolTip(text);
    label_bar_[2]->setText(text);
    return;
  }
  graphics_->PlacePanel(graphics_->panel()->pos() + QPoint(10 * dx, 10 * dy));
  label_bar_[2]->clear();
}

// ShowPreferences sets these buttons and ApplyPreferencesBox reads them by the object names given
// here. The compiler does not check the names: one that does not match is skipped by the first
// method and read as off by the second.
QGroupBox* ZymEditWindow::MakePreferencesBox() {
  auto* box = new QGroupBox(" Editor Preferences ", this);
  box->setObjectName("PreferencesBox");
  auto* layout = new QGridLayout(box);
  static constexpr std::pair<const char*, const char*> kChecks[] = {
      {"ShowCommandToolBar", "Show Command Tool Bar"},
      {"ShowEditorFeatures", "Show Editor Features"},
      {"ShowEditorStrings", "Show Editor Strings"},
      {"AutoArrange", "Auto Arrange Tool Bars"},
      {"ExpandedHelp", "Use Expanded Help"}};
  int row = 0;
  for (const auto& [name, text] : kChecks) {
    auto* check = new QCheckBox(text, box);
    check->setObjectName(name);
    layout->addWidget(check, row++, 0);
  }
  struct Choice {
    const char* group;
    const char* first_name;
    const char* first;
    const char* second_name;
    const char* second;
  };
  static constexpr Choice kChoices[] = {
      {"Tool Bar Output", "OutputToPrinter", "Output to Printer", "OutputToEditor", "Output to Editor"},
      {"Display File Name", "FullName", "Full    Name", "ShortName", "Short Name"},
      {"Template Scale", "DotRows", "Dot Rows/ Cols", "Inches", "Inches"},
      {" Inverntory Poll ", "Condensed", "Condensed ^l|Ic|^", "Complete", "Complete    ^l|I|^"},
      {" Orientation ", "Portrait", "Portrait", "Landscape", "Landscape"}};
  // The count starts again for the second column. After its five groups it stands at 5, the first
  // row below both columns, and the buttons go there.
  row = 0;
  for (const auto& c : kChoices) {
    // Qt makes radio buttons under the same parent exclude one another, so each pair needs a group
    // box of its own. In one common box a single button of all ten could be down.
    auto* group = new QGroupBox(c.group, box);
    auto* group_layout = new QVBoxLayout(group);
    for (const auto& [name, text] : {std::pair{c.first_name, c.first}, std::pair{c.second_name, c.second}}) {
      auto* radio = new QRadioButton(text, group);
      radio->setObjectName(name);
      group_layout->addWidget(radio);
    }
    layout->addWidget(group, row++, 1);
  }
  auto* buttons = new QHBoxLayout;
  auto* apply = Button(box, "ApplyPreferences", "Apply", buttons);
  auto* exit = Button(box, "ExitPreferences", "Exit", buttons);
  layout->addLayout(buttons, row, 0, 1, 2);
  for (const char* name : {"Condensed", "Complete"}) {
    // clicked comes from the user and not from the setChecked calls in ShowPreferences, so the
    // flag records a real choice.
    connect(box->findChild<QRadioButton*>(name), &QRadioButton::clicked, this,
            [this] { inventory_choice_changed_ = true; });
  }
  connect(apply, &QPushButton::clicked, this, &ZymEditWindow::ApplyPreferencesBox);
  connect(exit, &QPushButton::clicked, this, &ZymEditWindow::HideEditorPopups);
  box->adjustSize();
  box->hide();
  return box;
}

QGroupBox* ZymEditWindow::MakePrinterChoiceBox() {
  auto* box = new QGroupBox(this);
  box->setObjectName("PrinterChoiceBox");
  auto* layout = new QVBoxLayout(box);
  auto* list = new QListWidget(box);
  list->setObjectName("PrinterList");
  for (const char* row : kModelRows) list->addItem(row);
  auto* ok = Button(box, "PrinterChoiceOk", "OK", layout);
  // Button has already added OK to the layout, so the list is inserted at position 0 to stand
  // above it.
  layout->insertWidget(0, list);
  // The printer is selected as soon as the current row changes, by mouse or by keyboard, and the
  // box closes at once. OK merely hides the box.
  connect(list, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    Logged("SelectZYMPrinter", [&] { SelectZymPrinter(editor_.state, text.toStdString()); });
    printer_button_->setToolTip(text);
    HideEditorPopups();
  });
  connect(ok, &QPushButton::clicked, box, &QWidget::hide);
  box->adjustSize();
  box->hide();
  return box;
}

QGroupBox* ZymEditWindow::MakePrintJobBox() {
  auto* box = new QGroupBox("Setup Print Job", this);
  box->setObjectName("PrintJobBox");
  auto* layout = new QVBoxLayout(box);
  auto* list = new QListWidget(box);
  list->setObjectName("PrintRegionList");
  list->setToolTip("Select Print Regions to Print");
  for (int region = 1; region <= 6; ++region) {
    auto* item = new QListWidgetItem(QString::number(region), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws no check box for an item without a check state, even when its flags allow checking,
    // so the state is set here.
    item->setCheckState(Qt::Unchecked);
  }
  layout->addWidget(list);
  auto* close_button = Button(box, "PrintJobClose", "Close", layout);
  connect(close_button, &QPushButton::clicked, box, &QWidget::hide);
  box->adjustSize();
  box->hide();
  return box;
}

QGroupBox* ZymEditWindow::MakeAdjustTemplateBox() {
  auto* box = new QGroupBox("Adjust Template", this);
  box->setObjectName("AdjustTemplateBox");
  box->setEnabled(false);
  box->hide();
  return box;
}

// Borrows the monitor window: its quit button gives way to a record button while the monitor is
// open, and the change is undone afterwards. The second half relies on ShowModal returning after
// the monitor has closed.
void ZymEditWindow::OpenMonitor() {
  QWidget* monitor = context_.nav.Window("SerialMonitorForm");
  // The swap needs both buttons. If the window or one of them is not found, the buttons are left
  // alone and the rest of the method still runs.
  auto* quit = monitor ? monitor->findChild<QToolButton*>("SpeedButton2") : nullptr;
  auto* record = monitor ? monitor->findChild<QToolButton*>("SpeedButton9") : nullptr;
  if (ports_ != nullptr) ports_->layer.serial.receive_enabled = false;
  context_.nav.ShowDistributionNotice();
  if (quit && record) {
    quit->hide();
    quit->setEnabled(false);
    record->setText(ports_ != nullptr && ports_->monitor.record ? "RecordStatus" : "Record Off");
    record->setToolTip("Turns Recording On / Off!");
    record->show();
    record->setEnabled(true);
  }
  context_.shell.events.Post("Entering Port Monitor From ZYM Editor!", kNormal);
  if (ports_ != nullptr) ports_->monitor.display_only[1] = true;  // opened from the editor
  context_.nav.ShowModal("SerialMonitorForm", nullptr);
  context_.shell.events.Post("Leaving Port Monitor Back To ZYM Editor!", kNormal);
  if (quit && record) {
    quit->show();
    quit->setEnabled(true);
    record->hide();
    record->setEnabled(false);
  }
}

void ZymEditWindow::ShowEventLamp() {
  const EventLamp& lamp = editor_.event_lamp;
  event_lamp_->setEnabled(lamp.enabled);
  event_lamp_->setVisible(lamp.shown);
  if (lamp.in_front)
    event_lamp_->raise();
  else
    event_lamp_->lower();
}

// Callers run this before they show their own box, so one pop-up is open at a time. The pointers
// are used without a test, so the constructor must have made all four boxes.
void ZymEditWindow::HideEditorPopups() {
  for (QGroupBox* box : {printer_choice_, preferences_, adjust_template_, print_job_box_}) {
    box->hide();
    box->setEnabled(false);
  }
}

// An empty text hides the line. With expanded help on, the method returns before it touches the
// line, which then keeps what it last showed.
void ZymEditWindow::ShowHelp(int area) {
  if (editor_.state.preferences.expanded_help) return;
  const auto text = HelpLineText(area);
  help_->setText(Qs(text));
  help_->setVisible(!text.empty());
}

// Serves the top bar, the viewport of the text box and the widgets with a help area. A press on
// the bar ends here by returning true; the other events go on to the base class, so typing and
// clicking in the text box still work.
bool ZymEditWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->objectName() == "TopBar") {
    HideEditorPopups();
    context_.nav.ShowBeside("EventViewerForm");
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && watched == workspace_->viewport()) HideEditorPopups();
  if (event->type() == QEvent::Enter) {
    // A widget without the property gives an invalid value, which keeps the top bar and the
    // viewport from changing the help line.
    if (const auto area = watched->property("helpArea"); area.isValid()) ShowHelp(area.toInt());
  }
  return ModuleWindow::eventFilter(watched, event);
}

// Presses arrive here when no child widget has accepted them, for example on the bare background
// of the window.
void ZymEditWindow::mousePressEvent(QMouseEvent* event) {
  HideEditorPopups();
  ModuleWindow::mousePressEvent(event);
}

// Fills the buttons from the stored preferences at each opening, so changes left by Exit are not
// carried over. Checking one radio button releases its partner, so it is enough to name the chosen
// one. The flag for the inventory choice is cleared last and covers the clicks made from here on.
void ZymEditWindow::ShowPreferences() {
  HideEditorPopups();
  const auto& p = editor_.state.preferences;
  const auto set = [this](const char* name, bool on) {
    if (auto* check = preferences_->findChild<QAbstractButton*>(name)) check->setChecked(on);
  };
  set("ShowCommandToolBar", p.show_command_tool_bar);
  set("ShowEditorFeatures", p.show_editor_features);
  set("ShowEditorStrings", p.show_editor_strings);
  set("AutoArrange", p.auto_arrange);
  set("ExpandedHelp", p.expanded_help);
  set(p.output == ToolBarOutput::kPrinter ? "OutputToPrinter" : "OutputToEditor", true);
  set(p.file_name == FileNameDisplay::kFull ? "FullName" : "ShortName", true);
  set(p.scale_in_inches ? "Inches" : "DotRows", true);
  set(p.condensed_inventory ? "Condensed" : "Complete", true);
  set(p.orientation == 2 ? "Landscape" : "Portrait", true);
  inventory_choice_changed_ = false;
  preferences_->move(128, 128);
  preferences_->setEnabled(true);
  preferences_->show();
  preferences_->raise();
}

// Works on a copy of the preferences, so fields without a button keep their values.
// ApplyPreferences gets the copy first; the tool bars, the workspace box and the title follow it
// afterwards.
void ZymEditWindow::ApplyPreferencesBox() {
  const auto on = [this](const char* name) {
    auto* button = preferences_->findChild<QAbstractButton*>(name);
    return button && button->isChecked();
  };
  EditorPreferences p = editor_.state.preferences;
  p.show_command_tool_bar = on("ShowCommandToolBar");
  p.show_editor_features = on("ShowEditorFeatures");
  p.show_editor_strings = on("ShowEditorStrings");
  p.auto_arrange = on("AutoArrange");
  p.expanded_help = on("ExpandedHelp");
  p.output = on("OutputToPrinter") ? ToolBarOutput::kPrinter : ToolBarOutput::kEditor;
  p.file_name = on("ShortName") ? FileNameDisplay::kShort : FileNameDisplay::kFull;
  p.scale_in_inches = on("Inches");
  // Each choice has a fallback for when its tested button is not down: condensed here, and above
  // and below it output to the editor, the full file name, dot rows and portrait.
  p.condensed_inventory = !on("Complete");
  p.orientation = on("Landscape") ? 2 : 1;
  ApplyPreferences(editor_.state, editor_.link, p, inventory_choice_changed_);
  auto* editor_bar = findChild<QGroupBox*>("EditorToolBar");
  auto* workspace_box = findChild<QGroupBox*>("WorkspaceBox");
  // bottom() is the last row inside the bar, so + 1 gives the first row below it and + 2 is the
  // gap. A bar 73 pixels high at y 9 ends at 81, and the tool bars go to 84.
  const int below_top_bar = findChild<QFrame*>("TopBar")->geometry().bottom() + 1 + 2;
  if (p.show_command_tool_bar) {
    printer_bar_->move(printer_bar_->x(), below_top_bar);
    printer_bar_->show();
    printer_bar_->raise();
    // Puts the editor bar to the left of the printer bar with a gap of 2: with the printer bar at
    // x 800 and an editor bar 300 wide, x is 498. When the printer bar is hidden, the editor bar
    // takes its place instead.
    editor_bar->move(printer_bar_->x() - 2 - editor_bar->width(), editor_bar->y());
  } else {
    printer_bar_->hide();
    editor_bar->move(printer_bar_->x(), editor_bar->y());
  }
  if (p.show_editor_features) {
    editor_bar->move(editor_bar->x(), below_top_bar);
    editor_bar->show();
    editor_bar->raise();
  } else {
    editor_bar->hide();
  }
  workspace_box->setVisible(p.show_editor_strings);
  // Raised after the tool bars, so the workspace box lies on top where they overlap.
  if (p.show_editor_strings) workspace_box->raise();
  if (p.auto_arrange) ArrangeToolBars();
  setWindowTitle(Qs(editor_.state.caption));
  HideEditorPopups();
}

void ZymEditWindow::ArrangeToolBars() {
  // During showEvent the layout may not have run yet, and graphics_ would still report an old
  // position. activate lays the window out now, so that top is right.
  if (auto* layout = this->layout()) layout->activate();
  auto* editor_bar = findChild<QGroupBox*>("EditorToolBar");
  const int top = graphics_->y() + 10;
  editor_bar->move(575, top);
  // right() is the last column inside the bar, so + 1 + 5 leaves five pixels between the bars. An
  // editor bar 300 wide at 575 ends at 874, and the printer bar starts at 880.
  printer_bar_->move(editor_bar->geometry().right() + 1 + 5, top);
  findChild<QGroupBox*>("WorkspaceBox")->move(24, 472);
}

// The editor keeps these callbacks, and each holds the address of this window. Left in place they
// would call into a destroyed window, for example at the next lamp tick.
ZymEditWindow::~ZymEditWindow() {
  editor_.lamps_changed = nullptr;
  editor_.regions_changed = nullptr;
  editor_.region_turned = nullptr;
  editor_.event_lamp_changed = nullptr;
  editor_.help_line = nullptr;
}

QWidget* ZymEditWindow::MakeStatusLamps() {
  // The four lamps lie at one place and the lamp tick decides which of them are seen: the answer
  // lamps below, the polling lamps above them, so that an opaque polling lamp hides the answer.
  constexpr QSize kLampSize(24, 24);
  auto* place = new QWidget(this);
  place->setObjectName("StatusLamps");
  place->setFixedSize(kLampSize);
  static constexpr std::array<Qt::GlobalColor, 4> kColours = {Qt::yellow, Qt::darkYellow, Qt::green, Qt::red};
  // Lamps 2 and 3 are made first but stored under their own numbers, so lamps_ still matches the
  // order of lamps.shown.
  for (const std::size_t i : {2u, 3u, 0u, 1u}) {  // made in stacking order, the last on top
    QPixmap picture(kLampSize);
    // A new QPixmap has undefined contents. Filled with transparency, it leaves the corners round
    // the circle clear.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kColours[i]);
    // Of the 24 pixels an inset of 8 leaves a spot 8 across, and an inset of 3 a disc 18 across.
    const int inset = i < 2 ? 8 : 3;  // the polling lamp is the small spot inside the answer lamp
    painter.drawEllipse(QRect(QPoint(0, 0), kLampSize).adjusted(inset, inset, -inset, -inset));
    // Painting has to end before the picture is copied into the icon below.
    painter.end();
    auto* lamp = new QToolButton(place);
    lamp->setObjectName(QString("Lamp%1").arg(i + 1));
    lamp->setGeometry(QRect(QPoint(0, 0), kLampSize));
    lamp->setIcon(QIcon(picture));
    lamp->setIconSize(kLampSize);
    lamp->setAutoRaise(true);
    lamp->setToolTip("Display Printer Status");
    lamp->setVisible(editor_.lamps.shown[i]);
    connect(lamp, &QToolButton::clicked, this,
            [this] { context_.nav.ShowModal("PrinterStatusForm", nullptr); });
    if (i >= 2) zav::ui::MarkUnderlay(lamp);  // the answer lamps, under the polling lamps
    lamps_[i] = lamp;
  }
  return place;
}

void ZymEditWindow::ShowLamps() {
  const auto& lamps = editor_.lamps;
  for (std::size_t i = 0; i < lamps_.size(); ++i) {
    lamps_[i]->setVisible(lamps.shown[i]);
    lamps_[i]->setToolTip(Qs(lamps.hint));
    if (i < 2) lamps_[i]->setAutoFillBackground(!lamps.transparent);  // opaque: covers the answer lamp
  }
}

// Replaces the whole text, so edits not yet taken in are lost, and the caret and the undo history
// start afresh. Callers that must keep typed text run TakeWorkspaceEdits first.
void ZymEditWindow::ShowWorkspace() {
  QStringList lines;
  for (const auto& line : editor_.workspace.lines()) lines << LineToText(line);
  workspace_->setPlainText(lines.join('\n'));
}

// The reverse of ShowWorkspace: the rows of the box replace all lines of the workspace, with the
// symbols turned back into control bytes.
void ZymEditWindow::TakeWorkspaceEdits() {
  std::vector<std::string> lines;
  const auto text = workspace_->toPlainText();
  // Splitting an empty string gives one empty element. Without this test an empty box would become
  // a workspace with one empty line instead of none.
  if (!text.isEmpty()) {
    for (const auto& line : text.split('\n')) lines.push_back(TextToLine(line));
  }
  editor_.workspace.SetLines(std::move(lines));
}

// Sets the starting state at each showing: port name, view, printer model, boxes and help line. It
// marks the editor active, which the lamp tick and the reset button of the status window read, and
// closeEvent takes that back.
void ZymEditWindow::showEvent(QShowEvent* event) {
  auto& state = editor_.state;
  // The link takes the first listed port, unless it is open and ready on its own port.
  if (!(editor_.link.state().ready && editor_.link.state().port)) {
    auto* setup = context_.nav.Window("ZYMCommSetupForm");
    auto* list = setup ? setup->findChild<QComboBox*>("PortList") : nullptr;
    // With no port listed the name becomes empty, which Initialize answers with its request to
    // select a port.
    editor_.link.state().port_name = list && list->count() ? list->itemText(0).toStdString() : std::string();
  }
  findChild<QRadioButton*>(editor_.regions.view() == View::kPreview ? "PreviewView" : "DesignView")
      ->setChecked(true);
  state.active = true;
  state.preferences.expanded_help = false;
  if (state.language_mode != kZymMode) state.language_mode = kJournalMode;
  context_.nav.ShowDistributionNotice();  // once, when it was not shown before
  if (auto* back = findChild<QWidget*>("SpeedButton1")) back->setVisible(!SingleModule());
  HideEditorPopups();
  Logged("SelectZYMPrinter", [&] { SelectZymPrinter(state, "QZL-81"); });
  printer_button_->setToolTip("QZL-81");
  graphics_->PlaceDesignPanel();
  findChild<QGroupBox*>("WorkspaceBox")->raise();
  findChild<QGroupBox*>("EditorToolBar")->raise();
  if (state.preferences.auto_arrange) ArrangeToolBars();
  ShowHelp(0);
  ShowWorkspace();
  context_.shell.events.Post("Entering ZYM, Editor is Enabled!", kNormal);
  ModuleWindow::showEvent(event);
}

// The edits are taken in before the base class decides, so they are kept even if it refuses to
// close. The editor becomes inactive after an accepted close, not before.
void ZymEditWindow::closeEvent(QCloseEvent* event) {
  TakeWorkspaceEdits();
  ModuleWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  editor_.state.active = false;
  context_.shell.events.Post("Leaving ZYM, Editor is Disabled!", kNormal);
}

// The common start of Save and Load. Typed edits go into the workspace first, so that Save writes
// what the box shows.
ui::FileDialogRequest ZymEditWindow::StartFileChoice() {
  TakeWorkspaceEdits();
  auto& state = editor_.state;
  // The dialogs start in the folder of the file last loaded or saved.
  const QString folder = state.file_name == kSampleFile ? QString() : QFileInfo(Qs(state.file_name)).path();
  // The folder above has to be read before this line replaces the old name. After a cancelled
  // dialog both names stay at the sample file, and the next dialog starts without a folder.
  state.file_name = state.short_name = kSampleFile;
  ui::FileDialogRequest request;
  request.filters = DialogFilters(kZymFilter);
  request.directory = folder;
  return request;
}

void ZymEditWindow::Save() {
  auto request = StartFileChoice();
  auto& state = editor_.state;
  request.must_exist = false;
  request.directory = QDir(request.directory).filePath(kSampleFile);
  request.default_suffix = "ZYM";
  const auto answer = context_.prompt.SaveFile(this, request);
  if (!answer.accepted) return;
  // The extension is settled before the names are stored, so the state and the file written have
  // the same name.
  const std::filesystem::path path = WithZymExtension(answer.path.toStdString());
  state.file_name = path.string();
  state.short_name = path.filename().string();
  // A true result means failure. The user is told first, and the exception then goes out to the
  // Logged call round Save.
  if (const auto error = WriteZymFile(path, editor_.workspace.lines())) {
    prompt_.Message("Could NOT Save That File!!!\n" + path.string() + ": " + error.message(), kHelpCaption);
    throw std::runtime_error("Cannot write " + path.string());
  }
}

void ZymEditWindow::Load() {
  const auto request = StartFileChoice();
  auto& state = editor_.state;
  const auto answer = context_.prompt.OpenFile(this, request);
  if (!answer.accepted) return;
  const std::filesystem::path path = answer.path.toStdString();
  // The question is put for files with another extension. A refusal returns before the chosen path
  // is stored or read.
  if (!HasZymExtension(path) && !prompt_.Confirm("This is NOT a ZYM File, Proceed Anyway???", kHelpCaption))
    return;
  state.file_name = path.string();
  state.short_name = path.filename().string();
  try {
    DisplayZymFile(path);
  } catch (const std::exception& error) {
    // The exception ends here with the name of the routine added, so the Logged call round Load
    // does not see it.
    context_.shell.exceptions.Add(std::string(error.what()) + " -DisplayZYMFile ");
  }
}

// The file is read into a list of its own, which replaces the workspace after the whole file was
// accepted. A missing file or one past the limits ends with a message; other failures also throw,
// and Load records them.
void ZymEditWindow::DisplayZymFile(const std::filesystem::path& path) {
  auto& state = editor_.state;
  ZymFileProblem problem;
  auto lines = ReadZymFile(path, problem);
  if (!lines) {  // the workspace stays as it was
    switch (problem.error) {
      case ZymFileError::kNotFound: prompt_.Message("Could NOT Find That File!!!", kHelpCaption); return;
      case ZymFileError::kTooLarge:
      case ZymFileError::kLineTooLong:
      case ZymFileError::kTooManyLines: prompt_.Message(RefusedZymFileText(problem), kHelpCaption); return;
      default:
        prompt_.Message("Could NOT Read That File!!!\n" + path.string(), kHelpCaption);
        throw std::runtime_error("Cannot read " + path.string());
    }
  }
  editor_.workspace.SetLines(std::move(*lines));
  // LoadedCaption works from the state, so this flag and the names stored by Load have to be set
  // before it is called.
  state.file_loaded = true;
  state.caption = LoadedCaption(state);
  setWindowTitle(Qs(state.caption));
  ShowWorkspace();
}

}  // namespace zav::printer::editor
