#pragma once
// The ZAVToolSuite dialog: shows the attached validator's device information as the worker reads
// it, offers the service modes it supports, and starts the chosen tool through the worker. The
// device work is LauncherCore's worker; this window is its LauncherView and brings every call of
// the worker to the window thread.
#include <QDialog>
#include <filesystem>
#include <string>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/window_caller.h"
#include "validator/toolsuite/core/launcher_core.h"
#include "validator/toolsuite/core/launcher_view.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zav::suite {

inline constexpr char kDialogCaption[] = "ZAV USB Tool Suite Standard Edition";

// Object names of the controls and menu commands: their ids.
namespace control {
inline constexpr char kCommunicationStatus[] = "1000";
inline constexpr char kDeviceType[] = "1001";
inline constexpr char kBootRomVersion[] = "1002";
inline constexpr char kFlashStatus[] = "1003";
inline constexpr char kSerialNumber[] = "1004";
inline constexpr char kFlashVersion[] = "1005";
inline constexpr char kFlashCrc[] = "1006";
inline constexpr char kProtocolId[] = "1007";
inline constexpr char kServiceMode[] = "1008";
inline constexpr char kOffline[] = "1016";
inline constexpr char kFileExit[] = "32771";
inline constexpr char kHelpVersion[] = "32772";
inline constexpr char kAbout[] = "16";  // the system-menu entry's command 0x10
}  // namespace control

class CZAVToolSuiteDlg final : public QDialog, private LauncherView {
  Q_OBJECT

 public:
  // OnInitDialog: builds the window, resets the fields and starts the worker. The clock times the
  // worker's waits; tools are started from `suite_root` by `tools`; the prompt shows every box.
  CZAVToolSuiteDlg(const platform::Clock& clock, ui::Prompt& prompt, platform::SerialOpener opener,
                   ToolRunner& tools, std::filesystem::path suite_root, QWidget* parent = nullptr);
  ~CZAVToolSuiteDlg() override;

  LauncherCore& Core() { return core_; }
  QAction* VersionAction() const { return version_action_; }
  // True when the worker did not end at close: the program must end without waiting for it.
  bool WorkerLeftRunning() const { return worker_left_running_; }

 protected:
  // OnClose (also File > Exit): ends the worker, closes the port, ends a running tool.
  void closeEvent(QCloseEvent* event) override;
  // Enter and Escape do nothing.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ConnectHandlers();
  QLineEdit* FieldOf(InfoField field) const;

  // Handlers.
  void OnSelchangeServiceMode(int index);
  void OnOffline(bool checked);
  void OnFileExit();
  void OnHelpVersion();
  void HideOfflineBox();

  // LauncherView: called by the core, from the worker or from this thread.
  void SetFieldText(InfoField field, const std::string& text) override;
  void ResetInfoFields() override;
  void FillServiceModes(const ServiceModeList& list) override;
  void EnableServiceModeCombo(bool enable) override;
  void EnableOfflineBox(bool enable) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;

  ui::Prompt& prompt_;
  QLineEdit* fields_[8] = {};
  QComboBox* service_mode_ = nullptr;
  QCheckBox* offline_ = nullptr;
  QAction* exit_action_ = nullptr;
  QAction* version_action_ = nullptr;
  QAction* about_action_ = nullptr;
  bool closed_ = false;
  bool worker_left_running_ = false;

  ui::WindowCaller caller_{this};
  LauncherCore core_;  // last: its worker uses everything above
};

}  // namespace zav::suite
