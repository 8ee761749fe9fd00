#pragma once
// Building blocks of the printer utility's windows.
#include <QString>
#include <initializer_list>

class QBoxLayout;
class QButtonGroup;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace zav::printer {

// A read-only memo named `name`, filled line by line.
QPlainTextEdit* AddMemo(QWidget* parent, QBoxLayout* layout, const char* name,
                        std::initializer_list<const char*> lines);

// A group box named `name` of radio buttons with the ids 0, 1, ...; `checked` the one set, if any.
QButtonGroup* AddRadioGroup(QWidget* parent, QBoxLayout* layout, const char* name, const char* title,
                            std::initializer_list<const char*> items, int checked = -1);

// A tool panel of speed buttons placed side by side at fixed places, so that a window can move a
// button to another's place.
class ToolPanel {
 public:
  ToolPanel(QWidget* window, QBoxLayout* layout, const char* name = "ToolPanel");
  // "SpeedButton<number>" with its hint, at the next place.
  QToolButton* Add(int number, const char* hint, const char* text);
  QWidget* Panel() const { return panel_; }

 private:
  QWidget* panel_;
  int next_x_ = 4;
};

}  // namespace zav::printer
