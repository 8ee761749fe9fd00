/*
 * Joins the download engine and its session to the shell's threads, the serial monitor and the
 * program's windows. The engine's passes run from callbacks given to the ports and the shell, and
 * its refresh requests come back as a counter the download window reads. The windows are made
 * later by name; their hooks reach each other through the form pointers that Make() stores, so
 * code that can run earlier checks those pointers for null.
 */
#include "printer/app/auto_download_windows.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "printer/core/no_answer_watch.h"
#include "printer/core/ui/main_window.h"
#include "printer/download/ui/printer_status_form.h"
#include "printer/tools/ui/file_contents_window.h"
#include "printer/download/queued_line.h"
#include "printer/download/ui/adl_printer_recovery_form.h"
#include "printer/download/ui/auto_dl_pref_form.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "printer/download/ui/view_selections_form.h"
#include "printer/download/vfx_container.h"

namespace zav::printer {
namespace {

// The engine's refresh requests, counted for the download window's display timer.
class CountingDownloadView final : public download::ShellDownloadView {
 public:
  CountingDownloadView(EventLog& log, ShellThreads& threads, std::atomic<std::uint64_t>& refreshes)
      : ShellDownloadView(log, threads), refreshes_(refreshes) {}
  // Only counts and touches no window, so it can be called from the engine's threads. The download
  // window sees the count through its refresh_count hook.
  void Refresh() override { ++refreshes_; }

 private:
  std::atomic<std::uint64_t>& refreshes_;
};

}  // namespace

// The order of construction matters: the engine takes the view, the session takes the engine and
// the host takes the session. The passes and hooks that use them are installed last.
AutoDownloadWindows::AutoDownloadWindows(UiContext& context, PrinterPorts& ports, ShellHooks& hooks,
                                         platform::SerialOpener opener)
    : context_(context), ports_(ports) {
  PrinterShell& shell = context.shell;
  view_ = std::make_unique<CountingDownloadView>(shell.events, shell.threads, refreshes_);
  view_->SetExceptionLog(&shell.exceptions);
  // The recorder is in place before the engine that reports to this view exists.
  RecordIntoMonitor();
  engine_ = std::make_unique<download::DownloadEngine>(download::DownloadSettings{}, shell.StartDirectory(),
                                                       download::ReadScrambleWord(shell.StartDirectory()), *view_);
  const download::ContainerReader read = [](const std::filesystem::path& path) { return download::ReadContainer(path); };
  session_ = std::make_unique<download::AutoDLSession>(*engine_, shell.access_codes, shell.StartDirectory(),
                                                       download::QueuedOpener(std::move(opener)),
                                                       download::SessionSwitches{}, read);
  session_->SetExceptionLog(&shell.exceptions);
  min_dload_host_ = std::make_unique<download::SessionMinDLoadHost>(*session_, session_->ContainerTaker(), MinDLoadHooks());
  ports.SetAutoDownload([this] { engine_->CommPass(); });
  // Without the automatic download the service thread minds only the no-answer watch.
  shell.threads.SetServicePass([this](std::stop_token) {
    // The engine's pass runs each time, whether the automatic download is on or not; the flag
    // decides only about the status request check after it.
    engine_->ServicePass();
    if (!ports_.auto_download_enabled) CkPrinterStatusRequest(ports_.layer);
  });
  // The SLF files a combined container left in the start folder go at the program's end.
  hooks.cleanup_slf_temp_files = [this, before = hooks.cleanup_slf_temp_files] {
    if (before) before();
    session_->CleanupContainerFiles();
  };
  hooks.download_defaults = [this, before = hooks.download_defaults] {
    if (before) before();
    // The session was built with default switches; the configured ones are read when this hook is
    // called, after the earlier defaults hook has run.
    session_->SetSwitches(SwitchesFromConfig());
  };
}

// Members go in reverse order of declaration: host, session, engine, view. Each is gone before the
// object it refers to.
AutoDownloadWindows::~AutoDownloadWindows() = default;

void AutoDownloadWindows::RecordIntoMonitor() {
  SerialMonitor& monitor = ports_.monitor;
  // The layout is passed as a function, so the recorder can ask for its present value instead of
  // keeping the one from construction.
  auto record = download::MonitorRecorder(monitor, record_selection_, context_.shell.clock_record,
                                          [&monitor] { return monitor.layout == 2; });
  // The choice is rebuilt for each piece of traffic, so a change in the monitor window takes
  // effect with the next bytes.
  view_->SetRawRecorder([this, &monitor, record = std::move(record)](int port, download::RawDirection direction,
                                                                      std::span<const std::uint8_t> bytes) {
    if (!monitor.record) return;
    download::RawRecordChoice choice;
    // The mask is read once, so all ports are judged by the same value. Bit n stands for port n: a
    // mask of 5 selects ports 0 and 2.
    const unsigned ports = monitor.record_ports;
    for (int n = 0; n < kRecordPorts; ++n) choice.ports[static_cast<std::size_t>(n)] = (ports >> n) & 1u;
    choice.in = monitor.show_in;
    choice.out = monitor.show_out;
    // The recorder was made with this selection, so it has to be updated before the bytes are
    // handed over.
    record_selection_.Set(std::move(choice));
    record(port, direction, bytes);
  });
}

// The first four switches come from the stored configuration, the others from the shell's own
// switches. A field not set here keeps its default.
download::SessionSwitches AutoDownloadWindows::SwitchesFromConfig() const {
  const PrinterShell& shell = context_.shell;
  download::SessionSwitches switches;
  switches.minimal_interface = shell.config.Flag(kMinimizeGui);
  switches.linkara_offered = shell.config.Flag(kGamingDownload);
  switches.drive_flag = shell.config.Flag(kKelvraDDrive);
  switches.qzl80 = shell.config.Flag(kQzl80Download);
  switches.test_panel = shell.switches.test_panel;
  switches.file_contents_switch = shell.switches.file_contents_button;
  switches.monitor_switch = shell.switches.monitor_button;
  switches.debug = shell.switches.debug;
  return switches;
}

download::MinDLoadHostHooks AutoDownloadWindows::MinDLoadHooks() {
  PrinterShell& shell = context_.shell;
  download::MinDLoadHostHooks hooks;
  hooks.log = [&shell](const download::LogLine& line) { shell.events.Post(line.text, line.level, line.colour); };
  hooks.show = [this](const download::PrefBox& box) {
    // The parent is looked up when the message appears, so the box stands over whichever modal
    // window is active then.
    context_.prompt.ShowMessage(QApplication::activeModalWidget(), Qs(box.text),
                                Qs(box.title));
  };
  hooks.choose_file = [this](const download::SelectionDialog& dialog) -> std::optional<std::filesystem::path> {
    // The file dialog belongs to the preferences window; until that has been made, the answer is
    // that no file was chosen.
    if (pref_form_ == nullptr) return std::nullopt;
    return pref_form_->AskFile(dialog.file_name, dialog.filter);
  };
  hooks.refresh_download_window = [this] {
    if (download_form_) download_form_->RefreshLayout();
  };
  return hooks;
}

// Fills the window before showing it. If the window is missing or the session has no content for
// the page, nothing opens.
void AutoDownloadWindows::ShowPrinterStatus(int page) {
  auto* form = dynamic_cast<download::PrinterStatusForm*>(context_.nav.Window("PrinterStatusForm"));
  if (form == nullptr) return;
  const std::optional<download::PrinterStatusContent> content = session_->PrinterStatus(page);
  if (!content) return;
  form->Show(*content);
  form->SetExceptionLog(&context_.shell.exceptions);
  form->SetResetPrinter([this] { session_->ResetShownPrinter(); });
  // The page is captured, so the button reads the same page again. The handlers are set anew at
  // each showing.
  form->SetUpdateCounters([this, form, page] {
    if (auto again = session_->PrinterStatus(page)) form->Show(*again);
  });
  // The service pass's refresh of the standing window, at its pace.
  QTimer refresh;
  // The timer is a local object and ticks only while this function runs. Naming the form as the
  // connection's context also ends the calls if the form is destroyed.
  refresh.setInterval(1500);
  QObject::connect(&refresh, &QTimer::timeout, form, [this, form] {
    if (auto changed = session_->PrinterStatusChanged()) form->Show(*changed);
  });
  refresh.start();
  context_.nav.ShowModal("PrinterStatusForm", download_form_);
  // Reset only after ShowModal has returned, since the refresh above works while the window
  // stands.
  session_->status_port = 0;
}

void AutoDownloadWindows::OpenMonitor() {
  Navigator& nav = context_.nav;
  nav.ShowDistributionNotice();
  QWidget* monitor = nav.Window("SerialMonitorForm");
  if (monitor == nullptr) return;
  auto* exit = monitor->findChild<QToolButton*>("SpeedButton2");
  auto* record = monitor->findChild<QToolButton*>("SpeedButton9");
  // Exactly one of the two buttons is shown: the record button when display_only is true, the exit
  // button when it is false. A button that was not found is passed over.
  const auto swap = [exit, record](bool display_only) {
    for (QToolButton* button : {exit, record}) {
      if (button == nullptr) continue;
      const bool shown = (button == record) == display_only;
      button->setVisible(shown);
      button->setEnabled(shown);
    }
  };
  swap(true);
  if (record != nullptr) record->setText(ports_.monitor.record ? "RecordStatus" : "Record Off");
  // Set before the window is shown.
  ports_.monitor.display_only[0] = true;
  nav.ShowModal("SerialMonitorForm", download_form_);
  // Puts the exit button back, so that the window has its ordinary buttons when it is next opened
  // another way.
  swap(false);
}

void AutoDownloadWindows::OpenFileContents() {
  auto* viewer = dynamic_cast<FileContentsWindow*>(context_.nav.Window("FileContentsForm"));
  // A viewer that is missing or of another type skips only the clearing; the request to show the
  // window is made regardless.
  if (viewer != nullptr && !viewer->Viewed().loaded) viewer->Listing()->clear();
  context_.nav.ShowModal("FileContentsForm", download_form_);
}

void AutoDownloadWindows::ShowAlarm(bool visible) {
  // Does nothing until Make() has made the download window.
  if (download_form_) download_form_->ShowAlarm(visible);
}

bool AutoDownloadWindows::NoticeHoldsActivation() {
  auto* main = dynamic_cast<MainWindow*>(context_.nav.Window("AppSupportForm"));
  if (main == nullptr) return false;
  DistributionNotice& notice = main->Notice();
  // State 1 holds the activation each time it is asked. State 2 does so too, but also tells the
  // notice that its closing has been seen. Any other state lets the activation go on.
  if (notice.State() == 1) return true;
  if (notice.State() == 2) {
    notice.SeenAfterClose();
    return true;
  }
  return false;
}

// Must name the same windows as Make(): its last branch tests no name, so a name outside this list
// would yield the recovery form.
bool AutoDownloadWindows::Owns(const std::string& name) {
  return name == "AutoPrinterDLForm" || name == "AutoDLPrefForm" || name == "ViewSelectionsForm" ||
         name == "ADLPrinterRecoveryForm";
}

// The caller owns the window returned. Make() keeps plain pointers to the download, preferences
// and recovery forms for the hooks, so those must not be used after the caller has destroyed the
// forms.
std::unique_ptr<QWidget> AutoDownloadWindows::Make(const std::string& name) {
  Navigator& nav = context_.nav;
  PrinterShell& shell = context_.shell;
  const auto log = [&shell](const download::LogLine& line) { shell.events.Post(line.text, line.level, line.colour); };
  if (name == "AutoPrinterDLForm") {
    download::AutoDLFormHooks hooks;
    hooks.log = log;
    hooks.exceptions = &shell.exceptions;
    hooks.show_viewer = [&nav] { nav.ShowBeside("EventViewerForm"); };
    // The hooks capture this and read download_form_ when they run. It is set only after the form
    // has been built from these hooks, so capturing the pointer's value here would be too early.
    hooks.about = [this, &nav] { nav.ShowModal("AboutForm", download_form_); };
    hooks.preferences = [this, &nav] { nav.ShowModal("AutoDLPrefForm", download_form_); };
    hooks.monitor = [this] { OpenMonitor(); };
    hooks.file_contents = [this] { OpenFileContents(); };
    hooks.printer_status = [this](int page) { ShowPrinterStatus(page); };
    hooks.notice_holds_activation = [this] { return NoticeHoldsActivation(); };
    hooks.refresh_count = [this] { return refreshes_.load(); };
    // Asked at closing time, because the flag may change after the window is made.
    hooks.quit_on_close = [&shell] { return !shell.download_from_main_form; };
    hooks.quit = [&nav] { nav.QuitApplication(); };
    // The recovery stands in the download window's place, as every window the download window opens.
    hooks.recovery = [this, &nav](int port) {
      // The recovery opens only if its form exists and Prepare() accepts the port.
      if (recovery_form_ && recovery_form_->Prepare(port)) nav.ShowModal("ADLPrinterRecoveryForm", download_form_);
    };
    hooks.comm_tick = [&shell](std::chrono::milliseconds tick) { shell.threads.SetCommTick(tick); };
    // Reads and clears the flag in one atomic step, so one opening is reported once even if
    // another thread sets it meanwhile.
    hooks.viewer_opened = [&shell] { return shell.viewer_opened.exchange(false); };
    // This is the flag the service pass tests before its own status request check.
    hooks.feature_enabled = [this](bool on) { ports_.auto_download_enabled = on; };
    // The minimal set-up, once a run, over the download window.
    hooks.minimal_setup = [&shell, &nav] {
      if (!shell.min_setup_shown) nav.ShowModal("MinDLoadForm", nullptr);
    };
    auto form = std::make_unique<download::AutoPrinterDLForm>(*session_, context_.prompt, std::move(hooks));
    // Taken before the return hands the ownership over.
    download_form_ = form.get();
    return form;
  }
  if (name == "AutoDLPrefForm") {
    download::PrefFormHooks hooks;
    hooks.log = log;
    hooks.view_selections = [this, &nav] { nav.ShowModal("ViewSelectionsForm", pref_form_); };
    hooks.open_lpt1 = [this] { return ports_.layer.OpenParallelPort(); };
    hooks.close_lpt1 = [this] { ports_.layer.CloseParallelPort(); };
    auto form = std::make_unique<download::AutoDLPrefForm>(*session_, context_.prompt, std::move(hooks));
    pref_form_ = form.get();
    return form;
  }
  if (name == "ViewSelectionsForm") {
    // Works on the session's own preferences. No pointer is kept, as nothing here calls this
    // window later.
    return std::make_unique<download::ViewSelectionsForm>(session_->prefs(), &shell.exceptions);
  }
  // Reached for any name not matched above; Owns() is what limits it to the recovery form.
  auto form = std::make_unique<download::ADLPrinterRecoveryForm>(*session_, context_.prompt, log);
  recovery_form_ = form.get();
  return form;
}

}  // namespace zav::printer
