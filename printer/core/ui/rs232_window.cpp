#include "printer/core/ui/rs232_window.h"

#include <QButtonGroup>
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

namespace zav::printer {

namespace {
QSpinBox* AddSpin(QWidget* parent, QBoxLayout* layout, const char* name, int low, int high, int step,
                  int value) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(low, high);
  spin->setSingleStep(step);
  spin->setValue(value);
  layout->addWidget(spin);
  return spin;
}

QPushButton* AddButton(QWidget* parent, QBoxLayout* layout, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}
}  // namespace

Rs232Window::Rs232Window(UiContext& context, PrinterPorts& ports, QWidget* parent)
    : QDialog(parent), context_(context), ports_(ports) {
  setObjectName("Rs232Form");
  setWindowTitle("Pervane Inc. - Serial Ports Setup!");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  connect(panel.Add(1, "Back", "Back"), &QToolButton::clicked, this, [this] {
    ports_.layer.serial.receive_enabled = false;
    accept();
  });
  connect(panel.Add(2, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  auto* setup = panel.Add(3, kNoPortHint, "Setup");
  setup_button_ = setup;
  connect(setup, &QToolButton::clicked, this,
          [this] { SetUpSerialPort(ports_.layer, &ports_.monitor, ports_.SerialOpener(), Choice(), *this); });
  connect(panel.Add(4, "Print Manager", "Print Manager"), &QToolButton::clicked, this, [this] {
    ports_.layer.serial.print_manager_log = 3;
    if (QWidget* manager = context_.nav.Window("PrintManagerForm"))
      manager->setWindowTitle("ZKQ Serial Direct To Port Print Manager!");
    context_.nav.ShowModal("PrintManagerForm", nullptr);
  });
  connect(panel.Add(6, "Disconnect From Port!!!", "Disconnect"), &QToolButton::clicked, this, [this] {
    DisconnectSerialPort(ports_.layer, *this);
    UpdateUserStatusBar();
  });

  auto* groups = new QHBoxLayout;
  layout->addLayout(groups);
  baud_ = AddGroup(groups, "RadioGroup1", "Baud Rate",
                   {"600 bps", "1200 bps", "2400 bps", "4800 bps", "9600 bps", "19200 bps", "38400 bps",
                    "57600 bps", "115200 bps"},
                   4);
  parity_ = AddGroup(groups, "RadioGroup2", "Parity",
                     {"None", "Odd", "Even", "Force to Mark", "Forced to Space"}, 0);
  bits_ = AddGroup(groups, "RadioGroup3", "Data Bit Length",
                   {"4 Bits", "5 Bits", "6 Bits", "7 Bits", "8 Bits"}, 4);
  port_ = AddGroup(groups, "RadioGroup4", "Port Address",
                   {"Com 1 ($3f8)", "Com 2 ($2F8)", "Com 3 ($3e8)", "Com 4 ($2E8)"}, 0);
  flow_ = AddGroup(groups, "RadioGroup5", "Flow Control", {"No Flow Control", "CTS", "DSR", "Xon/Xoff"}, 0);
  stop_ = AddGroup(groups, "RadioGroup6", "Stop Bits", {"1     Bit", "1.5  Bits", "2     Bits"}, 0);
  direct_ = AddGroup(groups, "RadioGroup7", "Direct To Port", {"DirectTo Port", "Windows Printer"}, 1);
  connect(direct_, &QButtonGroup::idClicked, this, [this](int id) { SetDirect(id == 0); });

  auto* sizes = new QHBoxLayout;
  layout->addLayout(sizes);
  input_size_ = AddSpin(this, sizes, "UpDown1", 1, 32766, 10, 30);
  output_size_ = AddSpin(this, sizes, "UpDown2", 1, 5000, 10, 16);
  delay_ = AddSpin(this, sizes, "UpDown3", 1, 5000, 100, 1);
  connect(AddButton(this, sizes, "ApplyDelay", "Apply"), &QPushButton::clicked, this,
          [this] { ports_.layer.serial.packet_delay = PacketDelayFromPosition(delay_->value()); });
  receive_capacity_ = AddSpin(this, sizes, "UpDown4", 100, 1000, 100, 100);
  transmit_capacity_ = AddSpin(this, sizes, "UpDown5", 100, 1000, 100, 100);
  connect(AddButton(this, sizes, "ApplyBuffers", "Apply"), &QPushButton::clicked, this, [this] {
    if (!ports_.layer.SetCapacities(static_cast<unsigned>(receive_capacity_->value()),
                                    static_cast<unsigned>(transmit_capacity_->value())))
      context_.prompt.ShowMessage(this, "Comm Busy, Wait to Clear or Flush!", "Flush Buffers Information");
  });
  connect(AddButton(this, sizes, "FlushBuffers", "Flush Buffers"), &QPushButton::clicked, this,
          [this] { FlushBothRings(ports_.layer); });

  text_group_ = new QGroupBox("Output String (ASCII)", this);
  auto* text_layout = new QHBoxLayout(text_group_);
  memo3_ = new QLineEdit(text_group_);
  memo3_->setObjectName("Memo3");
  memo3_hex_ = new QLineEdit(text_group_);
  memo3_hex_->setObjectName("Memo3Hex");
  memo3_hex_->hide();
  memo3_hex_->installEventFilter(this);
  text_layout->addWidget(memo3_);
  text_layout->addWidget(memo3_hex_);
  connect(AddButton(text_group_, text_layout, "Button1", "Send Text To Printer"), &QPushButton::clicked, this,
          &Rs232Window::SendText);
  connect(AddButton(text_group_, text_layout, "Button2", "ASCII/HEX"), &QPushButton::clicked, this,
          &Rs232Window::ToggleFormat);
  connect(memo3_, &QLineEdit::returnPressed, this, &Rs232Window::SendText);
  connect(memo3_hex_, &QLineEdit::returnPressed, this, &Rs232Window::SendText);
  layout->addWidget(text_group_);
  status_ = new QLabel(this);
  status_->setObjectName("StatusPanel");
  layout->addWidget(status_);
}

void Rs232Window::SetSendBoxes(const std::string& text) {
  memo3_->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  memo3_hex_->setText(Qs(AsciiLineToHex(text)));
}

QButtonGroup* Rs232Window::AddGroup(QBoxLayout* layout, const char* name, const char* title,
                                    std::initializer_list<const char*> items, int checked) {
  auto* box = new QGroupBox(title, this);
  box->setObjectName(name);
  auto* box_layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  int id = 0;
  for (const char* item : items) {
    auto* radio = new QRadioButton(item, box);
    group->addButton(radio, id);
    radio->setChecked(id == checked);
    box_layout->addWidget(radio);
    ++id;
  }
  layout->addWidget(box);
  return group;
}

PortChoice Rs232Window::Choice() const {
  PortChoice choice;
  choice.baud_index = baud_->checkedId();
  choice.parity = parity_->checkedId();
  choice.byte_size_index = bits_->checkedId();
  choice.port_index = port_->checkedId();
  choice.flow = static_cast<FlowChoice>(flow_->checkedId());
  choice.stop_bits = stop_->checkedId();
  choice.input_size = input_size_->value();
  choice.output_size = output_size_->value();
  return choice;
}

void Rs232Window::SetDirect(bool direct) {
  ports_.layer.serial.direct_to_port = direct;
  direct_->button(0)->parentWidget()->setToolTip(direct ? "Output is DirectToPort!"
                                                        : "Output is to Print Manager!");
  if (!direct) setup_button_->setToolTip(kDirectRequiredText);
}

void Rs232Window::SendText() {
  auto& layer = ports_.layer;
  const bool hex = layer.serial.data_format == DataFormat::kHex;
  if (hex) {
    if (const auto text = HexLineToSerialBytes(memo3_hex_->text().toStdString(), layer.send, layer.View()))
      memo3_->setText(Qs(*text));
  }
  if (layer.serial.direct_to_port) {
    SendSerialText(layer, memo3_->text().toStdString(), memo3_hex_->text().toStdString(), *this);
  } else {
    layer.send.parallel_text = memo3_->text().toStdString().substr(0, kMaxSendText);
    layer.MessageToLPT1();
  }
}

void Rs232Window::ToggleFormat() {
  auto& serial = ports_.layer.serial;
  if (serial.data_format == DataFormat::kAscii) {
    serial.data_format = DataFormat::kHex;
    text_group_->setTitle("Output String (Hex)");
    memo3_hex_->setText(Qs(AsciiLineToHex(memo3_->text().toStdString())));
    memo3_->hide();
    memo3_hex_->show();
  } else {
    serial.data_format = DataFormat::kAscii;
    text_group_->setTitle("Output String (ASCII)");
    if (const auto text =
            HexLineToSerialBytes(memo3_hex_->text().toStdString(), ports_.layer.send, ports_.layer.View()))
      memo3_->setText(Qs(*text));
    memo3_hex_->hide();
    memo3_->show();
  }
}

bool Rs232Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo3_hex_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (text.size() == 1 && text[0] >= QChar('0')) {
      const QChar upper = text[0].toUpper();
      if (!upper.isDigit() && (upper < QChar('A') || upper > QChar('F'))) return true;
      if (upper != text[0]) {
        memo3_hex_->insert(upper);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Rs232Window::SetSetupHint(const std::string& hint) { setup_button_->setToolTip(Qs(hint)); }

void Rs232Window::UpdateUserStatusBar() {
  const auto& serial = ports_.layer.serial;
  status_->setText(serial.port_ready ? QString("Comm %1 Selected").arg(serial.port_number.load())
                                     : QString("No Comm Port Selected!"));
}

bool Rs232Window::AskYesNo(const std::string& text, const std::string& caption) {
  return context_.prompt.Ask(this, Qs(text), Qs(caption), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void Rs232Window::showEvent(QShowEvent* event) {
  direct_->button(ports_.layer.serial.direct_to_port ? 0 : 1)->setChecked(true);
  UpdateUserStatusBar();
  QDialog::showEvent(event);
}

}  // namespace zav::printer
