/*
 * Shows the automatic download's selections as two groups of seven text lines, one for Linkara and
 * one for RS232. The constructor builds empty labels once; each time the window gains activation,
 * changeEvent runs Activate, which refills them from the referenced preferences record through
 * RunLogged. The record must therefore outlive the dialog.
 */
#include "printer/download/ui/view_selections_form.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "printer/download/adl_preferences.h"
#include "printer/editor/logged.h"

namespace zav::printer::download {
namespace {

// Fills `lines` with labels the group owns through Qt parenting. Names count on from `first`: 1
// gives Label1 to Label7, 8 gives Label8 to Label14.
QGroupBox* Group(QWidget* parent, const char* name, const char* title, std::array<QLabel*, 7>& lines, int first) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  auto* layout = new QVBoxLayout(group);
  QFont font = group->font();
  font.setPixelSize(13);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i] = new QLabel(group);
    lines[i]->setObjectName(QString("Label%1").arg(first + static_cast<int>(i)));
    lines[i]->setFont(font);
    layout->addWidget(lines[i]);
  }
  return group;
}

}  // namespace

ViewSelectionsForm::ViewSelectionsForm(const AutoDLPrefRecord& prefs, ExceptionLog* exceptions, QWidget* parent)
    : QDialog(parent), prefs_(prefs), exceptions_(exceptions) {
  setObjectName("ViewSelectionsForm");
  auto* layout = new QVBoxLayout(this);
  linkara_ = Group(this, "GroupBox1", " Linkara Selections ", linkara_lines_, 1);
  rs232_ = Group(this, "GroupBox2", " RS232 Selections  ", rs232_lines_, 8);
  layout->addWidget(linkara_);
  layout->addWidget(rs232_);
  auto* back = new QPushButton("Back to Prior", this);
  back->setObjectName("SpeedButton1");
  connect(back, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(back);
}

void ViewSelectionsForm::Activate() {
  editor::RunLogged(exceptions_, "ViewSelectionsForm::FormActivate", [this] { ShowLines(); });
}

void ViewSelectionsForm::ShowLines() {
  const SelectionLines lines = ViewSelectionLines(prefs_);
  for (std::size_t i = 0; i < 7; ++i) {
    linkara_lines_[i]->setText(QString::fromStdString(lines.linkara[i]));
    rs232_lines_[i]->setText(QString::fromStdString(lines.rs232[i]));
  }
  // With show_rs232 empty, both groups keep the visibility they had; otherwise exactly one is
  // shown.
  if (lines.show_rs232) {
    rs232_->setVisible(*lines.show_rs232);
    linkara_->setVisible(!*lines.show_rs232);
  }
}

void ViewSelectionsForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends ActivationChange on losing activation too, so isActiveWindow keeps the refill to the
  // gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Activate();
}

}  // namespace zav::printer::download
