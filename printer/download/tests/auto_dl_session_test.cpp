/*
 * Drives an AutoDLSession and the DownloadEngine it shares with the test, mostly over scripted
 * serial lines and once over a pseudo-terminal. Choices go in through prefs() or through an
 * AutoDLPref.dat written before Activate. The session then opens its ports through the opener it
 * was given, and the tests read back line settings, held ports, displays and logged lines. Because
 * the engine is shared, port state written straight into it shows up in the session's displays and
 * decides whether an activation rereads the file.
 */
#include "printer/download/auto_dl_session.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <fstream>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/testing/null_download_view.h"

namespace zav::printer::download::auto_dl_session_test {
namespace {

using platform::LineSettings;

// The window's session over scripted lines on COM3 and COM5, which the record selects.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // The scripted ports are looked up by name, so port number 3 has to be registered as "COM3"
    // before the session can open it.
    for (auto& [port, line] : lines) ports.add("COM" + std::to_string(port), *line);
    // Ten slots, with COM3 in the first and COM5 in the second; a zero leaves its slot without a
    // port.
    session.prefs().adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  }

  platform::testing::TempFolder folder;
  // Declaration order matters from here on: the lines take the clock, and the session takes the
  // engine, the codes and the opener, so each must be constructed before its user.
  platform::ManualClock clock{false};
  platform::testing::ScriptedLine com3{clock}, com5{clock};
  std::vector<std::pair<int, platform::testing::ScriptedLine*>> lines{{3, &com3}, {5, &com5}};
  platform::testing::ScriptedPorts ports;
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  // The container reader is handed in, which lets SessionGuardTest put a throwing one in its
  // place.
  ContainerReader read = [](const std::filesystem::path& path) { return ReadContainer(path); };
  AutoDLSession session{engine, codes, folder.path(), ports.opener(), SessionSwitches{}, read};
};

// The window's port openings: what each line was set to.
using SessionOpenTest = SessionTest;

TEST_F(SessionOpenTest, PortButtonsOpenWithTheirPagesSettings) {
  struct Row {
    int page;
    std::uint8_t download_type;
    std::uint32_t baud;
    bool xon_xoff_input;
  };
  // Page 1 gives 19200 with XON/XOFF on input. Page 2 takes its rate from the download type: 38400
  // for type 2 and 19200 for type 1, both without flow control.
  for (const Row& row : std::vector<Row>{{1, 2, 19200, true}, {2, 2, 38400, false}, {2, 1, 19200, false}}) {
    // A port that is already held keeps its settings, so without this close the second row would
    // still find the first row's 19200.
    session.ClosePort(3);
    session.prefs().download_type = row.download_type;
    ASSERT_FALSE(session.OpenPortFromPage(row.page, 3)) << row.page;
    const LineSettings line = com3.line_settings();
    EXPECT_EQ(line.baud, row.baud) << row.page;
    EXPECT_EQ(line.xon_xoff_input, row.xon_xoff_input) << row.page;
    EXPECT_FALSE(line.xon_xoff) << row.page;
    EXPECT_EQ(engine.Snapshot(3).port_open_marker, kPortOpened);
  }
}

// COM3 goes from page 2's 38400 to the 19200 of all ports, but only at the reopening:
// OpenSlotPorts opens COM5 alone, yet its settings become the last ones set, and polling reopens
// both ports with them.
TEST_F(SessionOpenTest, SlotPortsOpenWithTheAllPortsSettingsAndPollingReopensWithTheLastOnes) {
  session.prefs().download_type = 2;
  ASSERT_FALSE(session.OpenPortFromPage(2, 3));
  session.OpenSlotPorts();  // COM3 is held already and stays as it was
  EXPECT_EQ(com3.line_settings().baud, 38400u);
  EXPECT_EQ(com5.line_settings().baud, 19200u);
  EXPECT_TRUE(com5.line_settings().xon_xoff_input);

  // The result tells which way the toggle went: true when the ports were given up, false when they
  // were taken back.
  ASSERT_TRUE(session.TogglePolling());   // both closed and marked
  ASSERT_FALSE(session.TogglePolling());  // reopened with the settings last set: those of all ports
  EXPECT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_EQ(com3.line_settings().baud, 19200u);
  EXPECT_TRUE(com3.line_settings().xon_xoff_input);
}

// A line whose settings cannot be read is closed again and told, in the event log and in a box.
TEST(SessionPortStateTest, ALineWhoseStateCannotBeReadIsClosedAndTold) {
  // Everything but the settings query is forwarded, so the port opens normally and the failure
  // comes only afterwards, when its state is read.
  struct Unreadable final : platform::testing::ForwardingSerialChannel {
    using ForwardingSerialChannel::ForwardingSerialChannel;
    std::error_code get_line_settings(LineSettings&) const override { return std::make_error_code(std::errc::io_error); }
  };
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  platform::testing::ScriptedLine com3{clock};
  platform::testing::ScriptedPorts ports;
  ports.add("COM3", com3);
  const platform::SerialOpener opener = [&](std::string_view name) {
    platform::OpenedChannel opened = ports.opener()(name);
    // Only a channel that did open is wrapped; a failed opening passes through with its own error.
    if (opened.channel) opened.channel = std::make_unique<Unreadable>(std::move(opened.channel));
    return opened;
  };
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  AutoDLSession session{engine, codes, folder.path(), opener, SessionSwitches{},
                        [](const std::filesystem::path& path) { return ReadContainer(path); }};
  std::vector<std::pair<LogLine, PrefBox>> told;
  session.SetPortFailureReport([&](const LogLine& line, const PrefBox& box) { told.emplace_back(line, box); });
  // A true result means failure here, the reverse of the ASSERT_FALSE checks on successful
  // openings.
  EXPECT_TRUE(session.OpenPortFromPage(1, 3));
  EXPECT_TRUE(session.HeldPorts().empty());
  ASSERT_EQ(told.size(), 1u);
  // The event log line names the port in front of the message; the box carries the bare message
  // and a title instead.
  EXPECT_EQ(told[0].first.text, "Com 3 (5)Cannot Get Comm Port State!");
  EXPECT_EQ(told[0].second, (PrefBox{"(5)Cannot Get Comm Port State!", "Comm Port Setup Information"}));
}

// The same through the real serial code on a pseudo-terminal linked in as COM3: the line's own
// settings after page 1's and page 2's port buttons.
TEST(SessionRealLineTest, PortButtonsSetTheLineItself) {
  // The serial opener finds COM names as links in the folder that DOSDEVICES names, so the link to
  // the pseudo-terminal must exist before the port is opened.
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  const platform::PseudoTerminal pty = platform::PseudoTerminal::open();
  std::filesystem::create_symlink(pty.slave_path(), devices.path() / "COM3");
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, devices.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  AutoDLSession session{engine,
                        codes,
                        devices.path(),
                        platform::serial_port_opener(),
                        SessionSwitches{},
                        [](const std::filesystem::path& path) { return ReadContainer(path); }};
  session.prefs().download_type = 2;
  struct Row {
    int page;
    speed_t speed;
    bool ixoff;
  };
  for (const Row& row : {Row{1, B19200, true}, Row{2, B38400, false}}) {
    ASSERT_FALSE(session.OpenPortFromPage(row.page, 3)) << row.page;
    termios line{};
    // Terminal settings belong to the device and not to a descriptor, so the test's own slave
    // descriptor shows what the session set through its own.
    ASSERT_EQ(tcgetattr(pty.slave(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), row.speed) << row.page;
    // IXOFF is flow control on input, the xon_xoff_input of the scripted tests; IXON is the output
    // side and stays off on both pages, as does the RTS/CTS handshake.
    EXPECT_EQ((line.c_iflag & IXOFF) != 0, row.ixoff) << row.page;
    EXPECT_EQ(line.c_iflag & IXON, 0u) << row.page;
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u) << row.page;
    session.ClosePort(3);
  }
}

// FindAvailCommPorts over the session's opener: a port whose check throws is logged and not listed.
TEST(SessionPortScanTest, APortWhoseCheckFailsIsLoggedAndCountsAsNoSerialPort) {
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  platform::testing::ScriptedLine com1{clock}, com3{clock};
  platform::testing::ScriptedPorts ports;
  ports.add("COM1", com1);
  ports.add("COM3", com3);
  const platform::SerialOpener opener = [&](std::string_view name) {
    // An exception stands for a driver that breaks during the check. COM3 comes after it on
    // purpose: finding it shows that the scan went on.
    if (name == "COM2") throw std::runtime_error("driver gone");
    return ports.opener()(name);
  };
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  AutoDLSession session{
      engine, codes, folder.path(), opener, SessionSwitches{}, [](const std::filesystem::path& path) {
        return ReadContainer(path);
      }};
  ExceptionLog exceptions;
  session.SetExceptionLog(&exceptions);
  EXPECT_EQ(session.FindPorts(), (std::vector<std::string>{"COM1", "COM3"}));
  // The whole list is compared, so the other ports checked must not have logged anything. The text
  // is the exception's message followed by the routine's name.
  EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{"driver gone - CkCommProperties"});
}

// UpdateParallelSheet: what the parallel page shows of port index 9.
class ParallelDisplayTest : public SessionTest {
 protected:
  ParallelDisplayTest() {
    session.prefs().download_type = 3;
    session.prefs().adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    session.prefs().adl_page_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  }
  // The index counts from 0 and Port() from 1, so index 9 is the engine's port 10, the number the
  // display shows too.
  ADLPortState& Parallel() { return engine.Port(kParallelIndex + 1).state; }
};

TEST_F(ParallelDisplayTest, TheStripStartsWithTheParallelPictureOnceThePrinterAnswers) {
  struct Row {
    const char* name;
    bool answered;
    std::uint8_t command, state;
    std::vector<StripPiece> strip;
  };
  // A load under way counts as a printer even when none has answered, as row three shows. An error
  // replaces the parallel picture instead of following it.
  const std::vector<Row> table{
      {"nobody there", false, 1, 1, {StripPiece::kNoPrinter}},
      {"answering", true, 1, 1, {StripPiece::kParallel}},
      {"loading unasked", false, 10, 40, {StripPiece::kParallel, StripPiece::kLoading}},
      {"printer error", true, 54, 58, {StripPiece::kPrinterError}},
  };
  for (const Row& row : table) {
    Parallel().printer_answered = row.answered;
    Parallel().adl_command = row.command;
    Parallel().adl_state = row.state;
    EXPECT_EQ(session.ParallelDisplay().strip, row.strip) << row.name;
  }
  // With the same answered, idle port, the download type alone switches the picture to RS232.
  session.prefs().download_type = 2;
  Parallel().printer_answered = true;
  Parallel().adl_command = 1;
  Parallel().adl_state = 1;
  EXPECT_EQ(session.ParallelDisplay().strip, std::vector<StripPiece>{StripPiece::kRS232});
}

TEST_F(ParallelDisplayTest, TextsLightAndProgressComeFromPortIndex9WhileTheSlotsKeepTheirOwn) {
  EXPECT_TRUE(session.ParallelOnly());
  Parallel().printer_answered = true;
  Parallel().adl_command = 3;
  Parallel().adl_state = 20;
  // A reference into the engine's own block, so the two sizes below reach the display: 100 of 400
  // bytes sent gives a progress of 25.
  ADLPortBlock& block = engine.Port(kParallelIndex + 1).block;
  block.file_size = 400;
  block.bytes_sent = 100;
  const SlotDisplay d = session.ParallelDisplay();
  EXPECT_EQ(d.port, 10);
  EXPECT_EQ(d.status, "**RS232 Printer Found** Ver: -Start Requested -D/Load In Progress -");
  EXPECT_FALSE(d.red);
  // The parallel port is never opened as a serial line: a closed port does not make it red.
  EXPECT_EQ(d.light, kGo);
  EXPECT_EQ(d.progress, 25);
  EXPECT_EQ(session.Display(0)->port, 3);
  EXPECT_EQ(session.Display(0)->status,
            "??No Printer?"
            "?- -D/Load Inactive -");

  session.prefs().download_type = 2;
  EXPECT_FALSE(session.ParallelOnly());
  EXPECT_EQ(session.ParallelDisplay().light, kStop);
}

// The window's activation puts the record's choices into the engine, but never the record's rate
// over the one a port's hunt found: neither while the port downloads nor while it waits for its
// next printer.
using SessionActivationTest = SessionTest;

TEST_F(SessionActivationTest, TheRatesTheEngineHuntedOnItsPortsStay) {
  AutoDLPrefRecord stored = DefaultPrefs(folder.path());
  stored.auto_dl_enabled = 1;
  stored.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  // Rates are indexed by port number less one, so index 3 is COM4 and the held ports use indexes 2
  // and 4.
  stored.baud_rates[3] = 57600;  // COM4, which the program does not hold
  const std::vector<std::uint8_t> image = EncodePrefs(stored);
  testing::WriteBytes(folder.path() / "AutoDLPref.dat", image);
  ASSERT_TRUE(session.Activate(false).reread);
  ASSERT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
  // Returns a copy taken under the engine's lock, so the values can be compared after the lock is
  // released.
  const auto rates = [&] {
    std::scoped_lock lock(engine.mutex());
    return engine.settings().baud_rates;
  };
  // Two silent printers: each port's hunt moves its RS232 rate on from the record's 38400.
  for (int pass = 0; pass < 60 && (rates()[2] == 38400 || rates()[4] == 38400); ++pass) engine.CommPass();
  // The loop above gives up after 60 passes, so the two assertions that follow tell a hunt that
  // never moved from a rate that was overwritten later.
  const auto hunted = rates();
  ASSERT_NE(hunted[2], 38400);
  ASSERT_NE(hunted[4], 38400);

  {
    std::scoped_lock lock(engine.mutex());
    // An armed port with a firmware command counts as downloading, which is enough to keep the
    // next activation from reading the file.
    engine.Port(3).state.port_armed = true;
    engine.Port(3).state.adl_command = kFirmwareImage;
  }
  EXPECT_FALSE(session.Activate(false).reread);  // a port downloads: the file is not read
  EXPECT_EQ(rates()[2], hunted[2]);
  EXPECT_EQ(rates()[4], hunted[4]);

  {
    std::scoped_lock lock(engine.mutex());
    engine.Port(3).state.port_armed = false;
    engine.Port(3).state.adl_command = kIdle;
  }
  // With the port idle again the file is read, and its 38400 must still not replace the hunted
  // rates.
  EXPECT_TRUE(session.Activate(false).reread);
  EXPECT_EQ(rates()[2], hunted[2]);
  EXPECT_EQ(rates()[4], hunted[4]);
  // No hunt ran on COM4, so the record's rate stands there.
  EXPECT_EQ(rates()[3], 57600);
}

// The file is read at every activation; what it had to repair is told the first time only.
TEST_F(SessionActivationTest, ARepairOfThePreferenceFileIsToldOnce) {
  AutoDLPrefRecord stored = DefaultPrefs(folder.path());
  stored.download_type = 250;
  const std::vector<std::uint8_t> image = EncodePrefs(stored);
  testing::WriteBytes(folder.path() / "AutoDLPref.dat", image);
  const auto told = [](const ActivationResult& result) {
    // Counting whole equal lines also catches a message told twice within one activation.
    return std::count(result.lines.begin(), result.lines.end(),
                      Line("Preference DownloadType 250 Out of Range, 2 Used!"));
  };
  const ActivationResult first = session.Activate(false);
  ASSERT_TRUE(first.reread);
  EXPECT_EQ(told(first), 1);
  EXPECT_EQ(session.prefs().download_type, 2);
  const ActivationResult second = session.Activate(false);
  // Without this check, a skipped read would pass for a silent one.
  ASSERT_TRUE(second.reread);
  EXPECT_EQ(told(second), 0);
}

// What the reading of the preference file throws is logged under its routine; the activation goes on.
TEST(SessionGuardTest, AThrowingContainerReadIsLoggedUnderItsRoutineAndTheActivationGoesOn) {
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  platform::testing::ScriptedLine com3{clock};
  platform::testing::ScriptedPorts ports;
  ports.add("COM3", com3);
  AutoDLPrefRecord stored = DefaultPrefs(folder.path());
  stored.auto_dl_enabled = 1;
  stored.adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  stored.rs232_firmware_path = (folder.path() / "FW.VFX").string();
  stored.rs232_firmware_name = "FW.VFX";
  // The firmware file only has to exist; its content plays no part, since the reader below throws
  // whatever the path.
  std::ofstream(folder.path() / "FW.VFX") << "*";
  const std::vector<std::uint8_t> image = EncodePrefs(stored);
  testing::WriteBytes(folder.path() / "AutoDLPref.dat", image);
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  AutoDLSession session{engine, codes, folder.path(), ports.opener(), SessionSwitches{},
                        [](const std::filesystem::path&) -> ContainerRead { throw std::runtime_error("share gone"); }};
  ExceptionLog exceptions;
  session.SetExceptionLog(&exceptions);
  const ActivationResult result = session.Activate(false);
  EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{"share gone - CkVFXLoadFile"});
  // The result still carries the tabs, so the activation ran to its end after the failed read.
  EXPECT_EQ(result.tabs.page_list[0], 3);
}

}  // namespace
}  // namespace zav::printer::download::auto_dl_session_test
