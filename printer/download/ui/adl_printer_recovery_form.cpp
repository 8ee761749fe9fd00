/*
 * Takes one printer port through recovery by hand. Prepare asks the opening questions and settles
 * port_, which the handlers then work on, so it has to succeed before the dialog is shown.
 * showEvent picks the radio button and starts a timer; at each tick ShowPortState copies the
 * port's state and turns it into label texts. Button clicks go through Click to
 * ClickRecoveryButton, whose outcome carries log lines, an optional box and an optional process
 * text. The engine's mutex guards the port data and is not held here while a question waits for
 * the user.
 */
#include "printer/download/ui/adl_printer_recovery_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/editor/logged.h"

namespace zav::printer::download {
namespace {

// The number goes into the object name, not the position: 4 gives "Label4", though that label
// stands first in the group.
QLabel* Label(QWidget* parent, int number, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString("Label%1").arg(number));
  return label;
}

}  // namespace

ADLPrinterRecoveryForm::ADLPrinterRecoveryForm(AutoDLSession& session, ui::Prompt& prompt,
                                               std::function<void(const LogLine&)> log, QWidget* parent)
    : QDialog(parent), session_(session), prompt_(prompt), log_(std::move(log)) {
  setObjectName("ADLPrinterRecoveryForm");
  setWindowTitle("Harkon Instruments-Printer Recovery!!!");
  auto* layout = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout;
  // An entry without a RecoveryButton closes the dialog; the others send their value to Click.
  const struct {
    const char* name;
    const char* text;
    std::optional<RecoveryButton> button;
  } buttons[] = {{"SpeedButton5", "Back to Prior", std::nullopt},
                 {"SpeedButton4", "Poll Linkara Printer", RecoveryButton::kPollLinkara},
                 {"SpeedButton6", "Poll  RS232 Printer", RecoveryButton::kPollRS232},
                 {"SpeedButton1", "Send Flush To Printer!!!", RecoveryButton::kFlush},
                 {"SpeedButton2", "Send Soft Loader To Printer!!!", RecoveryButton::kSoftLoader},
                 {"SpeedButton3", "Send Firmware To Printer!!!", RecoveryButton::kFirmware},
                 {"SpeedButton7", "Terminate Recovery!!!", RecoveryButton::kTerminate}};
  for (const auto& b : buttons) {
    auto* button = new QToolButton(this);
    button->setObjectName(b.name);
    button->setText(b.text);
    button->setToolTip(b.text);
    tools->addWidget(button);
    if (b.button) {
      // The value is copied into the lambda because the table is gone once the constructor
      // returns.
      connect(button, &QToolButton::clicked, this, [this, which = *b.button] { Click(which); });
    } else {
      connect(button, &QToolButton::clicked, this, &QDialog::accept);
    }
  }
  layout->addLayout(tools);
  auto* group = new QGroupBox(" Manual Printer Recovery ", this);
  group->setObjectName("GroupBox1");
  auto* labels = new QVBoxLayout(group);
  process_ = Label(group, 4, "Process State");
  printer_ = Label(group, 1, "Printer State");
  flush_ = Label(group, 5, "Flush State");
  soft_loader_ = Label(group, 2, "Soft Loader State");
  firmware_ = Label(group, 3, "Firmware State");
  flow_ = Label(group, 6, "Printer Xoff State");
  for (QLabel* label : {process_, printer_, flush_, soft_loader_, firmware_, flow_}) labels->addWidget(label);
  layout->addWidget(group);
  radio_group_ = new QGroupBox(" Type of Printer To Recover ", this);
  radio_group_->setObjectName("RadioGroup1");
  auto* radios = new QVBoxLayout(radio_group_);
  linkara_ = new QRadioButton("Linkara Printer", radio_group_);
  rs232_ = new QRadioButton("RS232  Printer", radio_group_);
  radios->addWidget(linkara_);
  radios->addWidget(rs232_);
  layout->addWidget(radio_group_);
  // clicked comes from the user alone; setChecked in showEvent does not emit it, so showing the
  // form chooses no kind.
  connect(linkara_, &QRadioButton::clicked, this, [this] {
    // Held through the call, because the engine's own state is passed and not a copy.
    std::scoped_lock lock(session_.engine().mutex());
    RecoveryKindChosen(session_.engine().Port(port_).state, 0);
  });
  connect(rs232_, &QRadioButton::clicked, this, [this] {
    std::scoped_lock lock(session_.engine().mutex());
    RecoveryKindChosen(session_.engine().Port(port_).state, 1);
  });
  timer_ = new QTimer(this);
  timer_->setInterval(1500);  // one service pass
  connect(timer_, &QTimer::timeout, this, [this] { UpdateRecoveryStatus(); });
}

bool ADLPrinterRecoveryForm::Prepare(int port) {
  if (port < 1 || port > kPortSlots) return false;
  // Starts false, so a throw inside AskAndSetUp, which skips the assignment, keeps the form from
  // opening.
  bool open = false;
  editor::RunLogged(session_.exception_log(), "ADLPrinterRecovery", [&] { open = AskAndSetUp(port); });
  return open;
}

bool ADLPrinterRecoveryForm::AskAndSetUp(int port) {
  ADLPortState state;
  {
    // Works on a copy so that the questions below can wait for an answer without holding the
    // mutex.
    std::scoped_lock lock(session_.engine().mutex());
    state = session_.engine().Port(port).state;
  }
  const int type = session_.prefs().download_type;
  const RecoveryOpening opening = ADLPrinterRecovery(state, port, type, [this](const PrefBox& box) {
    return prompt_.Ask(this, QString::fromStdString(box.text), QString::fromStdString(box.title),
                       QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  });
  // A refusal leaves before port_ and the caption change, so the form still belongs to the earlier
  // port.
  if (!opening.open) return false;
  {
    // Must come before port_ is reassigned, or the flag of the new port would be cleared instead.
    // On first use port_ is 1, so port 1 is cleared.
    std::scoped_lock lock(session_.engine().mutex());
    session_.engine().Port(port_).block.progress_shown = false;  // the port shown before
  }
  port_ = port;
  setWindowTitle(QString::fromStdString(opening.caption));
  radio_group_->setVisible(!opening.parallel);
  // Looked up by the object names set in the constructor's table; a name changed there must change
  // here too, as the result is used without a null check.
  for (const char* name : {"SpeedButton4", "SpeedButton6", "SpeedButton7"}) {
    findChild<QToolButton*>(name)->setEnabled(!opening.parallel);
  }
  return true;
}

void ADLPrinterRecoveryForm::Open(int port) {
  if (Prepare(port)) exec();
}

void ADLPrinterRecoveryForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  int item = 0;
  {
    std::scoped_lock lock(session_.engine().mutex());
    item = RecoveryActivate(session_.engine().Port(port_).state, session_.prefs().download_type);
  }
  (item == 1 ? rs232_ : linkara_)->setChecked(true);
  // Fills the labels at once, since the first tick comes 1.5 seconds later. The lock above has
  // ended by now, because ShowPortState takes the same mutex itself.
  UpdateRecoveryStatus();
  timer_->start();
}

// QDialog would close on Escape, so the key is dropped before it gets there.
void ADLPrinterRecoveryForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;  // the steps it sends go on: "Back to Prior" closes it
  QDialog::keyPressEvent(event);
}

void ADLPrinterRecoveryForm::Click(RecoveryButton button) {
  const RecoveryOutcome outcome = ClickRecoveryButton(session_.engine(), button, port_,
                                                      session_.prefs().download_type, session_.exception_log());
  for (const LogLine& line : outcome.lines) {
    if (log_) log_(line);
  }
  if (outcome.box) {
    prompt_.ShowMessage(this, QString::fromStdString(outcome.box->text), QString::fromStdString(outcome.box->title));
  }
  // ShowPortState does not write this label, so it keeps its last text until an outcome brings a
  // new one.
  if (outcome.process_state) process_->setText(QString::fromStdString(*outcome.process_state));
  UpdateRecoveryStatus();
}

void ADLPrinterRecoveryForm::UpdateRecoveryStatus() {
  editor::RunLogged(session_.exception_log(), "UpdateRecoveryStatus", [this] { ShowPortState(); });
}

void ADLPrinterRecoveryForm::ShowPortState() {
  ADLPortState state;
  {
    std::scoped_lock lock(session_.engine().mutex());
    state = session_.engine().Port(port_).state;
  }
  // The namespace is spelled out because the member function of the same name would hide the free
  // one.
  const RecoveryLabels labels = download::UpdateRecoveryStatus(state, session_.prefs().download_type);
  printer_->setText(QString::fromStdString(labels.printer));
  flush_->setText(QString::fromStdString(labels.flush));
  soft_loader_->setText(QString::fromStdString(labels.soft_loader));
  firmware_->setText(QString::fromStdString(labels.firmware));
  flow_->setText(QString::fromStdString(labels.flow));
  flow_->show();
}

}  // namespace zav::printer::download
