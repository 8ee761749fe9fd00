/*
 * Builds a fixed-size window of two labels above an OK button, which accepts and so closes the
 * dialog.
 */
#include "validator/downloader/ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zav::downloader {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kAboutCaption);
  auto* version = new QLabel(kAboutVersion, this);
  version->setObjectName("1011");
  auto* notice = new QLabel(kAboutNotice, this);
  notice->setObjectName("1012");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(version);
  layout->addWidget(notice);
  layout->addWidget(buttons);
  // The window follows the layout's size hint, so longer texts widen it and the user cannot resize
  // it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace zav::downloader
