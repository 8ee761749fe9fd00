#include "printer/editor/ui/zym_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/editor/print_job.h"

namespace zav::printer::editor {

namespace {
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char kHelpCaption[] = "ZYM Help";

QPushButton* Button(QWidget* parent, const char* name, const QString& text, QLayout* layout) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}
}  // namespace

QString LineToText(const std::string& line) {
  QString text;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20)
      text += QChar(static_cast<char16_t>(kControlPictures + byte));
    else if (byte == 0x7F)
      text += QChar(kDeletePicture);
    else
      text += QChar(static_cast<char16_t>(byte));
  }
  return text;
}

std::string TextToLine(const QString& text) {
  std::string line;
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u >= kControlPictures && u < kControlPictures + 0x20)
      line += static_cast<char>(u - kControlPictures);
    else if (u == kDeletePicture)
      line += '\x7f';
    else if (u < 0x100)
      line += static_cast<char>(u);
    else
      line += '?';
  }
  return line;
}

void PromptAdapter::Message(const std::string& text, const std::string& caption) {
  prompt_.ShowMessage(parent_, Qs(text), Qs(caption));
}

bool PromptAdapter::Confirm(const std::string& text, const std::string& caption) {
  return prompt_.Ask(parent_, Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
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
  interval_->setValue(1000);
  interval_->setToolTip("Polling Interval in m/s");
  interval_->setEnabled(false);
  auto* find = new QPushButton("Find New Ports?", this);
  find->setObjectName("FindPorts");
  auto* init = new QPushButton("Initialize Comm Port", this);
  init->setObjectName("InitializePort");
  layout->addWidget(ports_, 0, 0);
  layout->addWidget(rates_, 0, 1);
  layout->addWidget(find, 1, 0);
  layout->addWidget(init, 1, 1);
  layout->addWidget(polling_, 2, 0);
  layout->addWidget(interval_, 2, 1);
  layout->addWidget(requests_, 3, 0);
  layout->addWidget(new QLabel("N,8,1 is Standard", this), 3, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ports_, &QComboBox::textActivated, this,
          [this](const QString& text) { editor_.link.state().port_name = text.toStdString().substr(0, 19); });
  connect(rates_, &QComboBox::textActivated, this,
          [this](const QString& text) { editor_.link.state().baud = text.toUInt(); });
  connect(requests_, &QComboBox::textActivated, this,
          [this](const QString& text) { editor_.link.ChooseStatusRequest(text.toStdString()); });
  connect(find, &QPushButton::clicked, this, &ZymCommSetupWindow::FindPorts);
  connect(init, &QPushButton::clicked, this, &ZymCommSetupWindow::Initialize);
  connect(polling_, &QCheckBox::toggled, this, [this](bool on) {
    editor_.link.state().polling = on;
    interval_->setEnabled(on);
    if (on)
      polling_timer_.start();
    else
      polling_timer_.stop();
  });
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
  connect(&burst_timer_, &QTimer::timeout, this, [this] {
    if (!editor_.link.ServeBurst()) {
      burst_timer_.stop();
      return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(editor_.link.NextBurstLine() -
                                                                            context_.shell.clock().now());
    burst_timer_.setInterval(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  });
  lamp_timer_.setInterval(1000);
  connect(&lamp_timer_, &QTimer::timeout, this, &ZymCommSetupWindow::LampTick);
  lamp_timer_.start();
  editor_.link.ChooseStatusRequest(kRequestRows[0]);
  FindPorts();
}

void ZymCommSetupWindow::LampTick() {
  editor::LampTick(editor_.link, editor_.state.active, editor_.lamps);
  if (editor_.lamps_changed) editor_.lamps_changed();
}

void ZymCommSetupWindow::PollTick() {
  editor_.link.tick();
  if (editor_.link.BurstRunning()) burst_timer_.start(0);
}

void ZymCommSetupWindow::FindPorts() {
  ports_->clear();
  for (const auto& name : FindZymAvailCommPorts(editor_.link.opener())) ports_->addItem(Qs(name));
}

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
  auto& link = editor_.link;
  auto& ws = editor_.workspace;
  connect(manual, &QPushButton::clicked, this,
          [this, &link, &ws] { ManualSending(link, ws, *this, prompt_); });
  connect(delayed, &QPushButton::clicked, this,
          [this, &link, &ws] { SendAllWithDelay(link, ws, *this, prompt_); });
  connect(burst, &QPushButton::clicked, this,
          [this, &link, &ws] { SendAllNoDelay(link, ws, *this, prompt_); });
  connect(cancel, &QPushButton::clicked, this, [this, &link, &ws] { CancelPrintJob(link, ws, *this); });
  connect(clear, &QPushButton::clicked, log_, &QPlainTextEdit::clear);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  link.SetPrintLog(this);
  link.SetMessageSink([this](const std::string& text) { prompt_.Message(text, "ZYM Editor Help"); });
}

void ZymPrintWindow::SetLogCaption(const std::string& text) { log_box_->setTitle(Qs(text)); }
void ZymPrintWindow::AppendLog(const std::string& line) { log_->appendPlainText(LineToText(line)); }

void ZymPrintWindow::showEvent(QShowEvent* event) {
  ShowJobCaption(editor_.link, editor_.workspace, *this);
  QDialog::showEvent(event);
}

// ---- region window ----

ZymEditImageWindow::ZymEditImageWindow(UiContext& /*context*/, ZymEditor& editor) : editor_(editor) {
  setObjectName("ZYMEditImageForm");
  setWindowTitle("Edit Regions");
  setFixedSize(220, 360);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("RegionList");
  position_ = new QLabel(this);
  position_->setObjectName("PositionLabel");
  layout->addWidget(list_);
  layout->addWidget(position_);
  auto* moves = new QGridLayout;
  const struct {
    const char* name;
    const char* text;
    int dx, dy, dw, dh;
  } steps[] = {{"MoveLeft", "<", -1, 0, 0, 0}, {"MoveRight", ">", 1, 0, 0, 0},
               {"MoveUp", "^", 0, -1, 0, 0},   {"MoveDown", "v", 0, 1, 0, 0},
               {"WidthUp", "W+", 0, 0, 1, 0},  {"WidthDown", "W-", 0, 0, -1, 0},
               {"HeightUp", "H+", 0, 0, 0, 1}, {"HeightDown", "H-", 0, 0, 0, -1}};
  int column = 0;
  for (const auto& s : steps) {
    auto* button = new QToolButton(this);
    button->setObjectName(s.name);
    button->setText(s.text);
    moves->addWidget(button, column / 4, column % 4);
    ++column;
    connect(button, &QToolButton::clicked, this, [this, s] { Step(s.dx, s.dy, s.dw, s.dh); });
  }
  auto* rotate = new QComboBox(this);
  rotate->setObjectName("RotateList");
  rotate->addItems({"0", "90", "180", "270"});
  rotate->setToolTip("Text and Barcode Only!!!");
  layout->addLayout(moves);
  layout->addWidget(rotate);
  connect(rotate, &QComboBox::activated, this, [this](int angle) {
    auto& regions = editor_.regions;
    regions.turn_angle = static_cast<std::uint8_t>(angle);
    if (regions.current != kNoRegion) regions.Rotate(regions.current);
    ShowCurrent();
  });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    const auto index = list_->item(row)->data(Qt::UserRole).toInt();
    editor_.regions.current = static_cast<std::uint8_t>(index);
    ShowCurrent();
  });
}

void ZymEditImageWindow::showEvent(QShowEvent* event) {
  const QSignalBlocker block(list_);
  list_->clear();
  for (int i = 0; i < kRegionCount; ++i) {
    if (!editor_.regions.region(i).has_picture) continue;
    auto* item = new QListWidgetItem(QString("Region %1").arg(i + 1), list_);
    item->setData(Qt::UserRole, i);
    if (i == editor_.regions.current) list_->setCurrentItem(item);
  }
  if (editor_.regions.current == kNoRegion) list_->addItem("Select Region");
  ShowCurrent();
  QDialog::showEvent(event);
}

void ZymEditImageWindow::ShowCurrent() {
  auto& regions = editor_.regions;
  if (regions.current == kNoRegion) return;
  const auto& r = regions.region(regions.current);
  setWindowTitle(RegionCaption(r.kind));
  position_->setText(Qs(RegionPositionText(r.rect)));
  regions.last_selected = regions.current;
}

void ZymEditImageWindow::Step(int dx, int dy, int dw, int dh) {
  auto& regions = editor_.regions;
  if (regions.current == kNoRegion) return;
  if (dx || dy) {
    if (!regions.Move(regions.current, dx, dy)) return;  // clamped: the texts stay
  } else {
    regions.Resize(regions.current, dw, dh);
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
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* back = Button(this, "SpeedButton1", "Back", top);
  auto* setup = Button(this, "SetupCommPort", "Setup Comm Port!", top);
  auto* print = Button(this, "OutputStrings", "Output Strings From Editor Box!", top);
  auto* save = Button(this, "SaveStrings", "Save Strings From Editor Box!", top);
  auto* load = Button(this, "LoadFile", "Load: Sample.ZYM", top);
  auto* create = Button(this, "CreateTemplate", "Create New Template!", top);
  auto* print_job = Button(this, "PrintJob", "Print Job", top);
  auto* exit = Button(this, "ExitButton", "Exit", top);
  for (int i = 0; i < 4; ++i) {
    lamps_[static_cast<std::size_t>(i)] = new QLabel(i < 2 ? "(*)" : "[*]", this);
    lamps_[static_cast<std::size_t>(i)]->setObjectName(QString("Lamp%1").arg(i + 1));
    lamps_[static_cast<std::size_t>(i)]->setToolTip("Display Printer Status");
    top->addWidget(lamps_[static_cast<std::size_t>(i)]);
  }
  editor_.lamps_changed = [this] { ShowLamps(); };
  layout->addLayout(top);
  auto* printer_bar = new QGroupBox(" ++Printer ", this);
  printer_bar->setObjectName("PrinterToolBar");
  auto* printer_layout = new QGridLayout(printer_bar);
  int index = 0;
  for (const auto& b : ToolBarButtons()) {
    auto* button = new QToolButton(printer_bar);
    button->setObjectName(QString("PrinterButton%1").arg(index + 1));
    button->setText(b.hint);
    button->setToolTip(b.hint);
    button->setEnabled(index != 9 && index != 10);  // the cut buttons start disabled
    printer_layout->addWidget(button, index / 9, index % 9);
    connect(button, &QToolButton::clicked, this, [this, index] {
      TakeWorkspaceEdits();
      PressToolBarButton(index, editor_.state, editor_.workspace, editor_.link, prompt_);
      ShowWorkspace();
    });
    ++index;
  }
  layout->addWidget(printer_bar);
  workspace_ = new QPlainTextEdit(this);
  workspace_->setObjectName("Workspace");
  workspace_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(workspace_);
  auto* controls = new QHBoxLayout;
  auto* check = Button(this, "LoadWorkspace", "Load Workspace", controls);
  auto* clear = Button(this, "ClearWorkspace", "Clear Workspace", controls);
  layout->addLayout(controls);
  resize(900, 600);

  connect(back, &QPushButton::clicked, this, [this] {
    editor_.link.CloseFromBack();
    close();
  });
  connect(exit, &QPushButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  connect(setup, &QPushButton::clicked, this,
          [this] { context_.nav.ShowModal("ZYMCommSetupForm", nullptr); });
  connect(print, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    context_.nav.ShowModal("ZYMPrintForm", nullptr);
  });
  connect(save, &QPushButton::clicked, this, &ZymEditWindow::Save);
  connect(load, &QPushButton::clicked, this, &ZymEditWindow::Load);
  connect(create, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    if (editor_.state.model_code == 0) {
      prompt_.Message("Select a Printer First!", kHelpCaption);
      return;
    }
    editor_.workspace.Append(TemplateLine(editor_.state.geometry));
    editor_.state.tool = Tool::kTemplateCreated;
    ShowWorkspace();
  });
  connect(print_job, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    editor_.workspace.Append("^P|0|<copies>|<pr1_data>|<pr2_data>|...|<prN_data>|^");
    editor_.state.tool = Tool::kPrintJob;
    ShowWorkspace();
  });
  connect(check, &QPushButton::clicked, this, [this] {
    TakeWorkspaceEdits();
    ZymLoadWorkSpace(editor_.workspace, prompt_);
    ShowWorkspace();
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    editor_.workspace.Clear();
    ShowWorkspace();
  });
}

void ZymEditWindow::ShowLamps() {
  const auto& lamps = editor_.lamps;
  for (std::size_t i = 0; i < lamps_.size(); ++i) {
    lamps_[i]->setVisible(lamps.shown[i]);
    lamps_[i]->setToolTip(Qs(lamps.hint));
    if (i < 2) lamps_[i]->setEnabled(lamps.transparent);
  }
}

void ZymEditWindow::ShowWorkspace() {
  QStringList lines;
  for (const auto& line : editor_.workspace.lines()) lines << LineToText(line);
  workspace_->setPlainText(lines.join('\n'));
}

void ZymEditWindow::TakeWorkspaceEdits() {
  std::vector<std::string> lines;
  const auto text = workspace_->toPlainText();
  if (!text.isEmpty()) {
    for (const auto& line : text.split('\n')) lines.push_back(TextToLine(line));
  }
  editor_.workspace.SetLines(std::move(lines));
}

void ZymEditWindow::showEvent(QShowEvent* event) {
  auto& state = editor_.state;
  // The link takes the first listed port, unless it is open and ready on its own port.
  if (!(editor_.link.state().ready && editor_.link.state().port)) {
    auto* setup = context_.nav.Window("ZYMCommSetupForm");
    auto* list = setup ? setup->findChild<QComboBox*>("PortList") : nullptr;
    editor_.link.state().port_name = list && list->count() ? list->itemText(0).toStdString() : std::string();
  }
  state.active = true;
  state.preferences.expanded_help = false;
  if (state.language_mode != kZymMode) state.language_mode = kJournalMode;
  if (auto* back = findChild<QWidget*>("SpeedButton1")) back->setVisible(!SingleModule());
  SelectZymPrinter(state, "QZL-81");
  ShowWorkspace();
  context_.shell.events.Post("Entering ZYM, Editor is Enabled!", kNormal);
  ModuleWindow::showEvent(event);
}

void ZymEditWindow::closeEvent(QCloseEvent* event) {
  TakeWorkspaceEdits();
  ModuleWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  editor_.state.active = false;
  context_.shell.events.Post("Leaving ZYM, Editor is Disabled!", kNormal);
}

ui::FileDialogRequest ZymEditWindow::StartFileChoice() {
  TakeWorkspaceEdits();
  editor_.state.file_name = editor_.state.short_name = kSampleFile;
  ui::FileDialogRequest request;
  request.filters = {{"*.ZYM", "*.ZYM"}, {"All Files (*.*)", "*.*"}};
  return request;
}

void ZymEditWindow::Save() {
  auto request = StartFileChoice();
  auto& state = editor_.state;
  request.must_exist = false;
  const auto answer = context_.prompt.SaveFile(this, request);
  if (!answer.accepted) return;
  state.file_name = answer.path.toStdString();
  state.short_name = QFileInfo(answer.path).fileName().toStdString();
  if (WriteZymFile(state.file_name, editor_.workspace.lines()) != ZymFileError::kNone)
    context_.shell.exceptions.AddCaught("Cannot write " + state.file_name, "ZYMEditForm::SpeedButton28Click");
}

void ZymEditWindow::Load() {
  const auto request = StartFileChoice();
  auto& state = editor_.state;
  const auto answer = context_.prompt.OpenFile(this, request);
  if (!answer.accepted) return;
  const std::filesystem::path path = answer.path.toStdString();
  if (!HasZymExtension(path) && !prompt_.Confirm("This is NOT a ZYM File, Proceed Anyway???", kHelpCaption))
    return;
  state.file_name = path.string();
  state.short_name = path.filename().string();
  ZymFileError error;
  auto lines = ReadZymFile(path, error);
  if (!lines) {
    if (error == ZymFileError::kNotFound)
      prompt_.Message("Could NOT Find That File!!!", kHelpCaption);
    else
      context_.shell.exceptions.AddCaught("Cannot read " + path.string(), "DisplayZYMFile");
    return;  // the workspace stays as it was
  }
  editor_.workspace.SetLines(std::move(*lines));
  state.file_loaded = true;
  state.caption = LoadedCaption(state);
  setWindowTitle(Qs(state.caption));
  ShowWorkspace();
}

}  // namespace zav::printer::editor
