/*
 * Builds the printer utility out of its ports, editor, download side and windows, starts it and
 * takes it down again. The constructor makes the services first and then one window per name in a
 * fixed order; the windows land in a registry, through which later code finds them by name. Start
 * runs the shell's start-up from the event loop and then opens either one module's window or the
 * main window. Modal windows run nested event loops, so ending the program means closing the
 * visible dialogs as well as the main loop. Worker messages and debug refreshes are posted to the
 * window thread through the window caller, which exists only once the constructor has finished.
 */
#include "printer/app/pervane_app.h"

#include <QApplication>
#include <QDialog>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "printer/core/ui/log_windows.h"
#include "printer/core/ui/main_window.h"
#include "printer/core/ui/port_windows.h"
#include "printer/core/ui/printer_dll_window.h"
#include "printer/core/ui/release_window.h"
#include "printer/core/ui/small_windows.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "printer/download/ui/printer_status_form.h"
#include "printer/editor/raw_status_record.h"
#include "printer/download/ui/min_dload_form.h"
#include "printer/download/ui/user_firmware_dl_form.h"
#include "printer/editor/ui/zym_windows.h"
#include "printer/tools/class_table_store.h"
#include "printer/tools/editor_strings_target.h"
#include "printer/tools/port_layer_output.h"
#include "printer/tools/ui/class_editor_window.h"
#include "printer/tools/ui/class_file_prompt.h"
#include "printer/tools/ui/file_contents_window.h"
#include "printer/tools/ui/print_file_windows.h"
#include "printer/tools/ui/strings_windows.h"

namespace zav::printer {
namespace {

// A window that a later subsystem brings: its caption and, for a module window, its Back button
// and the single-module close rules.
class LaterWindow final : public ModuleWindow {
 public:
  // A null `back` leaves out the button. The Back button goes through close(), so it meets the
  // same closeEvent as the title bar's close button.
  LaterWindow(UiContext& context, const char* name, const char* caption, const char* back, bool module)
      : ModuleWindow(context, name), module_(module) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    if (back != nullptr) {
      auto* button = new QToolButton(this);
      button->setObjectName(back);
      button->setText("Back");
      layout->addWidget(button);
      connect(button, &QToolButton::clicked, this, &QDialog::close);
    }
    resize(400, 200);
  }

 protected:
  // Without `module` the event skips ModuleWindow's handler and goes straight to QDialog, so the
  // single-module rules do not apply to plain windows.
  void closeEvent(QCloseEvent* event) override {
    if (module_) {
      ModuleWindow::closeEvent(event);
    } else {
      QDialog::closeEvent(event);
    }
  }

 private:
  bool module_;
};

// The defaults let a table entry give its caption alone: {"Region"} means no Back button and no
// module rules.
struct Later {
  const char* caption;
  const char* back = nullptr;
  bool module = false;
};

// MakeWindows comes here last, after its own branches, and looks the name up with at(). A name
// added to kWindowOrder therefore needs a branch, an owner, an entry here or a place in IsCarrier;
// otherwise the constructor throws std::out_of_range.
const std::map<std::string, Later>& LaterWindows() {
  static const std::map<std::string, Later> windows = {
      {"Rs232Form", {"Pervane Inc. - Serial Ports Setup!"}},
      {"PrintManagerForm", {"XKV Direct To Serial Port Print Manager"}},
      {"ZYMEditImageForm", {"Region"}},
      {"AutoPrinterDLForm", {"Pervane Inc. - Auto Detect and Download To Printer(s)!", "SpeedButton5", true}},
      {"AutoDLPrefForm", {"Pervane Inc. - Auto Download Preferences!"}},
      {"ViewSelectionsForm", {""}},
      {"ADLPrinterRecoveryForm", {"Harkon Instruments-Printer Recovery!!!"}},
      {"ZYMEditForm", {"Sample.ZYM", "SpeedButton1", true}},
      {"ZYMCommSetupForm", {"ZYM Edotor CommSetup"}},
      {"ZYMPrintForm", {"Harkon Instruments - ZYM Editor Print Job"}},
  };
  return windows;
}

// These names get no window at all: MakeWindows adds them to the registry with a null pointer, so
// code that looks one up must expect null.
bool IsCarrier(const std::string& name) {
  return name == "PrinterClassForm" || name == "AutoDLCommForm" || name == "XKVUtilityForm" ||
         name == "StartupForm";
}

}  // namespace

// The order of the steps matters, as each takes references to what the earlier ones made.
// `setup.opener` is passed to several of them and moved from only in MakeEditor, so a new step
// that needs it belongs before that call.
PervaneApp::PervaneApp(AppSetup setup)
    : shell_(ShellSetup{setup.clock, setup.calendar, setup.start_directory, setup.opener}),
      prompt_(setup.prompt),
      end_program_(std::move(setup.end_program)) {
  // The program ends through its own exits alone. A window hides itself while the one it opened
  // stands, so for a moment no window may be visible; that must not end eight downloads.
  QApplication::setQuitOnLastWindowClosed(false);
  // The two views are made before any window exists, because the ports need them at once.
  // MakeWindows attaches the real print manager and serial monitor windows to them later.
  port_view_ = std::make_unique<WindowPortView>(prompt_);
  monitor_view_ = std::make_unique<WindowMonitorView>();
  ports_ = std::make_unique<PrinterPorts>(shell_, *port_view_, *monitor_view_, setup.opener,
                                          platform::printer_port_opener(setup.clock));
  ports_->Install(hooks_);
  spooler_ = std::make_unique<platform::CupsSpooler>();
  pass_through_ = std::make_unique<PassThrough>(*spooler_, *port_view_, shell_.exceptions);
  // The settings window is looked up at each call, since it does not exist yet at this point.
  // Until it does, the canvas gets a default QFont.
  canvas_ = std::make_unique<QtTextCanvas>([this] {
    auto* settings = dynamic_cast<PortSettingsWindow*>(Window("PortSettingsForm"));
    return settings != nullptr ? settings->TextFont() : QFont();
  });
  pass_through_->SetTextPrinter([this](const std::string& text) { canvas_->PrintText(text); });
  ports_->layer.SetWindowsPrinterRoad(pass_through_.get());
  MakeToolPorts();
  download_windows_ = std::make_unique<AutoDownloadWindows>(context_, *ports_, hooks_, setup.opener);
  MakeEditor(std::move(setup.opener));
  MakeWindows();
  // Needs the main window, so it comes after MakeWindows. ShowWorkerMessage and UpdateDebugDisplay
  // use the pointer without a check and must not be called before this line has run.
  caller_ = std::make_unique<ui::WindowCaller>(&Main());
}

// The paths that lead from workers to windows are closed first, then the threads are stopped with
// a time bound. All of this happens in the body, while the ports, the editor and the windows are
// still alive, because members are destroyed only after it.
PervaneApp::~PervaneApp() {
  caller_->Close();
  port_view_->Close();
  monitor_view_->Close();
  shell_.threads.Stop(kThreadStopBound);
}

// The cast is unchecked, so this may be called only once MakeWindows has registered
// "AppSupportForm".
MainWindow& PervaneApp::Main() { return *static_cast<MainWindow*>(registry_.Get("AppSupportForm")); }

// Walks kWindowOrder, registers one entry per name and, when all of them stand, connects the
// windows that work together. The order is part of the contract: the "DistAgreementForm" and
// "ReadMeForm" branches call Main(), so "AppSupportForm" has to come before both.
void PervaneApp::MakeWindows() {
  for (const char* name_text : kWindowOrder) {
    const std::string name = name_text;
    std::unique_ptr<QWidget> window;
    if (name == "AppSupportForm") {
      window = std::make_unique<MainWindow>(context_, ports_->layer.serial);
    } else if (name == "EventViewerForm") {
      window = std::make_unique<EventViewerWindow>(context_);
    } else if (name == "DistAgreementForm") {
      window = std::make_unique<NoticeWindow>(Main().Notice());
    } else if (name == "AboutForm") {
      window = std::make_unique<AboutWindow>(context_);
    } else if (name == "AboutZYMEditorForm") {
      window = std::make_unique<AboutZymEditorWindow>();
    } else if (name == "AboutMonitorForm") {
      window = std::make_unique<AboutMonitorWindow>();
    } else if (name == "FileContentsForm") {
      window = std::make_unique<FileContentsWindow>(context_);
    } else if (name == "AddPrinterForm") {
      auto editor = std::make_unique<ClassEditorWindow>(context_, *class_store_);
      // Called here because SetupGrids belongs to the concrete type, which is out of reach once
      // the pointer has become a plain QWidget.
      editor->SetupGrids();
      window = std::move(editor);
    } else if (name == "PCLStringsForm") {
      window = std::make_unique<CommandStringsWindow>(context_, *strings_output_);
    } else if (name == "ZYMEdStringsForm") {
      window = std::make_unique<EditorStringsWindow>(context_);
    } else if (name == "MakePrintFileForm") {
      window = std::make_unique<MakePrintFileWindow>(context_);
    } else if (name == "ErrorForm") {
      window = std::make_unique<ErrorWindow>();
    } else if (name == "PrinterDLoadForm") {
      window = std::make_unique<PrinterDLoadWindow>(context_);
    } else if (name == "ConfigAppForm") {
      window = std::make_unique<ConfigAppWindow>(context_);
    } else if (name == "ExceptionForm") {
      window = std::make_unique<ExceptionWindow>(context_);
    } else if (name == "PrnConfigMainForm") {
      window = std::make_unique<PrnConfigMainWindow>(context_);
    } else if (name == "AppDebugForm") {
      window = std::make_unique<AppDebugWindow>();
    } else if (name == "ReadMeForm") {
      auto read_me = std::make_unique<ReadMeWindow>();
      // The picture is fetched before the move. Moving the unique_ptr does not move the window
      // itself, so what the main window was given stays in place.
      Main().SetReadMePicture(read_me->Picture3());
      window = std::move(read_me);
    } else if (name == "PrinterStatusForm") {
      window = std::make_unique<download::PrinterStatusForm>();
    } else if (name == "ZYMEditForm") {
      auto edit = std::make_unique<editor::ZymEditWindow>(context_, *editor_);
      edit->SetMonitorPorts(ports_.get());
      window = std::move(edit);
    } else if (name == "ZYMEditImageForm") {
      window = std::make_unique<editor::ZymEditImageWindow>(context_, *editor_);
    } else if (name == "ZYMCommSetupForm") {
      window = std::make_unique<editor::ZymCommSetupWindow>(context_, *editor_);
    } else if (name == "ZYMPrintForm") {
      window = std::make_unique<editor::ZymPrintWindow>(context_, *editor_);
    } else if (name == "PortSettingsForm") {
      auto settings = std::make_unique<PortSettingsWindow>(context_, ports_->layer, *pass_through_, *canvas_);
      // ShowModal returns only when the sender has closed, and then the mark goes back to kOther.
      // ShowModal also sets the mark itself, from the name of the active modal window, so the two
      // places must agree.
      settings->SetSenderOpener([this] {
        auto* sender = dynamic_cast<CommandStringsWindow*>(Window("PCLStringsForm"));
        if (sender) sender->SetOpenedFrom(tools::OpenedFrom::kPortSettings);
        ShowModal("PCLStringsForm", nullptr);
        if (sender) sender->SetOpenedFrom(tools::OpenedFrom::kOther);
      });
      window = std::move(settings);
    } else if (name == "PrintFileForm") {
      window = std::make_unique<PrintFileWindow>(context_, *port_view_,
                                                 platform::printer_port_opener(shell_.clock()));
    } else if (name == "PrinterDLLForm") {
      window = std::make_unique<PrinterDllWindow>(context_, *spooler_, *pass_through_, *port_view_);
    } else if (name == "ZYMUtilityForm") {
      window = std::make_unique<editor::ZymUtilityWindow>();
    } else if (name == "Rs232Form") {
      window = std::make_unique<Rs232Window>(context_, *ports_);
    } else if (name == "MinDLoadForm") {
      // A port is usable when it opens exclusively as a serial line.
      auto form = std::make_unique<download::MinDLoadForm>(context_, [this](const std::string& open_name) {
        // The port is opened only as a test and closed at once, which leaves it free for the
        // download. The pointer stays non-null after close(), so it still tells whether the
        // opening worked.
        auto opened = ports_->SerialOpener()(open_name);
        if (opened.channel) opened.channel->close();
        return opened.channel != nullptr;
      });
      form->SetHost(&download_windows_->MinHost());
      window = std::move(form);
    } else if (name == "UserFirmwareDLForm") {
      window = std::make_unique<download::UserFirmwareDLForm>(context_, ports_->layer);
    } else if (name == "PrintManagerForm") {
      auto manager = std::make_unique<PrintManagerWindow>(context_, ports_->layer);
      // From here on the port view has a window to work with; the ports themselves were built long
      // before it.
      port_view_->Attach(ports_->layer, *manager);
      window = std::move(manager);
    } else if (name == "SerialMonitorForm") {
      auto monitor = std::make_unique<SerialMonitorWindow>(context_, *ports_);
      monitor_view_->Attach(*monitor);
      window = std::move(monitor);
    } else if (AutoDownloadWindows::Owns(name)) {
      window = download_windows_->Make(name);
    } else if (!IsCarrier(name)) {
      const Later& later = LaterWindows().at(name);
      window = std::make_unique<LaterWindow>(context_, name_text, later.caption, later.back, later.module);
    }
    // Reached for carriers too, with `window` still null.
    registry_.Add(name, std::move(window));
    // The probe runs in the middle of the loop, when only the names up to this one are registered.
    // A view setter that it calls can reach just those windows, so moving "MinDLoadForm" in the
    // order changes which ones can be filled.
    if (name == "MinDLoadForm") shell_.ProbeMachine(*this);
  }
  // The alarm's blink timer blinks the download window's alarm picture and the editor's event lamp.
  Main().SetAlarmPictures([this](bool visible) {
    download_windows_->ShowAlarm(visible);
    editor_->event_lamp.tick();
    if (editor_->event_lamp_changed) editor_->event_lamp_changed();
  });
  // The strings pop-up feeds the editor's link or workspace.
  auto* edit_window = dynamic_cast<editor::ZymEditWindow*>(Window("ZYMEditForm"));
  // The connections from here down look up finished windows, so they have to stay behind the loop.
  // Each cast gives null for an absent window or one of another type, and the link is then left
  // out.
  strings_prompt_ = std::make_unique<editor::PromptAdapter>(prompt_, Window("ZYMEdStringsForm"));
  strings_target_ = std::make_unique<tools::EditorWorkspaceTarget>(*editor_, *strings_prompt_, [edit_window] {
    if (edit_window) edit_window->ShowWorkspace();
  });
  if (auto* popup = dynamic_cast<EditorStringsWindow*>(Window("ZYMEdStringsForm")))
    popup->SetTarget(strings_target_.get());
  // The RS-232 window opens the command-string sender, which fills the window's send boxes.
  auto* rs232 = dynamic_cast<Rs232Window*>(Window("Rs232Form"));
  auto* sender = dynamic_cast<CommandStringsWindow*>(Window("PCLStringsForm"));
  if (rs232) port_view_->SetStatusHintTarget([rs232](const std::string& hint) { rs232->SetPrinterStatusHint(hint); });
  if (rs232 && sender) {
    sender->SetRs232SendBoxes([rs232](const std::string& text) { rs232->FillSendBoxes(text); });
    rs232->SetSenderOpener([this, sender] {
      sender->SetOpenedFrom(tools::OpenedFrom::kRs232Window);
      ShowModal("PCLStringsForm", nullptr);
    });
  }
}

// Needs the ports and the pass-through. The class store takes the prompt by reference, so the
// prompt is made first; the prompt gets a function instead of a window, so its parent is chosen
// when it asks.
void PervaneApp::MakeToolPorts() {
  strings_output_ = std::make_unique<tools::PortLayerOutput>(ports_->layer);
  class_prompt_ = std::make_unique<WindowClassFilePrompt>(prompt_, [this] { return ActiveWindow(); });
  class_store_ = std::make_unique<tools::ClassTableStore>(ports_->classes, *class_prompt_,
                                                          ports_->class_file_name, shell_.exceptions);
  strings_output_->SetPassThrough(pass_through_.get());
}

void PervaneApp::MakeEditor(platform::SerialOpener opener) {
  editor_ = std::make_unique<editor::ZymEditor>(
      shell_.clock(), std::move(opener),
      [this](std::string_view text, int level) { shell_.events.Post(text, level); });
  editor_->SetExceptionLog(&shell_.exceptions);
  hooks_.editor_defaults = [this] { editor_->Defaults(); };
  // Blocks in both directions are copied into the serial monitor. The port number is worked out
  // from the link's port name for each block, so a change of port is followed without setting the
  // recorder again.
  editor_->link.SetRecorder([this](bool outgoing, std::span<const std::uint8_t> block) {
    editor::RecordRawStatus(ports_->monitor, editor::ComPortNumber(editor_->link.state().port_name), outgoing, block,
                            shell_.clock_record.Get());
  });
  // Wraps the hook instead of replacing it: what was installed before runs first, then the
  // editor's link is closed. Code that assigns this hook later must chain it in the same way, or
  // the link stays open.
  hooks_.close_port_files = [this, before = hooks_.close_port_files] {
    if (before) before();
    editor_->link.Close();
  };
}

// Start-up may itself end the program through Terminate, and then no window may be opened any
// more.
void PervaneApp::Start() {
  shell_.StartUp(*this, hooks_);
  if (Terminating()) return;
  Launch();
}

// The two "alone" downloads end the program when their window closes. A single module goes on to
// the main window, unless something in it has already asked to end.
void PervaneApp::Launch() {
  const LaunchPlan plan = shell_.ChooseLaunch();
  // In these modes no window stands behind the opened one, so its Back button is hidden. A missing
  // window or button is passed over.
  const auto hide_back = [this](const char* window, const char* button) {
    if (QWidget* w = Window(window)) {
      if (QWidget* back = w->findChild<QWidget*>(button)) back->hide();
    }
  };
  switch (plan.launch) {
    case Launch::kFirmwareWizardAlone:
      hide_back("UserFirmwareDLForm", "SpeedButton1");
      ShowModal("UserFirmwareDLForm", nullptr);
      // ShowModal blocks until the wizard closes. If the program was ended from inside it, this
      // second call returns at once.
      Terminate();
      return;
    case Launch::kAutoDownloadAlone:
      hide_back("AutoPrinterDLForm", "SpeedButton5");
      ShowModal("AutoPrinterDLForm", nullptr);
      Terminate();
      return;
    case Launch::kModuleAlone: {
      static const std::map<ConfigFlag, const char*> module_windows = {
          {kZymEditor, "ZYMEditForm"},
          {kPrinterDownload, "PrinterDLoadForm"},
          {kConfigurePrinters, "PrnConfigMainForm"},
          {kAddPrinterClass, "AddPrinterForm"},
          {kAutomaticDownload, "AutoPrinterDLForm"}};
      // No window is hidden or shown again around the module, as the main one is not up yet. A
      // module outside the five in the table makes at() throw.
      ShowModal(module_windows.at(plan.module), nullptr);
      break;
    }
    case Launch::kMainWindow: break;
  }
  if (!Terminating()) Main().showMaximized();
}

// Runs the named dialog in a nested event loop and returns when it closes. A name without a
// QDialog behind it is ignored, as is any call once the program is ending. When `from` is given,
// it is hidden meanwhile and shown again afterwards.
void PervaneApp::ShowModal(const std::string& name, QWidget* from) {
  auto* dialog = qobject_cast<QDialog*>(Window(name));
  if (dialog == nullptr || Terminating()) return;
  // The sender's opened-from mark: the window that opens it.
  if (auto* strings = dynamic_cast<CommandStringsWindow*>(dialog)) {
    // Callers that pass no window, such as the port settings and RS-232 openers, are recognised by
    // the modal window active at this moment. It must be read before exec(), which makes the
    // sender the active one.
    QWidget* opener = from != nullptr ? from : QApplication::activeModalWidget();
    strings->SetOpenedFrom(tools::OpenedFromWindow(opener ? opener->objectName().toStdString() : ""));
  }
  if (from != nullptr) from->hide();
  dialog->exec();
  // When Terminate closed the dialog, the opener stays hidden instead of coming back while the
  // program ends.
  if (from != nullptr && !Terminating()) from->show();
}

void PervaneApp::ShowBeside(const std::string& name) {
  QWidget* window = Window(name);
  if (window == nullptr || Terminating()) return;
  // A modal window blocks every window but its own children: the window joins the modal one while
  // it stands, and stands alone again afterwards.
  QWidget* modal = QApplication::activeModalWidget();
  // A window that is itself the active modal one gets no host, since it cannot be its own parent.
  QWidget* host = modal == window ? nullptr : modal;
  // setParent replaces the window flags and hides the widget. Passing the old flags with
  // Qt::Window keeps it a separate window instead of a panel inside the host, and the show() below
  // is needed even if it was visible before.
  if (window->parentWidget() != host) window->setParent(host, window->windowFlags() | Qt::Window);
  window->show();
  window->raise();
}

// The flag is set before anything else, so calls that come back here while dialogs close return at
// once, and ShowModal opens and reshows nothing. done() ends the nested loop of each visible
// dialog; the main loop is ended last, through `end_program_`.
void PervaneApp::Terminate() {
  if (terminating_) return;
  terminating_ = true;
  shell_.RequestTerminate();
  for (const std::string& name : registry_.Names()) {
    if (auto* dialog = qobject_cast<QDialog*>(registry_.Get(name)); dialog && dialog->isVisible()) {
      dialog->done(QDialog::Rejected);
    }
  }
  if (end_program_) end_program_();
}

void PervaneApp::QuitApplication() { shell_.QuitApplication(*this, hooks_); }

void PervaneApp::ShowDistributionNotice() { Main().ShowDistributionNotice(); }

// The lamp changes before its callback runs, so a listener reads the new state. The callback may
// be empty and is checked each time.
void PervaneApp::RaiseAlarm() {
  editor_->event_lamp.Raise();
  if (editor_->event_lamp_changed) editor_->event_lamp_changed();
  Main().RaiseAlarm();
}

void PervaneApp::LowerAlarm() {
  editor_->event_lamp.Lower();
  if (editor_->event_lamp_changed) editor_->event_lamp_changed();
  Main().LowerAlarm();
}

// Claim fails while a box with this text is pending or standing, and the new message is dropped,
// even if its caption differs. The strings are captured by value because the caller does not wait
// and its own may be gone when the box opens. Release comes after the box, so the same text can be
// shown again later.
void PervaneApp::ShowWorkerMessage(const std::string& text, const std::string& caption) {
  if (!worker_boxes_.Claim(text)) return;
  caller_->Post([this, text, caption] {
    prompt_.ShowMessage(ActiveWindow(), Qs(text), Qs(caption));
    worker_boxes_.Release(text);
  });
}

void PervaneApp::UpdateDebugDisplay(const DownloadDebugState& ports) {
  if (!shell_.switches.debug) return;
  {
    std::lock_guard lock(debug_mutex_);
    debug_ports_ = ports;
    // Only the first update since the last refresh posts a job. With three quick calls, the first
    // posts, the next two just replace `debug_ports_`, and the one refresh shows the third state.
    if (std::exchange(debug_posted_, true)) return;
  }
  caller_->Post([this] {
    DownloadDebugState latest;
    {
      // The copy and the reset of the flag share one lock: an update that arrives later finds the
      // flag down and posts again, so the last state is not lost. The window is updated outside
      // the lock, so workers do not wait for it.
      std::lock_guard lock(debug_mutex_);
      latest = debug_ports_;
      debug_posted_ = false;
    }
    if (auto* debug = dynamic_cast<AppDebugWindow*>(Window("AppDebugForm"))) {
      Guarded(shell_.exceptions, "%s - ConvertPortToImageNumber",
              [&] { debug->UpdateDownloadLines(shell_.switches.debug, latest); });
    }
  });
}

// Gives message boxes their parent: the modal window if one stands, otherwise the main window.
// Main() has to exist by then.
QWidget* PervaneApp::ActiveWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return &Main();
}

// Blocks for the answer; any result other than Ok counts as a refusal.
bool PervaneApp::AskOkCancel(const std::string& text, const std::string& caption) {
  return prompt_.Ask(ActiveWindow(), Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

// Like the other setters that cast, it does nothing when the lookup gives null, which lets the
// shell call it without knowing which windows exist.
void PervaneApp::SetFastTimerText(const std::string& text) {
  if (auto* window = dynamic_cast<AppDebugWindow*>(Window("AppDebugForm"))) window->SetFastTimerText(text);
}

void PervaneApp::SetOsText(const std::string& text) {
  if (auto* window = dynamic_cast<AboutWindow*>(Window("AboutForm"))) window->SetOsText(text);
  if (auto* window = dynamic_cast<AboutZymEditorWindow*>(Window("AboutZYMEditorForm")))
    window->SetOsText(text);
}

void PervaneApp::SetMainCaption(const std::string& text) { Main().setWindowTitle(Qs(text)); }

void PervaneApp::SetReadMeText(const std::string& text) {
  if (auto* window = dynamic_cast<ReadMeWindow*>(Window("ReadMeForm"))) window->SetText(text);
}

// Only the ready-made about line is shown; the separate version and date are ignored here.
void PervaneApp::SetVersionTexts(const std::string&, const std::string&, const std::string& about_line) {
  if (auto* window = dynamic_cast<AboutWindow*>(Window("AboutForm"))) window->SetVersionLine(about_line);
}

void PervaneApp::SetDialogFolders(const std::filesystem::path& folder) {
  if (auto* window = dynamic_cast<ConfigAppWindow*>(Window("ConfigAppForm")))
    window->SetDialogFolder(Qs(folder.string()));
}

void PervaneApp::SetReleaseDialogFolders(const std::filesystem::path& folder) {
  if (auto* window = dynamic_cast<ConfigAppWindow*>(Window("ConfigAppForm")))
    window->SetDialogFolder(Qs(folder.string()));
}

// The folder goes to both windows that load pictures from it; the download window is skipped if it
// is absent.
void PervaneApp::LoadPictures(const std::filesystem::path& folder) {
  Main().LoadPictures(folder);
  if (auto* download = dynamic_cast<download::AutoPrinterDLForm*>(Window("AutoPrinterDLForm"))) {
    download->LoadPictures(folder);
  }
}

}  // namespace zav::printer
