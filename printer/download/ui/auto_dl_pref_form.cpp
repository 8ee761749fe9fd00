/*
 * Edits the session's preferences record in place from a window. A user action runs a handler,
 * mostly inside Logged; the handler changes the record, Tell reports the outcome, and
 * UpdatePreferences writes the record back into the controls and applies the serial ports again.
 * While code sets the controls, suppress_ keeps their change handlers from taking that for user
 * input. The popup_ and files_ lists are filled row for row, and slf_mode_ tells PopupChosen which
 * kind of entry they hold. BackToPrior runs the closing steps and sets closing_by_back_ so that
 * closeEvent asks nothing.
 */
#include "printer/download/ui/auto_dl_pref_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/ui/ui_context.h"
#include "printer/download/format_text.h"

namespace zav::printer::download {
namespace {

// Hands back the pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// "label|patterns|label|patterns" as the dialog's filters.
std::vector<ui::FileFilter> Filters(const std::string& filter) {
  const QStringList parts = Qs(filter).split('|');
  std::vector<ui::FileFilter> filters;
  // "*.dat|*.dat|All Files(*.*)|*.*" splits into four parts and gives two filters. A last part
  // without a partner is dropped, and an empty text gives no filter.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
  return filters;
}

// The SelectionCase of each factory-command box, Linkara then RS232.
constexpr std::array<int, 3> kLinkaraCases{1, 2, 3};
// Both tables must keep consecutive numbers in box order, because Select works out the box from
// the case number by arithmetic and does not look here.
constexpr std::array<int, 3> kRS232Cases{4, 5, 6};

}  // namespace

AutoDLPrefForm::AutoDLPrefForm(AutoDLSession& session, ui::Prompt& prompt, PrefFormHooks hooks, QWidget* parent)
    : QDialog(parent), session_(session), prompt_(prompt), hooks_(std::move(hooks)) {
  setObjectName("AutoDLPrefForm");
  setWindowTitle("Pervane Inc. - Auto Download Preferences!");
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QHBoxLayout;
  auto* back = Named(new QToolButton(this), "SpeedButton5");
  back->setText("Back to Prior");
  back->setToolTip("Back to Prior");
  connect(back, &QToolButton::clicked, this, [this] { Logged("AutoDLPrefForm::SpeedButton5Click", [this] { BackToPrior(); }); });
  auto* load = Named(new QToolButton(this), "SpeedButton1");
  load->setText("Load");
  load->setToolTip("Load Preferences from a File!");
  connect(load, &QToolButton::clicked, this, [this] { Logged("AutoDLPrefForm::SpeedButton1Click", [this] { LoadFromFile(); }); });
  file_label_ = Named(new QLabel("No Preference File  Loaded!", this), "Label1");
  type_group_ = Named(new QGroupBox("  Select Type of Download ", this), "RadioGroup1");
  type_group_->setToolTip("Determines the Type of Firmware to be Downloaded!");
  auto* types = new QHBoxLayout(type_group_);
  type_rs232_ = new QRadioButton("RS232", type_group_);
  type_linkara_ = new QRadioButton("Linkara", type_group_);
  type_linkara_->setChecked(true);
  types->addWidget(type_rs232_);
  types->addWidget(type_linkara_);
  // The item numbers differ from the stored types: item 0 (RS232) becomes download_type 2 and item
  // 1 (Linkara) becomes 1.
  connect(type_rs232_, &QRadioButton::clicked, this, [this] {
    if (!suppress_) Logged("SetupTypeOfDownload", [this] { SetupTypeOfDownload(0); });
  });
  connect(type_linkara_, &QRadioButton::clicked, this, [this] {
    if (!suppress_) Logged("SetupTypeOfDownload", [this] { SetupTypeOfDownload(1); });
  });
  for (QWidget* w : std::initializer_list<QWidget*>{back, load, file_label_, type_group_}) panel->addWidget(w);
  layout->addLayout(panel);

  auto* files = Named(new QGroupBox(" Select Download Files to Use  ", this), "GroupBox1");
  auto* groups = new QHBoxLayout(files);
  linkara_ = BuildGroup(true);
  rs232_ = BuildGroup(false);
  groups->addWidget(linkara_.box);
  groups->addWidget(rs232_.box);
  layout->addWidget(files);

  comm_group_ = Named(new QGroupBox(" Setup Communications ", this), "GroupBox4");
  auto* comm = new QVBoxLayout(comm_group_);
  comm->addWidget(new QLabel("Select Comm Ports For Auto Mode", comm_group_));
  ports_ = Named(new QListWidget(comm_group_), "ListBox1");
  ports_->setSelectionMode(QAbstractItemView::MultiSelection);
  // These nine rows stand until UpdatePreferences replaces them with the names of the ports found.
  for (int i = 1; i <= 9; ++i) ports_->addItem(QString("Comm Port %1").arg(i));
  comm->addWidget(ports_);
  auto* apply = Named(new QPushButton("Apply", comm_group_), "Button1");
  connect(apply, &QPushButton::clicked, this, [this] { Logged("ADLApplyPreferences", [this] { Apply(); }); });
  comm->addWidget(apply);
  baud_ = Named(new QComboBox(comm_group_), "ComboBox41");
  baud_->setToolTip("Select Baud Rate!");
  // A rate missing from this list cannot be shown: setCurrentText on a box that is not editable
  // keeps the old choice when no text matches.
  baud_->addItems({"600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
  comm->addWidget(baud_);
  layout->addWidget(comm_group_);

  popup_ = Named(new QListWidget(this), "ListBox3");
  popup_->hide();
  // Lets eventFilter see Escape before the list does.
  popup_->installEventFilter(this);
  // itemActivated serves the Enter key and itemClicked a plain click. Both pass the row, which is
  // also the index into files_.
  connect(popup_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { PopupChosen(popup_->row(item)); });
  connect(popup_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { PopupChosen(popup_->row(item)); });
  layout->addWidget(popup_);
  // Stays hidden for good: row n holds the file name that belongs to the text in row n of popup_.
  files_ = Named(new QListWidget(this), "ListBox4");
  files_->hide();
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
}

// Builds the box for either type from the same code. The Group returned is a set of pointers; the
// widgets themselves belong to their Qt parents, so copying it is harmless. The lambdas capture
// values, not the local Group.
AutoDLPrefForm::Group AutoDLPrefForm::BuildGroup(bool linkara) {
  Group g;
  g.box = Named(new QGroupBox(linkara ? " Linkara " : " RS232 ", this), linkara ? "GroupBox2" : "GroupBox3");
  g.box->setToolTip("Remove Check To Select New File!");
  auto* grid = new QVBoxLayout(g.box);
  struct Box {
    const char* name;
    const char* caption;
    const char* hint;
  };
  const std::array<Box, 3> boxes =
      linkara ? std::array<Box, 3>{Box{"CheckBox5", "Use Factory PRNSTAT.NX", "Gets Printer Status(Linkara)"},
                                   Box{"CheckBox3", "Use Factory FLUSHBC.NX", "Flushes Printer Firmware!"},
                                   Box{"CheckBox7", "Use Factory Printer Is Flushed Answer", "Printer IS Flushed!"}}
              : std::array<Box, 3>{Box{"CheckBox6", "Use PRNSTAT.A", "Get Printer Status(ZYM)"},
                                   Box{"CheckBox4", "Use Factory FLUSHZYM.A", "Flushes Printer Firmware!"},
                                   Box{"CheckBox8", "Use Factory Printer Is Flushed Answer", "Printer IS Flushed!"}};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    auto* box = Named(new QCheckBox(boxes[i].caption, g.box), boxes[i].name);
    box->setToolTip(boxes[i].hint);
    // Set before toggled is connected, so building the window starts no file choice.
    box->setChecked(true);
    grid->addWidget(box);
    const int selection_case = (linkara ? kLinkaraCases : kRS232Cases)[i];
    // Only removing the check chooses a file.
    connect(box, &QCheckBox::toggled, this, [this, selection_case](bool on) {
      // Clearing "Use Factory FLUSHZYM.A", second in the RS232 table, calls Select(5).
      if (!on && !suppress_) Select(selection_case);
    });
    g.commands[i] = box;
  }
  g.soft_loader = Named(new QCheckBox("Use st200app.bin", g.box), linkara ? "CheckBox11" : "CheckBox12");
  g.soft_loader->setToolTip("Soft Loader!");
  g.soft_loader->setChecked(true);
  // Disabled, so the user sees that the soft loader is used but cannot clear the check.
  g.soft_loader->setEnabled(false);
  grid->addWidget(g.soft_loader);
  g.slf = Named(new QCheckBox("Use Supplemental Load File", g.box), linkara ? "CheckBox14" : "CheckBox13");
  connect(g.slf, &QCheckBox::toggled, this, [this, linkara](bool on) {
    Logged(linkara ? "AutoDLPrefForm::CheckBox14Click" : "AutoDLPrefForm::CheckBox13Click",
           [&] { SLFBox(linkara, on); });
  });
  grid->addWidget(g.slf);
  g.reload = Named(new QCheckBox(linkara ? "Reload If same Version is Detected in Printer"
                                         : "Reload If Same Version is Detected in Printer",
                                 g.box),
                   linkara ? "CheckBox1" : "CheckBox2");
  g.reload->setToolTip("Tells Auto D/Load to Reload SAME Version To Printer!!");
  connect(g.reload, &QCheckBox::toggled, this, [this](bool on) {
    if (suppress_) return;
    // Both groups write this one field, so the setting is shared; the other group's box catches up
    // when UpdatePreferences next sets both.
    session_.prefs().reload_same_version = on ? 1 : 0;
    session_.prefs().prefs_changed = 1;
  });
  grid->addWidget(g.reload);
  auto* quick = Named(new QPushButton("Quick Select", g.box), linkara ? "Button2" : "Button3");
  quick->setToolTip("Select Firmware By Version!");
  connect(quick, &QPushButton::clicked, this, [this] { Logged("LoadUpFirmwareListBox", [this] { QuickSelect(); }); });
  auto* select = Named(new QPushButton("Select Firmware", g.box), linkara ? "Button8" : "Button9");
  select->setToolTip("Select By File Name!");
  connect(select, &QPushButton::clicked, this, [this, linkara] {
    // Cases 8 and 10 lie above 6, so Select never looks for a factory box to check again.
    Logged(linkara ? "AutoDLPrefForm::Button8Click" : "AutoDLPrefForm::Button9Click",
           [this, linkara] { Select(linkara ? 8 : 10); });
  });
  auto* view = Named(new QPushButton("View Selections", g.box), linkara ? "Button4" : "Button5");
  view->setToolTip("Verify Selections");
  connect(view, &QPushButton::clicked, this, [this] {
    // A hook may be left empty, and calling an empty std::function throws, hence the test.
    if (hooks_.view_selections) hooks_.view_selections();
  });
  for (QWidget* w : std::initializer_list<QWidget*>{quick, select, view}) grid->addWidget(w);
  g.version = Named(new QLabel("Firmware Version", g.box), linkara ? "Label2" : "Label3");
  g.version->setToolTip("Version?");
  grid->addWidget(g.version);
  return g;
}

void AutoDLPrefForm::ShowBox(const PrefBox& box) { prompt_.ShowMessage(this, Qs(box.text), Qs(box.title)); }

void AutoDLPrefForm::Tell(const PrefOutcome& outcome) {
  // Lines are logged first, so they are not held up while the box waits for the user.
  for (const LogLine& line : outcome.lines) {
    if (hooks_.log) hooks_.log(line);
  }
  if (outcome.box) ShowBox(*outcome.box);
}

std::optional<std::filesystem::path> AutoDLPrefForm::AskFile(const std::string& name, const std::string& filter) {
  ui::FileDialogRequest request;
  request.title = Qs(name);
  request.filters = Filters(filter);
  // The starting folder depends on the drive flag and not on the folder of an earlier choice.
  request.directory = Qs(DialogStartFolder(session_.switches().drive_flag, {}).string());
  const ui::FileDialogResult result = prompt_.OpenFile(this, request);
  if (!result.accepted) return std::nullopt;
  return std::filesystem::path(result.path.toStdString());
}

void AutoDLPrefForm::Select(int selection_case) {
  AutoDLPrefRecord& prefs = session_.prefs();
  prefs.selection_case = static_cast<std::uint8_t>(selection_case);
  const SelectionDialog dialog = SelectionDialogFor(selection_case);
  // Cancelling does not end the routine: the empty choice still goes to SelectingPreferences,
  // whose result says whether the factory box gets its check back.
  const auto chosen = AskFile(dialog.file_name, dialog.filter);
  SelectionResult result;
  const bool selected = editor::RunLogged(session_.exception_log(), "SelectingPreferences", [&] {
    result = SelectingPreferences(prefs, selection_case, chosen, session_.start_folder(),
                                  session_.switches().minimal_interface, session_.switches().drive_flag,
                                  session_.ContainerTaker());
  });
  // After a throw the result is not filled in, so nothing is reported and the controls stay as
  // they are.
  if (!selected) return;
  Tell(result.outcome);
  if (result.recheck_factory_box && selection_case <= 6) {
    suppress_ = true;
    const Group& g = selection_case <= 3 ? linkara_ : rs232_;
    // Case 5 is above 3, so the group is rs232_, and (5 - 1) % 3 = 1 picks its second box.
    g.commands[static_cast<std::size_t>((selection_case - 1) % 3)]->setChecked(true);
    suppress_ = false;
  }
  if (result.container && result.container->controls) SetControls(*result.container->controls);
  // Comes last so that the record decides the SLF checks over what SetControls put there. The
  // enabled states of the SLF and reload boxes stay, since UpdatePreferences does not touch them.
  RefreshPreferences();
}

void AutoDLPrefForm::SetControls(const SLFControls& controls) {
  // Without this, clearing an SLF check here would run SLFBox and wipe slf_name, and a reload
  // check would be written to the record as an edit.
  suppress_ = true;
  const auto set = [](Group& g, const GroupBoxes& b) {
    g.reload->setChecked(b.reload_checked);
    g.reload->setEnabled(b.reload_enabled);
    g.slf->setChecked(b.slf_checked);
    g.slf->setEnabled(b.slf_enabled);
  };
  set(linkara_, controls.linkara);
  set(rs232_, controls.rs232);
  suppress_ = false;
  // Has to follow the reset of suppress_, because SLFBox returns at once while it is set.
  if (controls.show_slf_list) SLFBox(controls.type_item == 1, true);
}

void AutoDLPrefForm::ShowVersionLabels() {
  const AutoDLPrefRecord& prefs = session_.prefs();
  linkara_.version->setText(Qs(FormatText("Using Firmware Version %s", prefs.linkara_firmware_version.c_str())));
  rs232_.version->setText(Qs(FormatText("Using Firmware Version %s", prefs.rs232_firmware_version.c_str())));
}

void AutoDLPrefForm::RefreshPreferences() {
  Logged("UpdatePreferences(", [this] { UpdatePreferences(); });
  // UpdatePreferences resets this itself when it runs to its end; this line covers a throw
  // halfway, which would otherwise leave the check boxes dead.
  suppress_ = false;
}

void AutoDLPrefForm::UpdatePreferences() {
  suppress_ = true;
  AutoDLPrefRecord& prefs = session_.prefs();
  // A non-empty name is what counts as an SLF in use, and both groups show it whatever the
  // download type.
  const bool slf = !prefs.slf_name.empty();
  for (Group* g : {&linkara_, &rs232_}) {
    g->slf->setChecked(slf);
    if (slf) g->slf->setToolTip(Qs(FormatText("Using Version %s %s", prefs.slf_name.c_str(), prefs.slf_version.c_str())));
  }
  ShowVersionLabels();
  type_linkara_->setChecked(prefs.download_type == 1);
  type_rs232_->setChecked(prefs.download_type == 2);
  // Type 1 enables the Linkara box, type 2 the RS232 box, and type 3 (parallel) neither.
  linkara_.box->setEnabled(prefs.download_type == 1);
  rs232_.box->setEnabled(prefs.download_type == 2);
  // The port list and the reload checks are left alone for the minimal interface and for the
  // parallel type, and no ports are applied then.
  if (!session_.switches().minimal_interface && prefs.download_type != 3) {
    if (prefs.discover_ports == 1) {
      // Cleared before the scan, so a scan that fails is not repeated at each refresh. Its own
      // Logged lets the rest of the refresh go on.
      prefs.discover_ports = 0;
      Logged("FindAvailCommPorts", [&] { session_.FindPorts(); });
    }
    // The list shows the record's found ports, whoever scanned them last (the download window's
    // reading of the preference file scans too): item i stands for FoundPorts entry i.
    ports_->clear();
    for (std::size_t i = 0; i < kListedFoundPorts; ++i) {
      if (!prefs.found_port_names[i].empty()) ports_->addItem(Qs(prefs.found_port_names[i]));
    }
    ports_->clearSelection();
    for (std::size_t slot = 0; slot < 9; ++slot) {
      const int port = prefs.adl_port_list[slot];
      // Zero marks an unused slot.
      if (port == 0) continue;
      // The match must be exact: port 1 has to select "COM1" and not "COM10" as well.
      for (auto* item : ports_->findItems(QString("COM%1").arg(port), Qt::MatchExactly)) item->setSelected(true);
    }
    linkara_.reload->setChecked(prefs.reload_same_version != 0);
    rs232_.reload->setChecked(prefs.reload_same_version != 0);
    prefs.prefs_changed = 0;
    suppress_ = false;
    Logged("ADLApplyPreferences", [this] { Apply(); });
    // Apply sets the flag to 1 as its first step. Here it only repeats what the record already
    // holds, so the mark is taken off again; Logged around the call makes sure this line is
    // reached after a throw.
    prefs.prefs_changed = 0;
  }
  suppress_ = false;
}

void AutoDLPrefForm::Apply() {
  session_.prefs().prefs_changed = 1;
  std::vector<int> selected;
  for (int row = 0; row < ports_->count(); ++row) {
    // Row numbers are collected, not port numbers, so the order of the list's rows matters to
    // ApplyPorts.
    if (ports_->item(row)->isSelected()) selected.push_back(row);
  }
  const ApplyCheck check =
      CheckApplySelection(ports_->count(), static_cast<int>(selected.size()), session_.switches().minimal_interface);
  // Told before the refusal is tested, so the user also learns why nothing was applied. A refusal
  // leaves the ports as they were.
  Tell(check.outcome);
  if (check.refused) return;
  session_.ApplyPorts(selected);
}

void AutoDLPrefForm::SetupTypeOfDownload(int item) {
  AutoDLPrefRecord& prefs = session_.prefs();
  prefs.prefs_changed = 1;
  if (item == 2) {
    // LPT1 must open before anything is switched over: on failure, or with no hook set,
    // download_type and the port slots keep their values.
    if (!hooks_.open_lpt1 || !hooks_.open_lpt1()) {
      if (hooks_.log) hooks_.log({"Cannot Open LPT1!!"});
      ShowBox(PrefBox{"Cannot Open LPT1!", "AutoDL Preferences!"});
      return;
    }
    baud_->setEnabled(false);
    prefs.auto_dl_enabled = 1;
    prefs.download_type = 3;
    comm_group_->setEnabled(false);
    // The parallel type uses no comm ports, so the nine slots are emptied.
    std::fill_n(prefs.adl_port_list.begin(), 9, std::uint8_t{0});
    return;
  }
  const bool linkara = item == 1;
  baud_->setEnabled(true);
  // The rate comes from entry 10 for Linkara and entry 0 for RS232; ActivateSteps reads the same
  // two entries.
  baud_->setCurrentText(QString::number(prefs.baud_rates[linkara ? 10 : 0]));
  prefs.download_type = linkara ? 1 : 2;
  linkara_.box->setVisible(linkara);
  rs232_.box->setVisible(!linkara);
  comm_group_->setEnabled(true);
  // Runs at each change to a serial type, whether or not LPT1 had been opened through this window.
  if (hooks_.close_lpt1) hooks_.close_lpt1();
}

void AutoDLPrefForm::Activate() {
  Logged("AutoDLPrefForm::FormActivate", [this] { ActivateSteps(); });
  suppress_ = false;
}

void AutoDLPrefForm::ActivateSteps() {
  AutoDLPrefRecord& prefs = session_.prefs();
  prefs.auto_dl_enabled = 1;  // opening the preferences always enables the feature
  suppress_ = true;
  // RS232 is the starting view. For type 3 it stays visible, and UpdatePreferences then disables
  // it.
  rs232_.box->show();
  linkara_.box->hide();
  if (prefs.download_type == 3) {
    baud_->setEnabled(false);
  } else {
    baud_->setCurrentText(QString::number(prefs.baud_rates[prefs.download_type == 1 ? 10 : 0]));
    if (!session_.switches().linkara_offered) {
      // Written to the record itself, so a stored Linkara type becomes RS232 before
      // RefreshPreferences reads it.
      prefs.download_type = 2;
    } else {
      linkara_.box->setVisible(prefs.download_type == 1);
      rs232_.box->setVisible(prefs.download_type != 1);
    }
  }
  suppress_ = false;
  // Needs suppress_ off beforehand only in appearance: UpdatePreferences raises and lowers it
  // again. This call can also scan for ports and apply them.
  RefreshPreferences();
  popup_->hide();
}

void AutoDLPrefForm::QuickSelect() {
  // Set before the list is shown, so PopupChosen treats the row as firmware and not as an SLF.
  slf_mode_ = false;
  popup_->clear();
  files_->clear();
  const std::filesystem::path folder = session_.start_folder();
  for (const FirmwareListEntry& entry :
       LoadUpFirmwareListBox(folder, [](const std::filesystem::path& path) { return ReadContainer(path); })) {
    // Text and file name are added together for each entry; adding to one list alone would shift
    // the rows against each other.
    popup_->addItem(Qs(entry.text));
    files_->addItem(Qs(entry.file_name));
  }
  popup_->show();
  popup_->raise();
}

void AutoDLPrefForm::SLFBox(bool linkara, bool checked) {
  // Also reached when code changes the check, since toggled fires for that too; such calls must
  // not open the list or clear the SLF.
  if (suppress_) return;
  AutoDLPrefRecord& prefs = session_.prefs();
  if (checked) {
    slf_mode_ = true;
    popup_->clear();
    files_->clear();
    const std::filesystem::path folder = session_.start_folder();
    // Logged covers the listing alone, so the list still appears, with whatever was added, if
    // reading the folder throws.
    Logged("LoadUpSLFListBox", [&] {
      for (const SLFListEntry& entry : LoadUpSLFListBox(folder)) {
        popup_->addItem(Qs(entry.text));
        files_->addItem(Qs(entry.file_name));
      }
    });
    popup_->show();
    popup_->raise();
    return;
  }
  // Checking the box changes nothing in the record until a row is chosen, but clearing it drops
  // the SLF at once.
  prefs.slf_name.clear();
  popup_->hide();
  prefs.slf_chosen = 0;
  prefs.load_selection = 1;
  if (!linkara) prefs.prefs_changed = 1;
  if (hooks_.relayout) hooks_.relayout();
}

void AutoDLPrefForm::PopupChosen(int row) {
  // row() gives -1 for an item that is not in the list, and the upper bound keeps the lookup in
  // files_ valid.
  if (row < 0 || row >= files_->count()) return;
  // Hidden before the choice is handled, because SetControls may bring the list up again through
  // SLFBox.
  popup_->hide();
  AutoDLPrefRecord& prefs = session_.prefs();
  const std::filesystem::path folder = session_.start_folder();
  if (slf_mode_) {
    Logged("SetupSLFListBox3", [&] {
      const std::string hint = SetupSLFListBox3(
          prefs, {popup_->item(row)->text().toStdString(), files_->item(row)->text().toStdString()}, folder);
      // One SLF serves both types, so both groups get the same hint.
      linkara_.slf->setToolTip(Qs(hint));
      rs232_.slf->setToolTip(Qs(hint));
    });
    return;
  }
  const QuickChoice choice = ChooseFirmwareEntry(
      prefs, {popup_->item(row)->text().toStdString(), files_->item(row)->text().toStdString()}, folder,
      session_.switches().drive_flag, session_.ContainerTaker());
  Tell(choice.outcome);
  (prefs.download_type == 1 ? linkara_ : rs232_).version->setToolTip(Qs(choice.version_hint));
  if (choice.controls) SetControls(*choice.controls);
  // No full refresh follows a quick choice, so the ports are not applied again and the version
  // labels are redrawn here.
  ShowVersionLabels();
}

void AutoDLPrefForm::LoadFromFile() {
  const auto chosen = AskFile(kPrefFileName, "*.dat|*.dat|All Files(*.*)|*.*");
  const ChosenPrefLoad load = LoadChosenPrefFile(session_.prefs(), chosen, [this](const PrefBox& box) {
    return prompt_.Ask(this, Qs(box.text), Qs(box.title), QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  });
  Tell(PrefOutcome{load.lines, load.box});
  // Set apart from loaded: the label follows whenever the result carries a text for it.
  if (load.file_label) file_label_->setText(Qs(*load.file_label));
  if (load.loaded) {
    RefreshPreferences();
    // UpdatePreferences clears the flag for serial types with the full interface; this line does
    // it in the other cases too, so a freshly loaded record counts as unchanged.
    session_.prefs().prefs_changed = 0;
  }
}

void AutoDLPrefForm::BackToPrior() {
  AutoDLPrefRecord& prefs = session_.prefs();
  const std::filesystem::path folder = session_.start_folder();
  // The steps are matched by position: question, box, log line, apply, save, and whether ports are
  // held. A lambda moved to another place would take over another step's role.
  BackSteps steps{
      [this](const PrefBox& box) {
        return prompt_.Ask(this, Qs(box.text), Qs(box.title), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
      },
      [this](const PrefBox& box) { ShowBox(box); },
      [this](const LogLine& line) {
        if (hooks_.log) hooks_.log(line);
      },
      [this] {
        LogLines lines = session_.ApplyToEngine();
        for (const LogLine& line : lines) {
          if (hooks_.log) hooks_.log(line);
        }
        // Gives 3 when load_selection is not 1 and no SLF is chosen. After an SLF check is
        // cleared, load_selection is 1, so the result is 0.
        return session_.prefs().load_selection != 1 && !session_.prefs().slf_chosen ? 3 : 0;
      },
      [this, folder] {
        // Has a Logged of its own, so a throw while saving is recorded under the save's name and
        // not under the Back button's.
        Logged("AutoDLPrefForm::SpeedButton28Click", [&] {
          const PrefSave save = SaveAutoDLPreferences(session_.prefs(), folder);
          Tell(PrefOutcome{save.lines, save.box});
        });
      },
      [this] { return !session_.HeldPorts().empty(); }};
  // A false result leaves the window open. The namespace is needed because this member hides the
  // free function.
  if (!download::BackToPrior(prefs, steps)) return;
  if (hooks_.relayout) hooks_.relayout();
  // close() calls closeEvent before it returns, so the flag is needed just around this call. Left
  // set, it would silence the question at a later close.
  closing_by_back_ = true;
  close();
  closing_by_back_ = false;
}

bool AutoDLPrefForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    slf_mode_ = false;
    popup_->hide();
    // True ends the event here, so neither the list nor the form handles the key.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The activation runs each time the window is shown: first, and again when a window it opened has
// closed. A window manager's re-show (another program gave the focus back, the window was restored)
// and a mere focus change are no activation: they must not touch what the ports run with.
void AutoDLPrefForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Puts the activation off until the event loop runs again, after the show event is done. The
  // window may be hidden by then, hence the check, and with this as context the call is dropped if
  // the form is destroyed.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) Activate();
  });
}

void AutoDLPrefForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;  // the changes are taken by "Back to Prior" alone
  QDialog::keyPressEvent(event);
}

void AutoDLPrefForm::closeEvent(QCloseEvent* event) {
  // Ok keeps the window open so that the Back button can be used. Cancel closes it without the
  // Back steps, and edits already made to the record are not undone.
  if (!closing_by_back_ &&
      prompt_.Ask(this, "Use the Back Button to Implement Changes!", "Preferences Info!",
                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace zav::printer::download
