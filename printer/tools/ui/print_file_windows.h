#pragma once
// The print-file editor and the ZYM editor's about box.
#include <QDialog>
#include <QLabel>
#include <string>

#include "printer/core/ui/ui_context.h"

class QComboBox;
class QPlainTextEdit;

namespace zav::printer {

class MakePrintFileWindow final : public QDialog {
 public:
  explicit MakePrintFileWindow(UiContext& context, QWidget* parent = nullptr);

  const std::string& ImportedName() const { return imported_name_; }
  const std::string& SavedName() const { return saved_name_; }
  void ImportImage();
  void SaveImage();
  // The end of a drag of the image panel at (x, y) of the window.
  void DropImageAt(int x, int y);
  QWidget* ImagePanel() const { return panel_; }
  QComboBox* PrinterList() const { return printers_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activate();

  UiContext& context_;
  std::string imported_name_;
  std::string saved_name_;
  QComboBox* printers_ = nullptr;
  QLabel* panel_ = nullptr;
  QPoint grab_;
  bool dragging_ = false;
};

class AboutZymEditorWindow final : public QDialog {
 public:
  explicit AboutZymEditorWindow(QWidget* parent = nullptr);
  void SetOsText(const std::string& text);

 private:
  QPlainTextEdit* version_ = nullptr;
  QPlainTextEdit* os_ = nullptr;
};

}  // namespace zav::printer
