/*
 * Lays out a fixed-size dialog with one line edit and two buttons; the caller learns from the
 * dialog's result code whether OK was pressed, and then reads the text through Edit1().
 */
#include "validator/statistics/ui/form_initiale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace zav::statistics::ui {

TFormInitiale::TFormInitiale(QWidget* parent) : QDialog(parent) {
  setObjectName("FormInitiale");
  setWindowTitle("Initialize");
  setFixedSize(358, 240);

  auto* label = new QLabel("Input M/C #", this);
  label->setObjectName("Label1");
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName("Edit1");
  edit1_->setMaxLength(20);
  // The machine number goes to the validator as 20 bytes: printable ASCII only.
  edit1_->setValidator(new QRegularExpressionValidator(QRegularExpression("[\\x20-\\x7E]{0,20}"), edit1_));
  // Lets assistive tools announce the edit by its caption, which has no other link to it.
  label->setBuddy(edit1_);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKBtn");
  // Enter in the edit presses OK. An empty edit is accepted too, since the pattern allows zero
  // characters and accept() checks nothing.
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelBtn");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(label);
  layout->addWidget(edit1_);
  layout->addStretch();
  layout->addLayout(buttons);
}

}  // namespace zav::statistics::ui
