#include "printer/app/pervane_app.h"

#include <QApplication>
#include <QDialog>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "printer/core/ui/log_windows.h"
#include "printer/core/ui/main_window.h"
#include "printer/core/ui/release_window.h"
#include "printer/core/ui/small_windows.h"
#include "printer/download/ui/min_dload_form.h"
#include "printer/download/ui/user_firmware_dl_form.h"
#include "printer/editor/ui/zym_windows.h"
#include "printer/tools/editor_strings_target.h"
#include "printer/tools/ui/class_editor_window.h"
#include "printer/tools/ui/file_contents_window.h"
#include "printer/tools/ui/print_file_windows.h"
#include "printer/tools/ui/strings_windows.h"

namespace zav::printer {
namespace {

// A window that a later subsystem brings: its caption and, for a module window, its Back button
// and the single-module close rules.
class LaterWindow final : public ModuleWindow {
 public:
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

struct Later {
  const char* caption;
  const char* back = nullptr;
  bool module = false;
};

const std::map<std::string, Later>& LaterWindows() {
  static const std::map<std::string, Later> windows = {
      {"PortSettingsForm", {"Pervane Inc.- Port Settings"}},
      {"Rs232Form", {"Pervane Inc. - Serial Ports Setup!"}},
      {"PrintManagerForm", {"XKV Direct To Serial Port Print Manager"}},
      {"PrintFileForm", {"Harkon Instruments Print File"}},
      {"SerialMonitorForm", {"Pervane Inc. Serial Port Monitor!"}},
      {"AboutMonitorForm", {""}},
      {"PrinterDLLForm", {"XKV Printer Setup"}},
      {"ZYMEditImageForm", {"Region"}},
      {"AutoPrinterDLForm", {"Pervane Inc. - Auto Detect and Download To Printer(s)!", "SpeedButton5", true}},
      {"AutoDLPrefForm", {"Pervane Inc. - Auto Download Preferences!"}},
      {"ViewSelectionsForm", {""}},
      {"PrinterStatusForm", {""}},
      {"ADLPrinterRecoveryForm", {"Harkon Instruments-Printer Recovery!!!"}},
      {"ZYMEditForm", {"Sample.ZYM", "SpeedButton1", true}},
      {"ZYMCommSetupForm", {"ZYM Edotor CommSetup"}},
      {"ZYMPrintForm", {"Harkon Instruments - ZYM Editor Print Job"}},
  };
  return windows;
}

// Until the monitor window shows them, monitor lines go nowhere.
class NoMonitorDisplay final : public MonitorView {
 public:
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};
// The class editor's records until the port layer brings the printer class table.
tools::PrinterClassStore& NoClassRecords() {
  class Empty final : public tools::PrinterClassStore {
   public:
    std::vector<std::string> ClassNames() const override { return std::vector<std::string>(256); }
    void SaveThisPC(int) override {}
  };
  static Empty store;
  return store;
}

// The sender's ports until the port layer brings them: none selected.
tools::PrinterOutput& NoPrinterPort() {
  class None final : public tools::PrinterOutput {
   public:
    bool SerialSelected() const override { return false; }
    bool SerialOpen() const override { return false; }
    int SerialPortNumber() const override { return 0; }
    bool ParallelSelected() const override { return false; }
    bool PassThroughOn() const override { return false; }
    void SerialString(std::string_view) override {}
    void ParallelString(std::string_view) override {}
    void PassThroughParallel(const std::vector<std::string>&) override {}
  };
  static None output;
  return output;
}

bool IsCarrier(const std::string& name) {
  return name == "PrinterClassForm" || name == "AutoDLCommForm" || name == "XKVUtilityForm" ||
         name == "StartupForm" || name == "ZYMUtilityForm";
}

}  // namespace

PervaneApp::PervaneApp(AppSetup setup)
    : shell_(ShellSetup{setup.clock, setup.calendar, setup.start_directory, setup.opener}),
      prompt_(setup.prompt),
      end_program_(std::move(setup.end_program)) {
  port_view_ = std::make_unique<WindowPortView>(prompt_);
  monitor_view_ = std::make_unique<NoMonitorDisplay>();
  ports_ = std::make_unique<PrinterPorts>(shell_, *port_view_, *monitor_view_, setup.opener,
                                          platform::printer_port_opener(setup.clock));
  ports_->Install(hooks_);
  download_windows_ = std::make_unique<AutoDownloadWindows>(context_, *ports_, hooks_, setup.opener);
  MakeEditor(std::move(setup.opener));
  MakeWindows();
  caller_ = std::make_unique<ui::WindowCaller>(&Main());
}

PervaneApp::~PervaneApp() {
  caller_->Close();
  port_view_->Close();
  shell_.threads.Stop(kThreadStopBound);
}

MainWindow& PervaneApp::Main() { return *static_cast<MainWindow*>(registry_.Get("AppSupportForm")); }

void PervaneApp::MakeWindows() {
  for (const char* name_text : kWindowOrder) {
    const std::string name = name_text;
    std::unique_ptr<QWidget> window;
    if (name == "AppSupportForm") {
      window = std::make_unique<MainWindow>(context_);
    } else if (name == "EventViewerForm") {
      window = std::make_unique<EventViewerWindow>(context_);
    } else if (name == "DistAgreementForm") {
      window = std::make_unique<NoticeWindow>(Main().Notice());
    } else if (name == "AboutForm") {
      window = std::make_unique<AboutWindow>(context_);
    } else if (name == "AboutZYMEditorForm") {
      window = std::make_unique<AboutZymEditorWindow>();
    } else if (name == "FileContentsForm") {
      window = std::make_unique<FileContentsWindow>(context_);
    } else if (name == "AddPrinterForm") {
      auto editor = std::make_unique<ClassEditorWindow>(context_, NoClassRecords());
      editor->SetupGrids();
      window = std::move(editor);
    } else if (name == "PCLStringsForm") {
      window = std::make_unique<CommandStringsWindow>(context_, NoPrinterPort());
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
      Main().SetReadMePicture(read_me->Picture3());
      window = std::move(read_me);
    } else if (name == "ZYMEditForm") {
      window = std::make_unique<editor::ZymEditWindow>(context_, *editor_);
    } else if (name == "ZYMEditImageForm") {
      window = std::make_unique<editor::ZymEditImageWindow>(context_, *editor_);
    } else if (name == "ZYMCommSetupForm") {
      window = std::make_unique<editor::ZymCommSetupWindow>(context_, *editor_);
    } else if (name == "ZYMPrintForm") {
      window = std::make_unique<editor::ZymPrintWindow>(context_, *editor_);
    } else if (name == "Rs232Form") {
      window = std::make_unique<Rs232Window>(context_, *ports_);
    } else if (name == "MinDLoadForm") {
      // A port is usable when it opens exclusively as a serial line.
      auto form = std::make_unique<download::MinDLoadForm>(context_, [this](const std::string& open_name) {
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
      port_view_->Attach(ports_->layer, *manager);
      window = std::move(manager);
    } else if (AutoDownloadWindows::Owns(name)) {
      window = download_windows_->Make(name);
    } else if (!IsCarrier(name)) {
      const Later& later = LaterWindows().at(name);
      window = std::make_unique<LaterWindow>(context_, name_text, later.caption, later.back, later.module);
    }
    registry_.Add(name, std::move(window));
    if (name == "MinDLoadForm") shell_.ProbeMachine(*this);
  }
  // The strings pop-up feeds the editor's link or workspace.
  auto* edit_window = dynamic_cast<editor::ZymEditWindow*>(Window("ZYMEditForm"));
  strings_prompt_ = std::make_unique<editor::PromptAdapter>(prompt_, Window("ZYMEdStringsForm"));
  strings_target_ = std::make_unique<tools::EditorWorkspaceTarget>(*editor_, *strings_prompt_, [edit_window] {
    if (edit_window) edit_window->ShowWorkspace();
  });
  if (auto* popup = dynamic_cast<EditorStringsWindow*>(Window("ZYMEdStringsForm"))) popup->SetTarget(strings_target_.get());
}

void PervaneApp::MakeEditor(platform::SerialOpener opener) {
  editor_ = std::make_unique<editor::ZymEditor>(
      shell_.clock(), std::move(opener),
      [this](std::string_view text, int level) { shell_.events.Post(text, level); });
  hooks_.editor_defaults = [this] { editor_->Defaults(); };
  hooks_.close_port_files = [this, before = hooks_.close_port_files] {
    if (before) before();
    editor_->link.Close();
  };
}

void PervaneApp::Start() {
  shell_.StartUp(*this, hooks_);
  if (Terminating()) return;
  Launch();
}

void PervaneApp::Launch() {
  const LaunchPlan plan = shell_.ChooseLaunch();
  const auto hide_back = [this](const char* window, const char* button) {
    if (QWidget* w = Window(window)) {
      if (QWidget* back = w->findChild<QWidget*>(button)) back->hide();
    }
  };
  switch (plan.launch) {
    case Launch::kFirmwareWizardAlone:
      hide_back("UserFirmwareDLForm", "SpeedButton1");
      ShowModal("UserFirmwareDLForm", nullptr);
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
      ShowModal(module_windows.at(plan.module), nullptr);
      break;
    }
    case Launch::kMainWindow: break;
  }
  if (!Terminating()) Main().showMaximized();
}

void PervaneApp::ShowModal(const std::string& name, QWidget* from) {
  auto* dialog = qobject_cast<QDialog*>(Window(name));
  if (dialog == nullptr || Terminating()) return;
  if (from != nullptr) from->hide();
  dialog->exec();
  if (from != nullptr && !Terminating()) from->show();
}

void PervaneApp::ShowBeside(const std::string& name) {
  QWidget* window = Window(name);
  if (window == nullptr || Terminating()) return;
  // A modal window blocks every window but its own children: the window joins the modal one while
  // it stands, and stands alone again afterwards.
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* host = modal == window ? nullptr : modal;
  if (window->parentWidget() != host) window->setParent(host, window->windowFlags() | Qt::Window);
  window->show();
  window->raise();
}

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

void PervaneApp::RaiseAlarm() { Main().RaiseAlarm(); }

void PervaneApp::LowerAlarm() { Main().LowerAlarm(); }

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
    if (std::exchange(debug_posted_, true)) return;
  }
  caller_->Post([this] {
    DownloadDebugState latest;
    {
      std::lock_guard lock(debug_mutex_);
      latest = debug_ports_;
      debug_posted_ = false;
    }
    if (auto* debug = dynamic_cast<AppDebugWindow*>(Window("AppDebugForm"))) {
      debug->UpdateDownloadLines(shell_.switches.debug, latest);
    }
  });
}

QWidget* PervaneApp::ActiveWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return &Main();
}

bool PervaneApp::AskOkCancel(const std::string& text, const std::string& caption) {
  return prompt_.Ask(ActiveWindow(), Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

void PervaneApp::SetFastTimerText(const std::string& text) {
  if (auto* window = dynamic_cast<AppDebugWindow*>(Window("AppDebugForm"))) window->SetFastTimerText(text);
}

void PervaneApp::SetOsText(const std::string& text) {
  if (auto* window = dynamic_cast<AboutWindow*>(Window("AboutForm"))) window->SetOsText(text);
  if (auto* window = dynamic_cast<AboutZymEditorWindow*>(Window("AboutZYMEditorForm"))) window->SetOsText(text);
}

void PervaneApp::SetMainCaption(const std::string& text) { Main().setWindowTitle(Qs(text)); }

void PervaneApp::SetReadMeText(const std::string& text) {
  if (auto* window = dynamic_cast<ReadMeWindow*>(Window("ReadMeForm"))) window->SetText(text);
}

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

void PervaneApp::LoadPictures(const std::filesystem::path& folder) { Main().LoadPictures(folder); }

}  // namespace zav::printer
