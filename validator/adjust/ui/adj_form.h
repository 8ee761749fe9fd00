#pragma once
// TAdjForm: the adjustment tool's main window. It is the core's AdjustView; the core runs on an
// AdjustWorker, and every call it makes reaches the window queued (values copied) or, for boxes
// and dialogs, blocking the worker until answered. START, STOP, keys and menu actions go to the
// worker. Closing wakes the worker's waits, closes the line and answers an open box, so the window
// never waits on the link.
#include <QMainWindow>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/adjust/core/adjust_run.h"
#include "validator/adjust/core/adjust_view.h"
#include "validator/adjust/core/service_link.h"
#include "validator/adjust/models/adjust_worker.h"
#include "validator/adjust/models/grid_model.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/window_caller.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QRadioButton;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;

namespace zav::adjust {

// The modal dialogs the core asks for.
class AdjustDialogs {
 public:
  virtual ~AdjustDialogs() = default;
  virtual int SelectModel(QWidget* parent) = 0;
  virtual void EditManufactureNo(QWidget* parent, ManufactureCounter& counter) = 0;
  virtual void ShowEndWindow(QWidget* parent, const QString& text) = 0;
};

// Thrown on the worker when the window closes while the core waits for an answer.
struct WindowClosed : std::runtime_error {
  WindowClosed() : std::runtime_error("window closed") {}
};

struct AdjFormSetup {
  const SeriesProfile* series = &SeriesProfile::X4();
  const platform::Clock* clock = &platform::SystemClock::instance();
  platform::SerialOpener opener;
  std::filesystem::path root = ".";
  std::function<CivilDate()> today;  // empty: the local date
  LinkTimeouts timeouts;
};

class TAdjForm final : public QMainWindow, private AdjustView {
  Q_OBJECT

 public:
  // Runs InitAdjustment and starts the worker.
  TAdjForm(AdjFormSetup setup, ui::Prompt& prompt, AdjustDialogs& dialogs, QWidget* parent = nullptr);
  ~TAdjForm() override;

  // OpenServicePort on the worker (the port dialog's creation and Select); the failure box is
  // shown there; `done` is called on the window thread.
  void OpenServicePort(std::function<void(bool opened)> done = {});
  // A command for the core, taken between two ticks.
  void Post(AdjustWorker::Command command);
  // The run modes of the hidden Tool menu, "Change data" and "A/D Free Run" included, which no
  // control of the window reaches: for a service build and the tests.
  void SelectRunMode(RunMode mode);
  // The port dialog and the help window, reached by the COM and Help menus.
  void SetWindows(QWidget* port_dialog, QWidget* help_window);
  const AdjustGrids& Grids() const { return grids_; }
  bool KeyCapture() const { return key_preview_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTopPanel(QWidget* parent);
  void BuildPages();
  void BuildMenus();
  QTableWidget* BuildGrid(const Grid& grid, QWidget* page);
  void RefreshGrids();
  void RefreshValues();
  void OnGridEdited(QTableWidget* table, int row, int col);
  void PostMode(std::function<void(AdjustRun&)> select);
  void ShutDown();
  // Runs a call on the window thread and waits for it; throws WindowClosed when the window closes.
  void Blocking(std::function<void()> call);

  // AdjustView, called on the worker (or, during the start, on the window thread).
  void ShowStatus(Colour colour, const std::string& text) override;
  void Beep(BeepKind kind) override;
  void ShowBox(BoxIcon icon, const std::string& text, const std::string& caption) override;
  bool AskOkCancel(BoxIcon icon, const std::string& text, const std::string& caption) override;
  void ShowValues(Display display, const AdjustValues& values) override;
  void MarkErrors(Display display, const AdjustValues& values) override;
  void SelectPage(int page_index) override;
  void SetPagesVisible(bool visible) override;
  void SetPageCaption(int page_index, const std::string& caption) override;
  void SetStartEnabled(bool enabled) override;
  void SetStartCaption(const std::string& caption) override;
  void SetModeText(const std::string& text) override;
  void ShowActuatorCheck(int checker_mode) override;
  void SetSerialVisible(bool visible) override;
  void SetManufactureNoText(const std::string& text) override;
  void SetKeyPreview(bool on) override;
  void ShowEndWindow(const std::string& text) override;
  int SelectModel() override;
  void EditManufactureNo(ManufactureCounter& counter) override;

  const SeriesProfile& series_;
  ui::Prompt& prompt_;
  AdjustDialogs& dialogs_;
  StoppableClock clock_;
  ClosableOpener opener_;
  ServiceLink link_;
  AdjustRun run_;
  AdjustGrids grids_;
  AdjustValues shown_values_;  // the window's copy of what the core showed last
  bool key_preview_ = false;
  bool refreshing_ = false;
  bool shut_down_ = false;

  QLineEdit* status_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* serial_label_ = nullptr;
  QLineEdit* manufac_no_ = nullptr;
  QCheckBox* change_serial_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QSlider* mag_track_ = nullptr;
  QProgressBar* mag_bar_ = nullptr;
  QLabel* mag_data_ = nullptr;
  QLabel* mode_panel_ = nullptr;
  std::vector<QRadioButton*> actuator_items_;  // "Motor Speed", "Wide Sol Test", "PB unit Test"
  std::size_t actuator_item_ = 0;
  QAction* rs232c_ = nullptr;
  QWidget* port_dialog_ = nullptr;
  QWidget* help_window_ = nullptr;

  ui::WindowCaller caller_{this};
  std::unique_ptr<AdjustWorker> worker_;  // last: it runs the core over everything above
};

}  // namespace zav::adjust
