#pragma once
// The ZYM editor's windows: the editor, its region window, the link set-up with the two timers that
// drive the link, and the print job window. Each is a thin layer over the editor's core.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "printer/core/ui/ui_context.h"
#include "printer/editor/logged.h"
#include "printer/editor/tool_bar.h"
#include "printer/editor/ui/graphics_workspace.h"
#include "printer/editor/ui/visible_bytes.h"
#include "printer/editor/zym_editor.h"

class QComboBox;
class QGroupBox;
class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QPushButton;

namespace zav::printer {
class PrinterPorts;
}

namespace zav::printer::editor {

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

// The printer status window as the link fills it, its controls found by their names (Label1, the
// bit labels Label3 to Label28, Label29 the job, Label33 the error counters, GroupBox1, Memo1).
class StatusFormView final : public StatusWindowView {
 public:
  explicit StatusFormView(QWidget& form) : form_(form) {}
  void SetMessage(const std::string& text) override;
  void SetSecondText(const std::string& text) override;
  void SetUartErrors(const std::string& text) override;
  void SetGroupCaption(const std::string& text) override;
  void SetBitText(int byte_index, int row, const std::string& text) override;
  void SetJobText(const std::string& text) override;
  void SetMemo(const std::string& text) override;
  void ClearStatusInformation() override;

 private:
  void SetLabel(int number, const std::string& text);
  QWidget& form_;
};

class ZymCommSetupWindow final : public QDialog {
 public:
  ZymCommSetupWindow(UiContext& context, ZymEditor& editor);
  ~ZymCommSetupWindow() override;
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
  QWidget* interval_arrows_;
  QTimer polling_timer_;
  QTimer lamp_timer_;
  QTimer burst_timer_;
  std::unique_ptr<StatusFormView> status_view_;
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

// The line checker's window: built with the others and never shown.
class ZymUtilityWindow final : public QDialog {
 public:
  ZymUtilityWindow() {
    setObjectName("ZYMUtilityForm");
    setWindowTitle("ZYMUtility1");
  }
};

// The region window: a page for each region kind, the region list, and the move, size and turn
// controls, which stay disabled until a region is chosen.
class ZymEditImageWindow final : public QDialog {
 public:
  ZymEditImageWindow(UiContext& context, ZymEditor& editor);
  // SelectZYMImage: the controls enabled, the kind's page and caption, the position texts.
  void ShowCurrent();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* MakePages();
  void EnableControls(bool on);
  void SelectZymImage();
  // The arrow controls' positions: the region's left, top, height and width.
  void ShowArrowPositions(const Rect& rect);
  void Step(int dx, int dy, int dw, int dh);
  UiContext& context_;
  ZymEditor& editor_;
  QListWidget* list_;
  QLabel* position_;
  QStackedWidget* pages_ = nullptr;
  QComboBox* move_increment_ = nullptr;
  QComboBox* size_increment_ = nullptr;
  std::vector<QWidget*> controls_;
  std::array<QWidget*, 4> arrows_{};  // UpDown1 to UpDown4
};

class ZymEditWindow final : public ModuleWindow {
 public:
  ZymEditWindow(UiContext& context, ZymEditor& editor);
  ~ZymEditWindow() override;
  // The workspace box shows the workspace again.
  void ShowWorkspace();
  // The four status lamps as the link's lamp tick left them.
  void ShowLamps();
  // HideEditorPopups: the printer choice, preferences and print job boxes hidden and disabled.
  void HideEditorPopups();
  // ZYMCursorHelpLabel: the help line for an area; unchanged while expanded help is on.
  void ShowHelp(int area);
  // The event lamp as the alarm left it.
  void ShowEventLamp();
  // The port side that the monitor button works on: its receive flag and the line monitor.
  void SetMonitorPorts(PrinterPorts* ports) { ports_ = ports; }
  GraphicsWorkspace& Graphics() { return *graphics_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A click on the window's empty areas (and the graphics workspace's background) hides the pop-ups.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The save and load start: workspace edits taken, both names "Sample.ZYM", the dialog's filters.
  ui::FileDialogRequest StartFileChoice();
  void Save();
  void Load();
  // DisplayZYMFile: the file's lines into the workspace and the caption; a file that cannot be
  // read throws and leaves the workspace as it was.
  void DisplayZymFile(const std::filesystem::path& path);
  // A handler's body; what it throws is logged with the handler's name.
  template <typename Body>
  void Logged(std::string_view routine, Body&& body) {
    RunLogged(&context_.shell.exceptions, routine, std::forward<Body>(body));
  }
  void TakeWorkspaceEdits();
  QGroupBox* MakePreferencesBox();
  QGroupBox* MakePrinterChoiceBox();
  QGroupBox* MakePrintJobBox();
  QGroupBox* MakeAdjustTemplateBox();
  void OpenMonitor();
  QWidget* MakeStatusLamps();
  QLayout* MakeGraphics();
  void ReleaseOnPanel(int x, int y);
  // SizeWorkSpace's part outside the graphics: the workspace box beside the preview, or back.
  void ChangeView(bool preview);
  void ShowRegionWindow(std::uint8_t region);
  // The workspace arrows: the marked region by 1, else the panel by 10.
  void MoveWorkspace(int dx, int dy);
  void ShowPreferences();
  void ApplyPreferencesBox();
  // "Auto Arrange Tool Bars": the editor tool bar at left 575, 10 pixels below the top of the
  // graphics workspace, the printer tool bar 5 pixels beside it, the workspace box at (24, 472).
  void ArrangeToolBars();
  ZymEditor& editor_;
  PromptAdapter prompt_;
  QPlainTextEdit* workspace_;
  QGroupBox* printer_bar_ = nullptr;
  GraphicsWorkspace* graphics_ = nullptr;
  QGroupBox* view_box_ = nullptr;  // " Select View " and " WorkSpace ", in the editor tool bar
  QGroupBox* move_box_ = nullptr;
  DragController* drag_ = nullptr;
  std::array<QLabel*, 3> label_bar_{};  // workspace size, cursor, region
  QLabel* help_ = nullptr;
  std::array<QToolButton*, 4> lamps_{};
  QGroupBox* preferences_ = nullptr;
  QGroupBox* printer_choice_ = nullptr;
  QGroupBox* print_job_box_ = nullptr;
  QGroupBox* adjust_template_ = nullptr;
  QToolButton* event_lamp_ = nullptr;
  QPushButton* printer_button_ = nullptr;
  PrinterPorts* ports_ = nullptr;
  bool inventory_choice_changed_ = false;
};

}  // namespace zav::printer::editor
