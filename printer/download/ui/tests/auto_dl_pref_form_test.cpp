/*
 * Drives the download preferences window through controls found by object name, so renaming a
 * control breaks these tests. The fixture joins a session to scripted serial lines, a temporary
 * folder and a scripted prompt. Boxes and file dialogs are answered from the prompt's queue while
 * the click or close is still running, so answers are queued before the action. Results are then
 * read from the session's preferences, the prompt's records, the captured log lines and the saved
 * file.
 */
#include "printer/download/ui/auto_dl_pref_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/null_download_view.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/testing/vfx_writer.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer::download {
namespace {

// Members are built in the order declared and destroyed in reverse, so the folder, the lines and
// the engine exist before the session and the window made from them, and outlive both. Keep that
// order when adding members.
class AutoDLPrefFormTest : public ::testing::Test {
 protected:
  AutoDLPrefFormTest() {
    for (int i = 0; i < 10; ++i) {
      // Index 0 becomes COM1 and index 9 becomes COM10, each with a line of its own.
      ports.add("COM" + std::to_string(i + 1), lines[static_cast<std::size_t>(i)]);
    }
    session.prefs() = DefaultPrefs(folder.path());
  }
  QListWidget* List() { return form.findChild<QListWidget*>("ListBox1"); }
  void SelectRows(int count) {
    // Drops the former selection so that exactly `count` rows are selected. The rows must exist
    // already, which takes an Activate() first, and `count` may not exceed the nine listed.
    List()->clearSelection();
    for (int row = 0; row < count; ++row) List()->item(row)->setSelected(true);
  }

  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  std::array<platform::testing::ScriptedLine, 10> lines{
      platform::testing::ScriptedLine{clock}, platform::testing::ScriptedLine{clock},
      platform::testing::ScriptedLine{clock}, platform::testing::ScriptedLine{clock},
      platform::testing::ScriptedLine{clock}, platform::testing::ScriptedLine{clock},
      platform::testing::ScriptedLine{clock}, platform::testing::ScriptedLine{clock},
      platform::testing::ScriptedLine{clock}, platform::testing::ScriptedLine{clock}};
  platform::testing::ScriptedPorts ports;
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0, view};
  AccessCodeList codes;
  AutoDLSession session{
      engine, codes, folder.path(), ports.opener(), SessionSwitches{}, [](const std::filesystem::path& path) {
        // Containers are read from real files, so the tests write theirs into the temporary
        // folder.
        return ReadContainer(path);
      }};
  ui::ScriptedPrompt prompt;
  AutoDLPrefForm form{session, prompt, PrefFormHooks{}};

  // Hooks of a second window whose event-log lines the test reads in `logged`.
  PrefFormHooks LoggingHooks() {
    // The log hook is handed over when a window is constructed, and the fixture's own window has
    // none; tests that read the log therefore build a second window on the same session.
    PrefFormHooks hooks;
    hooks.log = [this](const LogLine& line) { logged.push_back(line); };
    return hooks;
  }
  std::vector<LogLine> logged;

  // An intact container; the damage tests cut it short, flip a bit in it or make it grow.
  static std::vector<std::uint8_t> SoundContainer() {
    return testing::WriteContainer({testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST"),
                                    std::vector<std::uint8_t>(4000, 7),
                                    {},
                                    0});
  }
};

TEST_F(AutoDLPrefFormTest, ActivationEnablesTheFeatureAndListsNineOfTenPorts) {
  session.prefs().auto_dl_enabled = 0;
  form.Activate();
  EXPECT_EQ(session.prefs().auto_dl_enabled, 1);
  EXPECT_EQ(List()->count(), 9);
  EXPECT_EQ(List()->item(0)->text(), "COM1");
  // The tenth port is missing from the list but is still recorded among the found ports, at index
  // 9.
  EXPECT_EQ(session.prefs().found_ports[9], 10);
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form));
}

// The activation (which rescans and reapplies the ports) runs when the window is shown, not when
// the focus comes back from another program.
TEST_F(AutoDLPrefFormTest, OnlyShowingTheWindowRunsItsActivation) {
  // The flag serves as a probe: activation sets it to 1, so setting it to 0 and reading it later
  // tells whether another activation ran.
  session.prefs().auto_dl_enabled = 0;
  form.show();
  // Showing the window only queues the activation, so the test has to let the event loop turn
  // until it has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.prefs().auto_dl_enabled == 1; }, 5000));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  session.prefs().auto_dl_enabled = 0;
  QApplication::setActiveWindow(nullptr);  // another program takes the focus and gives it back
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(form.isActiveWindow());
  // Gives a wrongly queued activation the chance to run; without this the check below would pass
  // too early.
  QCoreApplication::processEvents();
  EXPECT_EQ(session.prefs().auto_dl_enabled, 0);
  form.hide();  // the view selections stood in its place
  form.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return session.prefs().auto_dl_enabled == 1; }, 5000));
  form.hide();
}

// Restored from the task bar, the window is shown again by the window manager: that runs no
// activation (which would rescan and reapply the ports).
TEST_F(AutoDLPrefFormTest, RestoringTheWindowFromTheTaskBarRunsNoActivation) {
  form.show();
  QCoreApplication::sendPostedEvents();  // the activation the show queued
  ASSERT_EQ(session.prefs().auto_dl_enabled, 1);
  session.prefs().auto_dl_enabled = 0;
  form.showMinimized();
  form.showNormal();
  QCoreApplication::sendPostedEvents();  // an activation the re-show queued would run here
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(session.prefs().auto_dl_enabled, 0);
  form.hide();
}

TEST_F(AutoDLPrefFormTest, ApplyRefusesNineSelectedAndTakesEight) {
  form.Activate();
  SelectRows(9);
  form.findChild<QPushButton*>("Button1")->click();
  // The refusal is the first box recorded. The records are not cleared afterwards, so a count
  // still at one after the second click means that eight rows were taken without a box.
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "Too Many Items Selected! Only 8 Selections Allowed!!!");
  EXPECT_EQ(prompt.Messages()[0].caption, "AutoDLPreference Help");
  SelectRows(8);
  form.findChild<QPushButton*>("Button1")->click();
  EXPECT_EQ(prompt.Messages().size(), 1u);
  // The list holds port numbers, not rows: row 0 is stored as 1, and unused places are 0.
  EXPECT_EQ(session.prefs().adl_port_list, (std::array<std::uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
  EXPECT_EQ(session.HeldPorts().size(), 8u);
}

TEST_F(AutoDLPrefFormTest, CancelledFlushChoiceRestoresTheFactoryFlushAndTheCheck) {
  form.Activate();
  // A single byte cannot be mistaken for the factory command, whose 18 bytes are expected back at
  // the end.
  session.prefs().linkara_flush.bytes = {9};
  auto* box = form.findChild<QCheckBox*>("CheckBox3");
  box->setChecked(false);  // the dialog is cancelled (no queued answer)
  ASSERT_EQ(prompt.FileRequests().size(), 1u);
  EXPECT_EQ(prompt.FileRequests()[0].title, "FLUSHBC.NX");
  EXPECT_EQ(prompt.FileRequests()[0].filters.at(0).patterns, "*.NX");
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(session.prefs().linkara_flush.bytes.size(), 18u);
}

TEST_F(AutoDLPrefFormTest, ACommandFileOf999BytesIsRefused) {
  form.Activate();
  std::ofstream(folder.path() / "BIG.A", std::ios::binary) << std::string(999, 'x');
  // Queued first, because clearing the check box opens the file dialog inside setChecked().
  prompt.QueueFileAnswer({true, QString::fromStdString((folder.path() / "BIG.A").string()), 1});
  form.findChild<QCheckBox*>("CheckBox4")->setChecked(false);
  ASSERT_FALSE(prompt.Messages().empty());
  EXPECT_EQ(prompt.Messages().back().text, "Source File Too Large for Target!!! Use Factory Settings!");
  // The 13 bytes are the factory command, so nothing of the 999 bytes was kept.
  EXPECT_EQ(session.prefs().rs232_flush.bytes.size(), 13u);
}

// A container whose SLF names are no plain file names is refused and leaves nothing that a later
// step reads: "Back to Prior" still saves the preferences, and nothing throws.
TEST_F(AutoDLPrefFormTest, AContainerWithHostileSLFNamesLeavesNothingBehind) {
  ExceptionLog exceptions;
  // Handlers log what they catch instead of passing it on, so an exception would show only here;
  // the test later expects no lines at all.
  session.SetExceptionLog(&exceptions);
  const std::filesystem::path container = folder.path() / "HOSTILE.VFX";
  const std::filesystem::path saved = folder.path() / "AutoDLPref.dat";
  // The tails carry a folder separator, the parent folder, a drive prefix, a control character and
  // unbalanced brackets, each in a round of its own.
  for (const std::string tail :
       {"[[SLF\\ST200.SLD]]", "[..]", "[C:]", "[A\x01.SLF]", "<<<<COMBOVFX[22{2}[ok.slf][..]"}) {
    SCOPED_TRACE(tail);
    const auto bytes =
        testing::WriteContainer({testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST", tail),
                                 std::vector<std::uint8_t>(64, 1),
                                 {},
                                 0});
    testing::WriteBytes(container, bytes);
    // Removed in each round, so that finding the file later proves that this round saved it. The
    // preferences start again from their defaults for the same reason.
    std::filesystem::remove(saved);
    session.prefs() = DefaultPrefs(folder.path());
    form.show();
    form.Activate();
    prompt.QueueFileAnswer({true, QString::fromStdString(container.string()), 1});
    form.findChild<QPushButton*>("Button9")->click();                     // RS232 "Select Firmware"
    for (int i = 0; i < 4; ++i) prompt.QueueButton(QMessageBox::Cancel);  // go on past every question
    form.findChild<QToolButton*>("SpeedButton5")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{});
    EXPECT_EQ(session.prefs().slf_chosen, 0);
    EXPECT_EQ(session.prefs().slf_file_name, "");
    form.hide();
    prompt.ClearRecords();
  }
}

// A damaged container chosen with "Select Firmware" says what is wrong with it: in a box and in
// the event log as an error.
TEST_F(AutoDLPrefFormTest, ADamagedContainerIsShownAndLogged) {
  AutoDLPrefForm logged_form(session, prompt, LoggingHooks());
  const auto good = SoundContainer();
  std::vector<std::uint8_t> flipped = good;
  // One changed bit in the middle keeps the length and the beginning intact, so only a check of
  // the contents can notice it.
  flipped[flipped.size() / 2] ^= 0x01;
  std::vector<std::uint8_t> random(4000);
  // Computed rather than random, so each run sees the same bytes. The sum wraps at 256: index 5
  // gives 81 + 185 = 266, stored as 10.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>('Q' + i * 37);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uintmax_t grown_to;  // a sparse file this large
    const char* message;
  };
  // The first two and the last are taken for containers that are damaged, while the computed bytes
  // are not recognised as a container at all. The last is one byte over 256 MiB, 268435457 bytes,
  // with sound content at its start.
  const std::vector<Case> cases = {
      {"CUT.VFX", {good.begin(), good.begin() + 2000}, 0, "Corrupt File for type *.VFX File: "},
      {"FLIPPED.VFX", flipped, 0, "Corrupt File for type *.VFX File: "},
      {"RANDOM.VFX", random, 0, "This is NOT a Valid *.VFX File: "},
      {"HUGE.VFX", good, (256u << 20) + 1, "Corrupt File for type *.VFX File: "},
  };
  logged_form.Activate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder.path() / c.name;
    testing::WriteBytes(file, c.bytes);
    // Growing the file by its size alone avoids writing 256 MiB; the added part reads as zeros.
    if (c.grown_to != 0) std::filesystem::resize_file(file, c.grown_to);
    prompt.ClearRecords();
    logged.clear();
    prompt.QueueFileAnswer({true, QString::fromStdString(file.string()), 1});
    logged_form.findChild<QPushButton*>("Button9")->click();  // RS232 "Select Firmware"
    const std::string message = c.message + file.string();
    ASSERT_FALSE(prompt.Messages().empty());
    EXPECT_EQ(prompt.Messages()[0].text.toStdString(), message);
    EXPECT_EQ(prompt.Messages()[0].caption, "File Read Error!");
    // Searches all the lines, since the window may log others around this one.
    EXPECT_NE(std::find(logged.begin(), logged.end(), LogLine{message, 2}), logged.end());
    std::filesystem::remove(file);
  }
}

// A container that "Quick Select" listed and that was damaged before the operator picked it: the
// pick is refused with the quick select's box, and the event log says what is wrong with the file.
TEST_F(AutoDLPrefFormTest, AContainerDamagedAfterQuickSelectListedItIsLogged) {
  AutoDLPrefForm logged_form(session, prompt, LoggingHooks());
  const auto good = SoundContainer();
  const std::filesystem::path file = folder.path() / "LISTED.VFX";
  testing::WriteBytes(file, good);
  // The window must really be shown here: a child such as the quick select list counts as visible
  // only when its parents are.
  logged_form.show();
  logged_form.Activate();
  logged_form.findChild<QPushButton*>("Button3")->click();  // RS232 "Quick Select"
  auto* list = logged_form.findChild<QListWidget*>("ListBox3");
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->count(), 1);
  // Overwrites the same path after it was listed, so the pick succeeds or fails by what the file
  // holds now, not by what the listing found.
  testing::WriteBytes(file, {good.begin(), good.begin() + 2000});
  prompt.ClearRecords();
  logged.clear();
  // Item views take mouse events on their viewport, so the click goes there, at the middle of the
  // first row.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "INVALID SLF Selection, Try Again!");
  EXPECT_EQ(prompt.Messages()[0].caption, "Quick Select Information!");
  const std::string message = "Corrupt File for type *.VFX File: " + file.string();
  EXPECT_NE(std::find(logged.begin(), logged.end(), LogLine{message, 2}), logged.end());
  // A refused pick must leave the firmware choice unset.
  EXPECT_EQ(session.prefs().firmware_choice, 0);
}

TEST_F(AutoDLPrefFormTest, ClosingOtherwiseThanByBackAsks) {
  form.show();
  // Ok keeps the window open so that Back can be used, while Cancel, queued further down, lets it
  // close.
  prompt.QueueButton(QMessageBox::Ok);
  form.close();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "Use the Back Button to Implement Changes!");
  EXPECT_EQ(prompt.Messages()[0].caption, "Preferences Info!");
  prompt.QueueButton(QMessageBox::Cancel);
  form.close();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(AutoDLPrefFormTest, BackSavesChangedPreferences) {
  form.Activate();
  SelectRows(2);
  form.findChild<QPushButton*>("Button1")->click();
  session.prefs().firmware_choice = 5;
  // Set by hand in place of a change made through the controls, so that Back has something to
  // save.
  session.prefs().prefs_changed = 1;
  form.show();
  form.findChild<QToolButton*>("SpeedButton5")->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "AutoDLPref.dat"));
  // The exact size pins the layout of the saved file: a stored field that is added or resized
  // fails here.
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "AutoDLPref.dat"), 37308u);
}

}  // namespace
}  // namespace zav::printer::download

namespace zav::printer::download {
namespace {

TEST_F(AutoDLPrefFormTest, ParallelTypeOpensLpt1OrRefuses) {
  bool open = false;
  int closes = 0;
  PrefFormHooks hooks;
  // Reads `open` at each call, so the test can let the port fail first and succeed later with the
  // same window.
  hooks.open_lpt1 = [&] { return open; };
  hooks.close_lpt1 = [&] { ++closes; };
  AutoDLPrefForm parallel(session, prompt, hooks);
  // The argument is not the value stored: asking for 2 stores 3 once LPT1 opens, but leaves 2 when
  // it cannot be opened.
  parallel.SetupTypeOfDownload(2);
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "Cannot Open LPT1!");
  EXPECT_EQ(prompt.Messages()[0].caption, "AutoDL Preferences!");
  EXPECT_EQ(session.prefs().download_type, 2);
  open = true;
  // Filled beforehand to show what the switch to parallel clears: the nine first places become 0,
  // while the tenth keeps its 7.
  session.prefs().adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 7};
  parallel.SetupTypeOfDownload(2);
  EXPECT_EQ(session.prefs().download_type, 3);
  EXPECT_EQ(session.prefs().auto_dl_enabled, 1);
  EXPECT_EQ(session.prefs().adl_port_list, (std::array<std::uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
  parallel.SetupTypeOfDownload(0);
  EXPECT_EQ(session.prefs().download_type, 2);
  // Counted over all three calls: only leaving the parallel type closes LPT1, not the refused
  // opening or the successful one.
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace zav::printer::download
