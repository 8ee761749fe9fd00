/*
 * Tests the file dialogs and message boxes of QtPrompt on real Qt dialogs, and ScriptedPrompt,
 * which answers without showing one. A prompt call blocks until its dialog closes, so a test first
 * queues a zero timer; the dialog's own event loop fires it, and it reads what is shown and closes
 * the dialog. Filter indexes in requests and results count from 1, while the rows picked in the
 * dialog count from 0.
 */
#include "validator/common/ui/prompt.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace zav::ui {
namespace {

// The order matters to the tests below: All is filter 1, COM 2 and BIN 3.
const std::vector<FileFilter> kFilters = {
    {"All (*.*)", "*.*"}, {"COM (*.com)", "*.com"}, {"BIN (*.bin)", "*.bin"}};

TEST(QtNameFilter, KeepsTheLabelAndMatchesEveryFileForStarDotStar) {
  // As a Qt pattern, *.* would match just names with a dot, so it becomes *. The second case shows
  // a list split by semicolons turned into the spaces that Qt expects.
  EXPECT_EQ(QtNameFilter({"All (*.*)", "*.*"}), "All (*.*) (*)");
  EXPECT_EQ(QtNameFilter({"Data", "*.dat;*.txt"}), "Data (*.dat *.txt)");
}

// Answers the open dialog that is up: checks what it shows, picks a filter and a file.
class DialogAnswer {
 public:
  QStringList shown_filters;
  QString title;

  // Call this before the prompt opens, and keep the object alive until the prompt returns, since
  // the timer writes to its fields. An empty file cancels the dialog.
  void PickWhenShown(const QString& file, int filter_row) {
    QTimer::singleShot(0, [this, file, filter_row] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      // The object name of the type list in Qt's own widget dialog; a native dialog of the
      // platform has no such child.
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      for (int i = 0; i < types->count(); ++i) shown_filters << types->itemText(i);
      // Chosen before the dialog is accepted or rejected, so that a cancelled dialog has a changed
      // filter to report too.
      dialog->selectNameFilter(dialog->nameFilters().at(filter_row));
      if (file.isEmpty()) {
        dialog->reject();
      } else {
        dialog->selectFile(file);
        // QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
        // so the file dialog's own handling of the chosen name still runs.
        static_cast<QDialog*>(dialog)->accept();
      }
    });
  }
};

TEST(QtPrompt, OpenFileShowsTheLabelsAndReturnsFileAndFilter) {
  QTemporaryDir dir;
  const QString file = dir.filePath("firmware");  // no extension: "All (*.*)" must still match
  QFile touch(file);
  ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
  touch.close();
  QtPrompt prompt;
  DialogAnswer answer;
  answer.PickWhenShown(file, 2);
  const FileDialogResult result =
      prompt.OpenFile(nullptr, {"Download File", kFilters, 1, true, dir.path(), {}});
  EXPECT_EQ(answer.title, "Download File");
  EXPECT_EQ(answer.shown_filters, (QStringList{"All (*.*)", "COM (*.com)", "BIN (*.bin)"}));
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.path, file);
  EXPECT_EQ(result.filter_index, 3);
}

TEST(QtPrompt, CancelledOpenKeepsTheFilterChosen) {
  QTemporaryDir dir;
  QtPrompt prompt;
  DialogAnswer answer;
  // The request starts at filter 3 and the answer picks row 1, so an index of 2 in the result
  // comes from the dialog and not from the request.
  answer.PickWhenShown({}, 1);
  const FileDialogResult result =
      prompt.OpenFile(nullptr, {"Download File", kFilters, 3, true, dir.path(), {}});
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(result.filter_index, 2);
}

// A name typed without a suffix is saved with the request's default suffix.
TEST(QtPrompt, SaveAddsTheDefaultSuffixToANameTypedWithoutOne) {
  QTemporaryDir dir;
  QtPrompt prompt;
  DialogAnswer answer;
  answer.PickWhenShown(dir.filePath("ticket1"), 0);
  FileDialogRequest request{"Save", kFilters, 1, false, dir.path(), {}};
  request.default_suffix = "ZYM";
  const FileDialogResult result = prompt.SaveFile(nullptr, request);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.path, dir.filePath("ticket1.ZYM"));
}

// What a screen reader or a test driver reads as the box's caption.
QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

TEST(QtPrompt, ABoxWithoutCaptionIsNamedAfterTheProgramNotByItsText) {
  const QString program = QGuiApplication::applicationDisplayName();
  ASSERT_FALSE(program.isEmpty());
  struct Case {
    QString caption, name;
  };
  for (const Case& c : {Case{"", program}, Case{"File", "File"}}) {
    SCOPED_TRACE(c.caption.toStdString());
    // Starts as a text that no case expects, so that a box that never came up cannot pass for one
    // with an empty caption.
    QString title = "-";
    QString name;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      name = AccessibleName(box);
      box->accept();
    });
    QtPrompt().ShowMessage(nullptr, " End of BOARD CHECKER", c.caption);
    EXPECT_EQ(title, c.caption);
    EXPECT_EQ(name, c.name);
  }
}

TEST(ScriptedPrompt, AnswersInOrderThenCancels) {
  ScriptedPrompt prompt;
  prompt.QueueFileAnswer({true, "/tmp/a", 2});
  const FileDialogRequest request{"T", kFilters, 3, true, {}, {}};
  const FileDialogResult first = prompt.OpenFile(nullptr, request);
  // One answer was queued, so this second call finds none: it comes back as cancelled, with the
  // request's own filter index 3. A question without a queued answer gets Yes.
  const FileDialogResult second = prompt.OpenFile(nullptr, request);
  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.path, "/tmp/a");
  EXPECT_FALSE(second.accepted);
  EXPECT_EQ(second.filter_index, 3);
  EXPECT_EQ(prompt.FileRequests().size(), 2u);
  EXPECT_EQ(prompt.Ask(nullptr, "q", "c", QMessageBox::Yes | QMessageBox::No), QMessageBox::Yes);
}

}  // namespace
}  // namespace zav::ui
