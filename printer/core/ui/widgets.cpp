/*
 * Builds the memos, radio groups and tool panels that windows are put together from. The widgets
 * are created under a Qt parent that owns them, so callers get plain pointers and don't delete
 * them. ToolPanel sets its buttons' geometry by hand instead of through a layout, with next_x_
 * holding the next free place.
 */
#include "printer/core/ui/widgets.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>

namespace zav::printer {

namespace {
constexpr int kButtonWidth = 60;
constexpr int kButtonHeight = 32;
}  // namespace

QPlainTextEdit* AddMemo(QWidget* parent, QBoxLayout* layout, const char* name,
                        std::initializer_list<const char*> lines) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  for (const char* line : lines) memo->appendPlainText(line);
  layout->addWidget(memo);
  return memo;
}

QButtonGroup* AddRadioGroup(QWidget* parent, QBoxLayout* layout, const char* name, const char* title,
                            std::initializer_list<const char*> items, int checked) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(name);
  auto* box_layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  int id = 0;
  for (const char* item : items) {
    auto* radio = new QRadioButton(item, box);
    group->addButton(radio, id);
    // The default of -1 matches no id, so the group starts with nothing set.
    radio->setChecked(id == checked);
    box_layout->addWidget(radio);
    ++id;
  }
  layout->addWidget(box);
  return group;
}

ToolPanel::ToolPanel(QWidget* window, QBoxLayout* layout, const char* name) : panel_(new QWidget(window)) {
  panel_->setObjectName(name);
  // The extra 8 leaves 4 above and 4 below a button, matching the y of 4 in Add.
  panel_->setMinimumHeight(kButtonHeight + 8);
  layout->addWidget(panel_);
}

QToolButton* ToolPanel::Add(int number, const char* hint, const char* text) {
  auto* button = new QToolButton(panel_);
  button->setObjectName(QString("SpeedButton%1").arg(number));
  button->setToolTip(hint);
  button->setText(text);
  // Wide enough for its caption ("Print Manager", "Disconnect").
  const int width = std::max(kButtonWidth, button->fontMetrics().horizontalAdvance(button->text()) + 12);
  button->setGeometry(next_x_, 4, width, kButtonHeight);
  // Two buttons of width 60 sit at x 4 and 68, and leave next_x_ at 132, which is also the panel's
  // minimum width.
  next_x_ += width + 4;
  panel_->setMinimumWidth(next_x_);
  return button;
}

}  // namespace zav::printer
