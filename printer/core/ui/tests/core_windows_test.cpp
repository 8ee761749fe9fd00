/*
 * Drives the core windows as a user would: widgets are found by object name, clicked through
 * QTest, and their texts compared exactly. The WindowTest fixture supplies the shell, the context,
 * and a navigator and prompt that record what was asked of them, so a test can check a requested
 * window or message. Where text reaches a window through the event loop, Settle() has to run
 * before the memo is read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "printer/core/ui/log_windows.h"
#include "printer/core/ui/small_windows.h"
#include "printer/core/ui/tests/window_test.h"
#include "validator/common/ui/testing/qt_application.h"

namespace zav::printer {
namespace {

using CoreWindowsTest = testing::WindowTest;

// Several passes, so that work queued while an earlier pass ran is done as well.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST_F(CoreWindowsTest, EventViewerButtons) {
  // The clock record is filled from the fixture's calendar first, so that the time stamp compared
  // below is a fixed one.
  shell_.clock_record.TakeDate(calendar_.Now());
  shell_.clock_record.TakeTimeOfDay(calendar_.Now());
  EventViewerWindow viewer(context_);
  auto* memo = viewer.findChild<QTextEdit*>("RichEdit1");
  auto* label = viewer.findChild<QLabel*>("Label1");
  auto* viewer_on = viewer.findChild<QPushButton*>("Button1");
  // The opening texts differ from the later ones: this label has a leading space that is gone
  // after Clear, and the button starts as "Viewer On" but comes back as "Viewer ON!".
  EXPECT_EQ(label->text(), " Contains No Entries!");
  EXPECT_EQ(viewer_on->text(), "Viewer On");

  QTest::mouseClick(viewer.findChild<QPushButton*>("Button2"), Qt::LeftButton);  // Test
  Settle();
  EXPECT_EQ(memo->toPlainText(), "**Test Message  12/04/2008 - 09:30:00");
  EXPECT_EQ(label->text(), "Contains 1 Entries!");
  EXPECT_TRUE(nav_.alarm);

  QTest::mouseClick(viewer_on, Qt::LeftButton);
  EXPECT_EQ(viewer_on->text(), "Viewer OFF!");
  // Posted while the viewer is off, so even after Settle() the memo must hold only the earlier
  // line.
  shell_.events.Post("not shown");
  Settle();
  EXPECT_EQ(memo->toPlainText(), "**Test Message  12/04/2008 - 09:30:00");
  QTest::mouseClick(viewer_on, Qt::LeftButton);
  EXPECT_EQ(viewer_on->text(), "Viewer ON!");

  QTest::mouseClick(viewer.findChild<QPushButton*>("Button3"), Qt::LeftButton);  // Clear
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_EQ(label->text(), "Contains No Entries!");
}

TEST_F(CoreWindowsTest, AboutBoxTexts) {
  AboutWindow about(context_);
  about.SetVersionLine("Version 2.00.019BetaD for Windows Date: 12/4/2008");
  about.SetOsText("Linux 6.1");
  const QStringList memo1 = about.findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n');
  // Six fixed lines, two of them empty, and the version line make seven. ASSERT ends the test on a
  // mismatch, before the indexes below could run past the list.
  ASSERT_EQ(memo1.size(), 7);
  EXPECT_EQ(memo1[0], "for Windows W2K / XP ");
  EXPECT_EQ(memo1[1], "");
  EXPECT_EQ(memo1[6], "Version 2.00.019BetaD for Windows Date: 12/4/2008");
  EXPECT_EQ(about.findChild<QPlainTextEdit*>("Memo3")->toPlainText(), "Linux 6.1");
  EXPECT_EQ(about.findChild<QPlainTextEdit*>("Memo4")->toPlainText().split('\n')[5],
            "Quatech Multi-Port Adapter ESC-100D 8 RS232 Ports or");
  QTest::mouseClick(about.findChild<QPushButton*>("ReadMeButton"), Qt::LeftButton);
  // The prefix tells a window opened beside this one from a modal one.
  EXPECT_EQ(nav_.shown, std::vector<std::string>{"beside ReadMeForm"});
}

TEST_F(CoreWindowsTest, ReadMeIsEmptyUntilFilled) {
  ReadMeWindow read_me;
  auto* memo = read_me.findChild<QPlainTextEdit*>("Memo1");
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  read_me.SetText("line 1\nline 2");
  EXPECT_EQ(memo->toPlainText(), "line 1\nline 2");
  EXPECT_EQ(read_me.findChild<QLabel*>("Label2")->text(), "QZL-81-ST 38400,8,N,1 is Fixed!");
}

TEST_F(CoreWindowsTest, DebugWindowWritesOnlyWithTheSwitchOn) {
  AppDebugWindow debug;
  debug.SetFastTimerText("Fast Timer OK!");
  EXPECT_EQ(debug.findChild<QLabel*>("Label5")->text(), "Fast Timer OK!");
  DownloadDebugState ports;
  ports.command[0] = 3;
  debug.UpdateDownloadLines(false, ports);
  // Still the label's starting text, because the call with false wrote nothing.
  EXPECT_EQ(debug.findChild<QLabel*>("Label1")->text(), "Label1");
  debug.UpdateDownloadLines(true, ports);
  // The first of the nine values is command[0], where 3 is written with three digits as 003.
  EXPECT_EQ(debug.findChild<QLabel*>("Label1")->text(), "ADLCommand  = 003 000 000 000 000 000 000 000 000");
}

TEST_F(CoreWindowsTest, LastErrorShowsOnlyWithTheDebugSwitch) {
  errno = ENOENT;
  DisplayLastWinError(context_);
  EXPECT_TRUE(prompt_.Messages().empty());
  shell_.switches.debug = true;  // nothing in the program sets it; only tests do
  // Set again right before the call, since the calls in between may have changed errno.
  errno = ENOENT;
  DisplayLastWinError(context_);
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].caption, "Windows Error Information!");
  EXPECT_EQ(prompt_.Messages()[0].text.toStdString(), std::strerror(ENOENT));
  errno = 0;
  // With errno at 0 there is no error to report, so the count stays at 1 although the switch is
  // on.
  DisplayLastWinError(context_);
  EXPECT_EQ(prompt_.Messages().size(), 1u);
}

TEST_F(CoreWindowsTest, ErrorWindowButtonsClose) {
  ErrorWindow window;
  EXPECT_EQ(window.windowTitle(), "Pervane Inc. - ErrorForm");
  // A window that was never shown is not visible either, so without this the last check would pass
  // whatever the button did.
  window.show();
  QTest::mouseClick(window.findChild<QPushButton*>("StopButton"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(CoreWindowsTest, ExceptionLinesFromAnyThreadReachTheMemo) {
  ExceptionWindow window(context_);
  std::thread worker([&] { shell_.exceptions.AddCaught("Stream read error", "ReadXKVAppCfg"); });
  // Joining first makes sure the line has been added before Settle() lets the window thread take
  // it.
  worker.join();
  Settle();
  EXPECT_EQ(window.findChild<QPlainTextEdit*>("ExceptionMemo")->toPlainText(),
            "Stream read error - ReadXKVAppCfg");
}

}  // namespace
}  // namespace zav::printer
