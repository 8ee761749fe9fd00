/*
 * Lets the user pick a firmware file and load it into the validator, or reset the validator, while
 * the window stays responsive. A click on Download or Reset goes through RunHandler, which
 * disables the buttons and starts the core's call on a worker thread. The core answers through the
 * view methods at the end, which pass each widget change as a lambda to caller_. The enabled state
 * of the Download button doubles as the running flag, so a run counts as over once the core
 * enables the buttons again. The close event and the destructor both end the worker through
 * StopHandler.
 */
#include "validator/handheld/ui/handheld_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

namespace zav::handheld {

QString DefaultFirmwarePath() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(documents).filePath(kDefaultFileName);
}

// BuildControls has to come before the path and the connections, since path_ and the button
// pointers are null until it has made them.
HandheldDialog::HandheldDialog(const platform::Clock& clock, ui::Prompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt), core_(*this, clock) {
  setWindowTitle(kCaption);
  BuildControls();
  path_->setText(DefaultFirmwarePath());
  connect(browse_, &QPushButton::clicked, this, &HandheldDialog::OnBrowse);
  connect(download_, &QPushButton::clicked, this, &HandheldDialog::OnDownload);
  connect(reset_, &QPushButton::clicked, this, &HandheldDialog::OnResetDevice);
  connect(exit_, &QPushButton::clicked, this, &HandheldDialog::close);
}

// The worker's lambda captures this, so the thread is joined here while the members it uses are
// still whole.
HandheldDialog::~HandheldDialog() { StopHandler(); }

void HandheldDialog::BuildControls() {
  auto* layout = new QGridLayout(this);
  auto* label = new QLabel("Please Enter The File Name", this);
  label->setObjectName(control::kPrompt);
  path_ = new QLineEdit(this);
  path_->setObjectName(control::kPath);
  label->setBuddy(path_);
  browse_ = new QPushButton("...", this);
  browse_->setObjectName(control::kBrowse);
  download_ = new QPushButton("Download", this);
  download_->setObjectName(control::kDownload);
  reset_ = new QPushButton("Reset", this);
  reset_->setObjectName(control::kReset);
  exit_ = new QPushButton("Exit", this);
  exit_->setObjectName(control::kExit);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(control::kProgress);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  list_ = new QListWidget(this);
  list_->setObjectName(control::kList);
  layout->addWidget(label, 0, 0, 1, 3);
  layout->addWidget(path_, 1, 0, 1, 2);
  layout->addWidget(browse_, 1, 2);
  layout->addWidget(download_, 2, 0);
  layout->addWidget(reset_, 2, 1);
  layout->addWidget(exit_, 2, 2);
  layout->addWidget(progress_, 3, 0, 1, 3);
  layout->addWidget(list_, 4, 0, 1, 3);
}

void HandheldDialog::OnBrowse() {
  ui::FileDialogRequest request;
  request.filters = {{"All Files (*.*)", "*.*"}};
  request.must_exist = true;
  const auto answer = prompt_.OpenFile(this, request);
  if (answer.accepted) path_->setText(answer.path);
}

void HandheldDialog::OnDownload() {
  // Keeps the text before the first line break and at most 256 characters of it: "a.usa\nb.usa"
  // gives "a.usa". The field is read here, on the window's thread, and the worker gets its own
  // copy of the path.
  const QString text = path_->text().section('\n', 0, 0).left(256);
  const std::filesystem::path path = text.toStdString();
  RunHandler([this, path](std::stop_token stop) { core_.OnDownload(path, stop); });
}

void HandheldDialog::OnResetDevice() {
  RunHandler([this](std::stop_token stop) { core_.OnResetDevice(stop); });
}

void HandheldDialog::RunHandler(std::function<void(std::stop_token)> handler) {
  if (Running()) return;
  // The buttons can be enabled while the old thread is still on its last steps. Joining it first
  // lets those finish; assigning over a joinable jthread would request a stop before joining.
  if (worker_.joinable()) worker_.join();
  // Comes before the thread starts; otherwise a short handler could enable the buttons first and
  // this call would then leave them disabled.
  SetButtonsEnabled(false);
  worker_ = std::jthread([handler = std::move(handler)](std::stop_token stop) { handler(stop); });
}

bool HandheldDialog::Running() const { return !download_->isEnabled(); }

void HandheldDialog::WaitForHandler() {
  if (worker_.joinable()) worker_.join();
}

void HandheldDialog::StopHandler() {
  // Comes before the join, because the join holds the window's thread, the one a blocking call
  // from the worker waits for. The joinable test covers a window that never ran a handler and a
  // second call, as when the destructor follows the close event.
  caller_.Close();
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void HandheldDialog::reject() {
  if (!Running()) QDialog::reject();
}

void HandheldDialog::closeEvent(QCloseEvent* event) {
  StopHandler();
  event->accept();
  QDialog::closeEvent(event);
}

void HandheldDialog::InsertLine(const std::string& line) {
  // Row 0 puts the newest line on top. The text is converted and captured by value, so the lambda
  // doesn't depend on the caller's string still existing when it runs.
  caller_.Run([this, text = QString::fromStdString(line)] { list_->insertItem(0, text); });
}

void HandheldDialog::ClearLines() {
  caller_.Run([this] { list_->clear(); });
}

void HandheldDialog::SetProgress(int position) {
  caller_.Run([this, position] { progress_->setValue(position); });
}

void HandheldDialog::SetButtonsEnabled(bool enabled) {
  caller_.Run([this, enabled] {
    for (auto* button : {browse_, exit_, reset_, download_}) button->setEnabled(enabled);
  });
}

void HandheldDialog::Repaint() {
  caller_.Run([this] { update(); });
}

void HandheldDialog::ShowMessage(const std::string& text, const std::string& caption) {
  caller_.RunBlocking([this, message = QString::fromStdString(text), title = QString::fromStdString(caption)] {
    prompt_.ShowMessage(this, message, title);
  });
}

}  // namespace zav::handheld
