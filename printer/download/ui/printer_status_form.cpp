/*
 * Shows a printer's status as labels, a text box and two actions. The constructor lays out one
 * label for each entry of StatusBitTable(), and Show() copies prepared texts into them without
 * working anything out itself. The reset button and a click on the UART error field call back to
 * the owner, and either does nothing until its callback is set.
 */
#include "printer/download/ui/printer_status_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "printer/editor/logged.h"

namespace zav::printer::download {
namespace {

QLabel* MakeLabel(QWidget* parent, int number) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString("Label%1").arg(number));
  return label;
}

}  // namespace

PrinterStatusForm::PrinterStatusForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PrinterStatusForm");
  setWindowTitle("Printer Status");
  auto* layout = new QVBoxLayout(this);
  group_ = new QGroupBox(" Com 1 Printer Status ", this);
  group_->setObjectName("GroupBox1");
  layout->addWidget(group_);
  auto* grid = new QGridLayout(group_);
  label1_ = MakeLabel(group_, 1);
  grid->addWidget(label1_, 0, 0, 1, 5);
  int bit = 0;
  for (const StatusBit& row : StatusBitTable()) {
    bits_[static_cast<std::size_t>(bit)] = MakeLabel(group_, kFirstBitLabel + bit);
    // The column is the byte number less one, the row the entry's place within its byte. The
    // formula relies on six entries for each of bytes 1 to 3 and four for byte 4, hence the 2
    // added for byte 5: entry 22 gives 1 + (22 - 24 + 2) = row 1, column 4.
    grid->addWidget(bits_[static_cast<std::size_t>(bit)], 1 + (bit - (row.byte - 1) * 6 + (row.byte > 4 ? 2 : 0)), row.byte - 1);
    ++bit;
  }
  job_ = MakeLabel(group_, 29);
  grid->addWidget(job_, 8, 0, 1, 5);
  label33_ = MakeLabel(group_, 33);
  label33_->setText(" UART Errors");
  label33_->setToolTip("Click To Update!");
  label33_->setFrameShape(QFrame::Panel);  // a field to click, also while it is empty
  label33_->setFrameShadow(QFrame::Sunken);
  // QLabel has no clicked signal, so the click is picked up in eventFilter().
  label33_->installEventFilter(this);
  grid->addWidget(label33_, 9, 0, 1, 5);
  auto* library = new QGroupBox(" Printer Library ", this);
  library->setObjectName("LibraryGroup");
  auto* library_layout = new QVBoxLayout(library);
  memo_ = new QPlainTextEdit(library);
  memo_->setObjectName("Memo1");
  memo_->setReadOnly(true);
  library_layout->addWidget(memo_);
  layout->addWidget(library);
  reset_button_ = new QPushButton("Reset Printer", this);
  reset_button_->setObjectName("Button1");
  layout->addWidget(reset_button_);
  connect(reset_button_, &QPushButton::clicked, this, [this] {
    if (reset_) reset_();
  });
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the window is never resized
}

void PrinterStatusForm::ClearStatusInformation() {
  editor::RunLogged(exceptions_, "ClearStatusInformation", [this] {
    memo_->clear();
    for (QLabel* label : bits_) label->clear();
    job_->clear();
  });
}

void PrinterStatusForm::Show(const PrinterStatusContent& content) {
  group_->setTitle(QString::fromStdString(content.group_caption));
  label1_->setText(QString::fromStdString(content.label1));
  label33_->setText(QString::fromStdString(content.label33));
  // The caption, the answer line and the counters are already set at this point, so they stay
  // filled when the rest is emptied.
  if (content.cleared) {
    ClearStatusInformation();
    return;
  }
  for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i]->setText(QString::fromStdString(content.bit_labels[i]));
  // An absent job or library text leaves the former one standing.
  if (content.job_label) job_->setText(QString::fromStdString(*content.job_label));
  if (content.memo) memo_->setPlainText(QString::fromStdString(*content.memo));
}

bool PrinterStatusForm::eventFilter(QObject* watched, QEvent* event) {
  // The flag matters if the callback runs an event loop, as a second click could then arrive
  // before the first is done.
  if (watched == label33_ && event->type() == QEvent::MouseButtonRelease && !updating_counters_) {
    updating_counters_ = true;  // a click while one is handled is ignored
    // RunLogged takes what the callback throws, so the flag is still reset below; otherwise the
    // field would stay dead.
    editor::RunLogged(exceptions_, "PrinterStatusForm::Label33Click", [this] {
      if (update_counters_) update_counters_();
    });
    updating_counters_ = false;
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zav::printer::download
