/*
 * Brings the application up, chooses its first window and takes it down again. StartUp sets the
 * early texts and ends in SetupApplicationConfig, which reads the settings, releases the worker
 * threads and runs the start-up hooks in a fixed order; ChooseLaunch then decides from the flags
 * in config. QuitApplication stops the threads before the ports and the log close. Hooks may be
 * empty, and standard exceptions are caught both in start-up and around each exit step.
 */
#include "printer/core/printer_shell.h"

#include <exception>
#include <fstream>
#include <system_error>

#include "platform/profile.h"
#include "printer/core/format_text.h"

namespace zav::printer {
namespace {

void Run(const std::function<void()>& hook) {
  if (hook) hook();
}

// Forwards the release readers' questions to the view and keeps the end request.
class ReaderPrompt final : public ConfigPrompt {
 public:
  ReaderPrompt(ShellView& view, PrinterShell& shell) : view_(view), shell_(shell) {}
  bool AskOkCancel(const std::string& text, const std::string& caption) override {
    return view_.AskOkCancel(text, caption);
  }
  // Both sides have to learn of it: the shell's flag, which TerminateRequested reports, and the
  // view.
  void RequestTerminate() override {
    shell_.RequestTerminate();
    view_.RequestTerminate();
  }

 private:
  ShellView& view_;
  PrinterShell& shell_;
};

// The read-me text, at most kMaxReadMeBytes of it.
std::string ReadReadMe(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The buffer starts at full size and is cut to the count really read, so a 500-byte file gives
  // 500 characters and one that cannot be opened gives an empty text.
  std::string text(kMaxReadMeBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

// The order of the tests is the precedence: a firmware release wins over automatic download, and
// both win over any number of other modules. A single set module that is not in the loop's list
// ends at the main window.
LaunchPlan ChooseLaunchMode(AppConfigRecord& record) {
  const int count = record.ModuleCount();
  if (count >= 1 && record.Flag(kFirmwareRelease)) return {Launch::kFirmwareWizardAlone, kFirmwareRelease};
  if (count >= 1 && record.Flag(kAutomaticDownload)) return {Launch::kAutoDownloadAlone, kAutomaticDownload};
  if (count > 1) record.SetFlag(kSeveralModules, true);
  if (count == 1 && !record.Flag(kSeveralModules)) {
    for (ConfigFlag module :
         {kZymEditor, kPrinterDownload, kConfigurePrinters, kAddPrinterClass, kAutomaticDownload}) {
      if (record.Flag(module)) return {Launch::kModuleAlone, module};
    }
  }
  return {Launch::kMainWindow, kSeveralModules};
}

std::filesystem::path SoftLoaderTempFile(const std::filesystem::path& start_directory, int port) {
  return start_directory / ("Comm" + std::to_string(port) + "SLD.TMP");
}

// The threads take setup.clock rather than clock_, because clock_ is declared later and not yet
// bound here. clock_record is declared earlier, so it already exists.
PrinterShell::PrinterShell(ShellSetup setup)
    : threads(setup.clock, setup.calendar, clock_record),
      clock_(setup.clock),
      calendar_(setup.calendar),
      start_directory_(std::move(setup.start_directory)),
      opener_(std::move(setup.opener)) {
  threads.SetExceptionLog(&exceptions);
}

// Stopping in the body comes before any member is destroyed; start_directory_, declared after
// threads, would otherwise go first while workers might still run.
PrinterShell::~PrinterShell() { threads.Stop(kThreadStopBound); }

void PrinterShell::ProbeMachine(ShellView& view) {
  os = WhatWindowsVersion();
  view.SetOsText(os.text);
  try {
    // Without an opener the trial opens are skipped, and a failure is logged so that the probe
    // cannot stop the program.
    if (opener_) DefineCommPortNames(port_names, opener_);
  } catch (const std::exception& error) {
    exceptions.AddCaught(error.what(), "DefineCommPortNames");
  }
}

void PrinterShell::StartUp(ShellView& view, const ShellHooks& hooks) {
  try {
    // The steady clock is the fast timer; it is always there.
    fast_timer = true;
    view.SetFastTimerText(kFastTimerOk);
    config.SetText(ConfigText::kDistributionName, kDistributionFile);
    // Both paths are bare file names for now; SetupApplicationConfig replaces them with full paths
    // in the start folder.
    config.SetText(ConfigText::kAppConfigPath, kAppConfigFile);
    config.SetText(ConfigText::kMasterConfigPath, kMasterConfigFile);
    // ProbeMachine may already have filled this in, so the system is asked only while the record
    // is still blank.
    if (os.text.empty() && os.os_class == 0) os = WhatWindowsVersion();
    fallback_pause_ms = (os.os_class == 1 || os.os_class == 2) ? 5 : kFallbackPauseMs;
    view.SetMainCaption(FormatText("Pervane Inc Downloader - %s", os.text.c_str()));
    SetupApplicationConfig(view, hooks);
  } catch (const std::exception& error) {
    exceptions.AddCaughtAs("%s -StartupForm::FormCreate", error.what());
  }
}

void PrinterShell::LoadAccessCodes() {
  access_codes.Clear();
  const std::string file = (start_directory_ / kAccessCodeFile).string();
  for (int slot = 0; slot < kAccessCodeCount; ++slot) {
    // Slots count from 0 and keys from 1: slot 0 takes "Code1" and slot 3 takes "Code4".
    const std::string key = "Code" + std::to_string(slot + 1);
    access_codes.SetSlot(
        static_cast<std::size_t>(slot),
        platform::get_private_profile_string(kAccessCodeSection, key, "", AccessCodeList::kSlotSize, file));
  }
}

void PrinterShell::SetupApplicationConfig(ShellView& view, const ShellHooks& hooks) {
  // One try spans the whole sequence, so a hook that throws skips every step after it, the opening
  // of the log file included.
  try {
    const auto read_me = start_directory_ / kReadMeFile;
    std::error_code error;
    // The error_code form reports a failed lookup without throwing, so a missing read-me does not
    // cut start-up short.
    if (std::filesystem::is_regular_file(read_me, error)) view.SetReadMeText(ReadReadMe(read_me));
    clock_record.TakeDate(calendar_.Now());
    LoadAccessCodes();
    view.SetVersionTexts(kVersionText, kReleaseDate, AboutVersionLine());
    viewer_opened = false;
    min_setup_shown = false;
    exit_requested = false;
    switches = StartupSwitches{};
    view.SetDialogFolders(start_directory_);
    const auto app_path = start_directory_ / kAppConfigFile;
    const auto master_path = start_directory_ / kMasterConfigFile;
    config.SetText(ConfigText::kAppConfigPath, app_path.string());
    config.SetText(ConfigText::kMasterConfigPath, master_path.string());
    ReaderPrompt prompt(view, *this);
    ReadAppConfig(app_path, master_path, config, prompt, exceptions);
    config.SetText(ConfigText::kStartDirectory, start_directory_.string());
    config.SetText(ConfigText::kOsText, os.text);
    view.SetReleaseDialogFolders(start_directory_);
    Run(hooks.port_defaults);
    // The workers are released only once the port defaults hook has returned; the hooks below run
    // while the threads are already active.
    threads.Start();
    Run(hooks.init_download_process);
    Run(hooks.download_defaults);
    Run(hooks.editor_defaults);
    Run(hooks.printer_classes);
    Run(hooks.editor_grids);
    view.LoadPictures(start_directory_);
    // Time and date are taken afresh before the log opens, because the log is built on this same
    // record and the steps above may have taken a while.
    clock_record.TakeTimeOfDay(calendar_.Now());
    clock_record.TakeDate(calendar_.Now());
    events.OpenLogFile(start_directory_);
    LogStart();
  } catch (const std::exception&) {
    // Start-up ends here, as it always has; the windows still come up.
  }
}

void PrinterShell::LogStart() {
  const std::string stars(72, '*');
  events.Post(stars);
  events.Post(stars);
  events.Post(FormatText("QVDDownload Version: %s", kVersionText));
  events.Post("Application Started! ");
}

LaunchPlan PrinterShell::ChooseLaunch() {
  const LaunchPlan plan = ChooseLaunchMode(config);
  // Automatic download as the first window was not reached from the main form, so the flag is
  // cleared; other plans leave it alone.
  if (plan.launch == Launch::kAutoDownloadAlone ||
      (plan.launch == Launch::kModuleAlone && plan.module == kAutomaticDownload)) {
    download_from_main_form = false;
  }
  return plan;
}

void PrinterShell::QuitApplication(ShellView& view, const ShellHooks& hooks) {
  // Each action gets its own try, so one that throws does not keep the later ones from running.
  const auto step = [](const std::function<void()>& action) {
    try {
      if (action) action();
    } catch (const std::exception&) {
      // The rest of the end still runs.
    }
  };
  step(hooks.monitor_recording_off);
  step(hooks.cleanup_slf_temp_files);
  step(hooks.close_port_files);
  // The workers stop before any port, ring or the log goes away: nothing waits on a busy flag.
  step([this] { threads.Stop(kThreadStopBound); });
  step(hooks.close_download_ports);
  step(hooks.free_receive_buffers);
  // The log outlasts the port hooks, so they can still post to it while closing.
  step([this] { events.CloseLogFile(); });
  step([this] {
    // All ten possible names are tried, from "Comm1SLD.TMP" to "Comm10SLD.TMP"; the error_code
    // form lets the loop go on past a file that cannot be removed.
    for (int port = 1; port <= 10; ++port) {
      std::error_code ignored;
      std::filesystem::remove(SoftLoaderTempFile(start_directory_, port), ignored);
    }
  });
  step(hooks.clear_port_pictures);
  step(hooks.close_editor_link);
  step(hooks.free_monitor_rings);
  // Requested last, so whoever sees the flag set by this routine finds the steps above already
  // run.
  RequestTerminate();
  view.RequestTerminate();
}

}  // namespace zav::printer
