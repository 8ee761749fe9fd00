#pragma once
// TAutoDLPrefForm: the set-up of the automatic download. It edits the session's preferences record
// in place through the toolkit-free handlers; boxes and file dialogs go through the prompt.
#include <QDialog>
#include <string_view>
#include <utility>
#include <functional>

#include "printer/download/auto_dl_session.h"
#include "printer/editor/logged.h"
#include "validator/common/ui/prompt.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace zav::printer::download {

struct PrefFormHooks {
  std::function<void(const LogLine&)> log;
  std::function<void()> view_selections;  // TViewSelectionsForm, modally
  std::function<void()> relayout;         // the download window lays out its pages again
  // The port scan's trial open of COMn (true: a serial terminal that opened and closed).
  std::function<bool(int port)> probe;
  // SetupTypeOfDownload item 2: "LPT1" opened (true) and closed through the parallel layer.
  std::function<bool()> open_lpt1;
  std::function<void()> close_lpt1;
};

class AutoDLPrefForm final : public QDialog {
 public:
  AutoDLPrefForm(AutoDLSession& session, ui::Prompt& prompt, PrefFormHooks hooks, QWidget* parent = nullptr);

  // FormActivate.
  void Activate();
  // UpdatePreferences.
  void UpdatePreferences();
  // "Using Firmware Version %s" of both groups.
  void ShowVersionLabels();
  // SetupTypeOfDownload (0 RS232, 1 Linkara, 2 parallel).
  void SetupTypeOfDownload(int item);
  // The open dialog of a selection case; nullopt when cancelled.
  std::optional<std::filesystem::path> AskFile(const std::string& name, const std::string& filter);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Group {
    QGroupBox* box = nullptr;
    std::array<QCheckBox*, 3> commands{};
    QCheckBox* soft_loader = nullptr;
    QCheckBox* slf = nullptr;
    QCheckBox* reload = nullptr;
    QLabel* version = nullptr;
  };
  Group BuildGroup(bool linkara);
  // A handler's body; what it throws goes to the exception log under `routine`.
  template <typename Body>
  void Logged(std::string_view routine, Body&& body) {
    editor::RunLogged(session_.exception_log(), routine, std::forward<Body>(body));
  }
  void ActivateSteps();
  // UpdatePreferences as a routine of its own: a failure leaves the change handlers working.
  void RefreshPreferences();
  void Select(int selection_case);
  void Apply();
  void BackToPrior();
  void LoadFromFile();
  void QuickSelect();
  void SLFBox(bool linkara, bool checked);
  void PopupChosen(int row);
  void ShowBox(const PrefBox& box);
  void Tell(const PrefOutcome& outcome);
  void SetControls(const SLFControls& controls);

  AutoDLSession& session_;
  ui::Prompt& prompt_;
  PrefFormHooks hooks_;
  Group linkara_, rs232_;
  QLabel* file_label_ = nullptr;
  QGroupBox* type_group_ = nullptr;
  QRadioButton* type_rs232_ = nullptr;
  QRadioButton* type_linkara_ = nullptr;
  QGroupBox* comm_group_ = nullptr;
  QListWidget* ports_ = nullptr;   // ListBox1
  QComboBox* baud_ = nullptr;      // ComboBox41
  QListWidget* popup_ = nullptr;   // ListBox3
  QListWidget* files_ = nullptr;   // ListBox4
  bool slf_mode_ = false;          // the pop-up list serves the SLF choice
  bool suppress_ = false;          // change handlers ignored while the window sets its controls
  bool closing_by_back_ = false;
};

}  // namespace zav::printer::download
