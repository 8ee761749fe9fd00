/*
 * Drives the download window through its real buttons, keys and timer turns, and checks what the
 * operator sees against what the session, the engine and the simulated printers hold. The fixture
 * writes the firmware files and preferences to a temporary folder and puts printers on scripted
 * COM3 and COM5. Showing or activating the window opens the ports, F11 or a page button requests a
 * start, and Run then moves the engine and the manual clock forward. Texts and pictures change on
 * the form's tick, so a test ticks before it reads them after engine passes.
 */
#include "printer/download/ui/auto_printer_dl_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <memory>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/null_download_view.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/ui/auto_dl_pref_form.h"

namespace zav::printer::download::auto_printer_dl_form_test {
namespace {

using devices::printer::DownloadPrinter;
using devices::printer::PrinterModel;

constexpr std::uint32_t kWord = 0x0BADF00D;

// Byte i is i * 7 + seed, cut to eight bits: Pattern(300, 1) begins 1, 8, 15, and byte 37 is 260 -
// 256 = 4. Neighbouring bytes differ, so a shifted or missing block shows up when the image is
// compared. The seeds keep package and image from being equal at the same index.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed));
  return bytes;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A printer stand-in on a scripted line, answering every write as the line is set at that moment.
struct Printer {
  // The responder captures `this`, so the object must not be copied or moved after construction;
  // the fixture builds com3 and com5 in place. The line settings are read inside the lambda, at
  // each write, so a change of rate during a download reaches the printer's answer.
  Printer(platform::ManualClock& clock, PrinterModel model) : line(clock), printer(model) {
    line.set_responder([this](std::span<const std::uint8_t> written) {
      return platform::testing::ScriptedReply{printer.Feed(written, line.line_settings())};
    });
  }
  platform::testing::ScriptedLine line;
  DownloadPrinter printer;
};

class AutoPrinterDLFormTest : public ::testing::Test {
 protected:
  // All members, the form among them, exist before this body runs. What is written here takes
  // effect when a test activates a window, which is why a test can still replace AutoDLPref.dat
  // before building and activating a second one.
  AutoPrinterDLFormTest() {
    Write(folder.path() / "ST800A.SLD", package);
    Write(folder.path() / "FW.VFX",
          testing::WriteContainer(
              {testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST"), image, {}, kWord}));
    AutoDLPrefRecord prefs = DefaultPrefs(folder.path());
    prefs.auto_dl_enabled = 1;
    // Position in this list is the slot, and the value is the port. COM3 is in slot 1, with page
    // 1, GroupBox1 and Label10; COM5 is in slot 2, with page 2 and Label11. Zero entries get no
    // page.
    prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    prefs.rs232_firmware_path = (folder.path() / "FW.VFX").string();
    prefs.rs232_firmware_name = "FW.VFX";
    prefs.selection_case = 10;
    Write(folder.path() / "AutoDLPref.dat", EncodePrefs(prefs));
    ports.add("COM3", com3.line);
    ports.add("COM5", com5.line);
  }

  // The sizes must equal the data the fixture writes, 300 bytes of package and 1001 of image.
  // `after` is the version the printer reports once loaded; leaving it out gives the version named
  // in FW.VFX.
  static PrinterModel Model(std::size_t package_size, std::size_t image_size,
                            std::string after = "QJX2-1070") {
    PrinterModel model;
    model.package_size = package_size;
    model.image_size = image_size;
    model.version_after = std::move(after);
    return model;
  }

  // Comm passes with a service pass every 1.5 s until `done`.
  void Run(const std::function<bool()>& done, int limit = 400) {
    // The limit counts service rounds of simulated time: 400 is 600 s, 20 is 30 s, 10 is 15 s and
    // 2 is 3 s. Reaching it ends the loop without a failure, so the caller has to check the state
    // it waited for.
    for (int service = 0; service < limit && !done(); ++service) {
      for (int tick = 0; tick < 75; ++tick) {
        engine.CommPass();
        clock.advance(std::chrono::milliseconds(20));
      }
      engine.ServicePass();
    }
  }
  // Shown and active, as the operator has it: its activation ran and F11 and F12 reach it.
  void ShowActive() {
    form.show();
    form.activateWindow();
    // A failed ASSERT leaves only this helper and not the test that called it; it also requires
    // the helper to return void.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // findChild gives null for a name that no label has, so `name` must be that of an existing
  // QLabel.
  QString Text(const char* name) { return form.findChild<QLabel*>(name)->text(); }
  // A second window whose texts wait for the engine's refresh requests, activated.
  std::unique_ptr<AutoPrinterDLForm> Paced(const std::uint64_t& refreshes) {
    // The hook keeps a reference to the caller's counter, so the counter must outlive the window;
    // the tests declare it before the window. The new window works on the same session and prompt
    // as `form`.
    AutoDLFormHooks hooks;
    hooks.refresh_count = [&refreshes] { return refreshes; };
    auto paced = std::make_unique<AutoPrinterDLForm>(session, prompt, std::move(hooks));
    paced->Activate();
    return paced;
  }

  // Declaration order is construction order. The clock comes before the printers whose lines use
  // it, the ports and engine before the session, and the session, prompt and log before the form.
  // In destruction the form goes first, while everything it refers to still exists.
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  std::vector<std::uint8_t> package = Pattern(300, 1);
  std::vector<std::uint8_t> image = Pattern(1001, 2);
  Printer com3{clock, Model(300, 1001)};
  // COM5's printer reports a version other than the one in FW.VFX after its load, which is how the
  // tests get a mismatch next to COM3's match.
  Printer com5{clock, Model(300, 1001, "QJX2-9990")};
  platform::testing::ScriptedPorts ports;
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), kWord, view};
  AccessCodeList codes;
  AutoDLSession session{
      engine, codes, folder.path(), ports.opener(), SessionSwitches{}, [](const std::filesystem::path& path) {
        return ReadContainer(path);
      }};
  ui::ScriptedPrompt prompt;
  std::vector<std::string> log;
  // The lambda is called on the spot, because the hooks have to be complete when the form's
  // constructor receives them. Each log line of the window is kept as plain text, and tests count
  // these lines to see which routines ran.
  AutoPrinterDLForm form{session, prompt, [this] {
                           AutoDLFormHooks hooks;
                           hooks.log = [this](const LogLine& l) { log.push_back(l.text); };
                           return hooks;
                         }()};
};

TEST_F(AutoPrinterDLFormTest, Ports3And5GivePagesAndBothDownloadToTheNextPrinter) {
  ShowActive();
  QTabWidget* pages = form.PageControl();
  EXPECT_EQ(pages->tabText(1), "Comm 3");
  EXPECT_EQ(pages->tabText(2), "Comm 5");
  EXPECT_TRUE(pages->isTabVisible(2));
  EXPECT_FALSE(pages->isTabVisible(3));
  EXPECT_EQ(pages->height(), 480);
  EXPECT_EQ(Text("Label53"), "3");
  EXPECT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_TRUE(prompt.Messages().empty());

  // No engine pass has run since the key press, so the two checks below see the request itself and
  // not a download already under way.
  QTest::keyClick(&form, Qt::Key_F11);
  EXPECT_EQ(engine.Port(3).state.adl_command, kStartRequested);
  EXPECT_EQ(engine.Port(5).state.adl_command, kStartRequested);
  Run([&] { return engine.Port(3).state.adl_state == 46 && engine.Port(5).state.adl_state == 46; });
  form.tick();
  EXPECT_TRUE(Text("Label10").endsWith("Download Complete! Waiting for Next Printer!!!"))
      << Text("Label10").toStdString();
  // COM5 loads the same container to the end, but its printer then answers QJX2-9990 where the
  // container names QJX2-1070. The load still reaches state 46 and the image arrives whole; only
  // the text, its colour and the completed count differ from COM3.
  EXPECT_TRUE(Text("Label11").endsWith("Download Complete! Printer Version DOES NOT MATCH!!!"))
      << Text("Label11").toStdString();
  EXPECT_EQ(form.findChild<QLabel*>("Label11")->styleSheet(), "color: red;");
  EXPECT_EQ(form.findChild<QLabel*>("Label10")->styleSheet(), "");
  EXPECT_EQ(engine.Port(3).state.completed_count, 1);
  EXPECT_EQ(engine.Port(5).state.completed_count, 0);  // another version is no completed printer
  EXPECT_EQ(com3.printer.image(), image);
  EXPECT_EQ(com5.printer.image(), image);
  EXPECT_FALSE(form.findChild<QLabel*>("Image10")->pixmap().isNull());  // the page's light
  EXPECT_GT(form.findChild<QLabel*>("Image31")->pixmap().width(), 80);  // link, load and result pieces
  EXPECT_NE(form.findChild<QGroupBox*>("GroupBox1")->title().indexOf("DownLoads Completed= 1"), -1);
}

TEST_F(AutoPrinterDLFormTest, APagesPortButtonActsOnThePagesPort) {
  // Activate() is called directly, so this test needs neither a visible window nor the focus. It
  // opens both ports; closing them again makes the click on page 1 the only reason COM3 is held.
  form.Activate();
  session.CloseAllPorts();
  form.findChild<QToolButton*>("SpeedButton6")->click();  // page 1 shows COM3
  EXPECT_EQ(session.HeldPorts(), std::set<int>{3});
  EXPECT_EQ(form.findChild<QToolButton*>("SpeedButton6")->toolTip(), "Com3 Initialized OK!");
  form.findChild<QToolButton*>("SpeedButton8")->click();
  EXPECT_TRUE(session.HeldPorts().empty());
}

TEST_F(AutoPrinterDLFormTest, ActivationLeavesARunningDownloadAlone) {
  ShowActive();
  QTest::keyClick(&form, Qt::Key_F11);
  // Stops somewhere inside the download, at any state from 32 up. The state is recorded afterwards
  // instead of being expected as a fixed number, and since no pass runs before the comparison, a
  // change could only come from the second activation.
  Run([&] { return engine.Port(3).state.adl_state >= 32; }, 20);
  const std::uint8_t state = engine.Port(3).state.adl_state;
  form.Activate();  // e.g. after the printer status window closed
  EXPECT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_EQ(engine.Port(3).state.adl_state, state);
  EXPECT_TRUE(engine.Port(3).state.port_armed);
}

// The activation runs when the window is shown (again, after a window it opened closed), not when
// the focus merely comes back from another program.
TEST_F(AutoPrinterDLFormTest, OnlyShowingTheWindowRunsItsActivation) {
  // The activation writes this line once each time it runs, so counting it in the log counts
  // activations.
  const auto activations = [this] {
    return std::count(log.begin(), log.end(), "Entering Download Utility!");
  };
  ShowActive();
  EXPECT_EQ(activations(), 1);
  QApplication::setActiveWindow(nullptr);  // another program takes the focus and gives it back
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(form.isActiveWindow());
  // An activation queued by the focus change would run here. Without this call the count below
  // would be 1 even if one were waiting.
  QCoreApplication::processEvents();
  EXPECT_EQ(activations(), 1);
  form.hide();  // a window it opened stood in its place
  form.show();
  // The activation after a show is queued and does not run inside show(), hence the wait of up to
  // 5 s of real time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return activations() == 2; }, 5000));
}

// The window manager shows the window again when the operator restores it from the task bar: no
// activation runs then, as none runs when the focus comes back from another program.
TEST_F(AutoPrinterDLFormTest, RestoringTheWindowFromTheTaskBarRunsNoActivation) {
  const auto activations = [this] {
    return std::count(log.begin(), log.end(), "Entering Download Utility!");
  };
  ShowActive();
  // The first activation must be out of the queue before the window is minimized, or the last
  // count could not tell it from one caused by the restore.
  QCoreApplication::sendPostedEvents();  // the activation the show queued
  ASSERT_EQ(activations(), 1);
  form.showMinimized();
  form.showNormal();
  QCoreApplication::sendPostedEvents();  // an activation the re-show queued would run here
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(activations(), 1);
}

// A port let go by its page's disconnect button lets its printer go too: the page no longer shows
// it, and its last status (paper out) no longer holds back the start of the other ports.
TEST_F(AutoPrinterDLFormTest, AReleasedPortLetsItsPrinterGo) {
  // Set before any engine pass, so the first status this printer gives already reports the missing
  // paper.
  com3.printer.model().status_bits[0] = 0x04;  // paper out
  ShowActive();
  Run([&] { return engine.Port(3).state.printer_answered; }, 10);
  form.tick();
  // Without this the test could pass for the wrong reason: a printer that was never found would
  // also show as missing after the disconnect.
  ASSERT_TRUE(Text("Label10").contains("Printer Found")) << Text("Label10").toStdString();
  form.findChild<QToolButton*>("SpeedButton8")->click();  // page 1 (COM3): "Disconnect From Port!!!"
  form.tick();
  EXPECT_TRUE(Text("Label10").startsWith("??No Printer??")) << Text("Label10").toStdString();
  EXPECT_EQ(engine.Snapshot(3).printer_version, "");
  QTest::keyClick(&form, Qt::Key_F11);
  // F11 comes after the disconnect. If COM3's old status still counted, this line would be logged
  // and COM5 would not be started.
  EXPECT_EQ(std::count(log.begin(), log.end(), "***** Comm 3 Need To Load Paper and Try Again ***"), 0);
  EXPECT_EQ(engine.Port(5).state.adl_command, kStartRequested);
}

// A port opened again by its page's port button starts clean: no XOFF of the last printer holds
// it, and nothing that came while it was closed is read as this printer's answer.
TEST_F(AutoPrinterDLFormTest, AReopenedPortStartsWithNoFlowStopAndNothingOldToRead) {
  ShowActive();
  // The byte reaches the engine only through a pass, so Run gets two rounds to pick it up, and the
  // ASSERT makes sure the port really was stopped before it is closed.
  com3.line.deliver(std::vector<std::uint8_t>{0x13});  // XOFF
  Run([&] { return engine.Port(3).state.flow_char == 0x13; }, 2);
  ASSERT_EQ(engine.Port(3).state.flow_char, 0x13);
  form.findChild<QToolButton*>("SpeedButton8")->click();
  // Delivered after the disconnect, so these bytes wait on the line until the port is opened
  // again.
  com3.line.deliver(std::vector<std::uint8_t>{'*', 'S', '|', '1', '|'});  // chatter while closed
  // Counted while the port is closed, so any growth comes from the reopening and not from the
  // first opening or the disconnect.
  const std::size_t purges = com3.line.purge_count();
  form.findChild<QToolButton*>("SpeedButton6")->click();
  ASSERT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_EQ(engine.Port(3).state.flow_char, '1');
  EXPECT_GT(com3.line.purge_count(), purges);
  EXPECT_EQ(com3.line.pending_inbound(), 0u);
}

// "Start Download" of a page starts its port afresh: an earlier SLF-only run's flag is gone.
TEST_F(AutoPrinterDLFormTest, APagesStartClearsTheSLFOnlyFlag) {
  ShowActive();
  Run([&] { return engine.Port(3).state.printer_answered; }, 10);
  {
    std::scoped_lock lock(engine.mutex());
    engine.SLFOnly(3) = true;  // as an SLF sent alone to the last printer left it
  }
  form.PageControl()->setCurrentIndex(1);
  form.findChild<QPushButton*>("Button1")->click();  // page 1 (COM3): "Start Download"
  // Held to the end of the test, covering both reads below.
  std::scoped_lock lock(engine.mutex());
  EXPECT_EQ(engine.Port(3).state.adl_command, kStartRequested);
  EXPECT_FALSE(engine.SLFOnly(3));
}

// The SLF choices that the preferences window makes, carried to the printers: each test chooses a
// container with the preferences' buttons, leaves by "Back to Prior", shows the download window again
// and presses F11; the stand-in on COM3 must have received the SLF files the choice names.
class SLFChoiceRoadTest : public AutoPrinterDLFormTest {
 protected:
  // A layout file of `name` with templates `ids`, long enough for the SLF list.
  static std::vector<std::uint8_t> SLF(const std::string& name, const std::string& ids) {
    // The name is padded to 20 characters, so for "ONE" the text is "*ONE", 16 spaces and then
    // "V1.0*^T|O1|block" from offset 20. The rest is filled with 'z' up to 400. A name over 19
    // characters would be cut by the first resize.
    std::string text = "*" + name;
    text.resize(20, ' ');
    text += "V1.0*^T|" + ids + "|block";
    text.resize(400, 'z');
    return {text.begin(), text.end()};
  }
  void WriteFirmware(const std::string& file, const std::string& tail,
                     std::vector<std::vector<std::uint8_t>> slfs = {}) {
    // Worked out before the call below, which moves `slfs` away. An empty list writes a container
    // that is not marked as combined, whatever names its tail holds.
    const bool combined = !slfs.empty();
    Write(folder.path() / file,
          testing::WriteContainer({testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST", tail), image,
                                   std::move(slfs), kWord, combined}));
  }
  // "Select Firmware" of the RS232 group, answered with `file`.
  void SelectFirmware(AutoDLPrefForm& preferences, const std::string& file) {
    // The answer must be queued before the click, because the button's handler asks the prompt for
    // a file while click() is still running.
    prompt.QueueFileAnswer({true, QString::fromStdString((folder.path() / file).string()), 1});
    preferences.findChild<QPushButton*>("Button9")->click();
  }
  // "Back to Prior", then the download window shown again, as the program does when the
  // preferences window closes; F11; the loads run to completion on COM3.
  void BackAndDownload(AutoDLPrefForm& preferences) {
    preferences.findChild<QToolButton*>("SpeedButton5")->click();
    ASSERT_FALSE(preferences.isVisible());
    const auto activations = [this] {
      return std::count(log.begin(), log.end(), "Entering Download Utility!");
    };
    // Counted just before the window is shown again, so that the wait below is for a new
    // activation and not satisfied by an earlier one. F11 is pressed only after that activation
    // has run, since it must act on the choice just made.
    const auto before = activations();
    form.hide();
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations() > before; }, 5000));
    QTest::keyClick(&form, Qt::Key_F11);
    // On failure the last log line is printed, which is where the window would give its reason for
    // not starting.
    ASSERT_EQ(engine.Port(3).state.adl_command, kStartRequested) << (log.empty() ? "" : log.back());
    Run([&] { return engine.Port(3).state.adl_state == 46; });
    // Run can also end at its limit, so the final state is checked before the test looks at what
    // the printer received.
    ASSERT_EQ(engine.Port(3).state.adl_state, 46);
    form.tick();
  }
};

TEST_F(SLFChoiceRoadTest, ACombinedContainersSLFFilesReachThePrinter) {
  const auto one = SLF("ONE", "O1");
  const auto two = SLF("TWO", "T1,T2");
  // The names in the tail stand in the same order as the file data passed after them, and the
  // checks below expect the printer to receive them in that order.
  WriteFirmware("COMBO.VFX", "<<<<COMBOVFX[22{2}[ONE.SLF][TWO.SLF]", {one, two});
  ShowActive();
  AutoDLPrefForm preferences(session, prompt, PrefFormHooks{});
  preferences.show();
  preferences.Activate();
  SelectFirmware(preferences, "COMBO.VFX");
  EXPECT_EQ(session.prefs().slf_chosen, 1);
  BackAndDownload(preferences);
  ASSERT_EQ(com3.printer.slfs().size(), 2u);
  EXPECT_EQ(com3.printer.slfs()[0], one);
  EXPECT_EQ(com3.printer.slfs()[1], two);
  EXPECT_TRUE(Text("Label10").endsWith("Download Complete! Waiting for Next Printer!!!"))
      << Text("Label10").toStdString();
  // The unloaded files go when the next container is taken.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "TWO.tmp"));
  // The container's TWO.SLF was just seen in the folder as TWO.tmp, so its absence after this call
  // is the work of the cleanup and not of an earlier step.
  session.CleanupContainerFiles();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ONE.tmp"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "TWO.tmp"));
}

TEST_F(SLFChoiceRoadTest, AnSLFPickedFromTheListIsTheOneThePrinterGets) {
  const auto first = SLF("FIRST", "F1");
  const auto picked = SLF("PICKED", "P1,P2");
  Write(folder.path() / "A.SLF", first);
  Write(folder.path() / "B.SLF", picked);
  // The tail names PICK.SLF, but no SLF data is passed, so the container is not combined. The
  // operator has to pick one of the two SLF files in the folder, and the last check makes sure the
  // name from the tail never reached the log.
  WriteFirmware("PICK.VFX", "[PICK.SLF]");
  ShowActive();
  AutoDLPrefForm preferences(session, prompt, PrefFormHooks{});
  preferences.show();
  preferences.Activate();
  SelectFirmware(preferences, "PICK.VFX");
  auto* list = preferences.findChild<QListWidget*>("ListBox3");
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->count(), 2);
  // Item views take mouse clicks on their viewport, and visualItemRect gives positions in the
  // viewport's coordinates. Row 1 is the second entry, B.SLF.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  BackAndDownload(preferences);
  // Read from the file after the download, so this shows that the choice was saved to disk and not
  // just kept in the session.
  const AutoDLPrefRecord saved = [&] {
    std::ifstream in(folder.path() / "AutoDLPref.dat", std::ios::binary);
    return DecodePrefs(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }();
  EXPECT_EQ(saved.slf_chosen, 1);
  EXPECT_EQ(saved.slf_file_name, "B.SLF");
  ASSERT_EQ(com3.printer.slfs().size(), 1u);
  EXPECT_EQ(com3.printer.slf(), picked);
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("PICK.SLF") != std::string::npos;
  }));
}

// The tool panel's test panels: one for each used slot, its hint the slot's "Comm %d", showing "O"
// and "X" on alternate polls of the slot's port; the others hidden.
TEST_F(AutoPrinterDLFormTest, TestPanelsBlinkOnEachPollOfTheirPort) {
  ShowActive();
  const auto panel = [this](int n) { return form.findChild<QLabel*>(QString("TestPanel%1").arg(n)); };
  ASSERT_NE(panel(9), nullptr);
  EXPECT_FALSE(panel(1)->isHidden());
  EXPECT_EQ(panel(1)->toolTip(), "Comm 3");
  EXPECT_EQ(panel(2)->toolTip(), "Comm 5");
  // Only two slots are in use, so the panels from 3 up have no port to show.
  for (int n = 3; n <= 9; ++n) EXPECT_TRUE(panel(n)->isHidden()) << n;
  std::vector<QString> shown;
  // One tick per pass, so each poll's letter is read before the next pass replaces it. COM3's
  // panel goes O, X, O, and COM5's panel has had the same three polls, so it also ends on O.
  for (int pass = 0; pass < 3; ++pass) {
    engine.CommPass();
    form.tick();
    shown.push_back(panel(1)->text());
  }
  EXPECT_EQ(shown, (std::vector<QString>{"O", "X", "O"}));
  EXPECT_EQ(panel(2)->text(), "O");
  // Without the switch the panels stay hidden.
  SessionSwitches switches;
  switches.test_panel = false;
  session.SetSwitches(switches);
  // The new switches are applied to the controls by this call; the session does not redraw the
  // window in this test.
  form.RefreshLayout();
  EXPECT_TRUE(panel(1)->isHidden());
}

TEST_F(AutoPrinterDLFormTest, F12AbortsAndStartRefusedMessagesGoThroughThePrompt) {
  ShowActive();
  QTest::keyClick(&form, Qt::Key_F11);
  // The first press started the download, so this second one is refused. The single message
  // expected below also proves that the first press raised none.
  QTest::keyClick(&form, Qt::Key_F11);
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "Auto Download in Progress. Stop or Abort First!!!");
  EXPECT_EQ(prompt.Messages()[0].caption, "Auto Download Info!");
  QTest::keyClick(&form, Qt::Key_F12);
  EXPECT_EQ(engine.Port(3).state.run_request, kAbort);
  EXPECT_EQ(engine.Port(5).state.run_request, kAbort);
}

TEST_F(AutoPrinterDLFormTest, ExpertEntryShowsTheServiceButtons) {
  // Expert entry compares the typed text with this list, so the code has to be set before anything
  // is typed.
  codes.SetSlot(3, "TULQ");
  form.show();
  form.Activate();
  auto* contents = form.findChild<QToolButton*>("SpeedButton2");
  EXPECT_TRUE(contents->isHidden());
  auto* panel = form.findChild<QFrame*>("Panel1");
  // A right press on the panel brings up the entry field. It takes keys although it lies above the
  // top edge, where the operator can't see it.
  QTest::mousePress(panel, Qt::RightButton);
  auto* memo = form.findChild<QPlainTextEdit*>("Memo1");
  EXPECT_TRUE(memo->isVisibleTo(&form));
  EXPECT_LT(memo->y(), 0);  // above the visible area
  QTest::keyClicks(memo, "tulq");
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_FALSE(codes.expert_mode);
  // A wrong entry, here the right letters in lower case, stays in the field. The test has to clear
  // it, or the next attempt would be added to it.
  EXPECT_EQ(memo->toPlainText(), "tulq");
  memo->clear();
  QTest::keyClicks(memo, "TULQ");
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_TRUE(codes.expert_mode);
  EXPECT_FALSE(contents->isHidden());
  EXPECT_FALSE(form.findChild<QToolButton*>("SpeedButton3")->isHidden());
  // Escape undoes the whole entry: the mode, the service button and the field itself.
  QTest::keyClick(memo, Qt::Key_Escape);
  EXPECT_FALSE(codes.expert_mode);
  EXPECT_TRUE(contents->isHidden());
  EXPECT_FALSE(memo->isVisibleTo(&form));
}

TEST_F(AutoPrinterDLFormTest, ControlsCarryTheirNamesAndHints) {
  const std::pair<const char*, const char*> hints[] = {
      {"SpeedButton29", "Information on the Application!"},
      {"SpeedButton1", "All Ports, Start Download!!! (F11)"},
      {"SpeedButton4", "All Ports, Stop Immediately!!! (F12)"},
      {"SpeedButton40", "Setup Download Operation!"},
      {"SpeedButton7", "Quit Application!"},
      {"SpeedButton5", "Back to Prior"}};
  for (const auto& [name, hint] : hints)
    EXPECT_EQ(form.findChild<QToolButton*>(name)->toolTip(), hint) << name;
  EXPECT_EQ(form.findChild<QWidget*>("Button36")->toolTip(), "Manually Step Through Download Process!");
  EXPECT_NE(form.findChild<QWidget*>("ProgressBar9"), nullptr);
  EXPECT_NE(form.findChild<QWidget*>("SpeedButton24"), nullptr);
  // The engine may change far more often than this; the display looks for changes ten times a
  // second.
  EXPECT_EQ(form.GraphicDisplayTimer()->interval(), 100);
  EXPECT_TRUE(form.windowTitle().endsWith("Detect and Download To Printer(s)!"));
}

TEST_F(AutoPrinterDLFormTest, PagePortButtonsCarryTheirOwnNumbers) {
  // Page k's port and disconnect buttons; none takes the name of a tool panel button.
  const std::pair<const char*, const char*> buttons[] = {{"SpeedButton6", "SpeedButton8"},
                                                         {"SpeedButton9", "SpeedButton10"},
                                                         {"SpeedButton23", "SpeedButton24"}};
  for (const auto& [port, disconnect] : buttons) {
    EXPECT_EQ(form.findChild<QToolButton*>(port)->toolTip(), "Port is NOT Selected, Click to Change!")
        << port;
    EXPECT_EQ(form.findChild<QToolButton*>(disconnect)->toolTip(), "Disconnect From Port!!!") << disconnect;
  }
  for (const char* tool : {"SpeedButton26", "SpeedButton27", "SpeedButton28", "SpeedButton29"}) {
    // findChild returns just one match and would hide a second button of the same name, so the
    // matches are counted instead.
    EXPECT_EQ(form.findChildren<QToolButton*>(tool).size(), 1u) << tool;
  }
}

TEST_F(AutoPrinterDLFormTest, PollingToggleReopensOnlyThePortsItClosed) {
  form.Activate();
  // COM5 is released by hand before polling is stopped. The restart must leave it closed, so it
  // may only reopen what the stop itself closed, here COM3.
  form.findChild<QToolButton*>("SpeedButton10")->click();  // page 2 lets COM5 go
  ASSERT_EQ(session.HeldPorts(), std::set<int>{3});
  auto* stop = form.findChild<QToolButton*>("SpeedButton28");
  auto* start = form.findChild<QToolButton*>("SpeedButton26");
  // The stop and start buttons take turns: each click hides the one pressed and shows the other.
  stop->click();
  EXPECT_TRUE(session.HeldPorts().empty());
  EXPECT_TRUE(stop->isHidden());
  EXPECT_FALSE(start->isHidden());
  start->click();
  EXPECT_EQ(session.HeldPorts(), std::set<int>{3});
  EXPECT_FALSE(stop->isHidden());
  EXPECT_TRUE(start->isHidden());
  EXPECT_EQ(std::count(log.begin(), log.end(), "All Polling Stopped!"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "All Polling Started!"), 1);
}

TEST_F(AutoPrinterDLFormTest, ADownloadInProgressAsksBeforePollingStops) {
  ShowActive();
  QTest::keyClick(&form, Qt::Key_F11);
  // Queued before the click, because the question is asked inside the click. Both ports are still
  // held afterwards, so polling was not stopped.
  prompt.QueueButton(QMessageBox::Ok);  // OK ends the command
  form.findChild<QToolButton*>("SpeedButton28")->click();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "Abort Automatic Download First!!!");
  EXPECT_EQ(prompt.Messages()[0].caption, "Stop Polling Process");
  EXPECT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
}

TEST_F(AutoPrinterDLFormTest, HiddenControlsStayHiddenAndForceTheDownloadRate) {
  form.Activate();
  EXPECT_EQ(form.findChild<QToolButton*>("SpeedButton2")->text(), "Wait 4 Flush");
  engine.settings().ignore_flush = true;
  // The caption follows the setting only when the window is activated, so changing the setting
  // alone would not be enough here.
  form.Activate();
  EXPECT_EQ(form.findChild<QToolButton*>("SpeedButton2")->text(), "Ignore Flush");
  // The window is never shown in this test, so isVisible() would be false for every child.
  // isHidden() tells whether the control itself was hidden.
  for (const char* name :
       {"TestButton", "ForceRS2329600CheckBox", "ForceDLBaudRateCheckBox", "ForceDLBaudRateComboBox"}) {
    EXPECT_TRUE(form.findChild<QWidget*>(name)->isHidden()) << name;
  }
  auto* rates = form.findChild<QComboBox*>("ForceDLBaudRateComboBox");
  EXPECT_EQ(rates->toolTip(), "Force to DL Firmware at this speed");
  EXPECT_EQ(rates->currentText(), "115200");
  auto* force = form.findChild<QCheckBox*>("ForceDLBaudRateCheckBox");
  // A hidden check box still sends its signals when it is set from code. Ticking it takes the rate
  // shown in the list, 115200; while it is ticked, a new choice in the list goes to the engine at
  // once, and unticking removes the forced rate.
  force->setChecked(true);
  EXPECT_EQ(engine.settings().forced_baud, 115200);
  rates->setCurrentIndex(4);
  EXPECT_EQ(engine.settings().forced_baud, 9600);
  force->setChecked(false);
  EXPECT_FALSE(engine.settings().forced_baud);
}

TEST_F(AutoPrinterDLFormTest, TheDebugSwitchShowsTestWhichTogglesPortOnesPollType) {
  SessionSwitches switches;
  switches.debug = true;
  session.SetSwitches(switches);
  form.Activate();
  auto* test = form.findChild<QPushButton*>("TestButton");
  EXPECT_FALSE(test->isHidden());
  EXPECT_EQ(test->toolTip(), "Remove This Later!");
  test->click();
  // Port(1) is the port numbered 1, not slot 1, which holds COM3 in this fixture. The button works
  // although COM1 is not in the port list.
  EXPECT_EQ(engine.Port(1).state.poll_type, 2);
  test->click();
  EXPECT_EQ(engine.Port(1).state.poll_type, 1);
}

TEST_F(AutoPrinterDLFormTest, TheNoticeHoldsTheActivationBack) {
  bool holds = true;
  AutoPrinterDLForm held{session, prompt, [&] {
                           AutoDLFormHooks hooks;
                           hooks.log = [this](const LogLine& l) { log.push_back(l.text); };
                           // The hook reads `holds` each time it is called, so the same window can
                           // be held back first and released later.
                           hooks.notice_holds_activation = [&holds] { return holds; };
                           return hooks;
                         }()};
  held.Activate();
  // A held activation returns before its first log line and opens no port. That is why the first
  // entry in the log after the release must be the greeting.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(session.HeldPorts().empty());
  holds = false;
  held.Activate();
  EXPECT_EQ(log.front(), "Entering Download Utility!");
  EXPECT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
}

// The window draws only when the engine asks (its passes ask when something shown changed): a turn
// of the display timer without a request touches nothing.
TEST_F(AutoPrinterDLFormTest, TextsAndPicturesFollowTheEnginesRefreshRequests) {
  std::uint64_t refreshes = 0;
  const std::unique_ptr<AutoPrinterDLForm> form_paced = Paced(refreshes);
  AutoPrinterDLForm& paced = *form_paced;
  auto* row = paced.findChild<QGroupBox*>("GroupBox1");
  auto* light = paced.findChild<QLabel*>("Image1");
  const QString caption = row->title();
  ASSERT_NE(caption.indexOf("Baud Rate=38400"), -1) << caption.toStdString();
  {
    std::scoped_lock lock(engine.mutex());
    // The rates are indexed by port number minus one, so index 2 is COM3. The change is made
    // behind the window's back, under the engine's mutex and without a refresh request.
    engine.settings().baud_rates[2] = 9600;  // hunting moved COM3's rate
    engine.Port(3).state.printer_answered = true;
  }
  // A pixmap's cache key changes when another picture is set. Equal keys before and after a tick
  // therefore mean that the light was not redrawn.
  const qint64 drawn = light->pixmap().cacheKey();
  paced.tick();
  EXPECT_EQ(row->title(), caption);
  EXPECT_EQ(light->pixmap().cacheKey(), drawn);
  // The window compares the count with the one it last saw, so raising it by one is a single
  // request, served on the next tick.
  ++refreshes;
  paced.tick();
  EXPECT_NE(row->title().indexOf("Baud Rate=9600"), -1) << row->title().toStdString();
  EXPECT_NE(light->pixmap().cacheKey(), drawn);
}

TEST_F(AutoPrinterDLFormTest, APrinterPictureMovesWhereItIsDroppedExceptOnTheEdges) {
  form.show();
  auto* background = form.findChild<QLabel*>("LogoImage");
  auto* printer = form.findChild<QLabel*>("PrinterImage3");
  ASSERT_NE(printer, nullptr);
  EXPECT_NE(form.findChild<QLabel*>("PrinterImage7"), nullptr);
  const QPoint grip(10, 5);
  const auto drag_to = [&](QPoint drop) {
    QTest::mousePress(printer, Qt::LeftButton, {}, grip);
    // The drop point is given in the background's coordinates, but the release event needs the
    // printer picture's own. The picture moves between drags, so the conversion is made anew each
    // time.
    QTest::mouseRelease(printer, Qt::LeftButton, {}, printer->mapFrom(background, drop));
  };
  drag_to({200, 30});
  // The point where the picture was gripped stays under the mouse: 200 - 10 = 190 across and 30 -
  // 5 = 25 down.
  EXPECT_EQ(printer->pos(), QPoint(190, 25));
  // One drop lies on the left edge (x = 0) and the other on the top edge (y = 0). Both leave the
  // picture where the first drag put it.
  for (const QPoint edge : {QPoint(0, 30), QPoint(120, 0)}) {
    drag_to(edge);
    EXPECT_EQ(printer->pos(), QPoint(190, 25)) << edge.x() << "," << edge.y();
  }
}

}  // namespace
}  // namespace zav::printer::download::auto_printer_dl_form_test

namespace zav::printer::download::auto_printer_dl_form_test {
namespace {

TEST_F(AutoPrinterDLFormTest, AParallelDownloadShowsOnTheParallelPageAlone) {
  // Starts from the record the fixture saved and changes two fields, so the firmware choice stays
  // as it was. The file must be rewritten before Paced activates its window, which reads it.
  AutoDLPrefRecord prefs = DecodePrefs([&] {
    std::ifstream in(folder.path() / "AutoDLPref.dat", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }());
  prefs.download_type = 3;
  prefs.adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Write(folder.path() / "AutoDLPref.dat", EncodePrefs(prefs));
  std::uint64_t refreshes = 0;
  const std::unique_ptr<AutoPrinterDLForm> form_paced = Paced(refreshes);
  AutoPrinterDLForm& paced = *form_paced;
  // Tab 0 is the overview and tabs 1 to kDisplaySlots are the slots, so this page comes right
  // after them.
  EXPECT_TRUE(paced.PageControl()->isTabVisible(kDisplaySlots + 1));
  auto* strip = paced.findChild<QLabel*>("Image41");
  auto* status = paced.findChild<QLabel*>("Label49");
  // The literal is split so that the source never holds two question marks followed by a hyphen. A
  // compiler that honours trigraphs would turn that sequence into a tilde.
  EXPECT_EQ(status->text().toStdString(),
            "??No Printer?"
            "?- -D/Load Inactive -");
  const qint64 no_printer = strip->pixmap().cacheKey();
  {
    std::scoped_lock lock(engine.mutex());
    // Both port 10 and COM3 are marked as answered. After the refresh the parallel page shows a
    // found printer while COM3's label stays as it was, which shows that the download type decides
    // which page is drawn.
    engine.Port(10).state.printer_answered = true;
    engine.Port(3).state.printer_answered = true;
  }
  paced.tick();  // nothing is drawn until the engine asks
  EXPECT_EQ(strip->pixmap().cacheKey(), no_printer);
  EXPECT_EQ(status->text().toStdString(),
            "??No Printer?"
            "?- -D/Load Inactive -");
  ++refreshes;
  paced.tick();
  EXPECT_NE(strip->pixmap().cacheKey(), no_printer);
  EXPECT_EQ(status->text().toStdString(), "**RS232 Printer Found**  -D/Load Inactive -");
  EXPECT_FALSE(paced.findChild<QLabel*>("Image40")->pixmap().isNull());
  // COM3's page is not refreshed while the parallel port is the download.
  EXPECT_EQ(paced.findChild<QLabel*>("Label10")->text().toStdString(), "D/Load Inactive");
}

}  // namespace
}  // namespace zav::printer::download::auto_printer_dl_form_test

namespace zav::printer::download::auto_printer_dl_form_test {
namespace {

// A handler that fails leaves one "<what> - <routine>" line in the exception log and the window
// usable.
TEST_F(AutoPrinterDLFormTest, FailingHandlersLogTheirOwnLineAndTheWindowGoesOn) {
  ExceptionLog exceptions;
  // The returned lambda takes any arguments, so one helper fits hooks of different signatures. It
  // keeps only the pointer, which is enough because each caller passes a string literal.
  const auto fail = [](const char* what) { return [what](auto&&...) { throw std::runtime_error(what); }; };
  AutoPrinterDLForm failing{session, prompt, [&] {
                              AutoDLFormHooks hooks;
                              hooks.log = [this](const LogLine& l) { log.push_back(l.text); };
                              hooks.exceptions = &exceptions;
                              hooks.monitor = fail("monitor gone");
                              hooks.file_contents = fail("viewer gone");
                              hooks.recovery = fail("no recovery");
                              hooks.quit = fail("cannot quit");
                              return hooks;
                            }()};
  failing.Activate();
  struct Row {
    const char* control;
    const char* line;
  };
  const std::vector<Row> table{
      {"SpeedButton27", "monitor gone - AutoPrinterDLForm::SpeedButton27Click"},
      {"SpeedButton2", "viewer gone - AutoPrinterDLForm::SpeedButton2Click"},
      {"SpeedButton7", "cannot quit - AutoPrinterDLForm::SpeedButton7Click"},
      {"Button28", "no recovery - RecoveryButtonClick"},
  };
  for (const Row& row : table) {
    QAbstractButton* button = failing.findChild<QAbstractButton*>(row.control);
    ASSERT_NE(button, nullptr) << row.control;
    // click() does nothing on a disabled button, and some of these may be hidden or disabled at
    // this point, so each is switched on before it is pressed.
    button->setVisible(true);
    button->setEnabled(true);
    button->click();
    // TakeLines also empties the log. Each row is thus compared with its own failure alone, and a
    // handler that logged twice or not at all would fail here.
    EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{row.line}) << row.control;
  }
  // The monitor's failure ended its handler before the way back was logged.
  EXPECT_NE(std::find(log.begin(), log.end(), "Entering Port Monitor From ADLoad!"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "Leaving Port Monitor Back To ADLoad!"), log.end());
  // Still usable: the page's port button opens its port.
  failing.findChild<QToolButton*>("SpeedButton8")->click();
  // The click before this one released COM3, so finding it held again shows that the port button
  // still works after four failed handlers.
  failing.findChild<QToolButton*>("SpeedButton6")->click();
  EXPECT_TRUE(session.HeldPorts().contains(3));
}

TEST_F(AutoPrinterDLFormTest, APortThatThrowsWhileOpeningIsLoggedAndLeftClosed) {
  ExceptionLog exceptions;
  bool fail = false;
  // The scripted opener is kept and wrapped, so ports open as usual until `fail` is set and throw
  // from then on. The flag is captured by reference, which lets the test switch it after the
  // session is built.
  const platform::SerialOpener scripted = ports.opener();
  // A second session on the same engine, needed because the opener is fixed at construction. The
  // fixture's own session is never activated here, so it holds no port.
  AutoDLSession throwing{engine,
                         codes,
                         folder.path(),
                         [&](std::string_view name) {
                           if (fail) throw std::runtime_error("no line");
                           return scripted(name);
                         },
                         SessionSwitches{},
                         [](const std::filesystem::path& path) { return ReadContainer(path); }};
  throwing.SetExceptionLog(&exceptions);
  AutoPrinterDLForm failing{throwing, prompt, [&] {
                              AutoDLFormHooks hooks;
                              hooks.exceptions = &exceptions;
                              return hooks;
                            }()};
  failing.Activate();
  // The first opening has to succeed, so that the failure below belongs to the page's button and
  // not to the activation.
  ASSERT_TRUE(throwing.HeldPorts().contains(3));
  failing.findChild<QToolButton*>("SpeedButton8")->click();  // page 1's disconnect
  fail = true;
  failing.findChild<QToolButton*>("SpeedButton6")->click();
  EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{"no line - ADLInitOneCommPort"});
  EXPECT_FALSE(throwing.HeldPorts().contains(3));
  // The engine must agree with the session: a failed opening leaves no port marked as open for the
  // passes to work on.
  EXPECT_NE(engine.Snapshot(3).port_open_marker, kPortOpened);

  throwing.OpenSlotPorts();  // ADLInitAllCommPorts: the first failure ends the loop
  // The error text is the same as before, but the line ends with the routine that caught it, here
  // the one that opens all ports instead of a single one.
  EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{"no line - ADLInitAllCommPorts"});
}

}  // namespace
}  // namespace zav::printer::download::auto_printer_dl_form_test
