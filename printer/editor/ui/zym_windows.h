#pragma once
// The ZYM editor's windows: the editor, its region window, the link set-up with the two timers that
// drive the link, and the print job window. Each is a thin layer over the editor's core.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <array>
#include <string>

#include "printer/core/ui/ui_context.h"
#include "printer/editor/tool_bar.h"
#include "printer/editor/zym_editor.h"

class QComboBox;
class QGroupBox;
class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace zav::printer::editor {

// Workspace lines as the text box shows them: control bytes as visible symbols (U+2400 + byte,
// U+2421 for DEL), bytes from 0x80 as the Latin-1 characters; and back.
QString LineToText(const std::string& line);
std::string TextToLine(const QString& text);

// Message boxes of the editor's core through the program's prompt.
class PromptAdapter final : public EditorPrompt {
 public:
  PromptAdapter(ui::Prompt& prompt, QWidget* parent) : prompt_(prompt), parent_(parent) {}
  void Message(const std::string& text, const std::string& caption) override;
  bool Confirm(const std::string& text, const std::string& caption) override;

 private:
  ui::Prompt& prompt_;
  QWidget* parent_;
};

class ZymCommSetupWindow final : public QDialog {
 public:
  ZymCommSetupWindow(UiContext& context, ZymEditor& editor);
  void FindPorts();
  // What the polling timer runs at each interval.
  void PollTick();
  // What the lamp timer runs at each interval.
  void LampTick();
  QTimer& PollingTimer() { return polling_timer_; }
  QTimer& LampTimer() { return lamp_timer_; }

 private:
  void Initialize();
  UiContext& context_;
  ZymEditor& editor_;
  QComboBox* ports_;
  QComboBox* rates_;
  QComboBox* requests_;
  QCheckBox* polling_;
  QSpinBox* interval_;
  QTimer polling_timer_;
  QTimer lamp_timer_;
  QTimer burst_timer_;
};

class ZymPrintWindow final : public QDialog, public PrintLogView {
 public:
  ZymPrintWindow(UiContext& context, ZymEditor& editor);
  void SetLogCaption(const std::string& text) override;
  void AppendLog(const std::string& line) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  UiContext& context_;
  ZymEditor& editor_;
  PromptAdapter prompt_;
  QPlainTextEdit* log_;
  QGroupBox* log_box_;
};

class ZymEditImageWindow final : public QDialog {
 public:
  ZymEditImageWindow(UiContext& context, ZymEditor& editor);
  void ShowCurrent();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Step(int dx, int dy, int dw, int dh);
  ZymEditor& editor_;
  QListWidget* list_;
  QLabel* position_;
};

class ZymEditWindow final : public ModuleWindow {
 public:
  ZymEditWindow(UiContext& context, ZymEditor& editor);
  // The workspace box shows the workspace again.
  void ShowWorkspace();
  // The four status lamps as the link's lamp tick left them.
  void ShowLamps();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The save and load start: workspace edits taken, both names "Sample.ZYM", the dialog's filters.
  ui::FileDialogRequest StartFileChoice();
  void Save();
  void Load();
  void TakeWorkspaceEdits();
  ZymEditor& editor_;
  PromptAdapter prompt_;
  QPlainTextEdit* workspace_;
  std::array<QLabel*, 4> lamps_{};
};

}  // namespace zav::printer::editor
