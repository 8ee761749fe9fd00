/*
 * Lets the user choose serial port settings, send a test string and switch between direct-to-port
 * output and the Windows printer. The constructor builds the controls and wires them to lambdas
 * that work on the shared layer in ports_. State flows both ways: clicks write into the layer, and
 * each showing of the dialog reads the layer back into the controls. Handlers that may throw run
 * through Guarded, which logs under the routine name given. The dialog also passes itself as the
 * view to the set-up, disconnect and send functions, which report back through its hint, status
 * and question methods.
 */
#include "printer/core/ui/rs232_window.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/ui/widgets.h"
#include "validator/common/ui/window_placement.h"

namespace zav::printer {

namespace {
// Filled by position in the AddSpin calls: {1, 5000, 100, 1} means 1 to 5000 in steps of 100,
// starting at 1.
struct SpinRange {
  int low, high, step, value;
};

// A titled group of captioned number boxes, one a row, each with an optional Apply beside it.
QGroupBox* AddBox(QWidget* parent, QBoxLayout* layout, const char* name, const char* title) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(name);
  // The grid installs itself as the box's layout. AddSpin and AddApply fetch it with an unchecked
  // static_cast, so they may only be given a box made here.
  new QGridLayout(box);
  layout->addWidget(box);
  return box;
}

QSpinBox* AddSpin(QGroupBox* box, int row, const char* caption, const char* name, SpinRange range) {
  auto* grid = static_cast<QGridLayout*>(box->layout());
  auto* spin = new QSpinBox(box);
  spin->setObjectName(name);
  // The range has to come before the value, because QSpinBox clamps to the range in force. With
  // its default of 0 to 99, a start value of 100 would be cut to 99.
  spin->setRange(range.low, range.high);
  spin->setSingleStep(range.step);
  spin->setValue(range.value);
  auto* label = new QLabel(caption, box);
  label->setBuddy(spin);
  grid->addWidget(label, row, 0);
  grid->addWidget(spin, row, 1);
  return spin;
}

// The button goes in column 2, beside the caption and number box that AddSpin puts in columns 0
// and 1, so both calls must use the same row.
QPushButton* AddApply(QGroupBox* box, int row, const char* name) {
  auto* apply = new QPushButton("Apply", box);
  apply->setObjectName(name);
  static_cast<QGridLayout*>(box->layout())->addWidget(apply, row, 2);
  return apply;
}

QPushButton* AddButton(QWidget* parent, QBoxLayout* layout, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}
}  // namespace

// The controls are created in an order that SetDirect relies on: its call near the end uses
// setup_button_, direct_ and direct_controls_.
Rs232Window::Rs232Window(UiContext& context, PrinterPorts& ports, QWidget* parent)
    : QDialog(parent), context_(context), ports_(ports) {
  setObjectName("Rs232Form");
  setWindowTitle("Pervane Inc. - Serial Ports Setup!");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  connect(panel.Add(1, "Back", "Back"), &QToolButton::clicked, this, [this] {
    // Receiving is switched off before accept(), so the flag is already clear when the code that
    // opened the dialog carries on.
    ports_.layer.serial.receive_enabled = false;
    accept();
  });
  connect(panel.Add(2, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  auto* setup = panel.Add(3, kNoPortHint, "Setup");
  setup_button_ = setup;
  connect(setup, &QToolButton::clicked, this, [this] {
    // Choice() is read at the moment of the click, so later changes to the radio buttons have no
    // effect on the port until Setup is pressed again.
    Guarded(Log(), "%s - Rs232Form::SpeedButton3Click",
            [this] { SetUpSerialPort(ports_.layer, &ports_.monitor, ports_.SerialOpener(), Choice(), *this); });
  });
  connect(panel.Add(4, "Print Manager", "Print Manager"), &QToolButton::clicked, this, [this] {
    ports_.layer.serial.print_manager_log = 3;
    // The lookup may give null. The title is then left alone, but the window is still asked for by
    // name below.
    if (QWidget* manager = context_.nav.Window("PrintManagerForm"))
      manager->setWindowTitle("ZKQ Serial Direct To Port Print Manager!");
    context_.nav.ShowModal("PrintManagerForm", nullptr);
  });
  connect(panel.Add(5, "Command Strings", "Strings"), &QToolButton::clicked, this, [this] {
    // Calling an empty std::function throws, so the button does nothing until SetSenderOpener has
    // supplied a function.
    if (open_sender_) open_sender_();
  });
  connect(panel.Add(6, "Disconnect From Port!!!", "Disconnect"), &QToolButton::clicked, this, [this] {
    DisconnectSerialPort(ports_.layer, *this);
    UpdateUserStatusBar();
  });

  auto* groups = new QHBoxLayout;
  layout->addLayout(groups);
  // The order of the captions carries meaning, since Choice() hands on the checked id as an index.
  // "9600 bps" is index 4, and a rate inserted before it would shift every later one.
  baud_ = AddRadioGroup(this, groups, "RadioGroup1", "Baud Rate",
                        {"600 bps", "1200 bps", "2400 bps", "4800 bps", "9600 bps", "19200 bps", "38400 bps",
                         "57600 bps", "115200 bps"},
                        4);
  parity_ = AddRadioGroup(this, groups, "RadioGroup2", "Parity",
                          {"None", "Odd", "Even", "Force to Mark", "Forced to Space"}, 0);
  bits_ = AddRadioGroup(this, groups, "RadioGroup3", "Data Bit Length",
                        {"4 Bits", "5 Bits", "6 Bits", "7 Bits", "8 Bits"}, 4);
  port_ = AddRadioGroup(this, groups, "RadioGroup4", "Port Address",
                        {"Com 1 ($3f8)", "Com 2 ($2F8)", "Com 3 ($3e8)", "Com 4 ($2E8)"}, 0);
  flow_ = AddRadioGroup(this, groups, "RadioGroup5", "Flow Control",
                        {"No Flow Control", "CTS", "DSR", "Xon/Xoff"}, 0);
  stop_ =
      AddRadioGroup(this, groups, "RadioGroup6", "Stop Bits", {"1     Bit", "1.5  Bits", "2     Bits"}, 0);
  direct_ =
      AddRadioGroup(this, groups, "RadioGroup7", "Direct To Port", {"DirectTo Port", "Windows Printer"}, 1);
  // idClicked comes only from the user's clicks, not from setChecked(), so showEvent can set the
  // button without running this handler.
  connect(direct_, &QButtonGroup::idClicked, this,
          [this](int id) { Guarded(Log(), "%s - Rs232Form::RadioGroup7Click", [&] { SetDirect(id == 0); }); });

  auto* sizes = new QHBoxLayout;
  layout->addLayout(sizes);
  auto* comm_buffers = AddBox(this, sizes, "CommBufferGroup", "Set Comm. Buffer Size");
  input_size_ = AddSpin(comm_buffers, 0, "Input", "UpDown1", {1, 32766, 10, 30});
  output_size_ = AddSpin(comm_buffers, 1, "Output", "UpDown2", {1, 5000, 10, 16});
  sizes->addStretch();

  // Shown only in direct-to-port mode.
  direct_controls_ = new QWidget(this);
  direct_controls_->setObjectName("DirectControls");
  auto* direct_rows = new QVBoxLayout(direct_controls_);
  direct_rows->setContentsMargins(0, 0, 0, 0);
  auto* direct = new QHBoxLayout;
  auto* pacing = new QHBoxLayout;
  // Controls added to these two rows are reparented to direct_controls_ by the layout, even when
  // AddBox or AddButton was given the dialog as parent. Hiding that one widget therefore hides
  // them all.
  direct_rows->addLayout(direct);
  direct_rows->addLayout(pacing);
  layout->addWidget(direct_controls_);
  port_test_ = AddRadioGroup(this, direct, "RadioGroup8", "Test Port", {"Test Port", "Normal Output"}, 1);
  connect(port_test_, &QButtonGroup::idClicked, this, [this](int id) {
    Guarded(Log(), "%s - Rs232Form::RadioGroup8Click", [&] {
      // A QButtonGroup is not a widget and has no tooltip, so the hint goes on the box around its
      // buttons.
      port_test_->button(0)->parentWidget()->setToolTip(Qs(ChoosePortTest(ports_.layer.serial, id == 0)));
    });
  });
  control_test_ = AddRadioGroup(this, direct, "RadioGroup9", "Control Test", {"Start Test", "Stop Test"}, 1);
  connect(control_test_, &QButtonGroup::idClicked, this, [this](int id) {
    Guarded(Log(), "%s - Rs232Form::RadioGroup9Click", [&] {
      // Without a hint the test did not change state as asked, so the choice returns to "Stop
      // Test". setChecked() does not emit idClicked, so this handler is not entered again.
      if (const auto hint = ControlPortTest(ports_.layer, id == 0)) {
        control_test_->button(0)->parentWidget()->setToolTip(Qs(*hint));
      } else {
        control_test_->button(1)->setChecked(true);
      }
    });
  });
  connect(AddButton(this, direct, "FlushBuffers", "Flush Buffers"), &QPushButton::clicked, this,
          [this] { FlushBothRings(ports_.layer); });
  direct->addStretch();

  auto* speed = AddBox(this, pacing, "TxPacketSpeedGroup", "Tx Packet Speed");
  delay_ = AddSpin(speed, 0, "Delay in M/Secs", "UpDown3", {1, 5000, 100, 1});
  // The number box holds a position, not the delay itself. PacketDelayFromPosition converts it
  // here and PacketDelayPosition converts it back in ShowFlags, so the two must stay in step.
  connect(AddApply(speed, 0, "ApplyDelay"), &QPushButton::clicked, this,
          [this] { ports_.layer.serial.packet_delay = PacketDelayFromPosition(delay_->value()); });
  auto* rings = AddBox(this, pacing, "AppBufferGroup", "Set App.Buffer Size");
  receive_capacity_ = AddSpin(rings, 0, "Rx Buffers", "UpDown4", {100, 1000, 100, 100});
  // Each Apply passes a capacity for its own ring and nullopt for the other one.
  connect(AddApply(rings, 0, "ApplyRxBuffers"), &QPushButton::clicked, this,
          [this] { ApplyCapacity(CapacityFromPosition(receive_capacity_->value()), std::nullopt); });
  transmit_capacity_ = AddSpin(rings, 1, "Tx Buffers", "UpDown5", {100, 1000, 100, 100});
  connect(AddApply(rings, 1, "ApplyTxBuffers"), &QPushButton::clicked, this,
          [this] { ApplyCapacity(std::nullopt, CapacityFromPosition(transmit_capacity_->value())); });
  pacing->addStretch();

  text_group_ = new QGroupBox("Output String (ASCII)", this);
  auto* text_layout = new QHBoxLayout(text_group_);
  memo3_ = new QLineEdit(text_group_);
  memo3_->setObjectName("Memo3");
  memo3_hex_ = new QLineEdit(text_group_);
  memo3_hex_->setObjectName("Memo3Hex");
  memo3_hex_->hide();
  // The key filter is needed on this box only, as it limits typing to hexadecimal digits; see
  // eventFilter.
  memo3_hex_->installEventFilter(this);
  text_layout->addWidget(memo3_);
  text_layout->addWidget(memo3_hex_);
  // One lambda serves the button and the Return key in both boxes. SendText works out from the
  // data format which box is current.
  const auto send = [this] { Guarded(Log(), "%s - Rs232Form::Button1Click", [this] { SendText(); }); };
  connect(AddButton(text_group_, text_layout, "Button1", "Send Text To Printer"), &QPushButton::clicked, this, send);
  connect(AddButton(text_group_, text_layout, "Button2", "ASCII/HEX"), &QPushButton::clicked, this,
          [this] { Guarded(Log(), "%s - Rs232Form::Button2Click", [this] { ToggleFormat(); }); });
  connect(memo3_, &QLineEdit::returnPressed, this, send);
  connect(memo3_hex_, &QLineEdit::returnPressed, this, send);
  layout->addWidget(text_group_);
  auto* images = new QHBoxLayout;
  layout->addLayout(images);
  status_ = new QLabel(this);
  status_->setObjectName("StatusPanel");
  images->addWidget(status_);
  const auto image = [this, images](const QString& name, const char* hint, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setToolTip(hint);
    images->addWidget(label);
    return label;
  };
  // The array is indexed from 0 while names, captions and port_number count from 1, so
  // port_images_[0] is COM1.
  for (int port = 0; port < 4; ++port)
    port_images_[port] =
        image(QString("Comm%1Image").arg(port + 1), "Comm Port Selected!", QString("COM%1").arg(port + 1));
  no_port_image_ = image("NoCommImage", "No Comm Port Selected!", "No COM");
  printer_status_image_ = image("PrinterStatusImage", "No Status Back!", "Printer");
  printer_status_image_->installEventFilter(this);
  // This also writes direct_to_port = false into the shared state, so building the dialog resets
  // the mode to match the initial "Windows Printer" choice.
  SetDirect(false);
  PlaceAtMainWindow(context_, this);
}

// After a refusal the number box keeps what the user entered. ShowFlags puts the ring's real
// capacity back the next time the dialog is shown.
void Rs232Window::ApplyCapacity(std::optional<unsigned> receive, std::optional<unsigned> transmit) {
  if (!ports_.layer.SetCapacities(receive, transmit))
    context_.prompt.ShowMessage(this, "Comm Busy, Wait to Clear or Flush!", "Flush Buffers Information");
}

// Both boxes are filled whatever the current format, so the hidden one agrees with the visible one
// when the user toggles.
void Rs232Window::FillSendBoxes(const std::string& text) {
  memo3_->setText(Qs(text));
  memo3_hex_->setText(Qs(ToHex(text)));
}

ExceptionLog& Rs232Window::Log() { return context_.shell.exceptions; }

// The result stays empty if the conversion throws, so callers need no error path of their own.
std::string Rs232Window::ToHex(const std::string& line) {
  std::string hex;
  Guarded(Log(), "%s - ChangeRs232Memo3ToHEX", [&] { hex = AsciiLineToHex(line); });
  return hex;
}

// No value comes back if the conversion throws. The callers then leave memo3_ as it was instead of
// blanking it.
std::optional<std::string> Rs232Window::ToAscii(const std::string& line) {
  std::optional<std::string> text;
  Guarded(Log(), "%s - ChangeRs232Memo3ToASCII",
          [&] { text = HexLineToSerialBytes(line, ports_.layer.send, ports_.layer.View()); });
  return text;
}

PortChoice Rs232Window::Choice() const {
  PortChoice choice;
  choice.baud_index = baud_->checkedId();
  choice.parity = parity_->checkedId();
  choice.byte_size_index = bits_->checkedId();
  choice.port_index = port_->checkedId();
  // The cast ties the radio order to the values of FlowChoice: 0 is no flow control, 1 CTS, 2 DSR
  // and 3 Xon/Xoff. Reorder one and the other must follow.
  choice.flow = static_cast<FlowChoice>(flow_->checkedId());
  choice.stop_bits = stop_->checkedId();
  choice.input_size = input_size_->value();
  choice.output_size = output_size_->value();
  return choice;
}

// Stores the mode, then brings the hints and the direct-mode controls into line with it. It does
// not touch the radio buttons, so a caller other than their click handler must set those itself.
void Rs232Window::SetDirect(bool direct) {
  ports_.layer.serial.direct_to_port = direct;
  direct_->button(0)->parentWidget()->setToolTip(direct ? "Output is DirectToPort!"
                                                        : "Output is to Print Manager!");
  const auto& serial = ports_.layer.serial;
  // The hint depends on two facts in turn: outside direct mode it says that direct mode is
  // required, and only within it does an open port matter.
  if (!direct) {
    setup_button_->setToolTip(kDirectRequiredText);
  } else if (serial.port_open) {
    setup_button_->setToolTip(Qs(SelectedPortHint(serial.port_number.load())));
  } else {
    setup_button_->setToolTip(kNoPortHint);
  }
  direct_controls_->setVisible(direct);
  // KeepOnScreen needs the new height, so the layout has to be activated first. A hidden dialog
  // skips both steps.
  if (isVisible()) {
    layout()->activate();  // the window takes the height of the direct-mode controls now
    zav::ui::KeepOnScreen(this);
  }
}

// Copies the layer's state into the controls. No signal of these number boxes is connected and
// setChecked() does not raise idClicked, so nothing is written back.
void Rs232Window::ShowFlags() {
  const auto& serial = ports_.layer.serial;
  port_test_->button(serial.port_test_selected ? 0 : 1)->setChecked(true);
  port_test_->button(0)->parentWidget()->setToolTip(Qs(PortTestHint(serial)));
  control_test_->button(serial.port_test_running ? 0 : 1)->setChecked(true);
  control_test_->button(0)->parentWidget()->setToolTip(Qs(ControlTestHint(serial)));
  receive_capacity_->setValue(static_cast<int>(ports_.layer.receive.Capacity()));
  transmit_capacity_->setValue(static_cast<int>(ports_.layer.transmit.Capacity()));
  delay_->setValue(PacketDelayPosition(serial.packet_delay));
}

void Rs232Window::SendText() {
  auto& layer = ports_.layer;
  const bool hex = layer.serial.data_format == DataFormat::kHex;
  // The direct path is given both boxes and the other path reads memo3_ alone, so in hex mode the
  // ASCII text is first renewed from the hex box.
  if (hex) {
    if (const auto text = ToAscii(memo3_hex_->text().toStdString())) memo3_->setText(Qs(*text));
  }
  if (layer.serial.direct_to_port) {
    SendSerialText(layer, memo3_->text().toStdString(), memo3_hex_->text().toStdString(), *this);
  } else {
    // Text longer than kMaxSendText is cut. Starting at 0, substr accepts shorter or empty text
    // unchanged.
    layer.send.parallel_text = memo3_->text().toStdString().substr(0, kMaxSendText);
    layer.MessageToLPT1();
  }
}

// The format is kept in the shared serial state, where SendText reads it. Each switch converts the
// box being left into the box about to be shown.
void Rs232Window::ToggleFormat() {
  auto& serial = ports_.layer.serial;
  if (serial.data_format == DataFormat::kAscii) {
    serial.data_format = DataFormat::kHex;
    text_group_->setTitle("Output String (Hex)");
    memo3_hex_->setText(Qs(ToHex(memo3_->text().toStdString())));
    memo3_->hide();
    memo3_hex_->show();
  } else {
    serial.data_format = DataFormat::kAscii;
    text_group_->setTitle("Output String (ASCII)");
    if (const auto text = ToAscii(memo3_hex_->text().toStdString())) memo3_->setText(Qs(*text));
    memo3_hex_->hide();
    memo3_->show();
  }
}

bool Rs232Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == printer_status_image_ && event->type() == QEvent::MouseButtonRelease) {
    ports_.layer.serial.print_manager_log = 4;
    if (QWidget* manager = context_.nav.Window("PrintManagerForm"))
      manager->setWindowTitle("ZKQ Serial Direct To Port Print Manager!");
    context_.nav.ShowModal("PrintManagerForm", nullptr);
    return true;
  }
  if (watched == memo3_hex_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys without text, such as the arrows, and characters below '0', such as Backspace and
    // space, go on to the box. Of the rest, '7' and 'C' pass, 'g' and ':' are swallowed, and 'c'
    // is replaced by 'C'.
    if (text.size() == 1 && text[0] >= QChar('0')) {
      const QChar upper = text[0].toUpper();
      if (!upper.isDigit() && (upper < QChar('A') || upper > QChar('F'))) return true;
      if (upper != text[0]) {
        // insert() also replaces a selection, as ordinary typing would. Returning true then stops
        // the lower-case letter from being added as well.
        memo3_hex_->insert(upper);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Rs232Window::SetSetupHint(const std::string& hint) { setup_button_->setToolTip(Qs(hint)); }

void Rs232Window::SetPrinterStatusHint(const std::string& hint) { printer_status_image_->setToolTip(Qs(hint)); }

void Rs232Window::UpdateUserStatusBar() {
  Guarded(Log(), "%s - UpdateUserStatusBar", [this] { ShowPortPictures(); });
}

void Rs232Window::ShowPortPictures() {
  const auto& serial = ports_.layer.serial;
  status_->setText(serial.port_ready ? QString("Comm %1 Selected").arg(serial.port_number.load())
                                     : QString("No Comm Port Selected!"));
  // Zero stands for no port. With port 2 ready, selected is 2, so only port_images_[1] is visible
  // and the "No COM" picture is hidden.
  const int selected = serial.port_ready ? serial.port_number.load() : 0;
  for (int port = 0; port < 4; ++port) port_images_[port]->setVisible(selected == port + 1);
  no_port_image_->setVisible(selected == 0);
  printer_status_image_->show();
}

// Only an explicit Yes counts; any other answer from the prompt is taken as no.
bool Rs232Window::AskYesNo(const std::string& text, const std::string& caption) {
  return context_.prompt.Ask(this, Qs(text), Qs(caption), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void Rs232Window::showEvent(QShowEvent* event) {
  // SetDirect leaves the radio buttons alone, so they are set here from the shared mode, which
  // other code may have changed while the dialog was closed.
  direct_->button(ports_.layer.serial.direct_to_port ? 0 : 1)->setChecked(true);
  SetDirect(ports_.layer.serial.direct_to_port);
  ShowFlags();
  UpdateUserStatusBar();
  QDialog::showEvent(event);
}

}  // namespace zav::printer
