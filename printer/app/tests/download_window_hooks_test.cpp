// The download window's ways into the program's other windows: the printer status window of a
// row, the serial monitor in display-only mode, the file contents viewer, and the distribution
// notice that holds the window's activation back.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/app/pervane_app.h"
#include "printer/core/ui/main_window.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "printer/tools/ui/file_contents_window.h"

namespace zav::printer {
namespace {

// Drives the download window of a built program directly, calling Activate() and the buttons
// itself instead of running the program's own loop. The preferences and the release file are
// written before the program is built, so they are in place when the configuration is applied.
class DownloadWindowHooksTest : public ::testing::Test {
 protected:
  DownloadWindowHooksTest() {
    download::AutoDLPrefRecord prefs = download::DefaultPrefs(folder_.path());
    prefs.auto_dl_enabled = 1;
    // Entries are port numbers and 0 marks an empty slot, so COM3 is the one port an activation
    // can take; the tests see that as the held set {3}.
    prefs.adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto image = download::EncodePrefs(prefs);
    std::ofstream(folder_.path() / "AutoDLPref.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    AppConfigRecord release;
    release.SetFlag(kSeveralModules, true);
    EXPECT_TRUE(WriteConfigImage(folder_.path() / "QVDApplication.cfg", release));
    ports_.add("COM3", com3_);
    app_ = std::make_unique<PervaneApp>(
        AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [] {}});
    app_->Shell().SetupApplicationConfig(*app_, app_->Hooks());
    form_ = dynamic_cast<download::AutoPrinterDLForm*>(app_->Window("AutoPrinterDLForm"));
  }
  // Ends the worker threads while everything they were given still exists. app_ is declared after
  // the clock, the ports and the prompt, so it is also destroyed before them.
  ~DownloadWindowHooksTest() override { app_->Shell().threads.Stop(kThreadStopBound); }

  template <typename T = QWidget>
  T* Find(const char* window, const char* child) {
    return app_->Window(window)->findChild<T*>(child);
  }
  // Runs `inside` once the window `name` is shown modally, then closes it.
  void WhileShown(const char* name, std::function<void(QWidget*)> inside) {
    // Must be called before the step that opens the window: that step blocks in a modal loop, and
    // it is this loop that fires the zero timer. The callback is moved into the timer because this
    // helper has returned by then. Without the close the opening call would never come back.
    QTimer::singleShot(0, [this, name, inside = std::move(inside)] {
      QWidget* window = app_->Window(name);
      EXPECT_TRUE(window->isVisible()) << name;
      inside(window);
      window->close();
    });
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedPorts ports_;
  platform::testing::ScriptedLine com3_{clock_};
  ui::ScriptedPrompt prompt_;
  std::unique_ptr<PervaneApp> app_;
  download::AutoPrinterDLForm* form_ = nullptr;
};

TEST_F(DownloadWindowHooksTest, ARowOpensThePrinterStatusOfItsPortAndResetsThatPrinter) {
  form_->Activate();
  std::string caption, line;
  // The captions are copied out while the window stands and compared after the click has returned.
  WhileShown("PrinterStatusForm", [&](QWidget* status) {
    caption = status->findChild<QGroupBox*>("GroupBox1")->title().toStdString();
    line = status->findChild<QLabel*>("Label1")->text().toStdString();
    status->findChild<QPushButton*>("Button1")->click();  // "Reset Printer"
  });
  QTest::mouseClick(form_->findChild<QWidget*>("GroupBox1"), Qt::LeftButton);
  EXPECT_EQ(caption, " Com 3 Printer Status ");
  // The scripted line has no printer answering on it, so the status window reports none.
  EXPECT_EQ(line, "No Printer Found. Status NOT Current!!!");
  // The reset leaves a request in the port's state, poll type 6, which outlasts the status window;
  // status_port is back at 0 once it has closed.
  EXPECT_EQ(app_->Download().Engine().Snapshot(3).poll_type, 6);
  EXPECT_EQ(app_->Download().Session().status_port, 0);
}

TEST_F(DownloadWindowHooksTest, TheMonitorOpensDisplayOnlyWithItsRecordButton) {
  app_->Shell().access_codes.expert_mode = true;  // the button shows
  form_->Activate();
  SerialMonitor& monitor = app_->Ports().monitor;
  monitor.record = true;
  // Both flags start at the opposite of the expected value, so a callback that never ran fails the
  // checks below.
  bool exit_shown = true, display_only = false;
  QString record_caption;
  WhileShown("SerialMonitorForm", [&](QWidget* window) {
    exit_shown = window->findChild<QToolButton*>("SpeedButton2")->isVisible();
    record_caption = window->findChild<QToolButton*>("SpeedButton9")->text();
    display_only = monitor.display_only[0];
  });
  form_->findChild<QToolButton*>("SpeedButton27")->click();
  EXPECT_FALSE(exit_shown);
  EXPECT_EQ(record_caption, "RecordStatus");
  EXPECT_TRUE(display_only);
  // Back again: the exit button returns, the record button goes, the mark is cleared.
  EXPECT_FALSE(Find<QToolButton>("SerialMonitorForm", "SpeedButton2")->isHidden());
  EXPECT_TRUE(Find<QToolButton>("SerialMonitorForm", "SpeedButton9")->isHidden());
  EXPECT_FALSE(monitor.display_only[0]);
}

TEST_F(DownloadWindowHooksTest, TheViewerKeepsItsListingOnlyWhileItHoldsALoadedFile) {
  app_->Shell().access_codes.expert_mode = true;  // the button shows
  form_->Activate();
  auto* viewer = dynamic_cast<FileContentsWindow*>(app_->Window("FileContentsForm"));
  viewer->Listing()->setPlainText("left over");
  // The question mark tells an emptied listing apart from a callback that never ran. The text
  // above was set without loading a file, so opening the viewer drops it.
  QString seen = "?";
  WhileShown("FileContentsForm", [&](QWidget*) { seen = viewer->Listing()->toPlainText(); });
  form_->findChild<QToolButton*>("SpeedButton2")->click();  // "Look At File Contents!"
  EXPECT_EQ(seen, "");

  std::ofstream(folder_.path() / "TICKET.TKT") << "AB";
  // Queued first because OpenFile() takes its path from the prompt.
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "TICKET.TKT").string()), 0});
  viewer->OpenFile();
  ASSERT_TRUE(viewer->Viewed().loaded);
  const QString listing = viewer->Listing()->toPlainText();
  WhileShown("FileContentsForm", [&](QWidget*) { seen = viewer->Listing()->toPlainText(); });
  form_->findChild<QToolButton*>("SpeedButton2")->click();
  EXPECT_EQ(seen, listing);
  EXPECT_FALSE(seen.isEmpty());
}

TEST_F(DownloadWindowHooksTest, TheStandingNoticeHoldsTheActivationAndItsEndIsOnlyNoted) {
  DistributionNotice& notice = dynamic_cast<MainWindow*>(app_->Window("AppSupportForm"))->Notice();
  notice.Begin();
  // The notice steps through its states by ticks: the first makes it stand, the second closes it.
  // The activation after that moves it to state 3 and still takes no port, and the next one takes
  // COM3.
  notice.Tick();  // the notice stands
  form_->Activate();
  EXPECT_TRUE(app_->Download().Session().HeldPorts().empty());
  notice.Tick();  // closed
  form_->Activate();
  EXPECT_EQ(notice.State(), 3);
  EXPECT_TRUE(app_->Download().Session().HeldPorts().empty());
  form_->Activate();
  EXPECT_EQ(app_->Download().Session().HeldPorts(), std::set<int>{3});
}

TEST_F(DownloadWindowHooksTest, AnErrorBlinksTheAlarmPictureWhichOpensTheViewer) {
  form_->show();
  auto* alarm = form_->findChild<QLabel*>("Image42");
  EXPECT_TRUE(alarm->isHidden());
  app_->RaiseAlarm();  // an error line reached the viewer
  // Blinking switches the picture's visibility, so the wait ends in a phase where it is both shown
  // and enabled and the click can land.
  EXPECT_TRUE(QTest::qWaitFor([&] { return alarm->isVisible() && alarm->isEnabled(); }, 5000));
  QTest::mouseClick(alarm, Qt::LeftButton);
  EXPECT_TRUE(app_->Window("EventViewerForm")->isVisible());
  app_->LowerAlarm();  // the viewer was activated
  EXPECT_TRUE(alarm->isHidden());
  EXPECT_FALSE(alarm->isEnabled());
}

TEST_F(DownloadWindowHooksTest, ClosingTheWindowShownAtStartUpEndsTheProgram) {
  form_->show();
  form_->Activate();
  form_->close();  // from the launcher window: only the window closes
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(app_->Download().Session().HeldPorts().empty());
  EXPECT_FALSE(app_->Terminating());
  // Cleared, this mark makes the window count as the one opened at start-up. The first close, with
  // the mark still set, gave up the ports and left the program running.
  app_->Shell().download_from_main_form = false;
  form_->show();
  form_->close();
  EXPECT_TRUE(app_->Terminating());
}

}  // namespace
}  // namespace zav::printer
