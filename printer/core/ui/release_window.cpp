/*
 * Shows the configuration flags as check boxes and lets the user change, load and save them. A
 * click on a module or download box takes a snapshot of all boxes, passes it with the shared
 * configuration to a rule function, and shows the snapshot that comes back, so the rules never
 * touch widgets. Opening a file refreshes the boxes from the configuration, while saving goes from
 * the boxes through the configuration to the file. Each activation brings the boxes in line with
 * the configuration again. Without kSeveralModules there is no window to go back to, and closing
 * this one ends the application.
 */
#include "printer/core/ui/release_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/ui/widgets.h"

namespace zav::printer {
namespace {

// The name serves as object name and as key into boxes_, so it must match the spelling in
// kBoxFields exactly.
struct ModuleBox {
  const char* name;
  const char* text;
  ConfigFlag flag;
};
constexpr ModuleBox kModuleBoxes[] = {
    {"ZYMEditCkBox", "ZYMEditor", kZymEditor},
    {"FirmDLCkBox", "Manual F/W Download", kManualDownload},
    {"ConFigPrnCkBox", "Configure Printers", kConfigurePrinters},
    {"SetupPortsCkBox", "Setup Ports", kSetupPorts},
    {"AddPrinterCkBox", "Add Printer Class", kAddPrinterClass},
    {"PrinterDLCkBox", "Printer Download", kPrinterDownload},
    {"ConfigRelCkBox", "Configure Release", kConfigureRelease},
};

// Each check box and the field of ReleaseBoxes that mirrors it.
const std::pair<const char*, bool ReleaseBoxes::*> kBoxFields[] = {
    {"ZYMEditCkBox", &ReleaseBoxes::zym_edit},       {"FirmDLCkBox", &ReleaseBoxes::firm_dl},
    {"PrinterDLCkBox", &ReleaseBoxes::printer_dl},   {"ConFigPrnCkBox", &ReleaseBoxes::config_prn},
    {"AddPrinterCkBox", &ReleaseBoxes::add_printer}, {"SetupPortsCkBox", &ReleaseBoxes::setup_ports},
    {"ConfigRelCkBox", &ReleaseBoxes::config_rel},   {"FirmWareRelCkBox", &ReleaseBoxes::firmware_rel},
    {"AutoDLCkBox", &ReleaseBoxes::auto_dl},         {"GamingCkBox", &ReleaseBoxes::gaming},
    {"MinGUICkBox", &ReleaseBoxes::min_gui},         {"KelvraDDriveCkBox", &ReleaseBoxes::kelvra},
    {"QZL80DLoadCkBox", &ReleaseBoxes::qzl80},
};

// Starting hints of the option boxes. The gaming and minimize boxes get a new hint with each
// click.
constexpr char kRs232Only[] = "Not Checked = RS232 Only!";
constexpr char kDDrive[] = "Use D Drive to Select F/W!";

std::vector<ui::FileFilter> OpenFilters() {
  return {{"XKVApplication.cfg", "*.cfg"},
          {"All Configuration Files (*.cfg)", "*.cfg"},
          {"All Files (*.*)", "*.*"}};
}

std::vector<ui::FileFilter> SaveFilters() {
  return {{"XKVApplication.cfg", "XKVApplication.cfg"},
          {"All Configuration.cfg (*.cfg)", "*.cfg"},
          {"All Files (*.*)", "*.*"}};
}

}  // namespace

ConfigAppWindow::ConfigAppWindow(UiContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setObjectName("ConfigAppForm");
  setWindowTitle("Pervane, Inc. - Configure Application Release");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  back_ = panel.Add(3, "Back to prior", "Back");
  save_ = panel.Add(2, "Save to file", "Save");
  select_ = panel.Add(1, "Select file", "Open");
  QToolButton* about = panel.Add(4, "About", "About");
  QToolButton* exit = panel.Add(5, "Exit Application", "Exit");
  // The original positions are kept because Activate moves the buttons and may run many times;
  // working from the current positions would shift them further each time.
  back_x_ = back_->x();
  save_x_ = save_->x();
  AddMemo(
      this, layout, "Memo1",
      {"LAUNCHING THE APP:",
       "The program looks for \"QVDApplication.cfg\" in the default directory, then for",
       "\"QVDMasterApp.cfg\", which enables all modules. Without either it ends.", "",
       "CUSTOM CONFIGURATION:",
       "Choose the modules with the check boxes and save them to \"QVDApplication.cfg\".", "",
       "DISTRIBUTION:", "\"QVDMasterApp.cfg\" is not normally distributed.", "", "CREATE NEW DISTRIBUTION:",
       "Remove \"QVDApplication.cfg\", launch with \"QVDMasterApp.cfg\" and press the main",
       "window's \"Create Application Release\" button."});
  auto* grid_holder = new QWidget(this);
  auto* grid = new QGridLayout(grid_holder);
  layout->addWidget(grid_holder);
  int row = 0;
  // Two boxes per row in order of creation: the seven module boxes take places 0 to 6, so the
  // firmware release box is number 7 and goes to row 3, column 1.
  const auto place = [&](QCheckBox* box) {
    grid->addWidget(box, row / 2, row % 2);
    ++row;
  };
  for (const ModuleBox& module : kModuleBoxes) {
    QCheckBox* box = AddBox(module.name, module.text);
    place(box);
    const ConfigFlag flag = module.flag;
    // Uses clicked and not toggled, because ShowBoxes sets the boxes from code, which sends
    // toggled but not clicked. With toggled, one click would set off the handlers of other boxes.
    // The snapshot already holds the new state of the clicked box.
    connect(box, &QCheckBox::clicked, this, [this, flag](bool checked) {
      ReleaseBoxes boxes = ReadBoxes();
      ClickModuleBox(flag, checked, context_.shell.config, boxes);
      ShowBoxes(boxes);
    });
  }
  // Hidden, yet still created, since ReadBoxes and ShowBoxes look up each name in kBoxFields.
  boxes_["SetupPortsCkBox"]->setVisible(false);
  place(AddBox("FirmWareRelCkBox", "Firmware Release"));
  place(AddBox("AutoDLCkBox", "Automatic F/W Download"));
  place(AddBox("GamingCkBox", "For Gaming F/W Download", kRs232Only));
  place(AddBox("MinGUICkBox", "Minimize GUI 4 Auto DLoad", kRs232Only));
  place(AddBox("KelvraDDriveCkBox", "Kelvra use DDrive To Load Files", kDDrive));
  place(AddBox("QZL80DLoadCkBox", "QZL-80 F/W Download", kDDrive));

  connect(boxes_["FirmWareRelCkBox"], &QCheckBox::clicked, this, [this](bool checked) {
    ReleaseBoxes boxes = ReadBoxes();
    const std::string reminder = ClickFirmwareRelease(checked, context_.shell.config, boxes);
    ShowBoxes(boxes);
    // Comes after ShowBoxes so that the boxes behind the message already show the result of the
    // click.
    ShowReminder(reminder);
  });
  connect(boxes_["AutoDLCkBox"], &QCheckBox::clicked, this, [this](bool checked) {
    ReleaseBoxes boxes = ReadBoxes();
    const std::string reminder = ClickAutoDownload(checked, context_.shell.config, boxes);
    ShowBoxes(boxes);
    ShowReminder(reminder);
  });
  const std::pair<const char*, ConfigFlag> options[] = {{"GamingCkBox", kGamingDownload},
                                                        {"MinGUICkBox", kMinimizeGui},
                                                        {"KelvraDDriveCkBox", kKelvraDDrive},
                                                        {"QZL80DLoadCkBox", kQzl80Download}};
  for (const auto& [name, flag] : options) {
    QCheckBox* box = boxes_[name];
    // Only these two boxes take over the hint returned by the click; the D drive boxes keep their
    // first one.
    const bool hint_follows = flag == kGamingDownload || flag == kMinimizeGui;
    // The flag is copied with an initializer because C++17 lambdas cannot capture a structured
    // binding by name. These options set their flag without a snapshot, as no other box depends on
    // them here.
    connect(box, &QCheckBox::clicked, this, [this, box, flag = flag, hint_follows](bool checked) {
      const std::string hint = ClickOptionBox(flag, checked, context_.shell.config);
      if (hint_follows) box->setToolTip(Qs(hint));
    });
  }
  // Starts disabled; from here on the gaming_enabled value of the snapshot decides.
  boxes_["GamingCkBox"]->setEnabled(false);

  connect(back_, &QToolButton::clicked, this, &QDialog::close);
  connect(select_, &QToolButton::clicked, this, [this] { SelectFile(); });
  connect(save_, &QToolButton::clicked, this, [this] { SaveToFile(); });
  connect(about, &QToolButton::clicked, this, [this] { context_.nav.ShowModal("AboutForm", nullptr); });
  connect(exit, &QToolButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  PlaceAtMainWindow(context_, this);
}

// A name must be used once only, as a second box would take the first one's place in the map.
QCheckBox* ConfigAppWindow::AddBox(const char* name, const char* text, const char* hint) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(name);
  if (hint) box->setToolTip(hint);
  boxes_[name] = box;
  return box;
}

ReleaseBoxes ConfigAppWindow::ReadBoxes() const {
  ReleaseBoxes boxes;
  // The lookup throws for an unknown name, so the constructor must have added all 13 boxes before
  // the first snapshot.
  for (const auto& [name, field] : kBoxFields) boxes.*field = boxes_.at(name)->isChecked();
  // One box can speak for all modules because ShowBoxes enables or disables the seven together.
  boxes.modules_enabled = boxes_.at("ZYMEditCkBox")->isEnabled();
  boxes.gaming_enabled = boxes_.at("GamingCkBox")->isEnabled();
  return boxes;
}

void ConfigAppWindow::ShowBoxes(const ReleaseBoxes& boxes) {
  for (const auto& [name, field] : kBoxFields) boxes_.at(name)->setChecked(boxes.*field);
  for (const ModuleBox& module : kModuleBoxes) boxes_.at(module.name)->setEnabled(boxes.modules_enabled);
  boxes_.at("GamingCkBox")->setEnabled(boxes.gaming_enabled);
}

void ConfigAppWindow::ShowReminder(const std::string& text) {
  // An empty text means that the click calls for no reminder.
  if (!text.empty()) context_.prompt.ShowMessage(this, Qs(text), kReleaseInfoCaption);
}

bool ConfigAppWindow::event(QEvent* event) {
  // Shown modally or brought back to the front: both are an activation.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) Activate();
  return QDialog::event(event);
}

void ConfigAppWindow::Activate() {
  PlaceAtMainWindow(context_, this);
  // With Back hidden, the other two buttons move up one place: Open goes to where Save was, and
  // Save to where Back was.
  if (!context_.shell.config.Flag(kSeveralModules)) {
    back_->hide();
    select_->move(save_x_, select_->y());
    save_->move(back_x_, save_->y());
  }
  // Starts from the present state, so a field that the set-up call leaves alone keeps its value on
  // screen.
  ReleaseBoxes boxes = ReadBoxes();
  SetupConfigAppCkBoxes(context_.shell.config, boxes);
  ShowBoxes(boxes);
  context_.nav.ShowDistributionNotice();
}

void ConfigAppWindow::SelectFile() {
  try {
    ui::FileDialogRequest request;
    request.filters = OpenFilters();
    request.directory = folder_ + "/XKVApplication.cfg";
    const auto answer = context_.prompt.OpenFile(this, request);
    if (!answer.accepted) return;
    const std::filesystem::path path = answer.path.toStdString();
    context_.shell.config.SetText(ConfigText::kAppConfigPath, path.string());
    // Lets ReadAppConfig ask the user and request the end of the program without knowing the
    // window. Only the Ok button counts as consent. The object lives on the stack, so it is valid
    // just for this call.
    struct Prompt final : ConfigPrompt {
      explicit Prompt(ConfigAppWindow* w, UiContext& c) : window(w), context(c) {}
      bool AskOkCancel(const std::string& text, const std::string& caption) override {
        return context.prompt.Ask(window, Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
      }
      void RequestTerminate() override { context.nav.Terminate(); }
      ConfigAppWindow* window;
      UiContext& context;
    } prompt(this, context_);
    ReadAppConfig(path, context_.shell.StartDirectory() / kMasterConfigFile, context_.shell.config, prompt,
                  context_.shell.exceptions);
    // The file may have changed any flag, so the boxes are set from the configuration once more.
    ReleaseBoxes boxes = ReadBoxes();
    SetupConfigAppCkBoxes(context_.shell.config, boxes);
    ShowBoxes(boxes);
  } catch (const std::exception& error) {
    // Exceptions are logged and stopped here because Qt does not support them passing out of a
    // slot.
    context_.shell.exceptions.AddCaughtAs("%s - ConfigAppForm::SelectFileClk", error.what());
  }
}

void ConfigAppWindow::SaveToFile() {
  try {
    ui::FileDialogRequest request;
    request.filters = SaveFilters();
    // Saving may name a file that does not exist yet.
    request.must_exist = false;
    request.directory = folder_ + "/XKVApplication.cfg";
    const auto answer = context_.prompt.SaveFile(this, request);
    if (!answer.accepted) return;
    // Must precede the write, which takes its contents from the configuration and not from the
    // boxes. Cancelling the dialog returns before this step.
    ReadConfigAppCkBoxes(ReadBoxes(), context_.shell.config);
    if (!WriteConfigImage(answer.path.toStdString(), context_.shell.config)) {
      context_.prompt.Ask(this, kWriteErrorText, kFileInformation, QMessageBox::Ok | QMessageBox::Cancel);
    }
  } catch (const std::exception& error) {
    context_.shell.exceptions.AddCaughtAs("%s - ConfigAppForm::SaveToFileClk", error.what());
  }
}

void ConfigAppWindow::closeEvent(QCloseEvent* event) {
  // The base class goes first because it can refuse the close; the application ends only if the
  // event is still accepted afterwards.
  QDialog::closeEvent(event);
  if (event->isAccepted() && !context_.shell.config.Flag(kSeveralModules)) context_.nav.Terminate();
}

}  // namespace zav::printer
