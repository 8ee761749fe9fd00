/*
 * Builds and runs the operator's window for downloading firmware to printers on several ports: an
 * overview page, one page per display slot, and a page for a parallel download. Widgets are kept
 * by slot, not by port; the session's adl_page_list gives a slot's 1-based port, with 0 for none,
 * and LayOut rewrites it. Start, stop and abort commands go to the session, and Show logs the
 * outcome, shows its box and redraws. The window must be built before Activate lays out the pages
 * and starts the timer, whose ticks redraw the slots from the session's display data; closing
 * aborts the ports and stops the timer. Engine settings and port state are touched here only under
 * the engine's mutex.
 */
#include "printer/download/ui/auto_printer_dl_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/ui/pictures.h"
#include "printer/core/ui/ui_context.h"
#include "validator/common/ui/window_placement.h"

namespace zav::printer::download {
namespace {

// Object name numbers by slot, for the page frames: slot 3 gets GroupBox28. They must stay clear
// of GroupBox1 and up, which BuildSlot gives to the overview rows.
constexpr std::array<int, kDisplaySlots> kFrameNumbers{21, 22, 23, 28, 31, 34, 37, 40, 43};
// The number goes into the object name, so this table and the next must share no value with each
// other or with the computed label numbers: 9 + n for the status, 39 + n for the supplemental text
// and 52 + n for the row's port.
constexpr std::array<int, kDisplaySlots> kFileLabels{22, 25, 24, 28, 30, 32, 34, 36, 38};
constexpr std::array<int, kDisplaySlots> kVersionLabels{23, 26, 27, 29, 31, 33, 35, 37, 39};

// Returns the widget it was given, with its own type, so that a widget can be made, named and
// stored in one expression. The names are more than labels: findChild looks several buttons up by
// them, and the background's style sheet selects by name.
template <typename T>
T* Named(T* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* Label(QWidget* parent, int number, const QString& text = {}) {
  return Named(new QLabel(text, parent), QString("Label%1").arg(number));
}

QToolButton* Tool(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* button = Named(new QToolButton(parent), name);
  button->setText(text);
  button->setToolTip(hint);
  return button;
}

// Grey stands for no printer, red for trouble, blue for the kind of connection and yellow for work
// in progress. Everything else, the finished steps among them, falls to green, so a new piece that
// is not green needs its own case.
QColor PieceColour(StripPiece piece) {
  switch (piece) {
    case StripPiece::kNoPrinter: return QColor(128, 128, 128);
    case StripPiece::kPrinterError:
    case StripPiece::kFailed: return QColor(200, 30, 30);
    case StripPiece::kLinkara:
    case StripPiece::kRS232:
    case StripPiece::kParallel: return QColor(40, 90, 200);
    case StripPiece::kFlushing:
    case StripPiece::kLoading:
    case StripPiece::kSLFLoading: return QColor(230, 180, 20);
    default: return QColor(30, 160, 60);
  }
}

// There is no default case, so a compiler that checks switches over enumerations can point out a
// piece added without a caption. A piece not handled gets an empty caption.
const char* PieceText(StripPiece piece) {
  switch (piece) {
    case StripPiece::kNoPrinter: return "?";
    case StripPiece::kPrinterError: return "ERR";
    case StripPiece::kLinkara: return "LNK";
    case StripPiece::kRS232: return "232";
    case StripPiece::kParallel: return "LPT";
    case StripPiece::kFlushing:
    case StripPiece::kFlushed: return "FL";
    case StripPiece::kLoading:
    case StripPiece::kLoaded: return "FW";
    case StripPiece::kSLFLoading:
    case StripPiece::kSLFConfirmed:
    case StripPiece::kSLFUnconfirmed: return "SLF";
    case StripPiece::kDone: return "OK";
    case StripPiece::kFailed: return "X";
  }
  return "";
}

// A frame whose caption is the port's statistics line: wide and high enough for its widest line, so
// that the caption is read whole and lies above the frame's contents. Fixed, so that a new caption
// never lays the window out again.
void FixForStatisticsLine(QGroupBox* frame) {
  frame->setTitle(
      " Comm 9 Stats: Baud Rate=115200 DownLoads Completed= 99999  Errors= 99999  Stopped= 99999  "
      "Transmitter =  XOff   Flushed:  False ");
  // Measured while the widest caption is set, because the frame's height includes its title. The
  // frame's contents must already be in its layout, or their size is missing from the hint;
  // BuildSlot therefore calls this after adding the widgets.
  const QSize size = frame->sizeHint();
  const int caption = frame->fontMetrics().horizontalAdvance(frame->title()) + 24;
  frame->setFixedSize(std::max({700, caption, size.width()}), size.height());
  // The caption served only for measuring. ShowTexts puts the port's real statistics line in its
  // place.
  frame->setTitle(QString());
}

}  // namespace

QPixmap StripPicture(const std::vector<StripPiece>& pieces, bool overview, const std::string& version) {
  constexpr int kPiece = 40;
  constexpr int kHeight = 46;
  // Each piece takes 40 pixels and a gap of 2, and the gap after the last one is cut off again:
  // three pieces without a version give 3 * 42 - 2 = 124 pixels, with a version 244. The floor of
  // 2 keeps the width from going below 0 when there are no pieces.
  const int width = std::max(2, static_cast<int>(pieces.size()) * (kPiece + 2) + (version.empty() ? 0 : 120));
  QPixmap picture(width - 2, kHeight);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  int x = 0;
  for (const StripPiece piece : pieces) {
    painter.fillRect(x, 0, kPiece, kHeight, PieceColour(piece));
    painter.setPen(Qt::white);
    painter.drawText(QRect(x, 0, kPiece, kHeight), Qt::AlignCenter, PieceText(piece));
    // The version is written to the right of the done piece, in the 120 pixels reserved at the
    // picture's end, so it has its room only when that piece comes last. The overview's picture
    // keeps the reserved width but draws no version.
    if (piece == StripPiece::kDone && !overview) {
      painter.setPen(QColor(0, 128, 0));
      painter.drawText(x + kPiece + 4, 30, Qs(version));
    }
    x += kPiece + 2;
  }
  return picture;
}

QPixmap LightPicture(Light light, bool large) {
  const int size = large ? 46 : 24;
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Any light other than kGo and kCaution is drawn red, so an unexpected value shows as a stop and
  // not as a go.
  painter.setBrush(light == kGo ? QColor(30, 180, 60) : light == kCaution ? QColor(240, 190, 20) : QColor(210, 30, 30));
  // The circle is inset by one pixel on each side so that its smoothed outline is not cut off at
  // the picture's edge.
  painter.drawEllipse(1, 1, size - 2, size - 2);
  return picture;
}

AutoPrinterDLForm::AutoPrinterDLForm(AutoDLSession& session, ui::Prompt& prompt, AutoDLFormHooks hooks,
                                     QWidget* parent)
    : QDialog(parent), session_(session), prompt_(prompt), hooks_(std::move(hooks)) {
  setObjectName("AutoPrinterDLForm");
  setWindowTitle("Pervane Inc. - Auto Detect and Download To Printer(s)!");
  timer_ = Named(new QTimer(this), "GraphicDisplayTimer");
  // The timer is only prepared here. ActivateSteps starts it and closeEvent stops it, so no tick
  // can reach the pages before they are built.
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  Logged("AutoPrinterDLForm::FormCreate", [this] { Build(); });
  // Set after Build, so that a report finds a finished window to show its box over. The callback
  // holds this form's pointer and must not be called once the form is gone.
  session_.SetPortFailureReport([this](const LogLine& line, const PrefBox& box) {
    Log(line);
    ShowBox(box);
  });
}

// The tool panel comes before the pages: BuildTestPanels, called from it, stores each slot's test
// panel in slots_, which LayOut and RedrawSlot later use together with the widgets BuildSlot adds.
void AutoPrinterDLForm::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu("&File");
  connect(file->addAction("Exit"), &QAction::triggered, this, [this] { Quit(); });
  QMenu* tools = menu->addMenu("Tools");
  QAction* start = tools->addAction("Start Auto DL");
  start->setShortcut(QKeySequence(Qt::Key_F11));
  start->setObjectName("StartAutoDL1");
  connect(start, &QAction::triggered, this, [this] { StartAll(); });
  QAction* abort = tools->addAction("Abort Auto DL");
  abort->setShortcut(QKeySequence(Qt::Key_F12));
  abort->setObjectName("AbortAutoDL1");
  connect(abort, &QAction::triggered, this, [this] { AbortAll(); });
  // The two actions are added to the window as well as to the menu, so F11 and F12 also hold
  // through the window itself.
  addAction(start);
  addAction(abort);
  layout->setMenuBar(menu);
  BuildToolPanel();
  layout->addWidget(panel1_);
  auto* labels = new QHBoxLayout;
  label62_ = Label(this, 62);
  label62_->setToolTip("How Much to Download!");
  label62_->hide();  // until it names what will be loaded
  label63_ = Label(this, 63);
  labels->addWidget(label62_);
  labels->addWidget(label63_);
  layout->addLayout(labels);
  BuildPages();
  layout->addWidget(page_control_);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
}

void AutoPrinterDLForm::BuildToolPanel() {
  panel1_ = Named(new QFrame(this), "Panel1");
  panel1_->setToolTip("Click For Event Viewer!");
  panel1_->setMinimumHeight(40);
  // Clicks on the panel arrive in eventFilter: the right button opens the expert entry, any other
  // button the event viewer.
  panel1_->installEventFilter(this);
  auto* row = new QHBoxLayout(panel1_);
  // Makes a button, appends it to the row and connects its click. The button is returned so that
  // the caller can still change it, as is done for the hidden "Start Polling".
  const auto add = [&](const char* name, const char* text, const char* hint, auto slot) {
    QToolButton* button = Tool(panel1_, name, text, hint);
    row->addWidget(button);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
  };
  add("SpeedButton29", "About", "Information on the Application!", [this] {
    if (hooks_.about) hooks_.about();
  });
  add("SpeedButton28", "Stop Polling", "Stop All Polling!", [this] { PollingToggle(); });
  // This button and "Stop Polling" are two faces of one toggle and call the same method. Only one
  // is meant to be in sight at a time, and ShowPollingButton swaps them.
  add("SpeedButton26", "Start Polling", "Start All Polling!", [this] { PollingToggle(); })->hide();
  add("SpeedButton3", "Finish", "All Ports, Finsh and Stop!",
      [this] { Logged("StopAutoDL", [this] { Show(session_.StopAll()); }); });
  add("SpeedButton1", "Start", "All Ports, Start Download!!! (F11)", [this] { StartAll(); });
  add("SpeedButton4", "Abort", "All Ports, Stop Immediately!!! (F12)", [this] { AbortAll(); });
  add("SpeedButton40", "Setup", "Setup Download Operation!", [this] { OpenPreferences(); });
  add("SpeedButton27", "Monitor", "Monitor Communications Line!", [this] {
    Logged("AutoPrinterDLForm::SpeedButton27Click", [this] {
      Log({"Entering Port Monitor From ADLoad!"});
      // The hook is optional. The lines around it bracket the visit in the log, the second being
      // written when the hook returns.
      if (hooks_.monitor) hooks_.monitor();
      Log({"Leaving Port Monitor Back To ADLoad!"});
    });
  });
  add("SpeedButton2", "Wait 4 Flush", "Look At File Contents!", [this] {
    Logged("AutoPrinterDLForm::SpeedButton2Click", [this] {
      Log({"Entering Contents page!"});
      if (hooks_.file_contents) hooks_.file_contents();
      Log({"Leaving Contents page!"});
    });
  });
  add("SpeedButton7", "Quit", "Quit Application!", [this] { Quit(); });
  // Goes through closeEvent, so leaving by this button aborts the downloads and closes the ports
  // just as the close box does.
  add("SpeedButton5", "Back", "Back to Prior", [this] { close(); });
  qjx2_only_ = Named(new QCheckBox("QJX2 Printers Only!", panel1_), "QJX2OnlyCheckBox");
  qjx2_only_->setToolTip("Check On to Load QJX2 Printers!");
  row->addWidget(qjx2_only_);
  connect(qjx2_only_, &QCheckBox::toggled, this, [this](bool on) {
    session_.qjx2_only = on;
    // The choice is kept twice, in the session and in the engine's settings. The engine's copy is
    // written under its mutex, as are all of its settings changed from this window.
    std::scoped_lock lock(session_.engine().mutex());
    session_.engine().settings().qjx2_only = on;
  });
  // These controls are children of the panel but are not put into its row layout, so they take no
  // room among the buttons.
  BuildHiddenControls(panel1_);
  BuildTestPanels(row);
  alarm_ = Named(new QLabel(panel1_), "Image42");
  QPixmap alarm(24, 24);
  alarm.fill(Qt::transparent);
  {
    QPainter painter(&alarm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(220, 30, 30));
    painter.drawEllipse(1, 1, 22, 22);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, "!");
  }
  alarm_->setPixmap(alarm);
  alarm_->setToolTip("Click For Event Viewer!");
  row->addWidget(alarm_);
  alarm_->installEventFilter(this);
  // The alarm starts out of sight. ShowAlarm also switches its enabled state, so showing the label
  // by itself is not enough.
  ShowAlarm(false);
  // The expert entry sits above the panel's visible area: what is typed is never seen.
  memo1_ = Named(new QPlainTextEdit(panel1_), "Memo1");
  memo1_->setGeometry(480, -200, 185, 89);
  memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo1_->hide();
  // Lets eventFilter take Esc and Enter for ExpertKey before the text field would treat them as
  // editing keys.
  memo1_->installEventFilter(this);
}

// Controls of the service bench: never shown in a release, except "Test" under the debug switch.
void AutoPrinterDLForm::BuildHiddenControls(QWidget* parent) {
  auto* test = Named(new QPushButton("Test", parent), "TestButton");
  test->setToolTip("Remove This Later!");
  // This is only the state at build time. ActivateSteps sets it again, so a debug switch changed
  // later takes effect at the next activation.
  test->setVisible(session_.switches().debug);
  connect(test, &QPushButton::clicked, this, [this] {
    std::scoped_lock lock(session_.engine().mutex());
    std::uint8_t& poll_type = session_.engine().Port(1).state.poll_type;
    // Flips between 1 and 2; any other value becomes 1. So 1 gives 2, 2 gives 1, and 0 gives 1.
    poll_type = poll_type == 1 ? 2 : 1;
  });
  Named(new QCheckBox("Force RS232 9600 Baud", parent), "ForceRS2329600CheckBox")->hide();
  force_dl_baud_ = Named(new QCheckBox("Force DL Baud Rate", parent), "ForceDLBaudRateCheckBox");
  force_dl_baud_->hide();
  force_dl_baud_rates_ = Named(new QComboBox(parent), "ForceDLBaudRateComboBox");
  force_dl_baud_rates_->setToolTip("Force to DL Firmware at this speed");
  force_dl_baud_rates_->addItems({"115200", "57600", "38400", "19200", "9600"});
  force_dl_baud_rates_->setCurrentIndex(0);
  force_dl_baud_rates_->hide();
  // Both controls lead to the same method, since the forced speed depends on the box and the list
  // together. They are connected after the list is filled, because filling it changes the current
  // index and would otherwise trigger the call.
  connect(force_dl_baud_, &QCheckBox::toggled, this, [this] { ForceDownloadBaud(); });
  connect(force_dl_baud_rates_, &QComboBox::currentIndexChanged, this, [this] { ForceDownloadBaud(); });
}

void AutoPrinterDLForm::BuildTestPanels(QHBoxLayout* row) {
  for (int slot = 0; slot < kDisplaySlots; ++slot) {
    auto* panel = Named(new QLabel(panel1_), QString("TestPanel%1").arg(slot + 1));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedSize(16, 20);
    panel->hide();
    row->addWidget(panel);
    // Stored by slot from 0, while the object name counts from 1: slot 0 holds TestPanel1.
    slots_[static_cast<std::size_t>(slot)].test_panel = panel;
  }
}

// Rebuilds the setting from the two controls: empty while the box is off, otherwise the number
// chosen, so a checked box with "57600" in the list gives 57600. Clearing and setting happen under
// one lock, so no other holder of the mutex sees the cleared value in between.
void AutoPrinterDLForm::ForceDownloadBaud() {
  std::scoped_lock lock(session_.engine().mutex());
  std::optional<std::int32_t>& forced = session_.engine().settings().forced_baud;
  forced.reset();
  if (force_dl_baud_->isChecked()) forced = force_dl_baud_rates_->currentText().toInt();
}

void AutoPrinterDLForm::ShowAlarm(bool visible) {
  alarm_->setVisible(visible);
  alarm_->setEnabled(visible);
}

// The order of the tabs is a rule the other methods count on: index 0 is the overview, slot + 1
// the page of a slot, and kDisplaySlots + 1 the parallel page. A tab inserted elsewhere would
// shift every lookup by index.
void AutoPrinterDLForm::BuildPages() {
  page_control_ = Named(new QTabWidget(this), "PageControl1");
  // The overview's rows and pictures scroll when more of them are shown than its page holds.
  auto* overview = Named(new QWidget, "TabSheet1");
  auto* overview_layout = new QVBoxLayout(overview);
  overview_layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = Named(new QScrollArea(overview), "OverviewScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  overview_layout->addWidget(scroll);
  overview_rows_ = Named(new QWidget, "OverviewRows");
  auto* rows = new QVBoxLayout(overview_rows_);
  rows->setContentsMargins(4, 4, 4, 4);
  rows->setSpacing(2);
  panel2_ = Named(new QFrame(overview), "Panel2");
  auto* notice = new QVBoxLayout(panel2_);
  for (std::size_t i = 0; i < panel2_lines_.size(); ++i) {
    panel2_lines_[i] = Named(new QLabel(panel2_), QString("Panel2Line%1").arg(i + 1));
    notice->addWidget(panel2_lines_[i]);
  }
  rows->addWidget(panel2_);
  page_control_->addTab(overview, "Auto Download");
  for (int slot = 0; slot < kDisplaySlots; ++slot) {
    // Adds the slot's own tab and leaves its overview row in slots_, from where the next line
    // takes it. It must therefore run in slot order, after the overview tab has been added.
    BuildSlot(slot);
    rows->addWidget(slots_[static_cast<std::size_t>(slot)].row);
  }
  BuildPrinterPictures(overview_rows_);
  // The background is last in the column and the only item with a stretch factor, so it takes up
  // the height that the rows leave free.
  rows->addWidget(background_, 1);
  scroll->setWidget(overview_rows_);
  BuildParallelPage();
  page_control_->setTabVisible(kDisplaySlots + 1, false);
  // Connected only now because the tab widget reports a page change as soon as its first tab is
  // added. Connected earlier, the handler would overwrite the saved page and redraw slots that do
  // not exist yet.
  connect(page_control_, &QTabWidget::currentChanged, this, [this](int index) {
    // With the minimal interface a page change is not written to the preferences, so the page
    // saved there stays as it was.
    if (!session_.switches().minimal_interface) session_.prefs().active_page = ActivePageFor(index);
    UpdateDLSheet(index);
  });
}

void AutoPrinterDLForm::BuildParallelPage() {
  auto* parallel = Named(new QWidget, "ParallelSheet");
  auto* grid = new QGridLayout(parallel);
  ParallelPage& p = parallel_;
  p.light = Named(new QLabel(parallel), "Image40");
  p.strip = Named(new QLabel(parallel), "Image41");
  p.strip->setMinimumHeight(46);
  p.status = Label(parallel, 49, "D/Load Inactive");
  p.file = Label(parallel, 50);
  p.version = Label(parallel, 51);
  p.supplemental = Label(parallel, 52);
  grid->addWidget(p.light, 0, 0);
  grid->addWidget(p.strip, 0, 1, 1, 2);
  grid->addWidget(p.status, 1, 0, 1, 3);
  grid->addWidget(p.file, 2, 0, 1, 3);
  grid->addWidget(p.version, 3, 0, 1, 3);
  grid->addWidget(p.supplemental, 4, 0, 1, 3);
  const char* texts[] = {"Start Download", "Stop Download", "Abort Download"};
  for (int i = 0; i < 3; ++i) grid->addWidget(Named(new QPushButton(texts[i], parallel), QString("Button%1").arg(37 + i)), 5, i);
  auto* manual = Named(new QPushButton("Manual Control", parallel), "Button40");
  manual->setToolTip("Manually Step Through Download Process!");
  connect(manual, &QPushButton::clicked, this, [this] {
    // The recovery hook takes a port number counted from 1, hence the 1 added to the index.
    if (hooks_.recovery) Logged("RecoveryButtonClick", [this] { hooks_.recovery(kParallelIndex + 1); });
  });
  grid->addWidget(manual, 6, 0);
  p.progress = Named(new QProgressBar(parallel), "ProgressBar10");
  p.progress->setRange(0, 100);
  grid->addWidget(p.progress, 7, 0, 1, 3);
  page_control_->addTab(parallel, "Parallel Download!");
}

// The overview's background with seven printer pictures the operator may drag about.
void AutoPrinterDLForm::BuildPrinterPictures(QWidget* overview) {
  // The logo fills the background; the printers lie on it.
  background_ = Named(new QLabel(overview), "LogoImage");
  // OverviewHeight takes this minimum off again, so that the page is sized by its rows and not by
  // the background.
  background_->setMinimumHeight(60);
  background_->setAutoFillBackground(true);
  // The selector names this one label, because a rule for plain QLabel would colour the printer
  // pictures lying on it too. It must follow any change of the object name.
  background_->setStyleSheet("QLabel#LogoImage { background-color: rgb(225, 232, 240); }");
  for (int i = 0; i < kPrinterPictures; ++i) {
    const QString name = i == 0 ? "QZL81Image" : i == 1 ? "OrvikImage" : QString("PrinterImage%1").arg(i + 1);
    QLabel* printer = Named(new QLabel(background_), name);
    const PrinterPictureKind kind =
        i == 0 ? PrinterPictureKind::kQzl81 : i == 1 ? PrinterPictureKind::kOrvik : PrinterPictureKind::kModel;
    printer->setPixmap(QPixmap::fromImage(PrinterPicture(kind, {48, 44})));
    // Pictures are 48 wide and start 56 apart, which leaves 8 pixels between them: picture 0
    // starts at 8, picture 2 at 120. No layout holds them, so they stay where a drag leaves them.
    printer->setGeometry(8 + i * 56, 8, 48, 44);
    printer->setCursor(Qt::OpenHandCursor);
    // Press and release on the picture are handled in eventFilter, which does the dragging.
    printer->installEventFilter(this);
    printers_[static_cast<std::size_t>(i)] = printer;
  }
}

// LoadHarkon3DToMainForm's share: with "Harkon3DLogo.bmp" in the folder, the logo sized to the page
// control, and the model pictures that exist in their printers' places; nothing without the logo.
void AutoPrinterDLForm::LoadPictures(const std::filesystem::path& folder) {
  // Given to the file check so that a missing or unreadable folder counts as no picture instead of
  // throwing an exception.
  std::error_code error;
  const auto load = [&](const char* name, QSize size) {
    QPixmap picture;
    if (!std::filesystem::is_regular_file(folder / name, error) ||
        !picture.load(QString::fromStdString((folder / name).string()))) {
      return QPixmap();
    }
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  };
  // The logo is scaled to the size the page control has at this moment, so the result depends on
  // when the method is called.
  const QPixmap logo = load("Harkon3DLogo.bmp", page_control_->size());
  if (logo.isNull()) return;
  background_->setScaledContents(true);
  background_->setPixmap(logo);
  const std::pair<int, const char*> models[] = {{0, "QZL81.bmp"}, {1, "Orvik.bmp"},  {2, "Model1.bmp"},
                                                {3, "Model2.bmp"}, {4, "Model3.bmp"}, {5, "Model4.bmp"}};
  for (const auto& [index, file] : models) {
    QLabel* printer = printers_[static_cast<std::size_t>(index)];
    // A file that is missing or does not load leaves the drawn picture in place, so the models may
    // be supplied in any number. A printer that is not in the list above keeps its drawn picture.
    if (const QPixmap picture = load(file, printer->size()); !picture.isNull()) printer->setPixmap(picture);
  }
}

// OrvikImageEndDrag: the picture goes where it was dropped, held where it was gripped; a drop on
// the background's left or top edge (x or y 0) is ignored.
bool AutoPrinterDLForm::DropPrinterPicture(QLabel* printer, QPoint at) {
  if (at.x() == 0 || at.y() == 0) return false;
  // The drop point is in the background's coordinates and grip_ in the picture's own. Gripped at
  // (10, 12) and dropped at (110, 62), the picture's corner goes to (100, 50).
  printer->move(at - grip_);
  return true;
}

// Builds both views of a slot, the row on the overview and the page with its buttons, and leaves
// both hidden until LayOut finds the slot in use. The row has no parent here; BuildPages puts it
// into the overview's column.
void AutoPrinterDLForm::BuildSlot(int slot) {
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  const int n = slot + 1;
  s.row = Named(new QGroupBox, QString("GroupBox%1").arg(n));
  // A click on the row, as on the page's frame below, asks for the printer's status through
  // eventFilter.
  s.row->installEventFilter(this);
  auto* row = new QHBoxLayout(s.row);
  s.row_light = Named(new QLabel(s.row), QString("Image%1").arg(n));
  s.row_strip = Named(new QLabel(s.row), QString("Image%1").arg(30 + n));
  s.row_port = Label(s.row, 52 + n);
  row->setContentsMargins(6, 0, 6, 2);
  row->addWidget(s.row_light);
  row->addWidget(s.row_strip);
  row->addWidget(s.row_port);
  row->addStretch();
  s.row_strip->setMinimumHeight(46);
  FixForStatisticsLine(s.row);

  s.page = Named(new QWidget, QString("TabSheet%1").arg(n + 1));
  auto* page = new QVBoxLayout(s.page);
  s.frame = Named(new QGroupBox(s.page), QString("GroupBox%1").arg(kFrameNumbers[static_cast<std::size_t>(slot)]));
  s.frame->installEventFilter(this);
  auto* grid = new QGridLayout(s.frame);
  s.light = Named(new QLabel(s.frame), QString("Image%1").arg(9 + n));
  s.strip = Named(new QLabel(s.frame), QString("Image%1").arg(21 + n));
  s.status = Label(s.frame, 9 + n, "D/Load Inactive");
  s.file = Label(s.frame, kFileLabels[static_cast<std::size_t>(slot)]);
  s.version = Label(s.frame, kVersionLabels[static_cast<std::size_t>(slot)]);
  s.supplemental = Label(s.frame, 39 + n);
  grid->addWidget(s.light, 0, 0);
  grid->addWidget(s.strip, 0, 1);
  grid->addWidget(s.status, 1, 0, 1, 4);
  grid->addWidget(s.file, 2, 0, 1, 4);
  grid->addWidget(s.version, 3, 0, 1, 4);
  grid->addWidget(s.supplemental, 4, 0, 1, 4);
  s.strip->setMinimumHeight(46);
  FixForStatisticsLine(s.frame);
  page->addWidget(s.frame);
  auto* buttons = new QHBoxLayout;
  // Port buttons SpeedButton6, 9, 11 ... 23; disconnect buttons SpeedButton8, 10 ... 24.
  const int port_number = slot == 0 ? 6 : 2 * n + 5;
  // The character data belongs to a temporary that lives until the end of this statement. That is
  // long enough, because Tool turns it into the object name before it returns.
  s.port_button = Tool(s.page, QString("SpeedButton%1").arg(port_number).toLatin1().constData(), "Comm Port",
                       "Port is NOT Selected, Click to Change!");
  s.disconnect = Tool(s.page, QString("SpeedButton%1").arg(2 * n + 6).toLatin1().constData(), "Disconnect",
                      "Disconnect From Port!!!");
  buttons->addWidget(s.port_button);
  buttons->addWidget(s.disconnect);
  // The page's port buttons act on the port the page shows.
  connect(s.port_button, &QToolButton::clicked, this, [this, slot] {
    // The port is looked up at each click and not when the button is built, since LayOut may give
    // the slot another port at any time. Zero means that the slot has no port, and the click does
    // nothing.
    const int port = PagePort(slot);
    if (port == 0) return;
    // A failed opening leaves the port closed.
    if (!Logged("ADLInitOneCommPort", [&] { session_.OpenPortFromPage(slot + 1, port); })) {
      session_.ClosePort(port);
    }
    // Redrawn whether the opening succeeded or not, so the page shows the port's actual state.
    Redraw(true);
  });
  connect(s.disconnect, &QToolButton::clicked, this, [this, slot] {
    const int port = PagePort(slot);
    if (port != 0) Logged("ADLReleaseOneCommPort", [&] { session_.ClosePort(port); });
    Redraw(true);
  });
  const char* texts[] = {"Start Download", "Stop Download", "Abort Download"};
  for (int i = 0; i < 3; ++i) {
    auto* button = Named(new QPushButton(texts[i], s.page), QString("Button%1").arg(3 * slot + 1 + i));
    buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, slot, i] {
      const int port = PagePort(slot);
      if (port == 0) return;
      if (i == 0) {
        Logged("StartOneAutoDL", [&] {
          // The session counts ports from 0, the page list from 1: port 5 is started as index 4.
          const CommandOutcome outcome = session_.StartOne(port - 1);
          for (const int started : outcome.started) {
            // The bar goes back to 0 only if this port is among those really started; a refused
            // start leaves it as it was.
            if (started == port - 1) slots_[static_cast<std::size_t>(slot)].progress->setValue(0);
          }
          Show(outcome);
        });
      } else if (i == 1) {
        Logged("StopOneAutoDL", [&] { Show(session_.StopOne(port - 1)); });
      } else {
        Logged("AbortAutoDL", [&] { Show(session_.AbortOne(port - 1)); });
      }
    });
  }
  auto* manual = Named(new QPushButton("Manual Control", s.page), QString("Button%1").arg(28 + slot));
  manual->setToolTip("Manually Step Through Download Process!");
  connect(manual, &QPushButton::clicked, this, [this, slot] {
    const int port = PagePort(slot);
    // The hook gets the port number as the page list has it, counted from 1, with nothing
    // subtracted as for the session's calls.
    if (port != 0 && hooks_.recovery) Logged("RecoveryButtonClick", [&] { hooks_.recovery(port); });
  });
  buttons->addWidget(manual);
  page->addLayout(buttons);
  s.progress = Named(new QProgressBar(s.page), QString("ProgressBar%1").arg(n));
  s.progress->setRange(0, 100);
  s.progress->hide();  // in sight from the start of a file's send
  page->addWidget(s.progress);
  page_control_->addTab(s.page, QString("Comm %1").arg(n));
  page_control_->setTabVisible(n, false);
  s.row->hide();
}

// High enough for the overview's rows in use (eight or nine do not fit the 507 pixels of old), as
// long as the window stays within a 1280 x 800 screen; the rest scrolls.
int AutoPrinterDLForm::OverviewHeight() const {
  constexpr int kMostPageHeight = 640;
  // Rows may just have been shown or hidden. Activating the layout brings its minimum size up to
  // date before it is read in the next step.
  overview_rows_->layout()->activate();
  // Hidden rows do not count in the layout's minimum, so the height follows the slots in use.
  const int rows = overview_rows_->layout()->minimumSize().height() - background_->minimumHeight();
  // With rows of 500 pixels and a tab bar of 30 the result is 538; rows of 700 would give 738 and
  // are held at 640.
  return std::min(kMostPageHeight, rows + page_control_->tabBar()->sizeHint().height() + 8);
}

// Gives the slot's port counted from 1, or 0 when the slot has none, so callers must test for 0
// before they subtract 1. The slot must lie below kDisplaySlots, as the list is indexed without a
// check.
int AutoPrinterDLForm::PagePort(int slot) const {
  return session_.prefs().adl_page_list[static_cast<std::size_t>(slot)];
}

void AutoPrinterDLForm::Log(const LogLine& line) {
  if (hooks_.log) hooks_.log(line);
}

void AutoPrinterDLForm::ShowBox(const PrefBox& box) { prompt_.ShowMessage(this, Qs(box.text), Qs(box.title)); }

// The common end of the session's commands. Lines are logged first, so they are written before the
// viewer opens and before the box appears, and the redraw comes last to show the state the command
// left.
void AutoPrinterDLForm::Show(const CommandOutcome& outcome) {
  for (const LogLine& line : outcome.lines) Log(line);
  if (outcome.show_viewer && hooks_.show_viewer) hooks_.show_viewer();
  if (outcome.box) ShowBox(*outcome.box);
  Redraw(true);
}

void AutoPrinterDLForm::StartAll() {
  // A refusal comes back as an ordinary outcome. It is shown like any other, and the session is
  // not asked to start anything.
  if (auto refused = CheckFirmwareChosen(session_.prefs())) {
    Show(*refused);
    return;
  }
  Logged("StartAutoDL", [this] {
    const CommandOutcome outcome = session_.StartAll();
    for (const int index : outcome.started) {
      // Turns a port index from 0 into the slot that shows the port. A started port without a slot
      // gives a value outside the range and is skipped by the check below, as it has no bar to
      // reset.
      const int slot = ConvertPortToImageNumber(session_.prefs().adl_page_list, index + 1);
      if (slot >= 0 && slot < kDisplaySlots) slots_[static_cast<std::size_t>(slot)].progress->setValue(0);
    }
    Show(outcome);
  });
}

void AutoPrinterDLForm::AbortAll() {
  Logged("AbortAutoDL", [this] { Show(session_.AbortAll()); });
}

void AutoPrinterDLForm::Quit() {
  Logged("AutoPrinterDLForm::SpeedButton7Click", [this] {
    if (hooks_.quit) hooks_.quit();
  });
}

void AutoPrinterDLForm::PollingToggle() {
  Logged("AutoPrinterDLForm::SpeedButton28Click", [this] { TogglePolling(); });
}

void AutoPrinterDLForm::TogglePolling() {
  // Running ports are only a warning. OK takes the advice and leaves polling as it is, while the
  // other answer goes on and toggles polling all the same.
  if (session_.AnyPortRunning()) {
    const char* text = "Abort Automatic Download First!!!";
    Log({text});
    if (prompt_.Ask(this, text, "Stop Polling Process", QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
      return;
    }
  }
  // The result tells the new state, true when polling is now stopped. The log line and the choice
  // of button both follow from it.
  const bool stopped = session_.TogglePolling();
  Log({stopped ? "All Polling Stopped!" : "All Polling Started!"});
  ShowPollingButton(stopped);
  Redraw(true);
}

// "Start All Polling!" in place of "Stop All Polling!" once the ports are closed, and back.
void AutoPrinterDLForm::ShowPollingButton(bool start) {
  // Both buttons are used without a null test, so they must exist under these names;
  // BuildToolPanel makes them.
  for (auto* button : {findChild<QToolButton*>("SpeedButton28"), findChild<QToolButton*>("SpeedButton26")}) {
    // With start true only SpeedButton26 compares equal and is shown, with start false only
    // SpeedButton28.
    const bool shown = (button->objectName() == "SpeedButton26") == start;
    button->setVisible(shown);
    button->setEnabled(shown);
  }
}

void AutoPrinterDLForm::OpenPreferences() {
  // A busy port blocks the preferences altogether, since they may change the ports and pages a
  // download is working with.
  if (session_.AnyPortBusy()) {
    Log({"Abort Auto Download First!!! Caution!!!"});
    ShowBox(PrefBox{"Abort Auto Download First!!!", "CAUTION!!!"});
    return;
  }
  Log({"Entering Preferences Page From ADLoad!"});
  if (hooks_.preferences) hooks_.preferences();
  Log({"Leaving Preferences Page From ADLoad!"});
  // The preferences may have changed which ports are in use, so the pages are laid out anew once
  // the hook has returned.
  RefreshLayout();
}

// Lays the pages out from the current preferences without activating the session again, which is
// the lighter path after a change of settings.
void AutoPrinterDLForm::RefreshLayout() {
  if (hooks_.feature_enabled) hooks_.feature_enabled(session_.prefs().auto_dl_enabled != 0);
  Logged("SetupAutoDLTabs", [this] {
    const SessionSwitches& switches = session_.switches();
    LayOut(SetupAutoDLTabs(session_.prefs(), switches.minimal_interface, switches.test_panel));
  });
  Redraw(true);
}

// Used by activation and by the expert entry alike, so both decide the same set of buttons. Each
// flag sets visibility and enabled state together, and a name that finds no button is passed over.
void AutoPrinterDLForm::ApplyButtons(const ToolButtonStates& states) {
  const auto set = [this](const char* name, bool on) {
    if (auto* button = findChild<QToolButton*>(name)) {
      button->setVisible(on);
      button->setEnabled(on);
    }
  };
  set("SpeedButton28", states.stop_polling);
  set("SpeedButton26", states.start_polling);
  set("SpeedButton3", states.finish_stop);
  set("SpeedButton40", states.setup);
  set("SpeedButton2", states.file_contents);
  set("SpeedButton27", states.monitor);
}

void AutoPrinterDLForm::LayOut(const TabsLayout& layout) {
  // Stored first, because PagePort and the redraws read the list to learn which port a slot shows.
  session_.prefs().adl_page_list = layout.page_list;
  for (int slot = 0; slot < kDisplaySlots; ++slot) {
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s.row->setVisible(layout.slot_used[static_cast<std::size_t>(slot)]);
    page_control_->setTabVisible(slot + 1, layout.tab_visible[static_cast<std::size_t>(slot)]);
    const std::string& hint = layout.indicator_hints[static_cast<std::size_t>(slot)];
    s.test_panel->setToolTip(Qs(hint));
    // An empty hint hides the indicator, and RedrawSlot writes no text into a hidden one.
    s.test_panel->setVisible(!hint.empty());
    // An unused slot keeps its old caption and port number; its row is hidden, and both are
    // written again when the slot comes back into use.
    if (layout.slot_used[static_cast<std::size_t>(slot)]) {
      page_control_->setTabText(slot + 1, Qs(layout.tab_captions[static_cast<std::size_t>(slot)]));
      s.row_port->setText(QString::number(layout.page_list[static_cast<std::size_t>(slot)]));
    }
  }
  page_control_->setTabVisible(kDisplaySlots + 1, layout.parallel_tab_visible);
  // Must follow the loop above, since OverviewHeight measures the rows that are visible now. The
  // layout's own height is the lower bound: 507 against rows needing 560 gives 560.
  page_control_->setFixedHeight(std::max(layout.page_control_height, OverviewHeight()));
  page_control_->setEnabled(layout.pages_enabled);
  for (std::size_t i = 0; i < panel2_lines_.size(); ++i) panel2_lines_[i]->setText(Qs(layout.panel2_lines[i]));
  panel2_->setVisible(layout.panel2_visible);
  Logged("UpdateDLoadSelectionLabel",
         [this] { label63_->setText(Qs(Label63Text(session_.prefs().load_selection))); });
  // A window not yet shown needs no correction here, as showEvent puts it on the screen itself.
  if (isVisible()) {
    this->layout()->activate();  // the window takes its new height now
    zav::ui::KeepOnScreen(this);
  }
}

void AutoPrinterDLForm::Activate() {
  // The steps below can show boxes, and events handled meanwhile may bring another activation. The
  // flag lets that one return at once instead of laying out the pages in the middle of the first.
  if (activating_) return;
  // While the notice holds the activation nothing has been done yet, neither to the session nor to
  // the timer, so a later call starts from the beginning.
  if (hooks_.notice_holds_activation && hooks_.notice_holds_activation()) return;
  activating_ = true;
  Logged("AutoPrinterDLForm::FormActivate", [this] { ActivateSteps(); });
  activating_ = false;
  // Runs after the flag is cleared, so an activation caused by the setup itself is not turned
  // away.
  if (session_.switches().minimal_interface && hooks_.minimal_setup) hooks_.minimal_setup();
}

void AutoPrinterDLForm::ActivateSteps() {
  const bool viewer_opened = hooks_.viewer_opened && hooks_.viewer_opened();
  // The session decides and this method only carries out: the result holds the log lines, button
  // states, page layout and boxes, which are applied in the order below.
  const ActivationResult result = session_.Activate(viewer_opened);
  for (const LogLine& line : result.lines) Log(line);
  if (result.comm_tick && hooks_.comm_tick) hooks_.comm_tick(*result.comm_tick);
  ApplyButtons(result.buttons);
  findChild<QPushButton*>("TestButton")->setVisible(session_.switches().debug);
  bool ignore_flush = false;
  {
    // The setting is copied under the lock and the lock is released before any widget is touched,
    // so the engine is not held up by the window.
    std::scoped_lock lock(session_.engine().mutex());
    ignore_flush = session_.engine().settings().ignore_flush;
  }
  findChild<QToolButton*>("SpeedButton2")->setText(ignore_flush ? "Ignore Flush" : "Wait 4 Flush");
  // Narrows what ApplyButtons has just set: with download type 3 the button may still be visible
  // but cannot be pressed. Calling ApplyButtons after this line would undo it.
  if (auto* stop = findChild<QToolButton*>("SpeedButton28")) stop->setEnabled(session_.prefs().download_type != 3 && result.buttons.stop_polling);
  Logged("SetupAutoDLTabs", [&] { LayOut(result.tabs); });
  // Boxes come after the layout, so the operator answers them with the new pages already in place.
  for (const PrefBox& box : result.boxes) ShowBox(box);
  if (hooks_.feature_enabled) hooks_.feature_enabled(session_.prefs().auto_dl_enabled != 0);
  // Needed at the first activation and again after closeEvent has stopped the timer; a running
  // timer keeps its rhythm.
  if (!timer_->isActive()) timer_->start();
  Redraw(true);
}

void AutoPrinterDLForm::tick() {
  // Drawn again only when the engine asked for it: every service pass, and each comm pass that
  // changed something a page shows. Ports that only hunt for their printers cost the window nothing.
  if (hooks_.refresh_count) {
    // Compared with the count at the last drawing, so several requests between two ticks cost a
    // single redraw. Without the hook every tick redraws.
    const std::uint64_t count = hooks_.refresh_count();
    if (count == refreshes_seen_) return;
    refreshes_seen_ = count;
  }
  Redraw(true);
}

void AutoPrinterDLForm::Redraw(bool texts) {
  // A parallel download shows on its own page alone.
  if (session_.ParallelOnly()) {
    Logged("UpdateParallelSheet", [&] { RedrawParallel(texts); });
    return;
  }
  Logged("UpdateAutoDownTab", [&] {
    for (int slot = 0; slot < kDisplaySlots; ++slot) {
      Logged("ADLUpdateAllLabels", [&] { RedrawSlot(slot, texts); });
    }
  });
}

// UpdateDLSheet on a page change: a port page refreshes its port (UpdateCom1Sheet ... UpdateCom9Sheet),
// the overview every used slot.
void AutoPrinterDLForm::UpdateDLSheet(int index) {
  Logged("UpdateDLSheet", [&] {
    if (index >= 1 && index <= kDisplaySlots && !session_.ParallelOnly()) {
      // Tab index 3 refreshes slot 2 and is logged as UpdateCom3Sheet. The overview, the parallel
      // page and every page during a parallel-only download take the full redraw instead.
      Logged("UpdateCom" + std::to_string(index) + "Sheet", [&] { RedrawSlot(index - 1, true); });
    } else {
      Redraw(true);
    }
  });
}

// Brings a slot's row and page up to date from one snapshot of the session. The drawn_ fields
// remember what the pictures show, so the pixmaps are painted again only after a change, which
// matters with frequent redraws.
void AutoPrinterDLForm::RedrawSlot(int slot, bool texts) {
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  const std::optional<SlotDisplay> d = session_.Display(slot);
  // Without display data the slot's widgets stay as they are.
  if (!d) return;
  if (texts) ShowTexts(s, *d);
  Logged("SetupPortImageState", [&] {
    // Leaves only this step; the strip and the progress bar below are still handled.
    if (s.drawn_light == d->light) return;
    s.row_light->setPixmap(LightPicture(d->light, false));
    s.light->setPixmap(LightPicture(d->light, true));
    s.drawn_light = d->light;
  });
  Logged("DisplayFriendlyLoadImages", [&] {
    // Drops the first four characters of the printer's text, so "ABCD1.23" gives "1.23". Four
    // characters or fewer give an empty version, which also keeps substr from being asked for a
    // start beyond the end.
    const std::string version = d->printer.size() > 4 ? d->printer.substr(4) : "";
    // The version is compared too because it is painted into the strip: a new version with the
    // same pieces needs a new picture.
    if (s.drawn_strip == d->strip && s.drawn_version == version) return;
    s.row_strip->setPixmap(StripPicture(d->strip, true, version));
    s.strip->setPixmap(StripPicture(d->strip, false, version));
    s.drawn_strip = d->strip;
    s.drawn_version = version;
  });
  s.progress->setValue(d->progress);
  s.progress->setVisible(d->progress_shown);
  // UpdateTestPanels: "O" and "X" on alternate polls of the port.
  const QString blink = d->poll_calls == 0 ? QString() : d->poll_calls % 2 == 1 ? "O" : "X";
  // isHidden asks only whether this panel itself was hidden by LayOut; isVisible would also be
  // false whenever the window is out of sight.
  if (!s.test_panel->isHidden() && s.test_panel->text() != blink) s.test_panel->setText(blink);
}

void AutoPrinterDLForm::RedrawParallel(bool texts) {
  ParallelPage& p = parallel_;
  const SlotDisplay d = session_.ParallelDisplay();
  if (p.drawn_strip != d.strip) {
    p.strip->setPixmap(StripPicture(d.strip, false, d.printer.size() > 4 ? d.printer.substr(4) : ""));
    p.drawn_strip = d.strip;
  }
  // Without texts only the strip is brought up to date, and the light and the progress bar wait as
  // well.
  if (!texts) return;
  p.light->setPixmap(LightPicture(d.light, true));
  p.status->setText(Qs(d.status));
  if (p.drawn_red != d.red) {
    p.status->setStyleSheet(d.red ? "color: red;" : "");
    p.drawn_red = d.red;
  }
  p.file->setText(Qs(d.file));
  p.version->setText(Qs(d.version));
  p.supplemental->setText(Qs(d.supplemental));
  p.progress->setValue(d.progress);
  label62_->setText(Qs(d.label62));
  label62_->setVisible(!d.label62.empty());
}

void AutoPrinterDLForm::ShowTexts(Slot& s, const SlotDisplay& d) {
  s.row->setTitle(Qs(d.stats));
  s.frame->setTitle(Qs(d.stats));
  Logged("ADLUpdateOneLabel", [&] {
    // The overview row has no status label of its own, so the status is shown as its tooltip.
    s.row->setToolTip(Qs(d.status));
    s.status->setText(Qs(d.status));
    if (s.drawn_red == d.red) return;  // a style sheet is costly to apply: only when the colour changes
    s.status->setStyleSheet(d.red ? "color: red;" : "");
    s.row->setStyleSheet(d.red ? "QGroupBox { color: red; }" : "");
    s.drawn_red = d.red;
  });
  s.file->setText(Qs(d.file));
  s.version->setText(Qs(d.version));
  s.supplemental->setText(Qs(d.supplemental));
  s.port_button->setToolTip(Qs(d.port_hint));
  // There is one such label for the whole window, and each slot drawn writes it. After a full
  // redraw it holds the text of the last slot that had display data.
  label62_->setText(Qs(d.label62));
  label62_->setVisible(!d.label62.empty());
}

// Handles the key that ends an expert entry. The session's codes are passed along with the
// switches, and the result says which buttons to show, whether to empty the entry and whether it
// stays open.
void AutoPrinterDLForm::ExpertKey(int key) {
  const ButtonSwitches switches{session_.switches().minimal_interface, session_.switches().file_contents_switch,
                                session_.switches().monitor_switch};
  ExpertKeyResult result;
  if (key == Qt::Key_Escape) {
    result = ExpertEscape(session_.codes(), switches);
  } else {
    const QString text = memo1_->toPlainText();
    // Only the first line counts: "abc" followed by a second line gives "abc". Enter itself never
    // reaches the field, but pasted text may hold several lines.
    result = ExpertEnter(session_.codes(), switches, text.section('\n', 0, 0).toStdString());
  }
  ApplyButtons(result.buttons);
  if (result.clear_entry) memo1_->clear();
  memo1_->setVisible(result.entry_visible);
}

// Receives the events of the alarm, the printer pictures, the expert entry, the tool panel and the
// slots' frames. Returning true ends the handling of an event; whatever no branch takes goes on to
// QDialog.
bool AutoPrinterDLForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == alarm_ && event->type() == QEvent::MouseButtonRelease) {
    if (hooks_.show_viewer) hooks_.show_viewer();
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
    for (QLabel* printer : printers_) {
      if (watched != printer) continue;
      const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (event->type() == QEvent::MouseButtonPress) {
        // Remembered from press to release: the point inside the picture where it was gripped. One
        // field is enough, as only one picture is dragged at a time.
        grip_ = point;
      } else {
        // The release reaches the picture that was pressed even when the pointer has left it, so
        // its point is mapped to the background first. A click without movement changes nothing: a
        // picture at (64, 8) gripped at (10, 12) maps to (74, 20) and lands at (64, 8) again.
        Logged("AutoPrinterDLForm::OrvikImageEndDrag",
               [&] { DropPrinterPicture(printer, printer->mapTo(background_, point)); });
      }
      return true;
    }
  }
  if (watched == memo1_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Other keys are not taken here and reach the text field as usual.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
      ExpertKey(key);
      return true;
    }
  }
  if (watched == panel1_ && event->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
      // Opening the entry ends expert mode first, so it has to be entered anew each time. The
      // field is also emptied, so nothing remains from an earlier entry.
      session_.codes().expert_mode = false;
      memo1_->show();
      memo1_->clear();
      memo1_->setFocus();
    } else {
      memo1_->hide();
      if (hooks_.show_viewer) hooks_.show_viewer();
    }
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && hooks_.printer_status) {
    for (int slot = 0; slot < kDisplaySlots; ++slot) {
      const Slot& s = slots_[static_cast<std::size_t>(slot)];
      if (watched == s.row || watched == s.frame) {
        // The hook gets the slot counted from 1 and not the port, unlike the recovery hook.
        Logged("ShowADLPrinterStatus", [&] { hooks_.printer_status(slot + 1); });
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The activation runs each time the window is shown: first, and again when a window it opened has
// closed. A window manager's re-show (another program gave the focus back, the window was restored)
// and a mere focus change are no activation: they must not touch what the ports run with.
void AutoPrinterDLForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  zav::ui::KeepOnScreen(this);
  if (event->spontaneous()) return;
  // Puts the activation off until the show event has been dealt with, so its boxes open over a
  // window that is really shown. The window may be closed again by then, hence the second look at
  // its visibility.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) Activate();
  });
}

// The order matters: the downloads are aborted while their ports are still open, then polling
// stops, and only then are the ports closed. All this happens even when the event is ignored
// further down.
void AutoPrinterDLForm::closeEvent(QCloseEvent* event) {
  Log({"Leaving Download Utility!"});
  // Every port is aborted; the refusal of an empty list is only logged here.
  Logged("AbortAutoDL", [this] {
    for (const LogLine& line : session_.AbortAll().lines) Log(line);
  });
  Log({"All Polling Stopped!"});
  session_.StopAllPolling();
  session_.CloseAllPorts();
  // Polling is stopped now, so the window offers "Start Polling" if it is shown again before an
  // activation sets the buttons.
  ShowPollingButton(true);
  timer_->stop();
  // Shown at start-up rather than from the launcher window, the window's close ends the program.
  if (hooks_.quit_on_close && hooks_.quit_on_close()) {
    // The close is refused and the quit hook ends the program instead, so the window does not
    // merely vanish first.
    event->ignore();
    if (hooks_.quit) hooks_.quit();
    return;
  }
  QDialog::closeEvent(event);
}

// QDialog would answer Esc by rejecting the dialog, so the key is dropped before it gets there.
// Esc in the expert entry is not affected, because eventFilter takes it earlier.
void AutoPrinterDLForm::keyPressEvent(QKeyEvent* event) {
  // A stray Esc must not abort eight downloads: the window closes by its buttons and close box.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

}  // namespace zav::printer::download
