/*
 * Checks the start, stop and abort commands of the automatic download without real ports. Each
 * test sets up preferences and the states held by FakePorts, calls a command, and then compares
 * the returned outcome (log lines, message box, started ports) with what the command wrote into
 * the states. Ports are passed as indices from 0, while the preferences and the texts count from
 * 1, so index 2 is Comm 3.
 */
#include "printer/download/adl_commands.h"

#include <gtest/gtest.h>

#include <functional>

namespace zav::printer::download {
namespace {

// Port access backed by plain arrays for ten ports. State hands out a reference, so what a command
// writes stays in states for the test to read. Indices must be 0 to 9, as nothing checks them.
class FakePorts final : public PortAccess {
 public:
  ADLPortState& State(int index) override { return states[static_cast<std::size_t>(index)]; }
  // The valid flags start false and no test here sets one, so the commands see no usable handle on
  // any port.
  bool HandleValid(int index) override { return valid[static_cast<std::size_t>(index)]; }
  // Notes the call and leaves the state alone, so a test can tell which ports were cleared and in
  // what order.
  void ClearSLFOnly(int index) override { slf_only_cleared.push_back(index); }

  std::array<ADLPortState, 10> states{};
  std::array<bool, 10> valid{};
  std::vector<int> slf_only_cleared;
};

// The members are public because the row lambdas are written inside the derived test classes and
// reach them through a CommandsTest&, which protected access would not allow.
class CommandsTest : public ::testing::Test {
 public:
  // The starting point is a set-up in which a start can succeed: feature on, firmware chosen,
  // ports 3 and 5 selected, every port open. Tests then spoil one part of it.
  CommandsTest() {
    prefs.auto_dl_enabled = 1;
    prefs.firmware_choice = 5;
    // Entries are port numbers, with 0 for an unused one; these select indices 2 and 4.
    prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    for (auto& s : ports.states) s.port_open_marker = kPortOpened;
  }
  StartContext Context() { return StartContext{prefs, true, false, false, "F.vfx"}; }
  // A printer that answered with a version; 'G' (0x47) makes it a QJX2 printer.
  void Answered(int index, char version_lead, std::uint8_t mode = 2) {
    ADLPortState& s = ports.states[static_cast<std::size_t>(index)];
    s.printer_answered = true;
    s.detected_mode = mode;
    // The answer is filled with '0' so that only the version letter matters. It sits at byte 8 in
    // mode 1 and at byte 5 in other modes; a letter at the wrong place would leave the guards
    // reading '0'.
    s.answer_copy.assign(20, '0');
    s.answer_copy[mode == 1 ? 8 : 5] = static_cast<std::uint8_t>(version_lead);
  }

  AutoDLPrefRecord prefs;
  FakePorts ports;
};

// Each row spoils one condition of a start that would otherwise pass, so the expected text shows
// which check refused. The "not selected" row also shows that port 3 in the tenth entry does not
// count as selected for a single start.
TEST_F(CommandsTest, StartOneRefusesOneCheckPerRowAndChangesNothing) {
  struct Row {
    const char* name;
    std::function<void(CommandsTest&, StartContext&)> setup;
    std::string text;
    std::string title;
  } rows[] = {
      {"container", [](CommandsTest&, StartContext& c) { c.container_loaded = false; }, "Cannot Open VFX File!",
       "Auto Download Info!"},
      {"SLF to flushed", [](CommandsTest& t, StartContext&) {
         // Load selection 2 with an SLF chosen is the SLF-only download. The firmware choice stays
         // at 5, so it is the flushed printer that causes the refusal.
         t.prefs.load_selection = 2;
         t.prefs.slf_chosen = 1;
         t.ports.states[2].printer_flushed = true;
       },
       "Cannot Send SLF to a FLUSHED PRINTER!!! Select a Firmware Option!", "Auto Download Info!"},
      {"busy", [](CommandsTest& t, StartContext&) { t.ports.states[2].adl_command = 10; },
       "Auto Download in Progress. Stop or Abort First!!!", "Auto Download Info!"},
      {"armed", [](CommandsTest& t, StartContext&) { t.ports.states[2].port_armed = true; },
       "Auto Download in Progress. Stop or Abort First!!!", "Auto Download Info!"},
      {"no firmware", [](CommandsTest& t, StartContext&) { t.prefs.firmware_choice = 0; },
       "No Firmware is Selected To Download! Goto Preferences and Select Firmware To Download!!! ", "Preferences Info!"},
      {"no SLF", [](CommandsTest& t, StartContext&) { t.prefs.load_selection = 3; },
       "No SLF is Selected To Download! Goto Preferences and Select SLF To Download!!! ", "Preferences Info!"},
      {"disabled", [](CommandsTest& t, StartContext&) { t.prefs.auto_dl_enabled = 0; },
       "Feature is Disabled. Goto Preferences and Enable!!!", "Auto Download Info!"},
      {"not selected", [](CommandsTest& t, StartContext&) { t.prefs.adl_port_list = {5, 0, 0, 0, 0, 0, 0, 0, 0, 3}; },
       "Port is NOT Selected. Goto Preferences and Select Port(s)!!!", "Auto Download Info!"},
      {"not ready", [](CommandsTest& t, StartContext&) { t.ports.states[2].port_open_marker = kPortNotOpened; },
       "Ports is NOT Ready. Use Comm Button To Initialize!!!", "Auto Download Info!"},
  };
  for (const Row& row : rows) {
    CommandsTest& t = *this;
    // Set-up is repeated for each row, because the rows change the fixture itself and a leftover
    // change would trip an earlier check in the next row.
    t.prefs = AutoDLPrefRecord{};
    t.prefs.auto_dl_enabled = 1;
    t.prefs.firmware_choice = 5;
    t.prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    t.ports = FakePorts{};
    for (auto& s : t.ports.states) s.port_open_marker = kPortOpened;
    // With QJX2 only off, a version starting with 'A' passes the generation guards, so these
    // cannot hide the refusal the row is after.
    t.Answered(2, 'A');
    // The rows change prefs after the context is made, so this test needs the context to refer to
    // the fixture's prefs and not to a copy of them.
    StartContext context = Context();
    row.setup(t, context);
    // Taken after the row's set-up, so that only changes made by the command show up in the
    // comparison below.
    const auto before = t.ports.states;
    const CommandOutcome out = StartOneAutoDL(2, t.ports, context);
    ASSERT_TRUE(out.box) << row.name;
    EXPECT_EQ(out.box->text, row.text) << row.name;
    EXPECT_EQ(out.box->title, row.title) << row.name;
    ASSERT_EQ(out.lines.size(), 1u);
    // The logged line repeats the box text, but the "Preferences Info!" texts end in a space that
    // the log drops; it is added back before comparing.
    EXPECT_EQ(out.lines[0].text + (row.title == "Preferences Info!" ? " " : ""), row.text);
    EXPECT_TRUE(out.started.empty());
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(t.ports.states[i].adl_command, before[i].adl_command) << row.name;
      EXPECT_EQ(t.ports.states[i].port_armed, before[i].port_armed) << row.name;
      EXPECT_EQ(t.ports.states[i].printer_flushed, before[i].printer_flushed) << row.name;
    }
  }
}

// Walks the guards in both directions. With QJX2 only off, an unknown printer and a 'G' printer
// are both refused; with it on, 'H' is refused and 'G' starts.
TEST_F(CommandsTest, StartOneGenerationGuards) {
  // No printer known, QJX2 only off: the QJX1-to-QJX2 guard refuses.
  CommandOutcome out = StartOneAutoDL(2, ports, Context());
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], (LogLine{"***** Comm 3 Loading QJX1 Firmware to QJX2 Printer NOT Allowed! ***", kError, kRed}));
  // A guard refusal goes to the log and opens the viewer, with no message box, unlike the refusals
  // in the table above.
  EXPECT_TRUE(out.show_viewer);
  EXPECT_FALSE(out.box);
  Answered(2, 'G');
  out = StartOneAutoDL(2, ports, Context());
  EXPECT_EQ(out.lines[0].text, "***** Comm 3 Loading QJX1 Firmware to QJX2 Printer NOT Allowed! ***");
  StartContext qjx2 = Context();
  qjx2.qjx2_only = true;
  // Mode 1 moves the version letter to byte 8, so this pair also checks that the guard looks at
  // the place that fits the mode.
  Answered(2, 'H', 1);
  out = StartOneAutoDL(2, ports, qjx2);
  EXPECT_EQ(out.lines[0].text, "***** Comm 3 Loading QJX2 Firmware to QJX1 Printer NOT Allowed! ***");
  Answered(2, 'G', 1);
  out = StartOneAutoDL(2, ports, qjx2);
  EXPECT_EQ(out.started, std::vector<int>{2});
}

// No printer has answered here, which would normally be refused as in the test above; the flushed
// flag is what lets the start through.
TEST_F(CommandsTest, StartOneOnAFlushedPrinterSkipsTheGuardsAndStarts) {
  ports.states[2].printer_flushed = true;
  // Leftovers of an earlier run, here a failed command, an abort request and another poll setting.
  // The start must reset them, or the new run would begin with the old abort still pending.
  ports.states[2].failed_command = 7;
  ports.states[2].run_request = kAbort;
  ports.states[2].poll_setting = 3;
  const CommandOutcome out = StartOneAutoDL(2, ports, Context());
  EXPECT_FALSE(out.box);
  EXPECT_EQ(out.started, std::vector<int>{2});
  EXPECT_EQ(out.sheet_refreshes, 2);
  const ADLPortState& s = ports.states[2];
  EXPECT_EQ(s.adl_command, kStartRequested);
  EXPECT_TRUE(s.port_armed);
  EXPECT_EQ(s.failed_command, 0);
  EXPECT_EQ(s.run_request, kRun);
  EXPECT_EQ(s.poll_setting, 1);
  // The flag is used up by the start, so it lets one start past the guards and not the next.
  EXPECT_FALSE(s.printer_flushed);
  EXPECT_EQ(ports.slf_only_cleared, std::vector<int>{2});
}

// An SLF-only start enters at the supplemental command with state 55 instead of kStartRequested,
// and sets the count of tries back to zero.
TEST_F(CommandsTest, StartOneSLFOnly) {
  prefs.load_selection = 2;
  prefs.slf_chosen = 1;
  Answered(2, 'A');
  ports.states[2].slf_tries = 3;
  const CommandOutcome out = StartOneAutoDL(2, ports, Context());
  EXPECT_EQ(out.started, std::vector<int>{2});
  EXPECT_EQ(ports.states[2].adl_command, kSupplemental);
  EXPECT_EQ(ports.states[2].adl_state, 55);
  EXPECT_EQ(ports.states[2].slf_tries, 0);
}

// Port 8 is not in the list of ports 3 and 5, yet its status stops the whole start before any
// selected port is armed.
TEST_F(CommandsTest, StartAllStoppedByPaperInTheChuteOfAnUnselectedPort) {
  Answered(7, 'A');
  ports.states[7].status_bytes = {0, 0, 0x08, 0, 0};  // byte 3: paper in the chute
  const CommandOutcome out = StartAutoDL(ports, Context());
  ASSERT_FALSE(out.lines.empty());
  // Looks at the last line, since other lines may be logged before the refusal.
  EXPECT_EQ(out.lines.back(), (LogLine{"***** Comm 8 Remove Paper From Chute and Try Again ***", kError, kRed}));
  EXPECT_TRUE(out.show_viewer);
  EXPECT_TRUE(out.started.empty());
  EXPECT_FALSE(ports.states[2].port_armed);
}

// The first row sets both the paper bit 0x04 in byte 1 and the chute bit 0x08 in byte 3, and
// expects the chute message, so that check comes first. The other rows set a single bit each.
TEST_F(CommandsTest, StartAllStatusRefusalsInOrder) {
  struct Row {
    StatusBytes bytes;
    std::string text;
  } rows[] = {
      {{0x04, 0, 0x08, 0, 0}, "***** Comm 1 Remove Paper From Chute and Try Again ***"},
      {{0x04, 0, 0, 0, 0}, "***** Comm 1 Need To Load Paper and Try Again ***"},
      {{0x08, 0, 0, 0, 0}, "***** Comm 1 Platen is Open. Close it and Try Again ***"},
      {{0x02, 0, 0, 0, 0}, "***** Comm 1 Error in head. Try to recycle the power. Print head might be broken***"},
      {{0x01, 0, 0, 0, 0}, "***** Comm 1 Volt Error. Try to recycle the power. Printer might be broken***"},
      {{0, 0x20, 0, 0, 0}, "***** Comm 1 Temp Error. Try to recycle the power. Printer might be broken***"},
  };
  for (const Row& row : rows) {
    // A fresh set of ports per row, with only port 1 selected and open, so no status of the
    // previous row remains.
    ports = FakePorts{};
    prefs.adl_port_list = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ports.states[0].port_open_marker = kPortOpened;
    Answered(0, 'A');
    ports.states[0].status_bytes = row.bytes;
    const CommandOutcome out = StartAutoDL(ports, Context());
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back().text, row.text);
    EXPECT_TRUE(out.started.empty());
  }
}

// In a start of several ports the flushed one is passed over with a log line and port 5 still
// starts, whereas StartOneAutoDL answers the same case with a box.
TEST_F(CommandsTest, StartAllSkipsAFlushedPrinterForSLFOnly) {
  prefs.load_selection = 2;
  prefs.slf_chosen = 1;
  ports.states[2].printer_flushed = true;  // the guards let a flushed printer pass
  Answered(4, 'A');
  const CommandOutcome out = StartAutoDL(ports, Context());
  EXPECT_FALSE(out.box);
  EXPECT_EQ(out.started, std::vector<int>{4});
  const LogLine skipped{"Cannot Send SLF to a FLUSHED PRINTER!!! Select a Firmware Option!", kError, kDefaultColour};
  EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), skipped), out.lines.end());
  EXPECT_EQ(out.lines[0].text.substr(0, 37), "***** Comm 3 Printer is Flushed. Make");
  EXPECT_EQ(out.lines[0].colour, 0x0000FFu);
  // The skipped port keeps its flag, so a later firmware start can still use it to pass the
  // guards.
  EXPECT_TRUE(ports.states[2].printer_flushed);
  EXPECT_FALSE(ports.states[2].port_armed);
  // Port 5 did start, so this also shows that an SLF-only start makes no ClearSLFOnly call.
  EXPECT_TRUE(ports.slf_only_cleared.empty());
}

// Ports are handled in list order and nothing is undone. Port 3 is already started when the armed
// port 5 raises the box, and port 7 is not reached. Port 3 has not answered either, which
// StartAutoDL accepts and StartOneAutoDL does not.
TEST_F(CommandsTest, StartAllStopsAtAnArmedLaterSlot) {
  prefs.adl_port_list = {3, 5, 7, 0, 0, 0, 0, 0, 0, 0};
  ports.states[4].port_armed = true;
  const CommandOutcome out = StartAutoDL(ports, Context());
  EXPECT_EQ(out.started, std::vector<int>{2});
  ASSERT_TRUE(out.box);
  EXPECT_EQ(out.box->text, "Auto Download in Progress. Stop or Abort First!!!");
  EXPECT_TRUE(ports.states[2].port_armed);
  EXPECT_EQ(ports.states[6].adl_command, kIdle);
  EXPECT_EQ(out.lines[0].text, "Downloading Firmware: F.vfx");
}

TEST_F(CommandsTest, StartAllPortChecks) {
  prefs.adl_port_list = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10};  // slot 10 only: counts as selected
  ports.states[9].port_open_marker = kPortNotOpened;
  CommandOutcome out = StartAutoDL(ports, Context());
  // "No Ports Ready" and not "No Ports Selected" proves that the tenth entry was counted.
  // AbortAutoDL treats such a list as empty, as a row of StopAndAbortTexts shows.
  EXPECT_EQ(out.box->text, "No Ports Ready. Goto Comm Tab Sheet and Setup!!!");
  prefs.adl_port_list = {};
  out = StartAutoDL(ports, Context());
  EXPECT_EQ(out.box->text, "No Ports Selected. Goto Preferences and Select Port(s)!!!");
  // One ready port is enough; the others start too.
  prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  ports.states[4].port_open_marker = kPortNotOpened;
  out = StartAutoDL(ports, Context());
  // Index 4 is started although its port is not open, because index 2 satisfied the ready check
  // for the whole list.
  EXPECT_EQ(out.started, (std::vector<int>{2, 4}));
}

// An empty result means that firmware is chosen and the button may go on; otherwise the result
// carries the box to show.
TEST_F(CommandsTest, FirmwareChosenCheckOfTheButtons) {
  EXPECT_FALSE(CheckFirmwareChosen(prefs));
  prefs.firmware_choice = 0;
  const auto out = CheckFirmwareChosen(prefs);
  ASSERT_TRUE(out && out->box);
  EXPECT_EQ(out->box->title, "Preferences Info!");
}

// Each refusal gives one log line and one box, whose texts often differ: the line may name the
// port while the box speaks in general. Each row changes a single condition, and no request may be
// written.
TEST_F(CommandsTest, StopAndAbortTexts) {
  struct Row {
    const char* name;
    std::function<CommandOutcome(CommandsTest&)> run;
    std::string line;
    std::string box;
  } rows[] = {
      {"stop one disabled", [](CommandsTest& t) { t.prefs.auto_dl_enabled = 0; return StopOneAutoDL(2, t.ports, t.prefs); },
       "Com 3 :Download Feature is Disabled. Goto Preferences and Enable!!!", "Feature is Disabled. Goto Preferences and Enable!!!"},
      {"stop one unselected", [](CommandsTest& t) { return StopOneAutoDL(3, t.ports, t.prefs); }, "Com 4 is NOT Selected!",
       "Port NOT Selected. Nothing To Do!!!"},
      {"stop one not ready", [](CommandsTest& t) { t.ports.states[2].port_open_marker = kPortNotOpened; return StopOneAutoDL(2, t.ports, t.prefs); },
       "Com 3 is NOT Ready. Use Comm Button To Initialize!", "Ports is NOT Ready. Use Comm Button To Initialize!!!"},
      {"stop all disabled", [](CommandsTest& t) { t.prefs.auto_dl_enabled = 0; return StopAutoDL(t.ports, t.prefs); },
       "Stop Auto DL - Feature is Disabled. Goto Preferences and Enable!!!", "Feature is Disabled. Goto Preferences and Enable!!!"},
      {"stop all none", [](CommandsTest& t) { t.prefs.adl_port_list = {}; return StopAutoDL(t.ports, t.prefs); },
       "No Ports Selected. Nothing To Do!!!", "No Ports Selected. Nothing To Do!!!"},
      {"stop all not ready", [](CommandsTest& t) {
         // With no port open, the line names Com 3, the first selected port.
         for (auto& s : t.ports.states) s.port_open_marker = kPortNotOpened;
         return StopAutoDL(t.ports, t.prefs);
       },
       "Com 3 is NOT Ready. Goto Comm Tab Sheet and Setup!!!", "Port is NOT Ready. Goto Comm Tab Sheet and Setup!!!"},
      {"abort one disabled", [](CommandsTest& t) { t.prefs.auto_dl_enabled = 0; return AbortOneAutoDL(4, t.ports, t.prefs); },
       "Abort DL Com 5 - Feature is Disabled. Goto Preferences and Enable!!!", "Feature is Disabled. Goto Preferences and Enable!!!"},
      {"abort one unselected", [](CommandsTest& t) { return AbortOneAutoDL(0, t.ports, t.prefs); },
       "Com 1 is NOT Selected. Nothing To Do!", "Port is NOT Selected. Nothing To Do!!!"},
      {"abort all disabled", [](CommandsTest& t) { t.prefs.auto_dl_enabled = 0; return AbortAutoDL(t.ports, t.prefs); },
       "Abort DL - Feature is Disabled. Goto Preferences and Enable!!!", "Feature is Disabled. Goto Preferences and Enable!!!"},
      {"abort all none", [](CommandsTest& t) { t.prefs.adl_port_list = {0, 0, 0, 0, 0, 0, 0, 0, 0, 3}; return AbortAutoDL(t.ports, t.prefs); },
       "No Ports Selected. Nothing To Do!!!", "No Ports Selected. Nothing To Do!!!"},
  };
  for (const Row& row : rows) {
    // The rows change prefs and ports in place, so the good set-up is restored before each one.
    prefs.auto_dl_enabled = 1;
    prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    ports = FakePorts{};
    for (auto& s : ports.states) s.port_open_marker = kPortOpened;
    const CommandOutcome out = row.run(*this);
    ASSERT_EQ(out.lines.size(), 1u) << row.name;
    EXPECT_EQ(out.lines[0].text, row.line) << row.name;
    ASSERT_TRUE(out.box) << row.name;
    EXPECT_EQ(out.box->text, row.box) << row.name;
    // Checks the ten ports, not just the one addressed, since a refused command must leave running
    // downloads alone.
    for (const auto& s : ports.states) EXPECT_EQ(s.run_request, kRun) << row.name;
  }
}

// The steps build on each other: a stop is first written to index 2 alone, then to both selected
// ports, and the aborts then replace those requests.
TEST_F(CommandsTest, StopAndAbortWriteTheRequests) {
  EXPECT_FALSE(StopOneAutoDL(2, ports, prefs).box);
  EXPECT_EQ(ports.states[2].run_request, kStopAfterPrinter);
  EXPECT_FALSE(StopAutoDL(ports, prefs).box);
  EXPECT_EQ(ports.states[4].run_request, kStopAfterPrinter);
  // A value other than 1, so that the check below proves the abort resets it.
  ports.states[2].poll_setting = 4;
  ports.states[2].port_open_marker = kPortNotOpened;  // no ready check for an abort
  EXPECT_FALSE(AbortOneAutoDL(2, ports, prefs).box);
  EXPECT_EQ(ports.states[2].run_request, kAbort);
  EXPECT_EQ(ports.states[2].poll_setting, 1);
  EXPECT_TRUE(ports.states[2].poll_printer);
  EXPECT_EQ(ports.states[2].flow_char, '1');  // no valid handle
  EXPECT_FALSE(AbortAutoDL(ports, prefs).box);
  EXPECT_EQ(ports.states[4].run_request, kAbort);
  // Port 1 is not selected and keeps its request through both commands for the whole list.
  EXPECT_EQ(ports.states[0].run_request, kRun);
}

}  // namespace
}  // namespace zav::printer::download
