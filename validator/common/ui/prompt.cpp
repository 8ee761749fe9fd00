/*
 * Shows real Qt boxes and dialogs, or answers from a script without showing anything. The Qt side
 * funnels both file calls through RunFileDialog(), which turns Windows-style filters into Qt's and
 * maps the chosen one back to a 1-based index. The scripted side records each request first, then
 * takes the front of a queue, with a fixed fallback when that queue is empty; buttons and file
 * answers have separate queues.
 */
#include "validator/common/ui/prompt.h"

#include <QFileDialog>
#include <QGuiApplication>

namespace zav::ui {
namespace {

QStringList QtNameFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& filter : filters) list << QtNameFilter(filter);
  return list;
}

// With the details hidden, Qt gives back the shown label; otherwise the whole filter.
int ChosenFilterIndex(const QFileDialog& dialog, const FileDialogRequest& request) {
  // Compared in request order: a match at i = 1 returns 2. Nothing matches when there are no
  // filters, and the request's index comes back unchanged.
  const QString chosen = dialog.selectedNameFilter();
  for (std::size_t i = 0; i < request.filters.size(); ++i) {
    const FileFilter& filter = request.filters[i];
    if (chosen == filter.label.simplified() || chosen == QtNameFilter(filter)) return static_cast<int>(i) + 1;
  }
  return request.filter_index;
}

FileDialogResult RunFileDialog(QWidget* parent, const FileDialogRequest& request,
                               QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, request.title, request.directory);
  dialog.setAcceptMode(mode);
  // must_exist counts only for opening; a save dialog has to accept a name that does not exist
  // yet.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen && request.must_exist ? QFileDialog::ExistingFile
                                                                           : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setDefaultSuffix(request.default_suffix);
  const QStringList filters = QtNameFilters(request.filters);
  dialog.setNameFilters(filters);
  // The index is 1-based, so 2 picks filters.at(1). The range check keeps at() within the list;
  // otherwise Qt's own first choice stands.
  if (request.filter_index >= 1 && request.filter_index <= filters.size())
    dialog.selectNameFilter(filters.at(request.filter_index - 1));

  FileDialogResult result;
  result.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (result.accepted) result.path = dialog.selectedFiles().constFirst();
  result.filter_index = ChosenFilterIndex(dialog, request);
  return result;
}

// A box without a caption is named after the program, as its title bar shows it; Qt would
// otherwise give screen readers and test drivers its text for a caption.
QMessageBox::StandardButton RunBox(QMessageBox& box) {
  if (box.windowTitle().isEmpty()) box.setAccessibleName(QGuiApplication::applicationDisplayName());
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

// For the label "All (*.*)" with patterns "*.*" this gives "All (*.*) (*)". Empty parts are
// dropped, and trimming comes before the comparison so that "; *.*" is recognised too.
QString QtNameFilter(const FileFilter& filter) {
  QStringList patterns = filter.patterns.split(u';', Qt::SkipEmptyParts);
  for (QString& pattern : patterns) {
    pattern = pattern.trimmed();
    if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
  }
  // Qt takes the patterns from the last parentheses and, with HideNameFilterDetails, shows only
  // what comes before them: the label exactly as given.
  return filter.label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

void QtPrompt::ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  AskWithIcon(parent, QMessageBox::NoIcon, text, caption, QMessageBox::Ok);
}

QMessageBox::StandardButton QtPrompt::Ask(QWidget* parent, const QString& text, const QString& caption,
                                          QMessageBox::StandardButtons buttons) {
  return AskWithIcon(parent, QMessageBox::Question, text, caption, buttons);
}

QMessageBox::StandardButton QtPrompt::AskWithIcon(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& text, const QString& caption,
                                                  QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, parent);
  return RunBox(box);
}

FileDialogResult QtPrompt::OpenFile(QWidget* parent, const FileDialogRequest& request) {
  return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

FileDialogResult QtPrompt::SaveFile(QWidget* parent, const FileDialogRequest& request) {
  return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

// Queued answers stay, so a test can clear the records midway through its script.
void ScriptedPrompt::ClearRecords() {
  messages_.clear();
  file_requests_.clear();
}

void ScriptedPrompt::ShowMessage(QWidget*, const QString& text, const QString& caption) {
  // Takes nothing from buttons_, so a queued button waits for the next Ask().
  messages_.push_back({text, caption});
}

QMessageBox::StandardButton ScriptedPrompt::Ask(QWidget*, const QString& text, const QString& caption,
                                                QMessageBox::StandardButtons buttons) {
  messages_.push_back({text, caption});
  if (!buttons_.empty()) {
    const QMessageBox::StandardButton button = buttons_.front();
    buttons_.pop_front();
    return button;
  }
  // First means the lowest bit, not the place on screen: for Yes | No it is Yes, 0x4000 against
  // 0x10000. The unsigned bit shifts out to 0 after the highest one, which ends the loop.
  for (unsigned bit = 1; bit != 0; bit <<= 1) {
    if (buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit)))
      return static_cast<QMessageBox::StandardButton>(bit);
  }
  return QMessageBox::NoButton;
}

FileDialogResult ScriptedPrompt::OpenFile(QWidget*, const FileDialogRequest& request) {
  return NextFileAnswer(request);
}

FileDialogResult ScriptedPrompt::SaveFile(QWidget*, const FileDialogRequest& request) {
  return NextFileAnswer(request);
}

FileDialogResult ScriptedPrompt::NextFileAnswer(const FileDialogRequest& request) {
  // Open and save share one queue, so answers must be queued in the order the dialogs come up,
  // whichever kind they are.
  file_requests_.push_back(request);
  if (file_answers_.empty()) return {false, {}, request.filter_index};
  FileDialogResult answer = std::move(file_answers_.front());
  file_answers_.pop_front();
  return answer;
}

}  // namespace zav::ui
