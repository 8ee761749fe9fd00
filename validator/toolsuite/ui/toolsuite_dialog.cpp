/*
 * Builds a read-only device form, a service mode combo and a menu, and hands the operator's
 * choices to core_. Results come back through the LauncherView overrides, which wrap their widget
 * work in caller_ so that it runs on the window thread. Startup creates the widgets, connects
 * them, resets them, and only then starts the launcher thread. Shutdown closes caller_ before it
 * stops the worker, and the destructor repeats both steps for a dialog that never got a close
 * event.
 */
#include "validator/toolsuite/ui/toolsuite_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QVBoxLayout>

#include "validator/toolsuite/ui/about_dialog.h"

namespace zav::suite {
namespace {

struct FieldRow {
  InfoField field;
  const char* id;
  const char* label;
};

// Row order sets only the order on the form; the slot in fields_ comes from the enum value. A
// field without a row would leave its slot null, and FieldOf would return that null.
constexpr FieldRow kFieldRows[] = {
    {InfoField::kCommunicationStatus, control::kCommunicationStatus, "Communication Status"},
    {InfoField::kDeviceType, control::kDeviceType, "Device Type"},
    {InfoField::kBootRomVersion, control::kBootRomVersion, "BOOT ROM Version"},
    {InfoField::kFlashStatus, control::kFlashStatus, "Flash ROM Status"},
    {InfoField::kSerialNumber, control::kSerialNumber, "Serial Number"},
    {InfoField::kFlashVersion, control::kFlashVersion, "Flash ROM Version"},
    {InfoField::kFlashCrc, control::kFlashCrc, "Flash ROM CRC16"},
    {InfoField::kProtocolId, control::kProtocolId, "Protocol ID"},
};

// Subtracted from a field's enum value to get its slot, so kCommunicationStatus lands in slot 0.
// The values must stay within 0 to 7 of this base, as fields_ has eight slots and the index is not
// checked.
constexpr int kFirstField = static_cast<int>(InfoField::kCommunicationStatus);

QLabel* LabelFor(const char* text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

// Texts from the validator are bytes: shown one character each.
QString FromDevice(const std::string& text) {
  // Passing the size keeps zero bytes inside the text. Latin-1 maps byte 0xE9 to U+00E9, where
  // UTF-8 decoding could merge or replace bytes.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CZAVToolSuiteDlg::CZAVToolSuiteDlg(const platform::Clock& clock, ui::Prompt& prompt,
                                   platform::SerialOpener opener, ToolRunner& tools,
                                   std::filesystem::path suite_root, QWidget* parent)
    : QDialog(parent),
      prompt_(prompt),
      core_(static_cast<LauncherView&>(*this), clock, std::move(opener), tools, std::move(suite_root)) {
  setWindowTitle(kDialogCaption);
  BuildControls();
  BuildMenu();
  ConnectHandlers();

  HideOfflineBox();
  ResetInfoFields();
  // Comes last because the worker may call the view at once and needs the widgets in place.
  core_.StartLauncherThread();
}

CZAVToolSuiteDlg::~CZAVToolSuiteDlg() {
  caller_.Close();
  // After a normal close this is a second StopWorker call; after a failed stop it is skipped.
  if (!worker_left_running_) core_.StopWorker();
}

void CZAVToolSuiteDlg::BuildControls() {
  auto* group = new QGroupBox("Device Information", this);
  auto* form = new QFormLayout(group);
  for (const FieldRow& row : kFieldRows) {
    auto* field = new QLineEdit(group);
    field->setObjectName(row.id);
    field->setReadOnly(true);
    fields_[static_cast<int>(row.field) - kFirstField] = field;
    form->addRow(LabelFor(row.label, field, group), field);
  }
  service_mode_ = new QComboBox(group);
  service_mode_->setObjectName(control::kServiceMode);
  // The combo is empty until FillServiceModes runs, so its width cannot come from its entries.
  service_mode_->setMinimumContentsLength(18);
  form->addRow(LabelFor("Service Mode", service_mode_, group), service_mode_);
  offline_ = new QCheckBox("Offline", group);
  offline_->setObjectName(control::kOffline);
  form->addRow(offline_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
}

void CZAVToolSuiteDlg::BuildMenu() {
  auto* bar = new QMenuBar(this);
  QMenu* file = bar->addMenu("&File");
  exit_action_ = file->addAction("E&xit");
  exit_action_->setObjectName(control::kFileExit);
  QMenu* help = bar->addMenu("&Help");
  version_action_ = help->addAction("&Version");
  version_action_->setObjectName(control::kHelpVersion);
  // Qt cannot add to the window manager's menu: the system-menu entry is the window's context menu
  // (right button on the window) and F1.
  about_action_ = new QAction("&About ZAVToolSuite...", this);
  about_action_->setObjectName(control::kAbout);
  about_action_->setShortcut(QKeySequence(Qt::Key_F1));
  // The action sits in no menu; adding it to the dialog is what makes both F1 and the context menu
  // work.
  addAction(about_action_);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // Needs the layout that BuildControls installs, so BuildControls must run first.
  layout()->setMenuBar(bar);
}

void CZAVToolSuiteDlg::ConnectHandlers() {
  // Only the operator's choice counts: filling the combo from code starts nothing, and choosing
  // the entry that is already selected starts its tool.
  connect(service_mode_, &QComboBox::activated, this, &CZAVToolSuiteDlg::OnSelchangeServiceMode);
  // clicked, unlike toggled, is not emitted by setChecked, so HideOfflineBox does not reach the
  // core.
  connect(offline_, &QCheckBox::clicked, this, &CZAVToolSuiteDlg::OnOffline);
  connect(exit_action_, &QAction::triggered, this, &CZAVToolSuiteDlg::OnFileExit);
  connect(version_action_, &QAction::triggered, this, &CZAVToolSuiteDlg::OnHelpVersion);
  connect(about_action_, &QAction::triggered, this, &CZAVToolSuiteDlg::OnHelpVersion);
}

QLineEdit* CZAVToolSuiteDlg::FieldOf(InfoField field) const {
  return fields_[static_cast<int>(field) - kFirstField];
}

// --- handlers ------------------------------------------------------------------------------------

void CZAVToolSuiteDlg::OnSelchangeServiceMode(int index) {
  // The item data is the mode that FillServiceModes stored as an int; an index without an entry
  // gives an invalid QVariant and is ignored.
  const QVariant mode = service_mode_->itemData(index);
  if (!mode.isValid()) return;
  core_.OnSelchangeServiceMode(static_cast<ServiceMode>(mode.toInt()));
}

void CZAVToolSuiteDlg::OnOffline(bool checked) { core_.OnOffline(checked); }

// The same as the close box.
void CZAVToolSuiteDlg::OnFileExit() { close(); }

void CZAVToolSuiteDlg::OnHelpVersion() {
  CAboutDlg about(this);
  about.exec();
}

void CZAVToolSuiteDlg::HideOfflineBox() {
  offline_->setEnabled(false);
  offline_->setVisible(false);
  offline_->setChecked(false);
}

// The worker's waits for the window are released first; the worker ends, the port closes, and a
// tool that still runs is ended. Each failure is reported; the dialog closes anyway.
void CZAVToolSuiteDlg::closeEvent(QCloseEvent* event) {
  event->accept();
  // Shutdown runs once, even if another close event arrives while a message below is open.
  if (closed_) return;
  closed_ = true;
  caller_.Close();
  if (!core_.StopWorker()) {
    worker_left_running_ = true;
    // Goes straight to prompt_, since caller_ is already closed and this is the window thread. If
    // the tool cannot be ended either, the same message appears twice.
    prompt_.ShowMessage(this, text::kCloseError, text::kMessageCaption);
  }
  if (!core_.TerminateTool()) prompt_.ShowMessage(this, text::kCloseError, text::kMessageCaption);
  // Ends a running exec() with Rejected; accepting the event alone would not set a result.
  done(QDialog::Rejected);
}

// QDialog would turn Escape into reject() and Enter into a click on a default button, so these
// keys must not reach it.
void CZAVToolSuiteDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

// --- LauncherView --------------------------------------------------------------------------------

void CZAVToolSuiteDlg::SetFieldText(InfoField field, const std::string& text) {
  // The text is converted before the call, so the closure owns its copy and does not depend on the
  // caller's string.
  caller_.Run([this, field, line = FromDevice(text)] { FieldOf(field)->setText(line); });
}

void CZAVToolSuiteDlg::ResetInfoFields() {
  caller_.Run([this] {
    FieldOf(InfoField::kCommunicationStatus)->setText(text::kConnecting);
    // Starts at 1 because slot 0 has just been given the connecting text.
    for (int i = 1; i < 8; ++i) fields_[i]->clear();
    service_mode_->clear();
    service_mode_->setEnabled(false);
  });
}

void CZAVToolSuiteDlg::FillServiceModes(const ServiceModeList& list) {
  caller_.Run([this, list] {
    service_mode_->clear();
    for (const ServiceModeEntry& entry : list.entries) {
      service_mode_->addItem(QString::fromStdString(entry.text), static_cast<int>(entry.mode));
    }
    // Qt selects the first entry added to an empty combo; -1 undoes that when the list names no
    // selection. Setting the index from code does not emit activated, so no tool starts.
    service_mode_->setCurrentIndex(list.selected.value_or(-1));
  });
}

void CZAVToolSuiteDlg::EnableServiceModeCombo(bool enable) {
  caller_.Run([this, enable] { service_mode_->setEnabled(enable); });
}

void CZAVToolSuiteDlg::EnableOfflineBox(bool enable) {
  caller_.Run([this, enable] { offline_->setEnabled(enable); });
}

void CZAVToolSuiteDlg::ShowMessage(const std::string& text, const std::string& caption) {
  // Holds the calling thread while the box is up, unless caller_ is closed. These strings are
  // decoded as UTF-8, unlike the device texts in SetFieldText.
  caller_.RunBlocking(
      [this, message = QString::fromStdString(text), title = QString::fromStdString(caption)] {
        prompt_.ShowMessage(this, message, title);
      });
}

}  // namespace zav::suite
