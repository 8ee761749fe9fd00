#pragma once
// The command-string sender and the ZYM editor's strings pop-up.
#include <QDialog>
#include <functional>
#include <string>

#include "printer/core/ui/ui_context.h"
#include "printer/tools/command_strings.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace zav::printer {

class CommandStringsWindow final : public QDialog {
 public:
  CommandStringsWindow(UiContext& context, tools::PrinterOutput& output, QWidget* parent = nullptr);

  // Set by the opener before showing; back to kOther when the window closes.
  void SetOpenedFrom(tools::OpenedFrom from) { opened_from_ = from; }
  tools::OpenedFrom OpenedFrom() const { return opened_from_; }
  // The RS-232 window's two send boxes (text and hex), filled with a chosen string when opened from
  // there.
  void SetRs232SendBoxes(std::function<void(const std::string&)> fill) { fill_rs232_ = std::move(fill); }

  const tools::StringsBox& Box() const { return box_; }
  void ChooseRow(int list, int row);  // list 0 ZYM, 1 line printer, 2 Epson
  void SaveStrings();
  void LoadStrings();
  void Send();
  void DeleteEmptyMemo1Lines();
  QPlainTextEdit* Memo() const { return memo_; }
  QToolButton* SendButton() const { return send_; }
  const std::string& LoadedName() const { return loaded_name_; }
  const std::string& SavedName() const { return saved_name_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowBox();
  void TakeUserEdit();

  UiContext& context_;
  tools::PrinterOutput& output_;
  tools::StringsBox box_;
  tools::OpenedFrom opened_from_ = tools::OpenedFrom::kOther;
  std::function<void(const std::string&)> fill_rs232_;
  std::string loaded_name_, loaded_path_, saved_name_, saved_path_;
  QPlainTextEdit* memo_ = nullptr;
  QPlainTextEdit* about_ = nullptr;
  QToolButton* send_ = nullptr;
  bool showing_ = false;
};

class EditorStringsWindow final : public QDialog {
 public:
  explicit EditorStringsWindow(UiContext& context, QWidget* parent = nullptr);
  // The editor that receives the strings (none: choices do nothing).
  void SetTarget(tools::EditorStringTarget* target) { target_ = target; }
  // list 0 ZYM, 1 line printer, 2 tickets; the hidden lists 3 Epson (no rows), 4 networked tickets
  void ChooseRow(int list, int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  UiContext& context_;
  tools::EditorStringTarget* target_ = nullptr;
};

}  // namespace zav::printer
