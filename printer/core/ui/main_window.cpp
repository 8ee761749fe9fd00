/*
 * Builds the main window: a tool bar, a background picture and a set of icons, several of which
 * open other windows through context_.nav. An icon grows under the pointer, and on release either
 * runs its action or asks the window to drop it elsewhere; icons_ finds the icons by name for
 * pictures and resizing. Two timers run beside this: timer1_ blinks the alarm, and
 * distribution_timer_ steps notice_ through its states. LoadPictures replaces drawn pictures with
 * files from a folder and relies on the constructor having added the icons.
 */
#include "printer/core/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/ui/pictures.h"
#include "validator/common/ui/layout_marks.h"

namespace zav::printer {
namespace {

constexpr int kToolBarHeight = 40;
constexpr int kStatusBarHeight = 22;

struct IconSize {
  int width;
  int height;
};
// Resting and hovered sizes.
IconSize RestingSize(ToolIcon::Kind kind) {
  switch (kind) {
    case ToolIcon::Kind::kQzl81: return {150, 130};
    case ToolIcon::Kind::kModel: return {150, 121};
    default: return {70, 70};
  }
}
IconSize HoveredSize(ToolIcon::Kind kind) {
  switch (kind) {
    case ToolIcon::Kind::kQzl81: return {170, 150};
    case ToolIcon::Kind::kModel: return {160, 131};
    default: return {80, 80};
  }
}

}  // namespace

ToolIcon::ToolIcon(MainWindow& window, const char* name, const char* hint, Kind kind,
                   std::function<void()> open)
    : QLabel(&window), window_(window), kind_(kind), open_(std::move(open)) {
  setObjectName(name);
  setToolTip(hint);
  // Standard icons scale their picture at all times. The model icons show theirs at its own size
  // and scale it only while grown.
  setScaledContents(kind == Kind::kStandard);
  resize(kind == Kind::kStandard ? QSize(73, 70) : QSize(RestingSize(kind).width, RestingSize(kind).height));
  setMouseTracking(true);
}

// Makes the icon larger and lifts it above its neighbours, since the extra pixels may overlap
// them. A model picture drawn at 150 by 130 has to be scaled to fill 170 by 150.
void ToolIcon::Grow() {
  const IconSize size = HoveredSize(kind_);
  if (kind_ != Kind::kStandard) setScaledContents(true);
  resize(size.width, size.height);
  raise();
}

void ToolIcon::Shrink() {
  const IconSize size = RestingSize(kind_);
  if (kind_ != Kind::kStandard) setScaledContents(false);
  resize(size.width, size.height);
}

void ToolIcon::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  press_ = event->position().toPoint();
}

void ToolIcon::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  const QPoint release = event->position().toPoint();
  // Horizontal and vertical movement are added. With a start distance of 10, a release (3, 4) away
  // measures 7 and opens, while (6, 5) measures 11 and drops.
  if ((release - press_).manhattanLength() < QApplication::startDragDistance()) {
    if (open_) open_();
    return;
  }
  // The release point is relative to the icon, while DropIcon works in window coordinates.
  window_.DropIcon(this, mapTo(&window_, release));
}

void ToolIcon::enterEvent(QEnterEvent* event) {
  Grow();
  window_.RestoreIcons(this);
  QLabel::enterEvent(event);
}

MainWindow::MainWindow(UiContext& context, SerialPortSettings& serial) : context_(context), serial_(serial) {
  setObjectName("AppSupportForm");
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // Qt sends moves with no button held only when tracking is on, and mouseMoveEvent needs them to
  // shrink the icons. The background covers the space between the bars, so it has tracking as
  // well.
  setMouseTracking(true);
  resize(1024, 700);

  background_ = new QLabel(this);
  background_->setObjectName("Image10");
  background_->setScaledContents(true);
  background_->setMouseTracking(true);
  zav::ui::MarkUnderlay(background_);  // the icons lie on the background
  BuildToolBar();
  status_bar_ = new QWidget(this);
  status_bar_->setObjectName("AppStatusBar");
  status_bar_->setToolTip("Status Bar");

  using Kind = ToolIcon::Kind;
  // Makes the action for an icon that opens a named window. It keeps the pointer, not the text, so
  // name must be a string literal or live as long as the icon.
  const auto modal = [this](const char* name, bool hide_main) {
    return [this, name, hide_main] { context_.nav.ShowModal(name, hide_main ? this : nullptr); };
  };
  AddIcon("Image1", "ZYM Editor", Kind::kStandard, true, {40, 80}, modal("ZYMEditForm", true));
  AddIcon("Image9", "Auto Detect and Download Firmware To Printer.", Kind::kStandard, true, {140, 80},
          [this] { OpenDownloadWindow(); });
  // The model icons show a drawn printer until the start folder's picture replaces it.
  AddIcon("QZL81Image", "QZL81 Printer - Click For Download!", Kind::kQzl81, true, {240, 80},
          [this] { OpenDownloadWindow(); })
      ->setPixmap(QPixmap::fromImage(PrinterPicture(PrinterPictureKind::kQzl81, {150, 130})));
  AddIcon("OrvikImage", "Orvik Printer", Kind::kModel, true, {420, 80}, {})
      ->setPixmap(QPixmap::fromImage(PrinterPicture(PrinterPictureKind::kOrvik, {150, 121})));
  for (int n = 1; n <= 4; ++n) {
    const std::string name = "ModelImage" + std::to_string(n);
    // Shown once a picture is loaded for it.
    AddIcon(name.c_str(), "Printer Model", Kind::kModel, false, {40 + 160 * (n - 1), 260}, {});
  }
  AddIcon("Image2", "Download Firmware To Printer.", Kind::kStandard, false, {40, 420}, {});
  AddIcon("Image3", "Download File To Printer.", Kind::kStandard, false, {140, 420},
          modal("PrinterDLoadForm", false));
  AddIcon("Image4", "Add/Modify Printers.", Kind::kStandard, false, {240, 420},
          modal("AddPrinterForm", false));
  AddIcon("Image5", "Send Command Codes To Printer.", Kind::kStandard, false, {340, 420},
          modal("PrnConfigMainForm", false));
  AddIcon("Image7", "Send Files To Printer!!!", Kind::kStandard, false, {440, 420},
          modal("PrintFileForm", false));
  AddIcon("Image6", "Goto Demo Program!", Kind::kStandard, false, {540, 420}, {});
  AddIcon("Image8", "Goto Demo Program!", Kind::kStandard, false, {640, 420}, {});

  const std::pair<const char*, ToolPictureKind> pictures[] = {
      {"Image1", ToolPictureKind::kEditor},    {"Image9", ToolPictureKind::kDownload},
      {"Image2", ToolPictureKind::kFirmware},  {"Image3", ToolPictureKind::kFile},
      {"Image4", ToolPictureKind::kClasses},   {"Image5", ToolPictureKind::kCommands},
      {"Image7", ToolPictureKind::kPrintFile}, {"Image6", ToolPictureKind::kDemo},
      {"Image8", ToolPictureKind::kDemo}};
  // Each name must have been added above: operator[] would put a null pointer in the map for an
  // unknown one, and the call would go through it. Pictures are made at the hovered 80 by 80 and
  // scaled down at rest.
  for (const auto& [name, kind] : pictures) icons_[name]->setPixmap(ToolPicture(kind, {80, 80}));
  background_->hide();  // until its picture is loaded

  printer_group_ = new QGroupBox(this);
  printer_group_->setObjectName("GroupBox1");
  auto* group_layout = new QVBoxLayout(printer_group_);
  auto* serial_printer = new QPushButton("Serial Printer", printer_group_);
  serial_printer->setObjectName("SerialPrinterButton");
  auto* parallel = new QPushButton("Parallel Printer", printer_group_);
  parallel->setObjectName("ParallelPrinterButton");
  parallel->setEnabled(false);
  group_layout->addWidget(serial_printer);
  group_layout->addWidget(parallel);
  printer_group_->setGeometry(600, 80, 160, 90);
  printer_group_->hide();
  for (QPushButton* button : {serial_printer, parallel}) {
    connect(button, &QPushButton::clicked, this, [this] {
      printer_group_->hide();
      OpenDownloadWindow();
    });
  }

  timer1_.setObjectName("Timer1");
  timer1_.setInterval(500);
  connect(&timer1_, &QTimer::timeout, this, [this] {
    alarm_visible_ = !alarm_visible_;
    if (alarm_pictures_) alarm_pictures_(alarm_visible_);
  });
  distribution_timer_.setObjectName("DistributionTimer");
  connect(&distribution_timer_, &QTimer::timeout, this, [this] { DistributionTick(); });
}

void MainWindow::BuildToolBar() {
  tools_ = new QWidget(this);
  tools_->setObjectName("AppSelectTools");
  tools_->setAutoFillBackground(true);
  QPalette silver = tools_->palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  tools_->setPalette(silver);
  auto* row = new QHBoxLayout(tools_);
  row->setContentsMargins(4, 2, 4, 2);
  struct Tool {
    int number;
    const char* hint;
    const char* text;
    std::function<void()> action;
  };
  const Tool tools[] = {
      // The printer's answers are read while the ports are set up from here; the monitor takes the
      // lines for itself.
      {1, "Setup Ports", "Ports",
       [this] {
         serial_.receive_enabled = true;
         context_.nav.ShowModal("PortSettingsForm", this);
       }},
      {5, "Monitor Communications Line!", "Monitor",
       [this] {
         serial_.receive_enabled = false;
         context_.nav.ShowModal("SerialMonitorForm", nullptr);
       }},
      {6, "Windows Exception Messages!", "Exceptions",
       [this] { context_.nav.ShowModal("ExceptionForm", nullptr); }},
      {2, "Create Application Release", "Release", [this] { context_.nav.ShowModal("ConfigAppForm", this); }},
      {3, "About", "About", [this] { context_.nav.ShowModal("AboutForm", nullptr); }},
      {4, "Exit Application", "Exit", [this] { context_.nav.QuitApplication(); }},
  };
  // The table order sets the position in the row; the number goes only into the object name.
  // connect keeps its own copy of each action, so the local table may end with this method.
  for (const Tool& tool : tools) {
    auto* button = new QToolButton(tools_);
    button->setObjectName(QString("SpeedButton%1").arg(tool.number));
    button->setToolTip(tool.hint);
    button->setText(tool.text);
    row->addWidget(button);
    connect(button, &QToolButton::clicked, this, tool.action);
  }
  row->addStretch();
}

// The window is the icon's parent and deletes it; icons_ holds plain pointers for lookup, so a
// repeated name would replace the entry but leave the first icon in the window.
ToolIcon* MainWindow::AddIcon(const char* name, const char* hint, ToolIcon::Kind kind, bool visible,
                              QPoint at, std::function<void()> open) {
  auto* icon = new ToolIcon(*this, name, hint, kind, std::move(open));
  icon->move(at.x(), at.y());
  icon->setVisible(visible);
  icons_[name] = icon;
  return icon;
}

void MainWindow::OpenDownloadWindow() {
  context_.shell.download_from_main_form = true;
  context_.nav.ShowModal("AutoPrinterDLForm", this);
}

int MainWindow::ToolBarHeight() const { return tools_->height(); }

// Lays out the three strips by hand. At 1024 by 700 the tool bar takes the top 40, the status bar
// starts at 678, and the background gets 700 - 40 - 22 = 638 in between. Lowering the background
// keeps the icons above it.
void MainWindow::resizeEvent(QResizeEvent* event) {
  tools_->setGeometry(0, 0, width(), kToolBarHeight);
  status_bar_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
  background_->setGeometry(0, kToolBarHeight, width(), height() - kToolBarHeight - kStatusBarHeight);
  background_->lower();
  QWidget::resizeEvent(event);
}

void MainWindow::RestoreIcons(ToolIcon* kept) {
  for (auto& [name, icon] : icons_) {
    if (icon != kept) icon->Shrink();
  }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  RestoreIcons(nullptr);
  QWidget::mouseMoveEvent(event);
}

// Moves the icon's top left corner to point, given in window coordinates, if that place accepts
// it. A refused drop returns early and leaves the icon where it was.
void MainWindow::DropIcon(ToolIcon* icon, QPoint point) {
  QWidget* target = childAt(point);
  // childAt gives the innermost widget, such as a tool button, so its parents are walked to find
  // the bar around it.
  for (QWidget* w = target; w != nullptr && w != this; w = w->parentWidget()) {
    if (w == tools_ || w == status_bar_) return;  // they refuse drops
  }
  // Accepted are a point with no child, the background, and the icon itself after a short drag;
  // another icon or the button group refuses.
  if (target != nullptr && target != background_ && target != icon) return;
  icon->move(point);
  RestoreIcons(nullptr);
}

// A file that fails to load leaves the label's present picture in place and returns false.
bool MainWindow::LoadInto(QLabel* label, const std::filesystem::path& file) {
  QPixmap picture;
  if (!picture.load(QString::fromStdString(file.string()))) return false;
  label->setPixmap(picture);
  return true;
}

void MainWindow::LoadPictures(const std::filesystem::path& folder) {
  try {
    // The error_code form makes a failed lookup count as not found instead of throwing.
    std::error_code error;
    const auto exists = [&](const char* name) {
      return std::filesystem::is_regular_file(folder / name, error);
    };
    // The logo file acts as the switch: without it no picture in the folder is used.
    if (!exists("Harkon3DLogo.bmp")) return;
    // A picture that cannot be read (the toolkit reads no metafiles) leaves the white background.
    background_->setVisible(LoadInto(background_, folder / "QJX 2.wmf"));
    if (exists("QZL81.bmp")) {
      LoadInto(icons_["QZL81Image"], folder / "QZL81.bmp");
      if (read_me_picture_) {
        LoadInto(read_me_picture_, folder / "QZL81.bmp");
        read_me_picture_->setFixedSize(150, 130);
      }
    }
    for (int n = 1; n <= 4; ++n) {
      const std::string file = "Model" + std::to_string(n) + ".bmp";
      if (!exists(file.c_str())) continue;
      ToolIcon* icon = icons_["ModelImage" + std::to_string(n)];
      LoadInto(icon, folder / file);
      icon->show();
    }
    if (exists("Orvik.bmp")) LoadInto(icons_["OrvikImage"], folder / "Orvik.bmp");
  } catch (const std::exception& error) {
    context_.shell.exceptions.AddCaught(error.what(), "LoadHarkon3DToMainForm");
  }
}

void MainWindow::ShowDistributionNotice() {
  // Begin refuses a second start, so repeated calls neither show the window again nor restart the
  // timer.
  if (!notice_.Begin()) return;
  context_.nav.ShowBeside("DistAgreementForm");
  distribution_timer_.start(static_cast<int>(notice_.Interval().count()));
}

void MainWindow::DistributionTick() {
  // Tick comes first because it changes both the interval and whether the notice may close: show
  // after 3000 ms, close 6000 ms later, then 1000 ms steps without action.
  const DistributionNotice::Action action = notice_.Tick();
  distribution_timer_.setInterval(static_cast<int>(notice_.Interval().count()));
  QWidget* window = context_.nav.Window("DistAgreementForm");
  if (window == nullptr) return;
  if (action == DistributionNotice::Action::kShow) window->show();
  if (action == DistributionNotice::Action::kClose) window->close();
}

void MainWindow::RaiseAlarm() {
  // Starting a running timer begins its 500 ms anew, so alarms in quick succession would hold up
  // the blink.
  if (!timer1_.isActive()) timer1_.start();
}

// Resets the phase as well as the timer, so a blink cut short does not leave the alarm lit and the
// next alarm begins by showing it.
void MainWindow::LowerAlarm() {
  timer1_.stop();
  alarm_visible_ = false;
  if (alarm_pictures_) alarm_pictures_(false);
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) context_.nav.ShowDistributionNotice();
  return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // While the application is already ending, the window closes without putting the exit question
  // again.
  if (context_.nav.Terminating()) {
    event->accept();
    return;
  }
  if (context_.prompt.Ask(this, kExitQuestion, kExitCaption, QMessageBox::Ok | QMessageBox::Cancel) !=
      QMessageBox::Ok) {
    event->ignore();
    return;
  }
  event->accept();
  context_.nav.QuitApplication();
}

}  // namespace zav::printer
