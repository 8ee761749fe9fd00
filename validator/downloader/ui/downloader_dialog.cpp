/*
 * Implements the dialog that is both the operator's panel and the view to which the downloader
 * core reports. Clicks and the reboot timer lead straight into the core; the core's reports come
 * back through the DownloaderView methods, which use caller_ to do their widget work on the
 * window's thread. Choosing a file passes its path to the core, checks the content and sets the UI
 * state, and ApplyControls derives from a state what is enabled. The worker starts only after the
 * widgets, connections and settings are in place, and StopWorker has to release its waits before
 * ending it.
 */
#include "validator/downloader/ui/downloader_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "validator/common/firmware_file.h"
#include "validator/common/ui/layout_marks.h"
#include "validator/downloader/ui/about_dialog.h"

namespace zav::downloader {
namespace {

constexpr char kNoFileName[] = "No File Name !";
constexpr char kFileCaption[] = "File";
constexpr char kOpenTitle[] = "Download File";

// The order matters: filter_index_ counts these entries from 1, so 2 selects "*.com".
const std::vector<ui::FileFilter>& OpenFilters() {
  static const std::vector<ui::FileFilter> filters = {
      {"All (*.*)", "*.*"}, {"COM (*.com)", "*.com"}, {"BIN (*.bin)", "*.bin"}};
  return filters;
}

QLineEdit* ReadOnlyField(const char* id, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(id);
  field->setReadOnly(true);
  return field;
}

QPushButton* Button(const char* id, const char* text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(id);
  button->setAutoDefault(false);  // Enter never presses a button
  return button;
}

QLabel* LabelFor(const char* text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

// The longest status text fits the status line.
int StatusLineWidth(const QLineEdit& line) {
  return line.fontMetrics().horizontalAdvance(text::kSuccessCableRequired) + 24;
}

}  // namespace

// encodeName produces the bytes the file system uses for a name, so non-ASCII names survive the
// way from the field to a path; FieldFromPath is the way back.
std::filesystem::path PathFromField(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

QString FieldFromPath(const std::string& native) {
  return QFile::decodeName(QByteArray::fromStdString(native));
}

DownloaderDialog::DownloaderDialog(const platform::Clock& clock, ui::Prompt& prompt, QWidget* parent,
                                   platform::SerialOpener opener)
    : QDialog(parent), prompt_(prompt), core_(static_cast<DownloaderView&>(*this), clock, std::move(opener)) {
  setWindowTitle(kDialogCaption);
  BuildControls();
  ConnectHandlers();

  // ResetFields needs the finished widgets and sets the state to kNoFile, which LoadSettings may
  // then raise to kFileNoDevice. The worker comes last because its reports write to these widgets.
  ResetFields();
  LoadSettings();
  core_.StartWorker();
}

// The dialog can be destroyed without a close event, so the worker is stopped here too. After a
// normal close this is the second call, and each step of StopWorker must tolerate that.
DownloaderDialog::~DownloaderDialog() { StopWorker(); }

void DownloaderDialog::BuildControls() {
  auto* host = new QGroupBox("Host", this);
  file_ = ReadOnlyField(control::kFile, host);
  zav::ui::MarkElidesOnPurpose(file_);  // a path of any length: the field scrolls to show the rest
  browse_ = Button(control::kBrowse, "Browse", host);
  host_crc_ = ReadOnlyField(control::kHostCrc, host);
  version_ = ReadOnlyField(control::kVersion, host);
  auto* host_layout = new QGridLayout(host);
  host_layout->addWidget(LabelFor("File", file_, host), 0, 0);
  host_layout->addWidget(file_, 0, 1, 1, 3);
  host_layout->addWidget(browse_, 0, 4);
  host_layout->addWidget(LabelFor("CRC", host_crc_, host), 1, 0);
  host_layout->addWidget(host_crc_, 1, 1);
  host_layout->addWidget(LabelFor("Version", version_, host), 1, 2);
  host_layout->addWidget(version_, 1, 3, 1, 2);
  host_layout->setColumnStretch(3, 1);

  auto* device = new QGroupBox("Device", this);
  device_crc_ = ReadOnlyField(control::kDeviceCrc, device);
  auto* device_layout = new QHBoxLayout(device);
  device_layout->addWidget(LabelFor("CRC", device_crc_, device));
  device_layout->addWidget(device_crc_);
  // Both CRC fields share one upper limit, the width of six "W" in the current font plus 12
  // pixels.
  const int crc_width = host_crc_->fontMetrics().horizontalAdvance("WWWWWW") + 12;
  host_crc_->setMaximumWidth(crc_width);
  device_crc_->setMaximumWidth(crc_width);

  auto* reset = new QGroupBox("Reset", this);
  reset_mode_ = new QComboBox(reset);
  reset_mode_->setObjectName(control::kResetMode);
  manual_reset_ = Button(control::kManualReset, "Manual Reset", reset);
  auto* reset_layout = new QHBoxLayout(reset);
  reset_layout->addWidget(reset_mode_);
  reset_layout->addWidget(manual_reset_);

  download_ = Button(control::kDownload, "Download", this);
  // Stays off until ApplyControls is given kReady.
  download_->setEnabled(false);
  auto_download_ = new QCheckBox("Auto Download Mode", this);
  auto_download_->setObjectName(control::kAutoDownload);

  status_ = ReadOnlyField(control::kStatus, this);
  status_->setAlignment(Qt::AlignCenter);
  status_->setMinimumWidth(StatusLineWidth(*status_));
  status_->setVisible(false);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(control::kProgress);
  progress_->setTextVisible(false);
  QSizePolicy keep_place = progress_->sizePolicy();
  keep_place.setRetainSizeWhenHidden(true);  // the window does not jump when it appears
  progress_->setSizePolicy(keep_place);
  progress_->setVisible(false);

  auto* device_row = new QHBoxLayout;
  device_row->addWidget(device);
  device_row->addWidget(reset, 1);
  auto* action_row = new QHBoxLayout;
  action_row->addWidget(auto_download_);
  action_row->addStretch(1);
  action_row->addWidget(download_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(host);
  layout->addLayout(device_row);
  layout->addLayout(action_row);
  layout->addWidget(status_);
  layout->addWidget(progress_);

  // Qt cannot add to the window manager's menu: the About entry is the window's context menu
  // (right button on the window) and F1.
  about_action_ = new QAction(kAboutEntry, this);
  about_action_->setShortcut(QKeySequence(Qt::Key_F1));
  // Adding the action to the window is what puts it into the context menu and makes its shortcut
  // work there.
  addAction(about_action_);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  reboot_timer_ = new QTimer(this);
  reboot_timer_->setObjectName("RebootTimer");
  // Each start gives at most one timeout; another one needs a new StartRebootTimer.
  reboot_timer_->setSingleShot(true);
  reboot_timer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
}

void DownloaderDialog::ConnectHandlers() {
  connect(browse_, &QPushButton::clicked, this, &DownloaderDialog::OnBrowse);
  connect(download_, &QPushButton::clicked, this, &DownloaderDialog::OnDownload);
  connect(manual_reset_, &QPushButton::clicked, this, &DownloaderDialog::OnManualReset);
  // Only the operator's choice counts, not the refill of the list.
  connect(reset_mode_, &QComboBox::activated, this, &DownloaderDialog::OnSelchangeResetMode);
  // setChecked does not emit clicked, so the core is not called when ApplyControls unchecks the
  // box.
  connect(auto_download_, &QCheckBox::clicked, this, &DownloaderDialog::OnAutoDownloadMode);
  connect(reboot_timer_, &QTimer::timeout, this, &DownloaderDialog::OnRebootTimerFired);
  connect(about_action_, &QAction::triggered, this, &DownloaderDialog::ShowAbout);
}

// --- handlers ----------------------------------------------------------------------------------

void DownloaderDialog::OnBrowse() {
  // The old CRCs and version go before the file dialog opens, but the path stays in its field for
  // the fallback below.
  download_->setEnabled(false);
  ResetFields();

  ui::FileDialogRequest request;
  request.title = kOpenTitle;
  request.filters = OpenFilters();
  request.filter_index = filter_index_;
  request.must_exist = true;
  if (!file_->text().isEmpty()) request.directory = QFileInfo(file_->text()).absolutePath();
  const ui::FileDialogResult answer = prompt_.OpenFile(this, request);

  // A name longer than the path field holds is no choice at all, as the system's dialog with its
  // 260-byte name buffer would have it.
  const bool chosen = answer.accepted && FitsPathField(QFile::encodeName(answer.path).toStdString());
  // Without a usable choice the name already in the field is taken again, and CheckFile brings
  // back the CRC and version that ResetFields cleared. The message appears only when the field is
  // empty as well.
  QString name = chosen ? answer.path : file_->text();
  if (!chosen && name.isEmpty()) prompt_.ShowMessage(this, kNoFileName, kFileCaption);
  if (!name.isEmpty()) {
    SetFileField(name);
    CheckFile(name);
  }
  // The filter is remembered even if the dialog was cancelled, for the next opening and for
  // SaveSettings. An index outside 1 to kFilterCount leaves the previous one in place.
  if (answer.filter_index >= 1 && answer.filter_index <= settings::kFilterCount)
    filter_index_ = answer.filter_index;
}

void DownloaderDialog::OnDownload() { core_.OnDownload(); }

void DownloaderDialog::OnManualReset() { core_.OnManualReset(); }

void DownloaderDialog::OnSelchangeResetMode(int index) {
  // Index 0 is "Auto" and 1 is "Manual", the order in which ApplyControls fills the list.
  core_.SetResetMode(index == 0 ? ResetMode::kAuto : ResetMode::kManual);
  // The state needs no test here, since ApplyControls enables the list only in kReady.
  manual_reset_->setEnabled(index != 0);
}

void DownloaderDialog::OnAutoDownloadMode(bool checked) { core_.OnAutoDownloadMode(checked); }

void DownloaderDialog::OnRebootTimerFired() { core_.OnRebootTimer(); }

void DownloaderDialog::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void DownloaderDialog::closeEvent(QCloseEvent* event) {
  SaveSettings();
  StopWorker();
  event->accept();
  // The base class's closeEvent is not called, so this line ends a running exec().
  done(QDialog::Rejected);
}

// Left to QDialog, Escape would reject the dialog without passing through closeEvent, and the
// settings would not be saved. Escape and both Enter keys are therefore swallowed, and other keys
// keep their usual effect.
void DownloaderDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

// --- helpers -----------------------------------------------------------------------------------

// While detection runs, the status line tells so and keeps its text.
void DownloaderDialog::ResetFields() {
  host_crc_->clear();
  version_->clear();
  device_crc_->clear();
  if (!core_.DetectionAnnounced()) status_->clear();
  // For this state ApplyControls also puts the reset list back to "Auto" and unchecks auto
  // download.
  core_.SetUiState(UiState::kNoFile);
  status_->setVisible(true);
  progress_->setRange(0, 100);
}

void DownloaderDialog::LoadSettings() {
  // The qualified name reaches the free function; a plain LoadSettings() would find this member
  // instead.
  const DownloaderSettings loaded = zav::downloader::LoadSettings();
  if (!loaded.firmware_path.empty()) {
    SetFileField(FieldFromPath(loaded.firmware_path));
    CheckFile(file_->text());
  }
  filter_index_ = loaded.filter_index;
}

void DownloaderDialog::SaveSettings() {
  // Only the path and the filter index are stored; the reset mode and auto download choices last
  // no longer than the window.
  zav::downloader::SaveSettings({QFile::encodeName(file_->text()).toStdString(), filter_index_});
}

// The path keeps its case: Linux file names are case-sensitive.
void DownloaderDialog::SetFileField(const QString& path) {
  file_->setText(path);
  core_.SetFirmwarePath(PathFromField(path));
}

void DownloaderDialog::CheckFile(const QString& path) {
  const FirmwareCheck check = CheckFirmwareFile(PathFromField(path));
  switch (check.verdict) {
    // An unreadable file gives no message: the path stays in its field, the CRC and version are
    // not filled in and the state is not changed.
    case FirmwareVerdict::kUnreadable: return;
    case FirmwareVerdict::kNotTarget: prompt_.ShowMessage(this, kNotTargetText, kNotTargetCaption); return;
    // Files with either of these two verdicts still show their CRC and version text, but only
    // kValid moves the state on to kFileNoDevice.
    case FirmwareVerdict::kVersionRecordNg:
    case FirmwareVerdict::kVersionTextNg:
    case FirmwareVerdict::kValid: break;
  }
  host_crc_->setText(QString::fromStdString(check.crc_text));
  // The size is passed along, so the text needs no terminating zero, and Latin-1 turns each byte
  // into exactly one character.
  version_->setText(
      QString::fromLatin1(check.version_text.data(), static_cast<qsizetype>(check.version_text.size())));
  if (check.verdict == FirmwareVerdict::kValid) core_.SetUiState(UiState::kFileNoDevice);
}

// RefreshUiState's table.
void DownloaderDialog::ApplyControls(UiState state) {
  // Only kNoFile resets the operator's choices; the other states keep them and change just what is
  // enabled.
  if (state == UiState::kNoFile) {
    reset_mode_->clear();
    reset_mode_->addItems({"Auto", "Manual"});
    reset_mode_->setCurrentIndex(0);
    auto_download_->setChecked(false);
  }
  download_->setEnabled(state == UiState::kReady);
  browse_->setEnabled(state != UiState::kBusy);
  reset_mode_->setEnabled(state == UiState::kReady);
  // In kReady the button is on with "Manual" selected and off with "Auto"; in kBusy it is off with
  // either.
  manual_reset_->setEnabled(state == UiState::kReady && reset_mode_->currentIndex() != 0);
  // Stays enabled in kBusy, so the operator can switch the mode while the core is at work.
  auto_download_->setEnabled(state != UiState::kNoFile);
}

// At close the worker's waits for the window are released first; then the worker ends and the
// port closes.
void DownloaderDialog::StopWorker() {
  // With the order reversed, core_.Stop() could wait for a worker that is itself waiting for this
  // thread to run its call, and neither would go on.
  caller_.Close();
  core_.Stop();
  reboot_timer_->stop();
}

// --- DownloaderView ----------------------------------------------------------------------------

void DownloaderDialog::SetStatusText(const std::string& text) {
  // The text is converted before the hand-over, so the lambda owns its line and does not depend on
  // the caller's string when it runs.
  caller_.Run([this, line = QString::fromStdString(text)] { status_->setText(line); });
}

void DownloaderDialog::ShowProgress() {
  caller_.Run([this] {
    progress_->setValue(0);
    progress_->setVisible(true);
  });
}

void DownloaderDialog::HideProgress() {
  caller_.Run([this] { progress_->setVisible(false); });
}

void DownloaderDialog::SetProgressAndStatus(unsigned percent, const std::string& text) {
  caller_.Run([this, percent, line = QString::fromStdString(text)] {
    // Values above 100 are held at the end of the range, so 130 shows a full bar. Bar and text
    // change in the same call and never show different steps.
    progress_->setValue(static_cast<int>(std::min(percent, 100u)));
    status_->setText(line);
  });
}

void DownloaderDialog::SetDeviceCrcText(const std::string& text) {
  caller_.Run([this, crc = QString::fromStdString(text)] { device_crc_->setText(crc); });
}

// From the worker the refresh is posted once and applies the state current when it runs, so a
// late refresh never undoes what the operator did meanwhile.
void DownloaderDialog::RefreshControls(UiState state) {
  if (caller_.OnWindowThread()) {
    ApplyControls(state);
    return;
  }
  // exchange returns the old value: true means that a refresh is already waiting and will read the
  // newest state itself, so a second one would add nothing.
  if (refresh_posted_.exchange(true)) return;
  caller_.Post([this] {
    // The flag is cleared before the state is read. A change after this point then posts its own
    // refresh; with the two steps swapped, a change falling between them could be lost.
    refresh_posted_.store(false);
    ApplyControls(core_.GetUiState());
  });
}

void DownloaderDialog::ShowMessage(const std::string& text, const std::string& caption) {
  // Unlike the other reports, this one keeps the worker waiting until the prompt returns, so the
  // core does not go on while the message is still open.
  caller_.RunBlocking(
      [this, message = QString::fromStdString(text), title = QString::fromStdString(caption)] {
        prompt_.ShowMessage(this, message, title);
      });
}

void DownloaderDialog::StartRebootTimer(std::chrono::milliseconds interval) {
  // A QTimer may be started and stopped only on the thread it lives in, hence the way through
  // caller_. Starting it while it runs begins the wait anew, so at most one timeout is pending.
  caller_.Run([this, interval] { reboot_timer_->start(interval); });
}

void DownloaderDialog::StopRebootTimer() {
  caller_.Run([this] { reboot_timer_->stop(); });
}

}  // namespace zav::downloader
