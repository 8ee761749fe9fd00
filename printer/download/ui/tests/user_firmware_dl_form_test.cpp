/*
 * Walks the firmware download wizard through its numbered steps: open a distribution file, read
 * the notes, choose the type, start and stop the download. Releases() describes such a file,
 * Open() writes it to a temporary folder and feeds its path to the scripted file dialog, and the
 * tests then click buttons by object name. Results are read from the step marks, the transfer's
 * state, the prompt's messages and what is visible. The step order is itself under test, so
 * helpers such as StepsOneToThree() must click in that order.
 */
#include "printer/download/ui/user_firmware_dl_form.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/distrib_writer.h"
#include "printer/download/ui/tests/wizard_rig.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer::download {
namespace {

using testing::DistribSpec;

// Builds a file description with three release slots. Index 0 is the current release, which the
// form counts as release 1. All slots list the same four files whether valid or not, so only the
// flags and version_control change what is offered.
DistribSpec Releases(std::array<bool, 3> valid, std::uint8_t version_control = 1) {
  DistribSpec spec;
  spec.version_control = version_control;
  for (std::size_t k = 0; k < 3; ++k) {
    spec.releases[k].valid = valid[k];
    spec.releases[k].files = {
        {{"INFO.CFG", 0, 10}, {"FW.VFX", 0, 1001}, {"ST800A.SLD", 0, 300}, {"NOTES.TXT", 0, 120}}};
  }
  // The current release's notes: 120 bytes right behind the header.
  spec.releases[0].base = 7628;
  // The alphabet repeats every 26 bytes, so the text of a line tells where in the notes it began.
  for (int i = 0; i < 120; ++i) spec.tail.push_back(static_cast<std::uint8_t>('A' + i % 26));
  return spec;
}

class UserFirmwareFormTest : public ::testing::Test {
 protected:
  void Click(const char* name) { QTest::mouseClick(form_.findChild<QAbstractButton*>(name), Qt::LeftButton); }
  // k counts from 1 like the releases, while the list of radio buttons counts from 0.
  void ClickVersion(int k) {
    form_.findChild<QGroupBox*>("RadioGroup1")->findChildren<QRadioButton*>()[k - 1]->click();
  }
  void ClickType(const char* text) {
    for (auto* radio : form_.findChild<QGroupBox*>("RadioGroup2")->findChildren<QRadioButton*>()) {
      // A text that matches no radio button clicks nothing and raises no failure here; it shows up
      // only in the checks that follow.
      if (radio->text() == text) radio->click();
    }
  }
  QPlainTextEdit* Memo(int k) { return form_.findChild<QPlainTextEdit*>(QString("Memo%1").arg(k)); }
  // Asks whether the widget would be visible inside the form, which does not depend on the form
  // itself being on screen.
  bool Shown(const char* name) { return form_.findChild<QWidget*>(name)->isVisibleTo(&form_); }

  // Shows the wizard and opens the distribution file through step 1.
  void Open(const DistribSpec& spec) {
    testing::WriteDistrib(path_, spec);
    form_.show();
    // The answer must be queued before the click, because the dialog is asked for and answered
    // within it.
    prompt_.QueueFileAnswer({true, QString::fromStdString(path_.string()), 1});
    Click("SpeedButton2");
  }
  // Ends with the type chosen and just the current release valid, which is the state a test needs
  // before it may click the download button.
  void StepsOneToThree(const char* type) {
    Open(Releases({true, false, false}));
    Click("SpeedButton3");
    Click("SpeedButton6");
    ClickType(type);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : prompt_.Messages())
      texts.push_back(m.caption.toStdString() + ": " + m.text.toStdString());
    return texts;
  }
  // Gives the ports an open channel on a scripted line where no replies are set up. A download can
  // start on it and then stays running, so tests can act in the middle of it.
  void AttachSilentPort() {
    std::shared_ptr<platform::SerialChannel> port = line_.open().channel;
    ports_.layer.AttachSerialPort(port);
    ports_.layer.serial.port_open = true;
    ports_.layer.serial.serial_selected = true;
  }

  platform::testing::TempFolder folder_;
  std::filesystem::path path_ = folder_.path() / "QVDAppDistrib.dat";
  platform::ManualClock clock_{false};
  platform::testing::ScriptedLine line_{clock_};
  // Must come before the references below, which are bound to its members, and after the clock and
  // folder it is built from.
  testing::WizardRig rig_{clock_, folder_.path()};
  ui::ScriptedPrompt& prompt_ = rig_.prompt;
  printer::testing::ModalRecorder& nav_ = rig_.nav;
  PrinterPorts& ports_ = rig_.ports;
  UserFirmwareDLForm& form_ = rig_.form;
};

TEST_F(UserFirmwareFormTest, TheReleasesShownFollowValidityAndVersionControl) {
  struct Case {
    std::array<bool, 3> valid;
    std::uint8_t version_control;
    std::array<bool, 3> memos;
    bool multi_version;
    const char* lock;
  };
  // The last row is the telling one: all three releases are valid, but with version_control 0 just
  // the first memo is shown, there is no version choice, and the lock image replaces the unlock
  // image.
  const Case table[] = {
      {{true, false, false}, 1, {true, false, false}, false, "UnlockImage"},
      {{true, false, true}, 1, {true, false, true}, true, "UnlockImage"},
      {{true, true, true}, 0, {true, false, false}, false, "LockImage"},
  };
  for (const Case& c : table) {
    // Packs the row into one number for the failure output: the second row gives 1*100 + 0*10 + 1
    // = 101, the third 0 + 10 + 1 = 11.
    SCOPED_TRACE(int{c.version_control} * 100 + c.valid[1] * 10 + c.valid[2]);
    Open(Releases(c.valid, c.version_control));
    for (int k = 1; k <= 3; ++k)
      EXPECT_EQ(Memo(k)->isVisibleTo(&form_), c.memos[static_cast<std::size_t>(k - 1)]) << k;
    EXPECT_EQ(Shown("RadioGroup1"), c.multi_version);
    const int back = form_.findChild<QWidget*>("SpeedButton1")->width();
    const int group = c.multi_version ? form_.findChild<QWidget*>("RadioGroup1")->width() : 0;
    // The open button sits right behind the back button, and moves along by the width of the
    // version group when that group is shown.
    EXPECT_EQ(form_.findChild<QWidget*>("SpeedButton2")->x(), back + group);
    EXPECT_TRUE(Shown(c.lock));
    EXPECT_TRUE(form_.Steps()[kStepValidRelease]);
    EXPECT_EQ(form_.SelectedRelease(), 1);
    // One line for each of the four files in the release.
    EXPECT_EQ(Memo(1)->toPlainText().split('\n').size(), 4);
    EXPECT_TRUE(Memo(1)->toPlainText().startsWith("INFO.CFG  "));
    EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form_));
    // The same form serves all rows, so it is hidden to make the next Open() really show it again.
    form_.hide();
  }
  EXPECT_TRUE(prompt_.Messages().empty());
}

TEST_F(UserFirmwareFormTest, NoValidReleaseIsRefusedWithoutTheStepMark) {
  Open(Releases({false, false, false}));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "File Information: Error(4) No Valid Firmware Releases are in this File!"});
  EXPECT_FALSE(form_.Steps()[kStepValidRelease]);
  // Opening and validity are separate marks: the file was read, so the first stays set although
  // the second is refused.
  EXPECT_TRUE(form_.Steps()[kStepFileOpened]);
  EXPECT_FALSE(Shown("LockImage"));
  EXPECT_FALSE(Shown("UnlockImage"));
  EXPECT_EQ(form_.SelectedRelease(), 0);
}

TEST_F(UserFirmwareFormTest, AMissingFileAndAReleaseNotValidWithoutVersionControl) {
  form_.show();
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "gone.dat").string()), 1});
  Click("SpeedButton2");
  // Release 2 is valid here, but without version control only the current release counts. That
  // gives Error(5), whereas a file with no valid release at all gave Error(4) under version
  // control.
  testing::WriteDistrib(path_, Releases({false, true, false}, 0));
  prompt_.QueueFileAnswer({true, QString::fromStdString(path_.string()), 1});
  Click("SpeedButton2");
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "File Information: Error(1) Opening XKVAppDistrib.dat!",
                            "File Information: Error(5) No Valid Firmware Release is in this File!"}));
  EXPECT_EQ(prompt_.FileRequests().back().filters[0].label, "XKVAppDistrib.dat");
  EXPECT_TRUE(prompt_.FileRequests().back().directory.endsWith("/QVDAppDistrib.dat"));
}

TEST_F(UserFirmwareFormTest, AVersionNotValidFallsBackToTheCurrentOne) {
  Open(Releases({true, true, false}));
  auto radios = form_.findChild<QGroupBox*>("RadioGroup1")->findChildren<QRadioButton*>();
  // Release 3 is not valid, so both the selection and the radio button go back to 1. Checking the
  // buttons as well makes sure the display does not disagree with SelectedRelease().
  ClickVersion(3);
  EXPECT_EQ(form_.SelectedRelease(), 1);
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_FALSE(radios[2]->isChecked());
  ClickVersion(2);
  EXPECT_EQ(form_.SelectedRelease(), 2);
  EXPECT_EQ(form_.findChild<QLabel*>("Label2")->palette().color(QPalette::Window), QColor(Qt::green));
  EXPECT_EQ(form_.findChild<QLabel*>("Label1")->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(UserFirmwareFormTest, DownloadRightAfterOpeningSendsTheUserBackToStepTwo) {
  Open(Releases({true, false, false}));
  // Step 2, reading the notes, was skipped, so the form names that step and leaves the download
  // mark unset.
  Click("SpeedButton4");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Process Help: Back to Step 2!"});
  EXPECT_FALSE(form_.Steps()[kStepDownloadStarted]);
}

TEST_F(UserFirmwareFormTest, NotesOfOneHundredTwentyBytesComeAsLinesOfFiftyFiftyAndTwenty) {
  Open(Releases({true, false, false}));
  Click("SpeedButton3");
  const QStringList lines = Memo(1)->toPlainText().split('\n');
  // The four file lines stay in the memo and the notes are added below them: 120 bytes at 50 a
  // line make three lines.
  ASSERT_EQ(lines.size(), 4 + 3);
  EXPECT_EQ(lines[4].size(), 50);
  EXPECT_EQ(lines[5].size(), 50);
  // This line starts at byte 100, and 100 % 26 = 22 is the letter W. Its 20 letters are W to Z and
  // then A to P.
  EXPECT_EQ(lines[6], "WXYZABCDEFGHIJKLMNOP");
  EXPECT_TRUE(form_.Steps()[kStepNotesRead]);
}

TEST_F(UserFirmwareFormTest, TheTypeChoiceSetsTheDirectToPortFlag) {
  StepsOneToThree("Linkara");
  EXPECT_TRUE(ports_.layer.serial.direct_to_port);
  EXPECT_EQ(form_.findChild<QWidget*>("SpeedButton6")->toolTip(), "Linkara DownLoad Selected");
  EXPECT_EQ(form_.Header().download_type, 1);
  EXPECT_FALSE(Shown("RadioGroup2"));
  // Choosing a type hides the group, so it has to be opened again before the other type can be
  // clicked.
  Click("SpeedButton6");
  EXPECT_TRUE(Shown("RadioGroup2"));
  ClickType("Normal");
  EXPECT_FALSE(ports_.layer.serial.direct_to_port);
  EXPECT_EQ(form_.findChild<QWidget*>("SpeedButton6")->toolTip(), "Normal DownLoad Selected");
  EXPECT_TRUE(form_.Steps()[kStepTypeChosen]);
}

TEST_F(UserFirmwareFormTest, WithoutASerialPortTheDownloadDoesNotStart) {
  StepsOneToThree("Linkara");
  prompt_.QueueButton(QMessageBox::Ok);  // OK: the user goes to set the port up first
  Click("SpeedButton4");
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "Is Serial Port Setup???: Press OK and Use Tools Button to setup the Serial Port!"});
  EXPECT_FALSE(form_.Steps()[kStepDownloadStarted]);

  prompt_.ClearRecords();
  // Cancel declines the setup and goes on: the step gets its mark, but with no port attached the
  // transfer stays idle and Label4 stays hidden.
  prompt_.QueueButton(QMessageBox::Cancel);
  Click("SpeedButton4");
  EXPECT_EQ(Messages().back(),
            "Process Help: No Serial Port is Setup! Use Setup Ports! to Open the Printer's Port.");
  EXPECT_TRUE(form_.Steps()[kStepDownloadStarted]);
  EXPECT_EQ(form_.Transfer().State(), kManualIdle);
  EXPECT_FALSE(Shown("Label4"));
  Click("SpeedButton5");
  EXPECT_EQ(nav_.shown, std::vector<std::string>{"PortSettingsForm"});
}

TEST_F(UserFirmwareFormTest, StepButtonsDuringADownloadMustWaitForStop) {
  StepsOneToThree("Normal");
  AttachSilentPort();
  Click("SpeedButton4");
  // An assertion that ends the test, because the refusals below mean nothing unless a transfer is
  // running.
  ASSERT_NE(form_.Transfer().State(), kManualIdle);
  EXPECT_TRUE(Shown("Label4"));
  for (const char* button : {"SpeedButton2", "SpeedButton3", "SpeedButton6", "SpeedButton4"}) {
    // Cleared on every pass, so each button has to produce the message itself.
    prompt_.ClearRecords();
    Click(button);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Process Help: Must Stop Down Load First!!!"}) << button;
  }
  Click("StopButton");
  EXPECT_EQ(form_.Transfer().State(), kManualIdle);
  // The state is idle as soon as Stop returns, but the label may follow later, so this check keeps
  // processing events until the text matches or time runs out.
  QTRY_COMPARE(form_.findChild<QLabel*>("Label4")->text(), QString("ServiceThread Not Active"));
  prompt_.ClearRecords();
  Click("SpeedButton3");
  EXPECT_TRUE(prompt_.Messages().empty());
}

// Esc is a stray key: the wizard stays open while its download runs and after it stopped.
TEST_F(UserFirmwareFormTest, EscapeLeavesTheWizardOpenWhileItsDownloadRunsAndAfter) {
  StepsOneToThree("Normal");
  AttachSilentPort();
  Click("SpeedButton4");
  ASSERT_NE(form_.Transfer().State(), kManualIdle);
  QTest::keyClick(&form_, Qt::Key_Escape);
  EXPECT_TRUE(form_.isVisible());
  // The key must not stop the transfer either; only the Stop button below does that.
  EXPECT_NE(form_.Transfer().State(), kManualIdle);
  Click("StopButton");
  QTest::keyClick(&form_, Qt::Key_Escape);
  EXPECT_TRUE(form_.isVisible());
}

TEST_F(UserFirmwareFormTest, TheStatusBarLaysOutTheCompletedSteps) {
  Open(Releases({true, false, false}));
  EXPECT_EQ(form_.findChild<QWidget*>("OneCkImage")->x(), 1);
  // Images shown in the bar stand side by side with a gap of one pixel, starting at x = 1. With a
  // first image 16 wide, for example, the next would start at 1 + 16 + 1 = 18.
  EXPECT_EQ(form_.findChild<QWidget*>("UnlockImage")->x(),
            1 + form_.findChild<QWidget*>("OneCkImage")->width() + 1);
  EXPECT_FALSE(Shown("TwoCkImage"));
  Click("SpeedButton3");
  EXPECT_TRUE(Shown("TwoCkImage"));
  // The second check mark takes the very place the unlock image had before step 2 was done.
  EXPECT_EQ(form_.findChild<QWidget*>("TwoCkImage")->x(),
            1 + form_.findChild<QWidget*>("OneCkImage")->width() + 1);
}

}  // namespace
}  // namespace zav::printer::download
