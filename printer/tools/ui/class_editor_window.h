#pragma once
// The printer class editor: three property grids with a floating entry box.
#include <QPoint>
#include <array>

#include "printer/core/ui/ui_context.h"
#include "printer/tools/class_editor.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace zav::printer {

class ClassEditorWindow final : public ModuleWindow {
 public:
  ClassEditorWindow(UiContext& context, tools::PrinterClassStore& store, QWidget* parent = nullptr);

  tools::ClassEditor& Editor() { return editor_; }
  // Start-up's preparation of the grids.
  void SetupGrids();
  QTableWidget* Grid(int page) const { return grids_.at(static_cast<std::size_t>(page)); }
  QTabWidget* Pages() const { return pages_; }
  QFrame* EntryBox() const { return entry_box_; }
  QWidget* EntryGrip() const { return grip_; }
  QLineEdit* EntryField() const { return field_; }
  QListWidget* EntryChoice() const { return choice_; }
  QComboBox* ClassList() const { return class_list_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activate();
  void Refresh();
  void SelectCell(int row, int column);
  void OpenEntry();
  void SaveThisPrinter();
  void EditExisting();
  // The entry box follows a drag of its grip and stays inside the window.
  bool DragEntryBox(QEvent* event);

  tools::ClassEditor editor_;
  tools::PrinterClassStore& store_;
  std::array<QTableWidget*, 3> grids_{};
  QTabWidget* pages_ = nullptr;
  QFrame* entry_box_ = nullptr;
  QWidget* grip_ = nullptr;
  QPoint grip_offset_;
  bool dragging_ = false;
  QLineEdit* field_ = nullptr;
  QListWidget* choice_ = nullptr;
  QComboBox* class_list_ = nullptr;
  QToolButton* back_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace zav::printer
