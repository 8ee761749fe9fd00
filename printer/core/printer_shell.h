#pragma once
// The printer utility's shell: the process-wide state that every window and routine shares, the
// start-up sequence, the choice of the first window, and the orderly end. No toolkit: what start-up
// does to windows goes through ShellView, what later subsystems add goes through ShellHooks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "printer/core/app_config.h"
#include "printer/core/clock_record.h"
#include "printer/core/command_tables.h"
#include "printer/core/event_log.h"
#include "printer/core/machine_probe.h"
#include "printer/core/shell_threads.h"

namespace zav::printer {

inline constexpr char kApplicationTitle[] = "Pervane DownLoader";
inline constexpr char kReadMeFile[] = "DLoadReadMe.txt";
inline constexpr std::size_t kMaxReadMeBytes = 1 << 20;  // more is not shown
// The expert-mode access codes: a settings file in the start folder, section and keys below.
inline constexpr char kAccessCodeFile[] = "PervaneAccess.ini";
inline constexpr char kAccessCodeSection[] = "ExpertMode";
inline constexpr int kAccessCodeCount = 4;  // keys "Code1" to "Code4"
inline constexpr std::chrono::milliseconds kThreadStopBound{2000};

// Fixed for a run.
struct StartupSwitches {
  bool debug = false;
  bool test_panel = true;
  bool port_test = false;
  bool automatic_restart = false;
  bool file_contents_button = false;
  bool monitor_button = false;
};

// What start-up does to the windows; called on the window thread.
class ShellView : public ConfigPrompt {
 public:
  virtual void SetFastTimerText(const std::string& text) = 0;  // label 5 of the debug window
  virtual void SetOsText(const std::string& text) = 0;         // the about boxes' system memos
  virtual void SetMainCaption(const std::string& text) = 0;
  virtual void SetReadMeText(const std::string& text) = 0;
  // The about boxes' version texts and their "Version %s for Windows Date: %s" line.
  virtual void SetVersionTexts(const std::string& version, const std::string& date,
                               const std::string& about_line) = 0;
  // Initial folder of every open and save dialog.
  virtual void SetDialogFolders(const std::filesystem::path& folder) = 0;
  // Initial folder of the release window's dialogs and of the printer download launcher's.
  virtual void SetReleaseDialogFolders(const std::filesystem::path& folder) = 0;
  // The main window's and download window's pictures from the start folder.
  virtual void LoadPictures(const std::filesystem::path& folder) = 0;
};

// Steps of start-up and exit that later subsystems fill; each may be empty.
struct ShellHooks {
  std::function<void()> port_defaults;  // serial set-up, rings, monitor
  std::function<void()> init_download_process;
  std::function<void()> download_defaults;  // state pictures, per-port records, preferences
  std::function<void()> editor_defaults;    // workspace, region records, printer object
  std::function<void()> printer_classes;
  std::function<void()> editor_grids;  // string grids and region images
  std::function<void()> monitor_recording_off;
  std::function<void()> cleanup_slf_temp_files;
  std::function<void()> close_port_files;
  std::function<void()> close_download_ports;
  std::function<void()> free_receive_buffers;
  std::function<void()> clear_port_pictures;
  std::function<void()> close_editor_link;
  std::function<void()> free_monitor_rings;
};

enum class Launch {
  kMainWindow,           // the main launcher
  kFirmwareWizardAlone,  // the user firmware wizard, then the end
  kAutoDownloadAlone,    // the automatic download window, then the end
  kModuleAlone,          // one module window; the main window after it unless it ended the program
};
struct LaunchPlan {
  Launch launch = Launch::kMainWindow;
  ConfigFlag module = kSeveralModules;  // for kModuleAlone: 3, 5, 6, 7 or 9
  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};
// The launch mode from the flags; sets flag 0 when more than one of flags 3 to 13 is set.
LaunchPlan ChooseLaunchMode(AppConfigRecord& record);

// Dependencies of the shell.
struct ShellSetup {
  const platform::Clock& clock;
  const Calendar& calendar;
  std::filesystem::path start_directory;
  platform::SerialOpener opener;  // for the trial opens of the port names
};

class PrinterShell {
 public:
  // Makes both worker threads, idle until start-up releases them.
  explicit PrinterShell(ShellSetup setup);
  ~PrinterShell();
  PrinterShell(const PrinterShell&) = delete;
  PrinterShell& operator=(const PrinterShell&) = delete;

  // TMinDLoadForm's creation: the system text and the port names.
  void ProbeMachine(ShellView& view);
  // TStartupForm's creation up to the launch mode: fast timer, file names, caption, then
  // SetupApplicationConfig.
  void StartUp(ShellView& view, const ShellHooks& hooks);
  void SetupApplicationConfig(ShellView& view, const ShellHooks& hooks);
  LaunchPlan ChooseLaunch();
  // The orderly end: the threads are stopped and joined before ports, files and the log close; a
  // failing step does not skip the rest; the application is asked to end.
  void QuitApplication(ShellView& view, const ShellHooks& hooks);

  bool TerminateRequested() const { return terminate_requested_.load(); }
  void RequestTerminate() { terminate_requested_.store(true); }

  const platform::Clock& clock() const { return clock_; }
  const Calendar& calendar() const { return calendar_; }
  const std::filesystem::path& StartDirectory() const { return start_directory_; }

  SharedClockRecord clock_record;
  EventLog events{clock_record};
  ExceptionLog exceptions;
  AppConfigRecord config;
  AccessCodeList access_codes;
  StartupSwitches switches;
  PortNameTable port_names;
  OsInfo os;
  bool fast_timer = false;
  std::int32_t fallback_pause_ms = kFallbackPauseMs;
  std::atomic<bool> download_from_main_form{true};
  std::atomic<bool> viewer_opened{false};
  std::atomic<bool> min_setup_shown{false};
  std::atomic<bool> exit_requested{false};
  ShellThreads threads;

 private:
  void LoadAccessCodes();
  void LogStart();

  const platform::Clock& clock_;
  const Calendar& calendar_;
  std::filesystem::path start_directory_;
  platform::SerialOpener opener_;
  std::atomic<bool> terminate_requested_{false};
};

// The temporary soft-loader package of port n (1 to 10) in the start folder: "Comm%dSLD.TMP".
std::filesystem::path SoftLoaderTempFile(const std::filesystem::path& start_directory, int port);

}  // namespace zav::printer
