#pragma once
// TAutoPrinterDLForm: the operator's window of the automatic download. Nine display slots (an
// overview row and a "Comm %d" page each) and the parallel page; the tool panel with its commands;
// F11 and F12; the hidden expert entry. It only shows what the session works out, redrawn by the
// 100 ms GraphicDisplayTimer; boxes go through the prompt.
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "printer/download/auto_dl_session.h"
#include "printer/editor/logged.h"
#include "validator/common/ui/prompt.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;
class QFrame;
class QHBoxLayout;

namespace zav::printer::download {

// What the window reaches outside itself.
struct AutoDLFormHooks {
  std::function<void(const LogLine&)> log;
  std::function<void()> show_viewer;
  std::function<void()> about;
  std::function<void()> preferences;    // the preferences window, modally
  std::function<void()> monitor;        // the serial monitor, modally
  std::function<void()> file_contents;  // the file contents viewer, modally
  std::function<void()> quit;
  std::function<void(int port)> recovery;      // the manual recovery for a port number
  std::function<void(int page)> printer_status;  // ShowADLPrinterStatus (page 1-9)
  std::function<void(std::chrono::milliseconds)> comm_tick;
  std::function<bool()> viewer_opened;  // the event viewer was just opened from this window
  std::function<void(bool)> feature_enabled;  // AutoDLEnabled as the comm thread is to follow it
  std::function<void()> minimal_setup;  // with the minimal interface, at every activation
  // True while the distribution notice holds the activation back (it stands, or it has just
  // closed and this activation only notes that it was seen).
  std::function<bool()> notice_holds_activation;
  // How many refreshes the engine has asked for; without it the texts are rebuilt on every turn.
  std::function<std::uint64_t()> refresh_count;
  // True when the window was not opened from the launcher window: closing it ends the program.
  std::function<bool()> quit_on_close;
  // Where a handler that fails puts its "<what> - <routine>" line; the window stays usable.
  ExceptionLog* exceptions = nullptr;
};

class AutoPrinterDLForm final : public QDialog {
 public:
  AutoPrinterDLForm(AutoDLSession& session, ui::Prompt& prompt, AutoDLFormHooks hooks, QWidget* parent = nullptr);

  // The window's activation (also when a modal child closes).
  void Activate();
  // The start folder's logo and model pictures (LoadHarkon3DToMainForm).
  void LoadPictures(const std::filesystem::path& folder);
  // One GraphicDisplayTimer turn: strips and lights of every used slot, and their texts when the
  // engine asked for a refresh since the last turn.
  void tick();
  // The alarm picture (Image42): shown and enabled while an error line blinks it, else hidden.
  void ShowAlarm(bool visible);
  // SetupAutoDLTabs and UpdateAutoDownTab after the preferences changed elsewhere.
  void RefreshLayout();
  // The page control and the panel's commands, for tests and the menu.
  QTabWidget* PageControl() const { return page_control_; }
  QTimer* GraphicDisplayTimer() const { return timer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    QGroupBox* row = nullptr;        // GroupBox1-9
    QLabel* row_light = nullptr;     // Image1-9
    QLabel* row_strip = nullptr;     // Image31-39
    QLabel* row_port = nullptr;      // Label53-61
    QWidget* page = nullptr;
    QGroupBox* frame = nullptr;      // GroupBox21 ...
    QLabel* light = nullptr;         // Image10-18
    QLabel* strip = nullptr;         // Image22-30
    QLabel* status = nullptr;        // Label10-18
    QLabel* file = nullptr;
    QLabel* version = nullptr;
    QLabel* supplemental = nullptr;  // Label40-48
    QToolButton* port_button = nullptr;
    QToolButton* disconnect = nullptr;
    QProgressBar* progress = nullptr;  // ProgressBar1-9
    QLabel* test_panel = nullptr;      // TestPanel1-9 in the tool panel
    // What the pictures show now: they are drawn again only when it changes.
    int drawn_light = -1;
    std::optional<bool> drawn_red;
    std::vector<StripPiece> drawn_strip;
    std::string drawn_version;
  };

  // The parallel page: Image40, Image41, Label49-52, ProgressBar10.
  struct ParallelPage {
    QLabel* light = nullptr;
    QLabel* strip = nullptr;
    QLabel* status = nullptr;
    QLabel* file = nullptr;
    QLabel* version = nullptr;
    QLabel* supplemental = nullptr;
    QProgressBar* progress = nullptr;
    std::vector<StripPiece> drawn_strip;
    std::optional<bool> drawn_red;
  };

  // A handler's body; what it throws goes to the exception log under `routine`.
  template <typename Body>
  bool Logged(std::string_view routine, Body&& body) {
    return editor::RunLogged(hooks_.exceptions, routine, std::forward<Body>(body));
  }
  // FormCreate: the controls; a failure leaves its line and the controls built so far.
  void Build();
  // FormActivate under the activating flag.
  void ActivateSteps();
  void Redraw(bool texts);
  void UpdateDLSheet(int index);
  void RedrawSlot(int slot, bool texts);
  void ShowTexts(Slot& s, const SlotDisplay& d);
  // UpdateParallelSheet; the timer's turn draws only the strip.
  void RedrawParallel(bool texts);
  void BuildParallelPage();
  void BuildToolPanel();
  void BuildPrinterPictures(QWidget* overview);
  bool DropPrinterPicture(QLabel* printer, QPoint at);
  void BuildPages();
  void BuildSlot(int slot);
  void ApplyButtons(const ToolButtonStates& states);
  void LayOut(const TabsLayout& layout);
  void Show(const CommandOutcome& outcome);
  void ShowBox(const PrefBox& box);
  void Log(const LogLine& line);
  void StartAll();
  void AbortAll();
  void PollingToggle();
  void TogglePolling();
  void Quit();  // "Quit Application!" and the menu's "Exit"
  void ShowPollingButton(bool start);
  void BuildHiddenControls(QWidget* parent);
  // TestPanel1-9: one small panel a display slot, shown with the test-panel switch.
  void BuildTestPanels(QHBoxLayout* row);
  void ForceDownloadBaud();
  void OpenPreferences();
  void ExpertKey(int key);
  int PagePort(int slot) const;
  int OverviewHeight() const;

  AutoDLSession& session_;
  ui::Prompt& prompt_;
  AutoDLFormHooks hooks_;
  std::array<Slot, kDisplaySlots> slots_{};
  ParallelPage parallel_;
  QTabWidget* page_control_ = nullptr;
  QFrame* panel1_ = nullptr;
  QFrame* panel2_ = nullptr;
  std::array<QLabel*, 3> panel2_lines_{};
  QPlainTextEdit* memo1_ = nullptr;
  static constexpr int kPrinterPictures = 7;
  QWidget* overview_rows_ = nullptr;
  QLabel* background_ = nullptr;  // the logo
  std::array<QLabel*, kPrinterPictures> printers_{};
  QPoint grip_;  // where the picture being dragged was taken
  QLabel* alarm_ = nullptr;
  QLabel* label62_ = nullptr;
  QLabel* label63_ = nullptr;
  QCheckBox* qjx2_only_ = nullptr;
  QCheckBox* force_dl_baud_ = nullptr;
  QComboBox* force_dl_baud_rates_ = nullptr;
  QTimer* timer_ = nullptr;
  bool activating_ = false;
  std::uint64_t refreshes_seen_ = 0;
};

// The drawing of a strip piece and of a light (new artwork, drawn at run time).
QPixmap StripPicture(const std::vector<StripPiece>& pieces, bool overview, const std::string& version);
QPixmap LightPicture(Light light, bool large);

}  // namespace zav::printer::download
