#pragma once
// Message boxes and file dialogs of the validator programs go through one Prompt, so a window test
// answers them instead of a person. Every call happens on the window thread.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace zav::ui {

// One filter of a file dialog as the Windows dialogs list it: the shown label ("All (*.*)") and its
// patterns separated by ';' ("*.*", "*.com"). "*.*" means every file, as on Windows.
struct FileFilter {
  QString label;
  QString patterns;
};

struct FileDialogRequest {
  QString title;
  std::vector<FileFilter> filters;
  int filter_index = 1;    // 1-based, the filter shown first
  bool must_exist = true;  // open dialogs: only existing files can be chosen
  QString directory;       // where the dialog starts; empty: its own choice
  QString default_suffix;  // added to a name chosen without a suffix ("ZYM"); empty: none
};

struct FileDialogResult {
  bool accepted = false;  // false: cancelled
  QString path;
  int filter_index = 1;  // the filter chosen last (the request's index when cancelled)
};

class Prompt {
 public:
  virtual ~Prompt() = default;
  // A modal box with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text, const QString& caption) = 0;
  // A modal box with the given buttons; returns the one pressed.
  virtual QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                          QMessageBox::StandardButtons buttons) = 0;
  virtual FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
  // A modal box with this icon and these buttons; without its own form, the same as Ask().
  virtual QMessageBox::StandardButton AskWithIcon(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& text, const QString& caption,
                                                  QMessageBox::StandardButtons buttons) {
    static_cast<void>(icon);
    return Ask(parent, text, caption, buttons);
  }
};

// The real boxes and dialogs of Qt.
class QtPrompt final : public Prompt {
 public:
  void ShowMessage(QWidget* parent, const QString& text, const QString& caption) override;
  QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                  QMessageBox::StandardButtons buttons) override;
  FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) override;
  QMessageBox::StandardButton AskWithIcon(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                          const QString& caption,
                                          QMessageBox::StandardButtons buttons) override;
};

// Answers from a script and records what was asked: for tests and unattended runs.
class ScriptedPrompt final : public Prompt {
 public:
  struct Message {
    QString text;
    QString caption;
  };

  void QueueFileAnswer(FileDialogResult answer) { file_answers_.push_back(std::move(answer)); }
  void QueueButton(QMessageBox::StandardButton button) { buttons_.push_back(button); }

  const std::vector<Message>& Messages() const { return messages_; }
  const std::vector<FileDialogRequest>& FileRequests() const { return file_requests_; }
  void ClearRecords();

  void ShowMessage(QWidget* parent, const QString& text, const QString& caption) override;
  // Answers with the next queued button, or the first of the offered buttons.
  QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                  QMessageBox::StandardButtons buttons) override;
  // Answers with the next queued file answer, or a cancel that keeps the request's filter index.
  FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) override;

 private:
  FileDialogResult NextFileAnswer(const FileDialogRequest& request);

  std::deque<FileDialogResult> file_answers_;
  std::deque<QMessageBox::StandardButton> buttons_;
  std::vector<Message> messages_;
  std::vector<FileDialogRequest> file_requests_;
};

// The Qt name filter for a Windows-style filter: the label as shown, and the patterns Qt matches
// ("*.*" becomes "*", since Qt would otherwise hide names without a dot).
QString QtNameFilter(const FileFilter& filter);

}  // namespace zav::ui
