#pragma once
// PervaneDownloadUtility: the shell's core with its threads, the 40 windows in their order, the
// start-up that runs once every window exists, the launch mode, and the modal navigation between
// the windows.
#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "printer/app/auto_download_windows.h"
#include "printer/app/window_registry.h"
#include "printer/core/printer_ports.h"
#include "printer/core/printer_shell.h"
#include "printer/core/shell_notices.h"
#include "printer/core/ui/print_manager_window.h"
#include "printer/core/ui/rs232_window.h"
#include "printer/core/ui/ui_context.h"
#include "printer/editor/tool_bar.h"
#include "printer/editor/zym_editor.h"
#include "printer/tools/command_strings.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/window_caller.h"

namespace zav::printer {

class MainWindow;

struct AppSetup {
  std::filesystem::path start_directory;
  const platform::Clock& clock;
  const Calendar& calendar;
  platform::SerialOpener opener;
  ui::Prompt& prompt;
  // Ends the program's event loop once the application is asked to end (tests record it instead).
  std::function<void()> end_program = [] { QCoreApplication::exit(0); };
};

class PervaneApp final : public ShellView, public Navigator {
 public:
  // Makes the threads, then the windows in order (their creation handlers run as they are made).
  explicit PervaneApp(AppSetup setup);
  ~PervaneApp() override;

  // Start-up and the launch mode; call it from the running event loop.
  void Start();
  // A message box asked for by any thread: posted to the window thread; never waits; one standing
  // box per text.
  void ShowWorkerMessage(const std::string& text, const std::string& caption);
  // UpdateADLDebugDisplay from any thread: only while the debug switch is on, the debug window shows
  // the latest per-port lines; refreshes asked for before the window thread got to them coalesce.
  void UpdateDebugDisplay(const DownloadDebugState& ports);

  PrinterShell& Shell() { return shell_; }
  ShellHooks& Hooks() { return hooks_; }
  WindowRegistry& Registry() { return registry_; }
  MainWindow& Main();
  UiContext& Context() { return context_; }
  PrinterPorts& Ports() { return *ports_; }
  AutoDownloadWindows& Download() { return *download_windows_; }

  // Navigator.
  void ShowModal(const std::string& name, QWidget* from) override;
  void ShowBeside(const std::string& name) override;
  QWidget* Window(const std::string& name) override { return registry_.Get(name); }
  void Terminate() override;
  bool Terminating() const override { return terminating_; }
  void QuitApplication() override;
  void ShowDistributionNotice() override;
  void RaiseAlarm() override;
  void LowerAlarm() override;

  // ShellView.
  bool AskOkCancel(const std::string& text, const std::string& caption) override;
  void RequestTerminate() override { Terminate(); }
  void SetFastTimerText(const std::string& text) override;
  void SetOsText(const std::string& text) override;
  void SetMainCaption(const std::string& text) override;
  void SetReadMeText(const std::string& text) override;
  void SetVersionTexts(const std::string& version, const std::string& date,
                       const std::string& about_line) override;
  void SetDialogFolders(const std::filesystem::path& folder) override;
  void SetReleaseDialogFolders(const std::filesystem::path& folder) override;
  void LoadPictures(const std::filesystem::path& folder) override;

 private:
  void MakeEditor(platform::SerialOpener opener);
  void MakeWindows();
  void Launch();
  QWidget* ActiveWindow();

  PrinterShell shell_;
  ui::Prompt& prompt_;
  ShellHooks hooks_;
  UiContext context_{shell_, prompt_, *this};
  std::unique_ptr<editor::ZymEditor> editor_;  // before the windows that use it
  // The port side: its view first, the ports before the windows that show them.
  std::unique_ptr<WindowPortView> port_view_;
  std::unique_ptr<MonitorView> monitor_view_;
  std::unique_ptr<PrinterPorts> ports_;
  std::unique_ptr<AutoDownloadWindows> download_windows_;
  std::unique_ptr<editor::EditorPrompt> strings_prompt_;
  std::unique_ptr<tools::EditorStringTarget> strings_target_;
  WindowRegistry registry_;
  BoxLatch worker_boxes_;
  std::mutex debug_mutex_;
  DownloadDebugState debug_ports_;
  bool debug_posted_ = false;
  std::function<void()> end_program_;
  bool terminating_ = false;
  std::unique_ptr<ui::WindowCaller> caller_;
};

}  // namespace zav::printer
