/*
 * Sets up an automatic download in one window: serial port tick boxes, then a firmware choice,
 * then Apply. Showing the window with the minimal-interface flag on runs Activate(), which
 * searches the ports, fills the boxes, hands the result to the host and asks it for the firmware.
 * Without a choice, exit_requested is set and the application quits. Apply() passes the ticks to
 * ApplyMinDLoad, and applied_ then lets closeEvent() accept the close. SetHost() has to come
 * before the window is shown, as a missing host counts as no firmware chosen.
 */
#include "printer/download/ui/min_dload_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "printer/editor/logged.h"

namespace zav::printer::download {
namespace {
constexpr char kStartUpHelp[] = "Start Up Help!";
}  // namespace

MinDLoadForm::MinDLoadForm(UiContext& context, PortUsable usable)
    : context_(context), usable_(std::move(usable)) {
  setObjectName("MinDLoadForm");
  setWindowTitle(kMinDLoadCaption);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(" These Comm Ports Will be used ", this);
  group->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(group);
  for (int n = 1; n <= kMinDLoadBoxes; ++n) {
    auto* box = new QCheckBox(QString("Comm %1").arg(n), group);
    box->setObjectName(QString("CheckBox%1").arg(n));
    // Disabled until the port search in Activate() says which ports can be used.
    box->setEnabled(false);
    // Fills the grid column by column, five boxes each: Comm 7 gives row 6 % 5 = 1 and column 6 /
    // 5 = 1.
    grid->addWidget(box, (n - 1) % 5, (n - 1) / 5);
    boxes_[static_cast<std::size_t>(n - 1)] = box;
  }
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* apply = new QPushButton("Apply", this);
  apply->setObjectName("ApplyButton");
  auto* exit = new QPushButton("Exit Application", this);
  exit->setObjectName("ExitButton");
  buttons->addWidget(apply);
  buttons->addWidget(exit);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(exit, &QPushButton::clicked, this, [this] { ExitApplication(); });
}

MinDLoadBoxes MinDLoadForm::Boxes() const {
  MinDLoadBoxes boxes;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    boxes.enabled[i] = boxes_[i]->isEnabled();
    boxes.checked[i] = boxes_[i]->isChecked();
  }
  return boxes;
}

void MinDLoadForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (context_.shell.config.Flag(kMinimizeGui)) Activate();
}

void MinDLoadForm::Activate() {
  try {
    context_.shell.min_setup_shown = true;
    // A window shown again must be applied again before it may close.
    applied_ = false;
    PortSearch search;
    // If the search throws, the failure is logged and search keeps its initial value, which the
    // steps below then use.
    editor::RunLogged(&context_.shell.exceptions, "FindAvailComm4MinDLoad", [&] {
      search = FindAvailComm4MinDLoad(context_.shell.port_names, usable_, context_.shell.config.Flag(kKelvraDDrive),
                                      context_.shell.os.os_class);
    });
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      boxes_[i]->setEnabled(search.boxes.enabled[i]);
      boxes_[i]->setChecked(search.boxes.checked[i]);
    }
    if (host_ != nullptr) {
      host_->SetFoundPorts(search);
      host_->PrepareFirmwareChoice();
    }
    Tell("If no *.VFX File is Selected, the Application will Exit!", kStartUpHelp);
    // Cleared just before the choice, so that the test below sees only what this choice led to.
    context_.shell.exit_requested = false;
    if (host_ == nullptr || !host_->ChooseFirmware()) context_.shell.exit_requested = true;
    if (context_.shell.exit_requested) {
      Tell("No *.VFX File was Selected, the Application will Exit! Restart and Try Again!!!", kStartUpHelp);
      // Once this window's own loop runs: an end while it is still being shown would leave that
      // loop waiting.
      QTimer::singleShot(0, this, [this] { context_.nav.QuitApplication(); });
    }
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "TMinDLoadForm::FormActivate");
  }
}

void MinDLoadForm::Apply() {
  try {
    if (host_ == nullptr) return;
    // With any other result the window stays open and the ticks can be changed; this object also
    // serves as the prompt for the questions asked on the way.
    if (ApplyMinDLoad(Boxes(), context_.shell.os.os_class, *host_, *this) != ApplyResult::kApplied) return;
    // Set before close(), because closeEvent() runs inside that call and would refuse it.
    applied_ = true;
    close();
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "SetupMinDLoadCkBoxes");
  }
}

void MinDLoadForm::ExitApplication() {
  context_.shell.exit_requested = true;
  context_.nav.QuitApplication();
}

void MinDLoadForm::closeEvent(QCloseEvent* event) {
  // Terminating() lets the window go when the whole application is ending, applied or not.
  if (applied_ || context_.nav.Terminating()) {
    QDialog::closeEvent(event);
    return;
  }
  Tell("Click the Apply or Exit Button To Exit!!!", "Wrong Exit!");
  event->ignore();
}

void MinDLoadForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would turn Escape into reject(), which hides the window without asking closeEvent().
  if (event->key() == Qt::Key_Escape) return;  // only Apply or Exit Application close it
  QDialog::keyPressEvent(event);
}

void MinDLoadForm::Tell(const std::string& text, const std::string& caption) {
  context_.prompt.ShowMessage(this, Qs(text), Qs(caption));
}

bool MinDLoadForm::AskOkCancel(const std::string& text, const std::string& caption) {
  return context_.prompt.Ask(this, Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

}  // namespace zav::printer::download
