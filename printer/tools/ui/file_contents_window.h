#pragma once
// The file contents viewer: a file as a hexadecimal dump, searched and edited by hex text, and
// written back from the dump's hex column.
#include <QDialog>
#include <cstdint>
#include <string>

#include "printer/core/ui/ui_context.h"
#include "printer/tools/file_dump.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zav::printer {

// "Find " and "Find and Replace" dialogs: search text (and replacement), searching down.
class HexSearchDialog final : public QDialog {
 public:
  HexSearchDialog(QWidget* parent, const char* name, bool with_replace);
  QLineEdit* FindText() const { return find_; }
  QLineEdit* ReplaceText() const { return replace_; }
  QPushButton* FindButton() const { return find_button_; }
  QPushButton* ReplaceButton() const { return replace_button_; }

 private:
  QLineEdit* find_ = nullptr;
  QLineEdit* replace_ = nullptr;
  QPushButton* find_button_ = nullptr;
  QPushButton* replace_button_ = nullptr;
};

class FileContentsWindow final : public QDialog {
 public:
  explicit FileContentsWindow(UiContext& context, QWidget* parent = nullptr);

  const tools::ViewedFile& Viewed() const { return viewed_; }
  // Fills the listing from the viewed file's path.
  void LoadDisplayFileContents();
  // The button handlers.
  void OpenFile();
  void SaveFile();
  void FindNext(HexSearchDialog& dialog, const char* caption, const char* routine);
  void ReplaceFirst();
  HexSearchDialog* FindDialog() const { return find_dialog_; }
  HexSearchDialog* ReplaceDialog() const { return replace_dialog_; }
  QPlainTextEdit* Listing() const { return listing_view_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class ListingSink;
  bool CheckHex(QLineEdit* field, bool upper, const char* caption);
  void Beep();

  UiContext& context_;
  tools::ViewedFile viewed_;
  std::string listing_;  // the dump as shown, one byte a character
  std::uint64_t loaded_size_ = 0;
  bool dump_loaded_ = false;  // the listing holds a whole file's dump
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QLabel* label7_ = nullptr;
  QPlainTextEdit* listing_view_ = nullptr;
  HexSearchDialog* find_dialog_ = nullptr;
  HexSearchDialog* replace_dialog_ = nullptr;
};

}  // namespace zav::printer
