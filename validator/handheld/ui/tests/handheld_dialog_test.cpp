// The ZAVDwnApp window offscreen, over the driver and the simulated validator.
#include "validator/handheld/ui/handheld_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "platform/testing/wait.h"
#include "validator/cedriver/testing/driver_environment.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/testing/qt_application.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::handheld {
namespace {

// Runs the real dialog and core over the driver, with the clock and the prompt replaced so that
// waits and message boxes need no person. Members are built in the order they are declared: env_
// has to come first, because path_ takes its folder and dialog_ its clock, and prompt_ has to
// exist before dialog_ refers to it.
class HandheldDialogTest : public ::testing::Test {
 protected:
  HandheldDialogTest() { EXPECT_TRUE(env_.Install()); }

  template <typename T>
  T* Find(const char* name) {
    // Looks a control up by object name and type; the result is null when no child matches both.
    return dialog_.findChild<T*>(name);
  }

  // Clicks the button and lets the window run until the handler has ended.
  void ClickAndWait(const char* button) {
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    WaitForTheHandler();
  }
  void WaitForTheHandler() {
    // The test runs on the window's thread, so it has to process events itself for the worker's
    // view calls to reach the widgets. The enabled Download button marks the end of the run,
    // WaitForHandler then joins the thread, and the last processEvents handles what was still
    // queued.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] {
          QApplication::processEvents();
          return Find<QPushButton>(control::kDownload)->isEnabled();
        },
        std::chrono::seconds(20)));
    dialog_.WaitForHandler();
    QApplication::processEvents();
  }

  std::vector<std::string> ListTopFirst() {
    std::vector<std::string> lines;
    auto* list = Find<QListWidget>(control::kList);
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
  }

  // Needs a size of at least 0x57 bytes, since the last fixed write goes to offset 0x56. The
  // values written at 0x20 and 0x24 equal the offsets 0x40 and 0x50 where the two texts start.
  // Each text is 6 characters long, so its closing zero goes to 0x46 and 0x56; without it the 0x11
  // filling would follow directly.
  void WriteFirmware(std::size_t size) {
    std::vector<char> bytes(size, 0x11);
    bytes[15] = 0x20;
    bytes[0x20] = 0x40;
    bytes[0x24] = 0x50;
    const std::string texts = "R58316";
    std::copy(texts.begin(), texts.end(), bytes.begin() + 0x40);
    bytes[0x46] = 0;
    std::copy(texts.begin(), texts.end(), bytes.begin() + 0x50);
    bytes[0x56] = 0;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test can start a download from it.
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Find<QLineEdit>(control::kPath)->setText(QString::fromStdString(path_.string()));
  }

  cedriver::testing::DriverEnvironment env_;
  std::filesystem::path path_ = env_.folder.path() / "r58316_003.usa";
  ui::ScriptedPrompt prompt_;
  HandheldDialog dialog_{env_.clock, prompt_};
};

TEST_F(HandheldDialogTest, ShowsItsControlsWithTheirIdsAndTheDefaultPath) {
  EXPECT_EQ(dialog_.windowTitle(), "ZAV Download 1.2");
  // The ids are written out here instead of taken from the control constants, so a changed
  // constant fails the test.
  EXPECT_EQ(Find<QLabel>("1008")->text(), "Please Enter The File Name");
  EXPECT_EQ(Find<QLabel>("1008")->buddy(), Find<QLineEdit>("1001"));
  // Only the end is compared, because the documents folder depends on the user and the system.
  EXPECT_TRUE(Find<QLineEdit>("1001")->text().endsWith("/r58316_003.usa"));
  EXPECT_EQ(Find<QPushButton>("1009")->text(), "...");
  EXPECT_EQ(Find<QPushButton>("1002")->text(), "Download");
  EXPECT_EQ(Find<QPushButton>("1003")->text(), "Reset");
  EXPECT_EQ(Find<QPushButton>("1004")->text(), "Exit");
  EXPECT_EQ(Find<QProgressBar>("1005")->maximum(), 100);
  EXPECT_NE(Find<QListWidget>("1007"), nullptr);
}

TEST_F(HandheldDialogTest, DownloadRunsOnAWorkerAndListsNewestFirst) {
  ASSERT_NE(env_.Plug(), 0u);
  WriteFirmware(61440);
  ClickAndWait("1002");
  const auto lines = ListTopFirst();
  ASSERT_FALSE(lines.empty());
  // The list is newest first, so front() is the last line inserted and back() the first. Calling
  // rfind with position 0 tests for a prefix, which leaves the measured time open.
  EXPECT_EQ(lines.front().rfind("Time Taken", 0), 0u);
  EXPECT_EQ(lines.back(), "File size is 61440 bytes");
  EXPECT_EQ(Find<QProgressBar>("1005")->value(), 50);
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Download Successful.");
  EXPECT_EQ(prompt_.Messages()[0].caption, "Information");
}

TEST_F(HandheldDialogTest, ResetWithoutAValidatorShowsTheNoPortGroup) {
  ClickAndWait("1003");
  // Read from the top, so the core inserted these lines in reverse: the blank one first and
  // "Failed To Open Port." last.
  EXPECT_EQ(ListTopFirst(), (std::vector<std::string>{"Failed To Open Port.", "-> Please wait for USB driver to load",
                                                      "-> Check the cable connections.", " "}));
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Failed To Open Port");
}

TEST_F(HandheldDialogTest, ClosingTheWindowStopsARunningDownload) {
  standin::ValidatorModel always_busy;
  // So many busy polls that the download cannot end by itself within the test; only closing the
  // window ends it.
  always_busy.busy_polls_after_block = 1000000000;
  ASSERT_NE(env_.Plug(always_busy), 0u);
  WriteFirmware(1000);
  QTest::mouseClick(Find<QPushButton>(control::kDownload), Qt::LeftButton);
  ASSERT_TRUE(dialog_.Running());
  // Waits for more than four requests, so the close arrives in the middle of a run and not before
  // the worker has begun.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return env_.validator.function->Observe().request_codes.size() > 4; }))
      << "the busy polling began";
  // The close event joins the worker on this thread, so the run is over when close() returns and
  // the check below does not race with it.
  dialog_.close();
  EXPECT_TRUE(prompt_.Messages().empty()) << "no result box after the window closed";
}

TEST_F(HandheldDialogTest, EscapeNeverEndsARunningDownload) {
  standin::ValidatorModel busy;
  // A small number this time, because this run has to finish by itself after Escape was ignored.
  busy.busy_polls_after_block = 3;
  ASSERT_NE(env_.Plug(busy), 0u);
  WriteFirmware(1000);
  dialog_.show();
  QSignalSpy rejected(&dialog_, &QDialog::rejected);
  {
    // While the hold lasts, the run stays in its wait between two busy polls, so the key press
    // surely meets a running handler. Leaving the block lets the clock go on and the download
    // finish.
    platform::ManualClock::Hold hold(env_.clock);
    QTest::mouseClick(Find<QPushButton>(control::kDownload), Qt::LeftButton);
    ASSERT_TRUE(env_.clock.wait_for_sleepers(1)) << "the run waits between its busy polls";
    QTest::keyClick(&dialog_, Qt::Key_Escape);
    QApplication::processEvents();
    // The dialog's reject() returns before QDialog::reject() while a handler runs, so the signal
    // is not sent and the window stays visible.
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(dialog_.isVisible());
  }
  WaitForTheHandler();
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Download Successful.");
  EXPECT_EQ(env_.validator.function->Observe().request_codes.back(), 0x40) << "the run went on to its reset";
  // Idle, Escape ends the dialog as Exit does.
  QTest::keyClick(&dialog_, Qt::Key_Escape);
  EXPECT_EQ(rejected.count(), 1);
}

TEST_F(HandheldDialogTest, BrowseTakesTheChosenPath) {
  // Queued before the click, because OnBrowse asks the prompt within the click itself. No worker
  // is involved, so the path can be checked right away.
  prompt_.QueueFileAnswer({true, "/tmp/other.usa", 1});
  QTest::mouseClick(Find<QPushButton>("1009"), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>("1001")->text(), "/tmp/other.usa");
  ASSERT_EQ(prompt_.FileRequests().size(), 1u);
  EXPECT_EQ(prompt_.FileRequests()[0].filters[0].label, "All Files (*.*)");
}

// The window as a person sees it: at start, and with the message list of a whole download.
TEST_F(HandheldDialogTest, LaidOutForPeopleAtStartAndAfterADownload) {
  // Checked twice, since the list is empty at first and filled after the download.
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&dialog_));
  ASSERT_NE(env_.Plug(), 0u);
  WriteFirmware(61440);
  ClickAndWait("1002");
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&dialog_));
}

}  // namespace
}  // namespace zav::handheld
