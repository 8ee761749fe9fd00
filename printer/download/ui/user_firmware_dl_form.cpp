/*
 * Runs the user's firmware download wizard: open a distribution file, read its notes, choose the
 * download type, start the transfer. The step handlers go through DownloadIdle first, so a running
 * download holds them back, and they record progress in steps_, which both the download gates and
 * the status bar read. header_, path_ and selected_ carry the opened file's contents, its place
 * and the chosen release (counted from 1, 0 for none) from step to step. Sub-states of the
 * transfer come back through SubStateChanged, which posts them to the window. Showing the window
 * resets this state.
 */
#include "printer/download/ui/user_firmware_dl_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "printer/core/ui/pictures.h"
#include "printer/download/soft_loader_package.h"
#include "printer/download/vfx_container.h"
#include "printer/editor/logged.h"

namespace zav::printer::download {
namespace {

// The bar, its buttons and the version group share this height, so LineUp can place them all at y
// 0.
constexpr int kToolHeight = 44;
constexpr int kButtonWidth = 44;
constexpr int kMarkWidth = 22;

// The number is the button's slot in buttons_, not its place on the bar; LineUp decides the place.
struct ToolButtonText {
  int number;
  const char* name;
  const char* text;
  ToolPictureKind picture;
};
// Square speed buttons: a picture, the text as hint and accessible name.
constexpr ToolButtonText kToolButtons[] = {
    {1, "SpeedButton1", "Back", ToolPictureKind::kBack},
    {2, "SpeedButton2", "Open Upgrade File", ToolPictureKind::kOpen},
    {3, "SpeedButton3", "Read Me File!", ToolPictureKind::kReadMe},
    {6, "SpeedButton6", "Select Firmware To Download Printer!", ToolPictureKind::kFirmware},
    {4, "SpeedButton4", "Download Firmware To Printer!", ToolPictureKind::kDownload},
    {5, "SpeedButton5", "Setup Ports!", ToolPictureKind::kPorts},
    {7, "SpeedButton7", "Exit", ToolPictureKind::kExit},
};
constexpr const char* kReleaseShownTexts[] = {
    "Current Version: ", "Back One Version: ", "Back Two Versions: "};
constexpr const char* kNoPortText = "No Serial Port is Setup! Use Setup Ports! to Open the Printer's Port.";

// The parent owns the mark. The size is fixed here because the status bar has no layout:
// UpdateUserStatusBar moves the marks by hand and counts on their widths.
QLabel* Mark(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* mark = new QLabel(text, parent);
  mark->setObjectName(name);
  mark->setToolTip(hint);
  mark->setAlignment(Qt::AlignCenter);
  mark->resize(kMarkWidth, 20);
  return mark;
}

// A stored name may be a Windows path: its last part.
std::string ReleaseNameOrSelf(const std::string& stored) {
  // When no last part can be found the stored text is used whole, so the result is empty only for
  // an empty input.
  const std::string name = ReleaseFileName(stored);
  return name.empty() ? stored : name;
}

// The pairs are replaced before the lone returns; the other way round each "\r\n" would give two
// line ends. "a\r\nb\rc" becomes "a\nb\nc". Latin-1 turns each byte into one character, so no byte
// value is refused.
QString WithLineEnds(const std::string& chunk) {
  QString text = QString::fromLatin1(chunk.data(), static_cast<qsizetype>(chunk.size()));
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

}  // namespace

UserFirmwareDLForm::UserFirmwareDLForm(UiContext& context, PortLayer& ports)
    : ModuleWindow(context, "UserFirmwareDLForm"), ports_(ports) {
  setWindowTitle(kWizardCaption);
  MakeControls();
  // Made after the controls and before the thread, because a reported sub-state is posted through
  // the caller and ends in label4_.
  caller_ = std::make_unique<ui::WindowCaller>(this);
  thread_ = std::make_unique<TransferThread>(transfer_, context.shell.clock());
}

// The caller is closed first, as SubStateChanged posts through it and the thread is still there
// until the reset. Both are done in the body, while transfer_ and the other members still exist.
UserFirmwareDLForm::~UserFirmwareDLForm() {
  caller_->Close();
  thread_.reset();
}

// The window is a column: tool bar, a grid for the releases and the type, the Stop panel, the
// status bar. The tool bar and the status bar have no layout of their own; their children are
// moved by LineUp and UpdateUserStatusBar.
void UserFirmwareDLForm::MakeControls() {
  auto* layout = new QVBoxLayout(this);
  tool_bar_ = new QWidget(this);
  tool_bar_->setObjectName("ToolBar1");
  tool_bar_->setFixedHeight(kToolHeight);
  layout->addWidget(tool_bar_);
  for (const ToolButtonText& b : kToolButtons) {
    auto* button = new QToolButton(tool_bar_);
    button->setObjectName(b.name);
    button->setText(b.text);
    button->setToolTip(b.text);
    button->setAccessibleName(b.text);
    button->setIcon(QIcon(ToolPicture(b.picture, {36, 36})));
    button->setIconSize({36, 36});
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->resize(kButtonWidth, kToolHeight);
    buttons_[static_cast<std::size_t>(b.number)] = button;
  }

  version_group_ = new QGroupBox("Select Version to Download", tool_bar_);
  version_group_->setObjectName("RadioGroup1");
  auto* versions = new QHBoxLayout(version_group_);
  versions->setContentsMargins(6, 0, 6, 2);  // the choices fit under the caption in the bar's height
  const char* version_texts[] = {"Current Version", "Back One Version", "Back Two Versions"};
  for (int k = 0; k < kReleaseCount; ++k) {
    auto* radio = new QRadioButton(version_texts[k], version_group_);
    versions->addWidget(radio);
    version_buttons_[static_cast<std::size_t>(k)] = radio;
    // Qt sends clicked for a click but not for setChecked, so ChooseVersion can set the buttons
    // itself without being called again. Releases count from 1, hence k + 1.
    connect(radio, &QRadioButton::clicked, this, [this, k] { ChooseVersion(k + 1); });
  }
  // Wide enough for its three choices; "Setup Ports!" and exit at the bar's right end, beyond the
  // widest row of buttons (Back, the group and four buttons).
  version_group_->resize(std::max(330, version_group_->sizeHint().width()), kToolHeight);
  // With the group at its least width of 330 the sum is 220 + 330 + 8 = 558, so 590 holds; the sum
  // takes over once the group is wider than 362.
  right_end_ = std::max(590, 5 * kButtonWidth + version_group_->width() + 8);
  buttons_[5]->move(right_end_, 0);
  buttons_[7]->move(right_end_ + kButtonWidth, 0);

  auto* middle = new QGridLayout;
  layout->addLayout(middle, 1);
  const char* label_texts[] = {"Current Version :       ", "BackOne Version:   ", "BackTwo Versions:"};
  for (int k = 0; k < kReleaseCount; ++k) {
    const auto index = static_cast<std::size_t>(k);
    release_labels_[index] = new QLabel(label_texts[k], this);
    release_labels_[index]->setObjectName(QString("Label%1").arg(k + 1));
    // Without this the label would not fill its background, and the colour PaintReleaseLabels sets
    // would not show.
    release_labels_[index]->setAutoFillBackground(true);
    memos_[index] = new QPlainTextEdit(this);
    memos_[index]->setObjectName(QString("Memo%1").arg(k + 1));
    memos_[index]->setReadOnly(true);
    release_labels_[index]->setBuddy(memos_[index]);
    // Each release takes two rows, label above memo: the third (k = 2) gets rows 4 and 5.
    middle->addWidget(release_labels_[index], 2 * k, 0);
    middle->addWidget(memos_[index], 2 * k + 1, 0);
  }
  type_group_ = new QGroupBox("Select Type of Down Load", this);
  type_group_->setObjectName("RadioGroup2");
  auto* types = new QVBoxLayout(type_group_);
  linkara_ = new QRadioButton("Linkara", type_group_);
  normal_ = new QRadioButton("Normal", type_group_);
  types->addWidget(linkara_);
  types->addWidget(normal_);
  // Second column, over rows 0 and 1, so the type choice stands beside the first release's label
  // and memo.
  middle->addWidget(type_group_, 0, 1, 2, 1);
  connect(linkara_, &QRadioButton::clicked, this, [this] { ChooseDownloadType(true); });
  connect(normal_, &QRadioButton::clicked, this, [this] { ChooseDownloadType(false); });

  auto* progress = new QGroupBox(this);
  progress->setObjectName("Panel1");
  auto* progress_layout = new QHBoxLayout(progress);
  auto* stop = new QPushButton("Stop", progress);
  stop->setObjectName("StopButton");
  stop->setToolTip("Stops Download Process");
  progress_layout->addWidget(stop);
  progress_layout->addStretch();
  layout->addWidget(progress);
  // Stop does not ask DownloadIdle, since it has to work just while a download runs. Once the
  // transfer is back in kManualIdle the step buttons work again.
  connect(stop, &QPushButton::clicked, this, [this] { transfer_.InitDownLoadProcess(); });

  status_bar_ = new QWidget(this);
  status_bar_->setObjectName("StatusBar");
  status_bar_->setFixedHeight(24);
  layout->addWidget(status_bar_);
  one_ = Mark(status_bar_, "OneCkImage", "1", "*.cfg Selected!");
  two_ = Mark(status_bar_, "TwoCkImage", "2", "Bin.exe Delected!");
  three_ = Mark(status_bar_, "ThreeCkImage", "3", "Soft Loader Selected!");
  four_ = Mark(status_bar_, "FourCkImage", "4", "");
  six_ = Mark(status_bar_, "SixCkImage", "6", "Dist. File Made!!!");
  lock_ = Mark(status_bar_, "LockImage", "L", "NO Version Control Allowed!");
  unlock_ = Mark(status_bar_, "UnlockImage", "U", "Version Control Allowed!");
  label4_ = new QLabel(status_bar_);
  label4_->setObjectName("Label4");
  label4_->resize(260, 20);

  connect(buttons_[1], &QToolButton::clicked, this, &QDialog::close);
  connect(buttons_[2], &QToolButton::clicked, this, [this] { OpenUpgradeFile(); });
  connect(buttons_[3], &QToolButton::clicked, this, [this] { ReadMeFile(); });
  connect(buttons_[6], &QToolButton::clicked, this, [this] { SelectFirmware(); });
  connect(buttons_[4], &QToolButton::clicked, this, [this] { DownloadFirmware(); });
  connect(buttons_[5], &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("PortSettingsForm", this); });
  connect(buttons_[7], &QToolButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  // At the least right end of 590 this is 590 + 88 + 22 = 700, the same as the lower limit; a
  // wider version group widens the window with it.
  resize(std::max(700, right_end_ + 2 * kButtonWidth + 22), 520);
}

void UserFirmwareDLForm::showEvent(QShowEvent* event) {
  ModuleWindow::showEvent(event);
  Activate();
}

// Puts the wizard back to its first step on showing. The marks are hidden before the status bar is
// updated, because the update shows marks but does not hide them.
void UserFirmwareDLForm::Activate() {
  // An exception must not leave a Qt event handler, so it is caught here and put in the shell's
  // exception log; the button handlers do likewise.
  try {
    dialog_folder_ = Qs(context_.shell.config.Text(ConfigText::kStartDirectory));
    if (dialog_folder_.isEmpty()) dialog_folder_ = Qs(context_.shell.StartDirectory().string());
    buttons_[4]->setToolTip("Download Firmware To Printer!");
    label4_->hide();
    type_group_->hide();
    for (QLabel* mark : {one_, two_, three_, six_, lock_, unlock_}) mark->hide();
    // "4" is the one mark visible from the start. With four marks of width 22 before it, the move
    // below puts it at x 1 + 88 + 4 = 93.
    four_->show();
    steps_ = {};
    UpdateUserStatusBar();
    // Until its step comes, "4" stands in its own place, beside where the earlier steps' marks go.
    four_->move(1 + one_->width() + two_->width() + three_->width() + lock_->width() + 4, 2);
    for (int k = 0; k < kReleaseCount; ++k) {
      memos_[static_cast<std::size_t>(k)]->hide();
      release_labels_[static_cast<std::size_t>(k)]->hide();
    }
    version_group_->hide();
    header_ = {};
    // 0 means no release chosen; ReadMeFile and StartUserFWDownload check the range before they
    // use it as a release number.
    selected_ = 0;
    SetupOneVersionUserToolBar();
    context_.nav.ShowDistributionNotice();
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "UserFirmwareDLForm::FormActivate");
  }
}

// True for OK alone; any other answer counts as Cancel. Several callers use it as a plain notice
// and ignore the answer.
bool UserFirmwareDLForm::AskOkCancel(const char* text, const char* caption) {
  return context_.prompt.Ask(this, text, caption, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void UserFirmwareDLForm::Tell(const char* text, const char* caption) {
  context_.prompt.ShowMessage(this, text, caption);
}

// The guard at the head of the step handlers. It also hides the type choice, even when it refuses,
// so a handler that wants the choice visible must show it after this call.
bool UserFirmwareDLForm::DownloadIdle() {
  type_group_->hide();
  if (transfer_.State() == kManualIdle) return true;
  Tell("Must Stop Down Load First!!!", kProcessHelp);
  return false;
}

// Steps are set here and nowhere else, so the status bar follows each one. Activate clears them
// all.
void UserFirmwareDLForm::SetStep(WizardStep step) {
  steps_[step] = true;
  UpdateUserStatusBar();
}

void UserFirmwareDLForm::OpenUpgradeFile() {
  if (!DownloadIdle()) return;
  try {
    // The new file has to earn this step again in OpenAppDistribDat, after its releases have been
    // checked.
    steps_[kStepValidRelease] = false;
    UpdateUserStatusBar();
    ui::FileDialogRequest request;
    request.filters = {{"XKVAppDistrib.dat", "*.dat"}, {"All Files(*.*)", "*.*"}};
    // The dialog starts on the distribution file's name in the start folder.
    const std::string stored = context_.shell.config.Text(ConfigText::kDistributionName);
    const std::string name = stored.empty() ? kDistributionFile : ReleaseNameOrSelf(stored);
    request.directory = dialog_folder_ + "/" + Qs(name);
    const ui::FileDialogResult chosen = context_.prompt.OpenFile(this, request);
    if (!chosen.accepted) return;
    // Kept for the later steps: the notes are read from this file again, and the firmware files
    // are looked for in its folder.
    path_ = chosen.path.toStdString();
    // The path stands in the first memo until DisplayRelease(1) clears it and writes the release's
    // lines there.
    memos_[0]->clear();
    memos_[0]->appendPlainText(chosen.path);
    memos_[0]->show();
    release_labels_[0]->show();
    SetStep(kStepFileOpened);
    OpenAppDistribDat();
    if (header_.Valid(1)) {
      // setChecked sends no clicked signal, so ChooseVersion does not run; the selection and the
      // label colours are set by hand.
      version_buttons_[0]->setChecked(true);
      selected_ = 1;
      PaintReleaseLabels();
    }
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "UserFirmwareDLForm::SpeedButton2Click");
  }
}

void UserFirmwareDLForm::OpenAppDistribDat() {
  try {
    const DistribRead read = ReadAppDistribFile(path_);
    switch (read.error) {
      case DistribFileError::kOpen:
        AskOkCancel("Error(1) Opening XKVAppDistrib.dat!", kDistribFileCaption);
        return;
      case DistribFileError::kSeek: Tell("Error(2) Setting File Pointer!", kDistribFileCaption); return;
      case DistribFileError::kRead:
        Tell("Error(3) Extracting XKVApplication.cfg!", kDistribFileCaption);
        return;
      case DistribFileError::kNone: break;
    }
    header_ = read.header;
    if (!header_.AnyValid()) {
      Tell("Error(4) No Valid Firmware Releases are in this File!", kDistribFileCaption);
      return;
    }
    SetStep(kStepValidRelease);
    // Exactly 1 allows version control; every other value counts as locked. One of the two marks
    // is shown, never both.
    const bool version_control = header_.version_control == 1;
    unlock_->setVisible(version_control);
    lock_->setVisible(!version_control);
    if (version_control) {
      for (int k = 1; k <= kReleaseCount; ++k) {
        if (header_.Valid(k)) DisplayRelease(k);
      }
      // The choice of version is offered from two valid releases on; with one there is nothing to
      // choose.
      header_.ValidCount() < 2 ? SetupOneVersionUserToolBar() : SetupMultiVersionUserToolBar();
    } else if (header_.Valid(1)) {
      DisplayRelease(1);
    } else {
      // Some release is valid, but not the first. Without version control the older ones are not
      // offered, so a file with just release 2 valid ends here.
      Tell("Error(5) No Valid Firmware Release is in this File!", kDistribFileCaption);
    }
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "OpenAppDistribDat");
  }
}

// Release numbers start at 1, the arrays at 0. Clearing the memo also removes the file path or
// notes of an earlier choice.
void UserFirmwareDLForm::DisplayRelease(int release) {
  const auto index = static_cast<std::size_t>(release - 1);
  QPlainTextEdit* memo = memos_[index];
  memo->clear();
  for (const std::string& line : ReleaseLines(header_.Release(release))) memo->appendPlainText(Qs(line));
  memo->show();
  release_labels_[index]->setText(kReleaseShownTexts[index]);
  release_labels_[index]->show();
}

void UserFirmwareDLForm::ChooseVersion(int release) {
  // The click has already moved the check mark, so the buttons are set to the answer afterwards.
  // If release 1 is selected and the answer to a click on 3 is 1, button 1 is checked again and
  // nothing is repainted.
  const int chosen = ChooseRelease(header_, selected_, release);
  for (int k = 1; k <= kReleaseCount; ++k)
    version_buttons_[static_cast<std::size_t>(k - 1)]->setChecked(k == chosen);
  if (chosen == selected_) return;
  selected_ = chosen;
  PaintReleaseLabels();
}

// Repaints all the labels, not just the new one, so the previously selected label goes back from
// green to white.
void UserFirmwareDLForm::PaintReleaseLabels() {
  for (int k = 1; k <= kReleaseCount; ++k) {
    QLabel* label = release_labels_[static_cast<std::size_t>(k - 1)];
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, k == selected_ ? Qt::green : Qt::white);
    label->setPalette(palette);
  }
}

void UserFirmwareDLForm::ReadMeFile() {
  if (!DownloadIdle()) return;
  try {
    // The step counts from the click, before the notes are read, so the gate in DownloadFirmware
    // does not depend on their being readable.
    SetStep(kStepNotesRead);
    if (selected_ >= 1 && selected_ <= kReleaseCount) AddReadMeToMemo(selected_);
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "UserFirmwareDLForm::SpeedButton3Click");
  }
}

void UserFirmwareDLForm::AddReadMeToMemo(int release) {
  // The release number goes into the logged name, such as "AddReadMeToMemo2", so the log tells
  // which notes failed.
  editor::RunLogged(&context_.shell.exceptions, "AddReadMeToMemo" + std::to_string(release),
                    [&] { AddReadMe(release); });
}

void UserFirmwareDLForm::AddReadMe(int release) {
  // The offset and length come from header_, so they fit only the file it was read from: path_ and
  // header_ belong together.
  const NotesRead read = ReadReleaseNotes(path_, header_.NotesOffset(release), header_.NotesLength(release));
  switch (read.error) {
    case DistribFileError::kOpen:
      AskOkCancel("Error(1) Opening XKVAppDistrib.dat!", kDistribFileCaption);
      return;
    case DistribFileError::kSeek: Tell("Error(2) Setting File Pointer!", kDistribFileCaption); return;
    case DistribFileError::kRead: Tell("Error(3) Reading XKVAppDistrib.dat!", kDistribFileCaption); return;
    case DistribFileError::kNone: break;
  }
  QPlainTextEdit* memo = memos_[static_cast<std::size_t>(release - 1)];
  // The notes go below the lines DisplayRelease wrote, so the memo is not cleared first.
  for (const std::string& chunk : read.chunks) memo->appendPlainText(WithLineEnds(chunk));
}

void UserFirmwareDLForm::SelectFirmware() {
  editor::RunLogged(&context_.shell.exceptions, "TUserFirmwareDLForm::SpeedButton6Click", [this] {
    if (!DownloadIdle()) return;
    // Must follow DownloadIdle, which hides the group. It is hidden again by the choice itself or
    // by the next step button.
    type_group_->show();
  });
}

void UserFirmwareDLForm::ChooseDownloadType(bool linkara) {
  try {
    // The choice is kept in two places: here for the gate and the transfer's form, and in the port
    // layer's direct_to_port below.
    header_.download_type = linkara ? kLinkaraDownload : kNormalDownload;
    buttons_[6]->setToolTip(linkara ? "Linkara DownLoad Selected" : "Normal DownLoad Selected");
    ports_.serial.direct_to_port = linkara;
    SetStep(kStepTypeChosen);
    type_group_->hide();
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "TUserFirmwareDLForm::SpeedButton2Click");
  }
}

void UserFirmwareDLForm::DownloadFirmware() {
  if (!DownloadIdle()) return;
  try {
    // Checked in the wizard's order, so the first missing step is the one named: with the file
    // opened and the type chosen but the notes not read, the user sees "Back to Step 2!".
    const std::pair<WizardStep, const char*> gates[] = {{kStepFileOpened, "Back to Step 1!"},
                                                        {kStepNotesRead, "Back to Step 2!"},
                                                        {kStepTypeChosen, "Back to Step 3!"}};
    for (const auto& [step, text] : gates) {
      if (!steps_[step]) {
        AskOkCancel(text, kProcessHelp);
        return;
      }
    }
    // Asked only for a Linkara download with no serial port selected. OK goes back to let the user
    // set up the port; any other answer goes on, and StartUserFWDownload then does its own port
    // check.
    if (!ports_.serial.serial_selected && header_.download_type == kLinkaraDownload &&
        AskOkCancel("Press OK and Use Tools Button to setup the Serial Port!", "Is Serial Port Setup???")) {
      return;
    }
    SetStep(kStepDownloadStarted);
    StartUserFWDownload();
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "UserFirmwareDLForm::SpeedButton4Click");
  }
}

void UserFirmwareDLForm::StartUserFWDownload() {
  // Having opened a file does not mean a release is selected, so this is checked apart from the
  // step gates; it also keeps header_.Release within its range.
  if (selected_ < 1 || selected_ > kReleaseCount) {
    AskOkCancel("Back to Step 1!", kProcessHelp);
    return;
  }
  const ReleaseBlock& release = header_.Release(selected_);
  const std::filesystem::path folder = path_.parent_path();
  // Looks for the stored file's name in the distribution file's folder whatever its case: "fw.vfx"
  // in the header finds "FW.VFX" on disk. With no match the path is passed on as stored, and a
  // name that gives no path yields an empty one.
  const auto find = [&folder](const ReleaseFile& file) {
    const auto path = ReleaseFilePath(folder, file.path);
    if (!path) return std::filesystem::path{};
    const auto found = FindFileIgnoringCase(folder, path->filename().string());
    return found.empty() ? *path : found;
  };
  TransferRequest request;
  request.form = header_.download_type == kLinkaraDownload ? TransferForm::kLinkara : TransferForm::kNormal;
  // The places in the file list are fixed: the image is at index 1, the soft loader at index 2.
  // Swapping them would send each file in the other's phase.
  request.soft_loader = find(release.files[2]);
  request.image = find(release.files[1]);
  // Read from the shell's start directory, not from the folder of the opened distribution file.
  request.scramble_word = ReadScrambleWord(context_.shell.StartDirectory());
  // A port that is not marked open is passed as null, even if the layer still holds a channel. A
  // refused start is told to the user as a missing port.
  const auto port = ports_.serial.port_open ? ports_.SerialPort() : nullptr;
  if (!transfer_.Start(port, std::move(request))) {
    Tell(kNoPortText, kProcessHelp);
    return;
  }
  ShowStatus(kNotActive);  // the ticks tell each sub-state that follows
  // Hidden since Activate; shown after its text is set, so the text of an earlier download does
  // not appear first.
  label4_->show();
}

// Does not touch the label itself, as widgets may be used only in the window's thread and the
// transfer has its own. The number is captured by value, because the call may run after this one
// has returned.
void UserFirmwareDLForm::SubStateChanged(int sub_state) {
  caller_->Post([this, sub_state] { ShowStatus(sub_state); });
}

void UserFirmwareDLForm::ShowStatus(int sub_state) {
  const QString text = Qs(std::string(SubStateText(sub_state)));
  label4_->setText(text);
  // Sent for every status, repeats included; a listener that wants only the changes has to drop
  // equal neighbours itself.
  emit StatusShown(text);
}

void UserFirmwareDLForm::UpdateUserStatusBar() {
  try {
    // Filled by position, so the order must match MarkWidths; the lock comes before "4". The
    // lock's width serves for the unlock mark too.
    const MarkWidths widths{one_->width(),  two_->width(),    three_->width(), lock_->width(),
                            four_->width(), label4_->width(), six_->width()};
    for (const MarkPlace& place : StatusBarLayout(steps_, widths)) {
      switch (place.mark) {
        case StepMark::kOne: one_->move(place.x, 2), one_->show(); break;
        case StepMark::kTwo: two_->move(place.x, 2), two_->show(); break;
        case StepMark::kThree: three_->move(place.x, 2), three_->show(); break;
        // Both marks share one place, as only one of them is shown. Like label4_ they are just
        // moved here; OpenAppDistribDat decides which is visible.
        case StepMark::kLock: lock_->move(place.x, 2), unlock_->move(place.x, 2); break;
        case StepMark::kFour: four_->move(place.x, 2), four_->show(); break;
        case StepMark::kLabel4: label4_->move(place.x, 2); break;
        case StepMark::kSix: six_->move(place.x, 2), six_->show(); break;
      }
    }
  } catch (const std::exception& e) {
    context_.shell.exceptions.AddCaught(e.what(), "UpdateUserStatusBar");
  }
}

// Places the widgets from left to right without gaps. isHidden tells whether a widget itself was
// hidden, not whether it is on screen yet, so this also works while the window is still being
// shown.
void UserFirmwareDLForm::LineUp(std::initializer_list<QWidget*> widgets) {
  int x = 0;
  for (QWidget* widget : widgets) {
    if (widget->isHidden()) continue;  // a hidden Back button leaves no gap
    widget->move(x, 0);
    x += widget->width();
  }
}

void UserFirmwareDLForm::SetupOneVersionUserToolBar() {
  // The group is not in the list below, so left visible it would keep its old place and overlap
  // the buttons. With all five shown, these land at 0, 44, 88, 132 and 176.
  version_group_->hide();
  LineUp({buttons_[1], buttons_[2], buttons_[3], buttons_[6], buttons_[4]});
}

void UserFirmwareDLForm::SetupMultiVersionUserToolBar() {
  // Shown first, because LineUp skips hidden widgets. With a group of 330 the buttons behind it
  // start at 374 and the row ends at 550, short of the right end at 590.
  version_group_->show();
  LineUp({buttons_[1], version_group_, buttons_[2], buttons_[3], buttons_[6], buttons_[4]});
}

}  // namespace zav::printer::download
