/*
 * Builds the adjustment window and carries traffic between its widgets and the adjustment core.
 * User actions become commands that Post hands to the worker, which runs them on run_; the core
 * answers through the AdjustView methods at the end, which pass their work back to the window
 * through caller_. Dialogs go through Blocking, which holds the worker until they are answered.
 * grids_ and shown_values_ are the window's own copies of what the core last showed, and
 * refreshing_ marks changes made by the program so that they are not sent back as input. ShutDown
 * has to release the worker before the window goes.
 */
#include "validator/adjust/ui/adj_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zav::adjust {
namespace {

// Index into kPageNames and into the tabs, which are added in that order.
constexpr int kMagPage = 4;
constexpr int kMagMaximum = 510;
constexpr char kMagInstruction[] =
    "Move the MAG Head Test Board back and forth to find the Maximum voltage level.  Then hit SPACE or ENTER "
    "Key. Peak(Maximum) level  must be at least 20 volts.  (Normal range:20 ~35)";
// The order is a contract: the tab index goes to the core as the page number, the first five
// entries match the Mode menu, and BuildPages indexes the list up to 7.
constexpr const char* kPageNames[] = {"White", "Black",  "UV",    "Non Paper",
                                      "MAG",   "EEPROM", "Other", "Actuator"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// kWindowText leaves the switch and takes its colour from the application palette, so plain text
// follows the desktop's theme.
QColor ColourOf(Colour colour) {
  switch (colour) {
    case Colour::kBlue: return Qt::blue;
    case Colour::kRed: return Qt::red;
    case Colour::kWindowText: break;
  }
  return QApplication::palette().color(QPalette::WindowText);
}

QMessageBox::Icon IconOf(BoxIcon icon) {
  return icon == BoxIcon::kWarning ? QMessageBox::Warning : QMessageBox::Information;
}

// Turns a key press into the core's key code. Return and the keypad's Enter are the same key here.
// Any other key counts only when it yields a single ASCII character, so "a" gives 97, while arrow
// keys, which carry no text, and letters beyond 127 give kKeyNone.
int KeyCode(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyEnter;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Space: return kKeySpace;
    default: break;
  }
  const QString text = event.text();
  return text.size() == 1 && text.at(0).unicode() < 128 ? text.at(0).unicode() : kKeyNone;
}

// The object name matters beyond styling: RefreshValues finds the edits by it. The parent owns the
// label and the edit.
QLineEdit* NamedEdit(QWidget* parent, const char* name, const char* label, QGridLayout* layout, int row) {
  layout->addWidget(new QLabel(label, parent), row, 0);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  layout->addWidget(edit, row, 1);
  return edit;
}

}  // namespace

// run_ receives this window as its view before any widget exists. Init() and the worker therefore
// come only after the panels, pages and menus are built, since the view methods use those widgets
// without checking for null.
TAdjForm::TAdjForm(AdjFormSetup setup, ui::Prompt& prompt, AdjustDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent),
      series_(*setup.series),
      prompt_(prompt),
      dialogs_(dialogs),
      clock_(*setup.clock),
      opener_(std::move(setup.opener)),
      link_(opener_.Opener(), setup.timeouts),
      run_(AdjustEnvironment{setup.series, &clock_, setup.root, std::move(setup.today)}, link_, *this),
      grids_(setup.series->has_down_bar) {
  setObjectName("AdjForm");
  setWindowTitle(Q(series_.window_caption));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  BuildTopPanel(central);
  layout->addWidget(central->findChild<QWidget*>("TopPanel"));
  BuildPages();
  layout->addWidget(pages_, 1);
  layout->addStretch();  // keeps the top panel at the top while the pages are hidden
  setCentralWidget(central);
  BuildMenus();
  auto* bar = statusBar();
  bar->setObjectName("StatusBar1");
  // Panels of 180, 200 and 400 pixels; the last takes what the window has left, so that none runs
  // past its edge.
  constexpr int kWidths[] = {180, 200, 400};
  // The first three panels have fixed widths and the fourth stretches. Panel 0 is kept because
  // SetModeText writes to it.
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QString("Panel%1").arg(i));
    if (i < 3) panel->setFixedWidth(kWidths[i]);
    bar->addWidget(panel, i < 3 ? 0 : 1);
    if (i == 0) mode_panel_ = panel;
  }
  // Runs directly, as there is no worker yet. Post drops commands while worker_ is null, so
  // signals raised during construction cannot reach the core.
  run_.Init();
  grids_.SetMode(run_.Mode());
  RefreshGrids();
  // Installed on the application so that key presses are seen whichever child widget has the
  // focus. ShutDown takes it out again.
  qApp->installEventFilter(this);
  // An error is posted to the window instead of shown from the callback, because widgets may only
  // be used on the GUI thread.
  worker_ = std::make_unique<AdjustWorker>(run_, clock_, [this](const std::string& error) {
    caller_.Post([this, error] { prompt_.ShowMessage(this, Q(error), "TRIMKIT_ZAVSuiteEdition"); });
  });
  // The layout with the pages and the manufacture number shown decides the size, so that the MAG
  // page and the top line from step 7 fit when a run shows them; the window keeps that size.
  pages_->show();
  serial_label_->show();
  manufac_no_->show();
  adjustSize();
  setFixedSize(size());
  pages_->hide();
  serial_label_->hide();
  manufac_no_->hide();
}

// closeEvent has usually shut down already, and a second call does nothing. The call is still
// needed for a window destroyed without being closed, as the worker uses run_ and clock_, which
// are members.
TAdjForm::~TAdjForm() { ShutDown(); }

void TAdjForm::BuildTopPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName("TopPanel");
  auto* layout = new QHBoxLayout(panel);
  layout->addWidget(new QLabel("Status", panel));
  status_ = new QLineEdit(panel);
  status_->setObjectName("StsEdit");
  status_->setReadOnly(true);
  // Bold has to be set before the width is measured below, since bold text runs wider.
  QFont bold = status_->font();
  bold.setBold(true);
  status_->setFont(bold);
  // Room for the longest status text the tool shows.
  status_->setMinimumWidth(
      std::max(420, status_->fontMetrics().horizontalAdvance(" STATUS: Full Floppy Disk. Please Change Floppy Disk.( - )") + 16));
  layout->addWidget(status_);
  start_ = new QPushButton("START", panel);
  start_->setObjectName("StrBitBtn");
  // Qt lets Enter press a default button only in dialogs. In this main window the event filter
  // does it.
  start_->setDefault(true);
  stop_ = new QPushButton("STOP", panel);
  stop_->setObjectName("StopBitBtn");
  layout->addWidget(start_);
  layout->addWidget(stop_);
  auto* req = new QLabel("Req", panel);
  req->setObjectName("Req");
  req->hide();
  layout->addWidget(req);
  serial_label_ = new QLabel("Serial #", panel);
  serial_label_->setObjectName("SerialLabel");
  manufac_no_ = new QLineEdit("000000000000", panel);
  manufac_no_->setObjectName("ManufacNo");
  // Room for thirteen digits, one more than the twelve of a manufacture number.
  manufac_no_->setMinimumWidth(manufac_no_->fontMetrics().horizontalAdvance("0000000000000") + 12);
  manufac_no_->installEventFilter(this);
  serial_label_->hide();
  manufac_no_->hide();
  layout->addWidget(serial_label_);
  layout->addWidget(manufac_no_);
  change_serial_ = new QCheckBox("Change Serial #", panel);
  change_serial_->setObjectName("ChBoxSerialNo1");
  layout->addWidget(change_serial_);

  connect(start_, &QPushButton::clicked, this, [this] { Post([](AdjustRun& run) { run.Start(); }); });
  connect(stop_, &QPushButton::clicked, this, [this] { Post([](AdjustRun& run) { run.Stop(); }); });
  // The field appears at once, without waiting for the worker; the core hears of the tick through
  // the queue.
  connect(change_serial_, &QCheckBox::toggled, this, [this](bool ticked) {
    serial_label_->setVisible(ticked);
    manufac_no_->setVisible(ticked);
    Post([ticked](AdjustRun& run) { run.SetChangeSerial(ticked); });
  });
  // textEdited fires for typing but not for setText, so a number the core writes through
  // SetManufactureNoText is not sent back to it as an edit.
  connect(manufac_no_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Post([text = text.toStdString()](AdjustRun& run) { run.SetManufactureNoEdit(text); });
  });
}

// Every cell gets its item before cellChanged is connected. Filling the table thus raises no
// edits, and RefreshGrids and OnGridEdited can use item(row, col) without a null check.
QTableWidget* TAdjForm::BuildGrid(const Grid& grid, QWidget* page) {
  auto* table = new QTableWidget(grid.RowCount(), grid.ColCount(), page);
  table->setObjectName(Q(grid.Name()));
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  for (int row = 0; row < grid.RowCount(); ++row) {
    for (int col = 0; col < grid.ColCount(); ++col) table->setItem(row, col, new QTableWidgetItem);
  }
  connect(table, &QTableWidget::cellChanged, this,
          [this, table](int row, int col) { OnGridEdited(table, row, col); });
  // MagGrid is the one table on view, cut to its first two columns. The others are hidden but
  // still kept up to date by RefreshGrids, which finds them by name.
  if (grid.Name() == "MagGrid") {
    for (int col = 2; col < grid.ColCount(); ++col) table->setColumnHidden(col, true);
  } else {
    table->hide();
  }
  return table;
}

void TAdjForm::BuildPages() {
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageMode");
  std::vector<QVBoxLayout*> layouts;
  for (int i = 0; i < 8; ++i) {
    auto* page = new QWidget(pages_);
    // Object names count from 1 and indexes from 0: the MAG page is TabSheet5 at index 4.
    page->setObjectName(QString("TabSheet%1").arg(i + 1));
    layouts.push_back(new QVBoxLayout(page));
    pages_->addTab(page, kPageNames[i]);
  }
  for (const Grid& grid : grids_.All()) {
    const int page = AdjustGrids::PageOf(grid.Name());
    // PageOf has to give 0 to 7, as the index is not checked here.
    layouts[static_cast<std::size_t>(page)]->addWidget(BuildGrid(grid, pages_->widget(page)));
  }
  QWidget* mag = pages_->widget(kMagPage);
  auto* peek = new QLabel("MAG PEEK", mag);
  peek->setObjectName("MagPeekLabel");
  mag_data_ = new QLabel("MAG Data:", mag);
  mag_data_->setObjectName("MagDataLabel");
  mag_data_->setBuddy(mag->findChild<QTableWidget*>("MagGrid"));  // the grid shows the data
  auto* instruction = new QLabel(kMagInstruction, mag);
  instruction->setObjectName("MagInstruction");
  instruction->setWordWrap(true);
  mag_track_ = new QSlider(Qt::Horizontal, mag);
  mag_track_->setObjectName("MagTrackBar");
  mag_track_->setRange(0, kMagMaximum);
  // A tick every 51 divides the range of 510 into ten equal parts.
  mag_track_->setTickInterval(51);
  mag_track_->setTickPosition(QSlider::TicksBelow);
  // The slider is a display only, moved by RefreshValues.
  mag_track_->setEnabled(false);
  mag_bar_ = new QProgressBar(mag);
  mag_bar_->setObjectName("MagBar");
  mag_bar_->setRange(0, kMagMaximum);
  mag_bar_->setValue(0);
  mag_bar_->setTextVisible(false);  // a percentage means nothing on the 0-510 scale
  for (QWidget* widget :
       std::initializer_list<QWidget*>{peek, mag_data_, instruction, mag_track_, mag_bar_}) {
    layouts[kMagPage]->addWidget(widget);
  }

  QWidget* other = pages_->widget(6);
  auto* other_panel = new QGroupBox(other);
  other_panel->setObjectName("OtherPanel");
  auto* other_layout = new QGridLayout(other_panel);
  int row = 0;
  // Each name here must also stand in the list in RefreshValues, which looks it up without a null
  // check. After the loop, row is 8, the line below the edits, where the two buttons go.
  for (auto [name, label] : {std::pair{"IdNoEdit", "ID-No:"},
                             {"DateEdit", "Date:"},
                             {"ManufactureNoEdit", "Manufacture No:"},
                             {"Serial2NoEdit", "Serial2 No:"},
                             {"PwmPointEdit", "PWM point"},
                             {"SpeedPointEdit", "Speed"},
                             {"W0tEdit", "W0t_ir D/A"},
                             {"PinEdit", "Pin_ir D/A"}}) {
    NamedEdit(other_panel, name, label, other_layout, row++);
  }
  auto* clear = new QPushButton("EEPROM CLR", other_panel);
  clear->setObjectName("BitBtn1");
  auto* write = new QPushButton("EEPROM Write", other_panel);
  write->setObjectName("BitBtn2");
  other_layout->addWidget(clear, row, 0);
  other_layout->addWidget(write, row, 1);
  other_panel->hide();
  layouts[6]->addWidget(other_panel);
  connect(clear, &QPushButton::clicked, this, [this] { Post([](AdjustRun& run) { run.ClearEeprom(); }); });
  connect(write, &QPushButton::clicked, this,
          [this] { Post([](AdjustRun& run) { run.WriteEepromButton(); }); });

  QWidget* actuator = pages_->widget(7);
  auto* motor_panel = new QGroupBox(actuator);
  motor_panel->setObjectName("MotorPanel");
  auto* motor_layout = new QGridLayout(motor_panel);
  NamedEdit(motor_panel, "pwmEdit", "PWM point", motor_layout, 0);
  NamedEdit(motor_panel, "speedEdit", "Speed", motor_layout, 1);
  auto* group = new QGroupBox("  Actuator Check  ", actuator);
  group->setObjectName("ActuGroup");
  auto* group_layout = new QVBoxLayout(group);
  for (const char* item : {"Motor Speed", "Wide Sol Test", "PB unit Test"}) {
    auto* radio = new QRadioButton(item, group);
    actuator_items_.push_back(radio);
    group_layout->addWidget(radio);
    // A click is overridden at once: the group shows the checker mode's test.
    connect(radio, &QRadioButton::clicked, this,
            [this] { actuator_items_.at(actuator_item_)->setChecked(true); });
  }
  // setChecked does not emit clicked, so neither this call nor the one in the handler above starts
  // the handler again.
  actuator_items_.at(actuator_item_)->setChecked(true);
  auto* dip_panel = new QGroupBox(actuator);
  dip_panel->setObjectName("DipPanel");
  auto* dip_layout = new QVBoxLayout(dip_panel);
  int dip = 1;
  for (const char* text : {"DIPSW TEST-1 (ON: SW-1,3,5,7 / OFF: SW-2.4.6.8)",
                           "DIPSW TEST-2 (ON: SW-2,4,6,8 / OFF: SW-1.3.5.7)", "DIPSW TEST-3 (ALL SW OFF)"}) {
    // Disabled because the ticks report results: RefreshValues sets Test1SW to Test3SW from
    // dip_passed.
    auto* box = new QCheckBox(text, dip_panel);
    box->setObjectName(QString("Test%1SW").arg(dip++));
    box->setEnabled(false);
    dip_layout->addWidget(box);
  }
  for (QWidget* panel : std::initializer_list<QWidget*>{motor_panel, group, dip_panel}) {
    panel->hide();
    layouts[7]->addWidget(panel);
  }
  // Connected after the tabs were added, so the automatic selection of the first tab is not
  // reported. refreshing_ keeps out the switches that SelectPage makes for the core; only the
  // user's own go to the worker.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    if (!refreshing_) Post([index](AdjustRun& run) { run.SelectPage(index); });
  });
  pages_->hide();
}

// Works in two hops. The worker applies the selection and reads the resulting mode, then the mode
// travels back by value and the window updates its grids. The window thus never reads run_ while
// the worker may be changing it.
void TAdjForm::PostMode(std::function<void(AdjustRun&)> select) {
  Post([this, select = std::move(select)](AdjustRun& run) {
    select(run);
    caller_.Post([this, mode = run.Mode()] {
      grids_.SetMode(mode);
      RefreshGrids();
    });
  });
}

void TAdjForm::SelectRunMode(RunMode mode) {
  PostMode([mode](AdjustRun& run) { run.SelectRunMode(mode); });
}

void TAdjForm::BuildMenus() {
  QMenu* file = menuBar()->addMenu("File");
  file->setObjectName("File1");
  connect(file->addAction("Exit"), &QAction::triggered, this, &QWidget::close);

  QMenu* adjust = menuBar()->addMenu("Adjust");
  adjust->setObjectName("Adjust1");
  QMenu* mode = adjust->addMenu("Mode");
  int page = 0;
  for (const char* item : {"White ADJ", "Black ADJ", "UV ADJ", "Non ADJ", "Mag ADJ"}) {
    // page is captured by value, so each entry keeps its own number: White ADJ sends 0 and Mag ADJ
    // sends 4.
    connect(mode->addAction(item), &QAction::triggered, this,
            [this, page] { Post([page](AdjustRun& run) { run.SelectPage(page); }); });
    ++page;
  }
  // Hiding the menu's action removes the entry from the menu bar; the QMenu itself is only the
  // popup.
  adjust->menuAction()->setVisible(false);

  QMenu* tool = menuBar()->addMenu("Tool");
  tool->setObjectName("Tool1");
  QMenu* access = tool->addMenu("Access");
  const std::pair<const char*, AccessLevel> levels[] = {{"Manufacture", AccessLevel::kManufacture},
                                                        {"Service", AccessLevel::kService},
                                                        {"engnior", AccessLevel::kEngineer}};
  for (auto [item, level] : levels) {
    connect(access->addAction(item), &QAction::triggered, this,
            [this, level] { PostMode([level](AdjustRun& run) { run.SelectAccessLevel(level); }); });
  }
  QMenu* action = tool->addMenu("Action");
  QMenu* adjust_mode = action->addMenu("Adjust mode");
  connect(adjust_mode->addAction("Normal Run"), &QAction::triggered, this,
          [this] { SelectRunMode(RunMode::kNormal); });
  connect(adjust_mode->addAction("Step Run"), &QAction::triggered, this,
          [this] { SelectRunMode(RunMode::kStep); });
  adjust_mode->addAction("Change data");
  adjust_mode->addAction("A/D Free Run");
  connect(action->addAction("Checker UP Board"), &QAction::triggered, this,
          [this] { PostMode([](AdjustRun& run) { run.SelectCheckerMode(1); }); });
  connect(action->addAction("Checker DOWN Board"), &QAction::triggered, this,
          [this] { PostMode([](AdjustRun& run) { run.SelectCheckerMode(2); }); });
  action->addAction("Checker CPU Board");
  tool->menuAction()->setVisible(false);

  QMenu* com = menuBar()->addMenu("COM");
  com->setObjectName("COM1");
  rs232c_ = com->addAction("RS232C");
  rs232c_->setObjectName("RS232C1");
  rs232c_->setEnabled(false);
  // The pointer is looked up at the click and not captured here, because SetWindows supplies it
  // after the menus are built.
  connect(rs232c_, &QAction::triggered, this, [this] {
    if (port_dialog_) port_dialog_->show();
  });

  QMenu* help = menuBar()->addMenu("Help");
  help->setObjectName("Help1");
  connect(help->addAction("Help"), &QAction::triggered, this, [this] {
    if (help_window_) help_window_->show();
  });
}

// Only the pointers are stored. The caller keeps ownership, and both windows must live as long as
// their menu entries can be used.
void TAdjForm::SetWindows(QWidget* port_dialog, QWidget* help_window) {
  port_dialog_ = port_dialog;
  help_window_ = help_window;
}

// Single gate to the core. Before the worker exists and after ShutDown the command is dropped
// silently, so a caller that waits for a callback gets none.
void TAdjForm::Post(AdjustWorker::Command command) {
  if (worker_ && !shut_down_) worker_->Post(std::move(command));
}

// Runs on the worker, like all other use of the link. The old port is closed first, so that
// opening the same one again does not collide with it. On failure the box is answered before
// done(false) is posted; if the window closes meanwhile, ShowBox throws and done is not called.
void TAdjForm::OpenServicePort(std::function<void(bool)> done) {
  Post([this, done = std::move(done)](AdjustRun&) {
    link_.Close();
    const std::error_code error = link_.OpenServicePort();
    if (error) ShowBox(BoxIcon::kWarning, PortFailureText(series_.port_failure_text, error), "RS232C PORT");
    if (done) caller_.Post([done, opened = !error] { done(opened); });
  });
}

// Copies grids_ into the tables. setText and setFlags can both raise cellChanged, so refreshing_
// stays set throughout; without it OnGridEdited would take each refreshed cell for user input and
// call back into this method.
void TAdjForm::RefreshGrids() {
  refreshing_ = true;
  for (const Grid& grid : grids_.All()) {
    auto* table = findChild<QTableWidget*>(Q(grid.Name()));
    table->setEnabled(grid.Enabled() || grid.Name() == "MagGrid");
    for (int row = 0; row < grid.RowCount(); ++row) {
      for (int col = 0; col < grid.ColCount(); ++col) {
        QTableWidgetItem* item = table->item(row, col);
        // Grid takes the column first, QTableWidget the row first.
        const QString text = Q(grid.Cell(col, row));
        if (item->text() != text) item->setText(text);
        // Row 0 and column 0 hold headings and stay read-only even in an enabled grid.
        const bool editable = grid.Enabled() && row > 0 && col > 0;
        item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
      }
    }
  }
  refreshing_ = false;
}

void TAdjForm::RefreshValues() {
  // Clamping matters because QProgressBar ignores a value outside its range: 600 would leave the
  // old reading on show, whereas clamped it shows 510.
  mag_bar_->setValue(std::clamp(shown_values_.mag_bar, 0, kMagMaximum));
  mag_track_->setValue(std::clamp(shown_values_.mag_track, 0, kMagMaximum));
  const OtherDataTexts& other = grids_.OtherData();
  const std::pair<const char*, const std::string*> edits[] = {{"IdNoEdit", &other.id_no},
                                                              {"DateEdit", &other.date},
                                                              {"ManufactureNoEdit", &other.manufacture_no},
                                                              {"Serial2NoEdit", &other.serial2_no},
                                                              {"PwmPointEdit", &other.pwm_point},
                                                              {"SpeedPointEdit", &other.speed},
                                                              {"W0tEdit", &other.w0t_da},
                                                              {"PinEdit", &other.pin_da},
                                                              {"pwmEdit", &grids_.Actuator().pwm},
                                                              {"speedEdit", &grids_.Actuator().speed}};
  for (auto [name, text] : edits) findChild<QLineEdit*>(name)->setText(Q(*text));
  for (int i = 0; i < 3; ++i) {
    findChild<QCheckBox*>(QString("Test%1SW").arg(i + 1))
        ->setChecked(shown_values_.dip_passed[static_cast<std::size_t>(i)]);
  }
}

// The edit goes into the window's own copy first, and the tables are then redrawn from grids_, so
// the cell shows what Edit made of the text. The core gets its share as a command.
void TAdjForm::OnGridEdited(QTableWidget* table, int row, int col) {
  if (refreshing_) return;
  const std::string name = table->objectName().toStdString();
  grids_.Edit(name, col, row, table->item(row, col)->text().toStdString(), shown_values_);
  RefreshGrids();
  // Takes a copy of the image, as shown_values_ may change before the worker gets to it. Only the
  // four editable arrays are written; the core's other fields may be newer than this copy and must
  // not be overwritten.
  Post([image = shown_values_.image](AdjustRun& run) {
    EepromImage& target = run.Values().image;
    target.da = image.da;
    target.gains = image.gains;
    target.second_gains = image.second_gains;
    target.offsets = image.offsets;
  });
}

// Sees events for the whole application, so it first narrows them down to key presses for widgets
// of this window while it is active. Returning true stops the event, false lets the widget have
// it.
bool TAdjForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched == manufac_no_) {
    Post([](AdjustRun& run) { run.ManufactureNoClicked(); });
    return false;
  }
  if (event->type() != QEvent::KeyPress || !isActiveWindow()) return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Qt offers a key press to the native window object as well, which is no QWidget. The null check
  // lets that one pass, and the window() test leaves dialogs their own keys.
  if (widget == nullptr || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  const auto& key_event = static_cast<const QKeyEvent&>(*event);
  const int key = KeyCode(key_event);
  if (key_preview_) {
    // While the core captures keys, ENTER, SPACE and ESC reach only its key slot.
    if (key != kKeyNone) Post([key](AdjustRun& run) { run.Key(key); });
    // Other characters are posted to the core and still reach the focused widget.
    return key == kKeyEnter || key == kKeySpace || key == kKeyEscape;
  }
  // START is the default button and STOP the cancel button.
  if (key == kKeyEnter && qobject_cast<QTableWidget*>(widget->parentWidget()) == nullptr &&
      qobject_cast<QPushButton*>(widget) == nullptr) {
    // With START disabled the key is swallowed all the same, so it does not go on to another
    // widget.
    if (start_->isEnabled()) start_->click();
    return true;
  }
  if (key == kKeyEscape) {
    stop_->click();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// The order matters. shut_down_ is set first so that no new command gets in, then everything the
// worker may be waiting for is ended: a box, a timed wait, a serial transfer. Only then is the
// worker destroyed; done earlier, that could wait on a command that is itself still blocked.
void TAdjForm::ShutDown() {
  if (shut_down_) return;
  shut_down_ = true;
  qApp->removeEventFilter(this);
  caller_.Close();     // an open box's caller returns
  clock_.Stop();       // every wait ends
  opener_.CloseAll();  // a blocked read or write fails
  worker_.reset();
}

void TAdjForm::closeEvent(QCloseEvent* event) {
  ShutDown();
  // Boxes and dialogs open on top end with the window.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Closing a modal dialog ends its nested event loop, so the code that opened it can return.
    if (widget != this && widget->isModal()) widget->close();
  }
  QMainWindow::closeEvent(event);
}

// RunBlocking returns false when the window closes before the call is done. The exception then
// unwinds the core's current command, so it does not carry on with an answer nobody gave.
void TAdjForm::Blocking(std::function<void()> call) {
  if (!caller_.RunBlocking(std::move(call))) throw WindowClosed();
}

// ---------------------------------------------------------------------------------------------
// AdjustView

void TAdjForm::ShowStatus(Colour colour, const std::string& text) {
  // The text is captured by value, so the lambda does not depend on the caller's string.
  caller_.Run([this, colour, text] {
    QPalette palette = status_->palette();
    palette.setColor(QPalette::Text, ColourOf(colour));
    status_->setPalette(palette);
    status_->setText(Q(text));
    // Paints at once and does not wait for the next pass of the event loop.
    status_->repaint();
  });
}

void TAdjForm::Beep(BeepKind) {
  caller_.Run([] { QApplication::beep(); });
}

void TAdjForm::ShowBox(BoxIcon icon, const std::string& text, const std::string& caption) {
  Blocking([this, icon, text, caption] {
    prompt_.AskWithIcon(this, IconOf(icon), Q(text), Q(caption), QMessageBox::Ok);
  });
}

// The answer lives in shared memory because the caller may return at shutdown while the box is
// still open. The lambda then writes to storage it co-owns and not to a stack frame that is gone.
// Anything but OK counts as Cancel.
bool TAdjForm::AskOkCancel(BoxIcon icon, const std::string& text, const std::string& caption) {
  auto answer = std::make_shared<QMessageBox::StandardButton>(QMessageBox::Cancel);
  Blocking([this, icon, text, caption, answer] {
    *answer =
        prompt_.AskWithIcon(this, IconOf(icon), Q(text), Q(caption), QMessageBox::Ok | QMessageBox::Cancel);
  });
  return *answer == QMessageBox::Ok;
}

// Replaces the window's copy with the core's values. grids_.Show has to come before the two
// refreshes, which read their texts from grids_.
void TAdjForm::ShowValues(Display display, const AdjustValues& values) {
  caller_.Run([this, display, values] {
    shown_values_ = values;
    grids_.Show(display, values);
    RefreshGrids();
    RefreshValues();
  });
}

// Changes only the marks in the grids; shown_values_ keeps the values of the last ShowValues.
void TAdjForm::MarkErrors(Display display, const AdjustValues& values) {
  caller_.Run([this, display, values] {
    grids_.Mark(display, values);
    RefreshGrids();
  });
}

void TAdjForm::SelectPage(int page_index) {
  caller_.Run([this, page_index] {
    // setCurrentIndex emits currentChanged during the call. With refreshing_ set, the switch is
    // not posted back to the core as a user's choice.
    refreshing_ = true;
    pages_->setCurrentIndex(page_index);
    refreshing_ = false;
  });
}

void TAdjForm::SetPagesVisible(bool visible) {
  caller_.Run([this, visible] { pages_->setVisible(visible); });
}

void TAdjForm::SetPageCaption(int page_index, const std::string& caption) {
  caller_.Run([this, page_index, caption] { pages_->setTabText(page_index, Q(caption)); });
}

void TAdjForm::SetStartEnabled(bool enabled) {
  caller_.Run([this, enabled] { start_->setEnabled(enabled); });
}

void TAdjForm::SetStartCaption(const std::string& caption) {
  caller_.Run([this, caption] { start_->setText(Q(caption)); });
}

void TAdjForm::SetModeText(const std::string& text) {
  caller_.Run([this, text] { mode_panel_->setText(Q(text)); });
}

void TAdjForm::ShowActuatorCheck(int checker_mode) {
  caller_.Run([this, checker_mode] {
    // Modes 1 and 2 select Wide Sol Test and PB unit Test; any other value falls back to item 0,
    // Motor Speed. The index is stored as well, because the click handler restores it.
    actuator_item_ = checker_mode == 1 ? 1 : checker_mode == 2 ? 2 : 0;
    actuator_items_.at(actuator_item_)->setChecked(true);
  });
}

// Does not touch the Change Serial # box, so the field can be on view without the tick.
void TAdjForm::SetSerialVisible(bool visible) {
  caller_.Run([this, visible] {
    serial_label_->setVisible(visible);
    manufac_no_->setVisible(visible);
  });
}

void TAdjForm::SetManufactureNoText(const std::string& text) {
  caller_.Run([this, text] { manufac_no_->setText(Q(text)); });
}

void TAdjForm::SetKeyPreview(bool on) {
  // Set through caller_ because eventFilter reads the flag on the GUI thread.
  caller_.Run([this, on] { key_preview_ = on; });
}

void TAdjForm::ShowEndWindow(const std::string& text) {
  Blocking([this, text] { dialogs_.ShowEndWindow(this, Q(text)); });
}

int TAdjForm::SelectModel() {
  // Shared for the same reason as the answer in AskOkCancel.
  auto family = std::make_shared<int>(0);
  Blocking([this, family] { *family = dialogs_.SelectModel(this); });
  return *family;
}

// The dialog works on a shared copy and never on the core's counter. The copy is written back only
// after a normal return; if the window closes, Blocking throws and the counter keeps its old
// value.
void TAdjForm::EditManufactureNo(ManufactureCounter& counter) {
  auto edited = std::make_shared<ManufactureCounter>(counter);
  Blocking([this, edited] { dialogs_.EditManufactureNo(this, *edited); });
  counter = *edited;
}

}  // namespace zav::adjust
