/*
 * Builds the About box: a titled group with one label per row of a fixed table, and an OK button
 * that closes the dialog. The ids in the table become Qt object names, by which the labels can be
 * looked up.
 */
#include "validator/toolsuite/ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zav::suite {
namespace {

struct Line {
  const char* id;
  const char* text;
};

// Each tool's line names the suite edition, then the version of the tool it is built from.
constexpr Line kLines[] = {
    {"1009", "ZAV USB Tool Suite Standard Edition Version 1.06"},
    {"1014", "Service and factory tools for ZAV validators, started from one window."},
    {"1010", "ZAV Downloader for ZAV USB Suite Edition Version 2.01\n(ZAV Downloader Version 3.01)"},
    {"1011", "New TALLIX for ZAV USB Tool Suite Edition Version 1.03\n(New TALLIX V1.15)"},
    {"1012", "ZAV3x Adjust Tool for ZAV USB Tool Suite Edition Version 1.04\n(ZAV Adjust Tool Ver2.10.05)"},
    {"1013", ""},
    {"1015", ""},
    {"1016", "ZAVx4 Adjust Tool for ZAV USB Tool Suite Edition Version 1.04\n(ZAV Adjust Tool Ver2.10.05)"},
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kAboutCaption);
  auto* group = new QGroupBox(kAboutGroup, this);
  auto* group_layout = new QVBoxLayout(group);
  // Rows appear in table order, not id order: 1014 comes second. Rows with empty text still get a
  // label, so their ids can be found.
  for (const Line& line : kLines) {
    auto* label = new QLabel(line.text, group);
    label->setObjectName(line.id);
    group_layout->addWidget(label);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  // Ties the window to the size its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace zav::suite
