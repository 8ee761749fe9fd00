/*
 * Checks the functions that turn preferences and port state into what the download window shows:
 * status line, captions, labels, strip pieces, light and tab layout. Most tests are tables whose
 * rows build a state with Port, take preferences from Prefs and compare the exact result, spaces
 * and punctuation included. Most of these functions are treated as plain mappings, but composing
 * the status line at state 46 also writes its verdict back into the port state. The red flag is
 * therefore read after the line has been composed.
 */
#include "printer/download/adl_window_model.h"

#include <gtest/gtest.h>

namespace zav::printer::download {
namespace {

// The two versions differ so that a test can tell which one a function compared or printed. The
// download type stays at its default of 2.
AutoDLPrefRecord Prefs() {
  AutoDLPrefRecord p = DefaultPrefs("/s");
  p.linkara_firmware_version = "LV2";
  p.rs232_firmware_version = "RV2";
  return p;
}

// The defaults describe a printer that has not answered, with mode 2, which the expected texts
// show as RS232.
ADLPortState Port(std::uint8_t command, std::uint8_t state, bool answered = false, std::uint8_t mode = 2) {
  ADLPortState s;
  s.adl_command = command;
  s.adl_state = state;
  s.printer_answered = answered;
  s.detected_mode = mode;
  return s;
}

// A line is the printer part, then the command text, then the state text. Some states imply a
// printer without an answer: command 7 at state 24 shows RS232 although answered is false. State
// 18 does not, so its unanswered row falls back to "No Printer" and loses the "Same Version" text.
// State 55 has no text of its own and leaves just the dash.
TEST(ADLWindowModelTest, StatusLineParts) {
  struct Row {
    ADLPortState port;
    std::string printer_text;
    // The literals with two question marks before a dash are split in two, because those three
    // characters together form a trigraph that older C++ modes turn into a tilde. The compiler
    // joins the pieces again after that stage.
    std::string line;
  } rows[] = {
      {Port(1, 1), "", "??No Printer?" "?- -D/Load Inactive -"},
      {Port(3, 1, true, 1), "Ver:X", "**Lynka Printer Found** Ver:X -Start Requested -D/Load Inactive -"},
      {Port(7, 24), "", "**RS232 Printer Found**  -OK To Send Flush -"},
      {Port(9, 32), "V", "**Printer Found** V-Sending SLD -"},
      {Port(10, 40), "", "**Printer Found** -Sending Binary -"},
      {Port(4, 21, true), "", "**RS232 Printer Found**  -Stop Request -D/Load Stopped -"},
      {Port(5, 22, true), "", "**RS232 Printer Found**  -Abort Request -D/Load Aborted-"},
      {Port(6, 23, true), "", "**RS232 Printer Found**  -Terminate Request -D/Load Terminated -"},
      {Port(1, 18, true), "", "**RS232 Printer Found**  -Same Version, Nothing To Do -"},
      {Port(1, 18, false), "", "??No Printer?" "?- -"},
      {Port(10, 45), "", "**RS232 Printer Found**  -Binary Checks OK -"},
      {Port(54, 55, true), "", "**RS232 Printer Found**  -"},
  };
  const AutoDLPrefRecord prefs = Prefs();
  // The row is taken by non-const reference because ComposeStatusLine may change the port state it
  // is given.
  for (Row& row : rows) EXPECT_EQ(ComposeStatusLine(prefs, row.port, row.printer_text), row.line);
}

// The version is compared with the one for the download type: RV2 completes type 2, while LV2
// there is a mismatch and completes type 1. An unanswered printer passes without a version check.
// Load selection 3 also needs the templates to be found, so a matching LV2 without them still ends
// in "Cannot Confirm SLF Load".
TEST(ADLWindowModelTest, CompletionIsJudgedAtState46) {
  struct Row {
    int type, load_selection;
    bool answered;
    std::string version;
    bool templates;
    std::string text;
    // The two verdicts are separate: the last row, load selection 2 with no answer, gives result
    // true and red true together.
    bool result, red;
  } rows[] = {
      {2, 1, false, "", false, "Download Complete! Waiting for Next Printer!!!", true, false},
      {2, 1, true, "RV2", false, "Download Complete! Waiting for Next Printer!!!", true, false},
      {2, 1, true, "LV2", false, "Download Complete! Printer Version DOES NOT MATCH!!!", false, true},
      {1, 1, true, "LV2", false, "Download Complete! Waiting for Next Printer!!!", true, false},
      {1, 3, true, "LV2", false, "Download Complete! Cannot Confirm SLF Load!!!", false, true},
      {1, 2, true, "LV2", true, "Download Complete! Waiting for Next Printer!!!", true, false},
      {1, 2, false, "", false, "Download Complete! Waiting for Next Printer!!!", true, true},
  };
  for (const Row& row : rows) {
    AutoDLPrefRecord prefs = Prefs();
    prefs.download_type = static_cast<std::uint8_t>(row.type);
    prefs.load_selection = static_cast<std::uint8_t>(row.load_selection);
    ADLPortState s = Port(1, 46, row.answered);
    s.printer_version = row.version;
    s.slf_templates_found = row.templates;
    // Both flags start opposite to what a successful completion leaves, so the checks below see
    // real writes: printer_flushed must become false and test_ticket_wanted true.
    s.printer_flushed = true;
    s.test_ticket_wanted = false;
    const std::string line = ComposeStatusLine(prefs, s, "");
    // Just the ending is compared, since the printer part in front varies with the answered flag.
    EXPECT_TRUE(line.ends_with(row.text)) << line;
    EXPECT_EQ(s.test_ticket_wanted, row.result) << row.text;
    EXPECT_FALSE(s.printer_flushed);
    EXPECT_EQ(StatusLineRed(prefs, s), row.red) << row.text;
  }
}

TEST(ADLWindowModelTest, StatisticsCaption) {
  ADLPortState s;
  s.completed_count = 4;
  // This count is what appears as "Errors", so the caption must show 2 there.
  s.sld_timeout_count = 2;
  s.stop_count = 1;
  s.flow_char = 0x13;
  s.printer_flushed = true;
  EXPECT_EQ(StatisticsCaption(3, 38400, s),
            " Comm 3 Stats: Baud Rate=38400 DownLoads Completed= 4  Errors= 2  Stopped= 1  Transmitter =  XOff "
            "  Flushed:  True ");
  // 0x11 is the ASCII XOn character. The full caption below uses a fresh state, which shows OK,
  // and the last check then looks for XOn in the caption of this one.
  s.flow_char = 0x11;
  s.printer_flushed = false;
  EXPECT_EQ(StatisticsCaption(1, 9600, ADLPortState{}),
            " Comm 1 Stats: Baud Rate=9600 DownLoads Completed= 0  Errors= 0  Stopped= 0  Transmitter = OK   "
            "Flushed:  False ");
  EXPECT_NE(StatisticsCaption(1, 9600, s).find("Transmitter =  XOn  "), std::string::npos);
}

// Load selection 1 looks at the firmware choice alone, 2 at the SLF alone and 3 at both. A
// firmware choice of 0 means none, so {1, 0, 1} reports missing firmware even though an SLF is
// chosen. The notice for a missing SLF has different punctuation when the firmware is missing too,
// and the rows pin that difference.
TEST(ADLWindowModelTest, Label62ByLoadSelection) {
  struct Row {
    int load_selection, firmware_choice, slf_chosen;
    std::string text;
  } rows[] = {
      {1, 5, 0, "VER"},
      {1, 0, 1, " No Firmware Selected! "},
      {2, 0, 1, " Using SLF:  NM V1"},
      {2, 5, 0, " No SLF Selected!! "},
      {3, 5, 1, "VER NM V1"},
      {3, 5, 0, "VER  No SLF Selected! "},
      {3, 0, 1, " No Firmware Selected!  NM V1"},
      {3, 0, 0, " No Firmware Selected!  No SLF Selected!!"},
  };
  for (const Row& row : rows) {
    AutoDLPrefRecord prefs = Prefs();
    prefs.load_selection = static_cast<std::uint8_t>(row.load_selection);
    prefs.firmware_choice = static_cast<std::uint8_t>(row.firmware_choice);
    prefs.slf_chosen = static_cast<std::uint8_t>(row.slf_chosen);
    prefs.slf_name = "NM";
    prefs.slf_version = "V1";
    EXPECT_EQ(Label62Text(prefs, "VER"), row.text);
  }
  EXPECT_EQ(Label63Text(1), "Firmware Only");
  EXPECT_EQ(Label63Text(2), "SLF Only");
  EXPECT_EQ(Label63Text(3), "Firmware and SLF");
}

TEST(ADLWindowModelTest, VersionFileAndSupplementalLabels) {
  AutoDLPrefRecord prefs = Prefs();
  prefs.firmware_type_text = "RT";
  ADLPortState s = Port(1, 1, true);
  s.printer_version = "P9";
  // Case 8 prints the Linkara version with a space before the type text and also returns the
  // printer's version. Case 10, on the same state, prints the RS232 version without that space and
  // leaves the printer text empty.
  prefs.selection_case = 8;
  EXPECT_EQ(VersionLabel(prefs, s).version, "Firmware Version: LV2 RT");
  EXPECT_EQ(VersionLabel(prefs, s).printer, "Ver:P9");
  prefs.selection_case = 10;
  EXPECT_EQ(VersionLabel(prefs, s).version, "Firmware Version: RV2RT");
  EXPECT_EQ(VersionLabel(prefs, s).printer, "");

  // With a fresh block the name comes from the preferences by type, 2 for RS232 and 1 for Linkara,
  // and no size is shown. Once the block has its own name and size, those win.
  ADLPortBlock block;
  prefs.rs232_firmware_name = "R.vfx";
  prefs.linkara_firmware_name = "L.vfx";
  EXPECT_EQ(FileLabel(prefs, block, 2), "Download File: R.vfx ");
  EXPECT_EQ(FileLabel(prefs, block, 1), "Download File: L.vfx ");
  block.file_size = 1234;
  block.firmware_file_name = "F.vfx";
  EXPECT_EQ(FileLabel(prefs, block, 2), "Download File: F.vfx Size: 1234");

  prefs.slf_name = "TPL";
  EXPECT_EQ(SupplementalLabel(prefs, true, "a.slf"), "SLF:  TPL (a.slf)");
  EXPECT_EQ(SupplementalLabel(prefs, false, "a.slf"), "");
  // A name that begins with a space gives no label, even with the flag set and a file name
  // present.
  prefs.slf_name = " TPL";
  EXPECT_EQ(SupplementalLabel(prefs, true, "a.slf"), "");
}

// Pieces come in display order, printer first and then the stages. The row at state 43 sets
// load_done but not flush_done and still gets kFlushed, so a finished load implies the flush.
// State 47 adds kSLFLoading for load selection 2 but not for 1, and an error at state 58 replaces
// the printer piece altogether.
TEST(ADLWindowModelTest, StripPieces) {
  using P = StripPiece;
  struct Row {
    // Rows that need more than Port offers build the state in a lambda that is called on the spot,
    // so each row stays one expression.
    ADLPortState port;
    int load_selection;
    std::vector<P> pieces;
  } rows[] = {
      {Port(1, 1), 1, {P::kNoPrinter}},
      {Port(7, 24), 1, {P::kRS232, P::kFlushing}},
      {Port(54, 58, true), 3, {P::kPrinterError}},
      {[] { auto s = Port(10, 40, true); s.flush_done = true; return s; }(), 1, {P::kRS232, P::kFlushed, P::kLoading}},
      {[] { auto s = Port(10, 43, true); s.load_done = true; return s; }(), 3, {P::kRS232, P::kFlushed, P::kLoaded}},
      {Port(54, 47, true), 2, {P::kRS232, P::kSLFLoading}},
      {Port(54, 47, true), 1, {P::kRS232}},
      {[] { auto s = Port(1, 46, true); s.slf_done = s.port_done = true; return s; }(), 2,
       {P::kRS232, P::kSLFUnconfirmed, P::kFailed}},
      {[] { auto s = Port(1, 46, true); s.slf_done = s.port_done = s.slf_templates_found = true; return s; }(), 3,
       {P::kRS232, P::kSLFConfirmed, P::kDone}},
      {[] { auto s = Port(1, 46, true); s.port_done = true; s.test_ticket_wanted = false; return s; }(), 1,
       {P::kRS232, P::kFailed}},
  };
  for (const Row& row : rows) {
    AutoDLPrefRecord prefs = Prefs();
    prefs.load_selection = static_cast<std::uint8_t>(row.load_selection);
    // The cast makes a failure message print the state as a number, which names the failing row.
    EXPECT_EQ(StripPieces(prefs, row.port), row.pieces) << int(row.port.adl_state);
  }
  // Port leaves the detected mode at 2 here, so it is the download type 1 that yields kLinkara.
  AutoDLPrefRecord linkara = Prefs();
  linkara.download_type = 1;
  EXPECT_EQ(StripPieces(linkara, Port(1, 1, true)), std::vector<P>{P::kLinkara});
}

TEST(ADLWindowModelTest, LightRules) {
  struct Row {
    // The text names the case in a failure message, and its leading number groups the rows by
    // rule.
    const char* rule;
    // The values are the download type, whether the port is open, the SLF mode and the load
    // selection. The last one matters in two rows that share Port(3, 20, true): with 1 the light
    // is kGo, with 3 it is kCaution.
    LightInput in;
    ADLPortState port;
    Light light;
  } rows[] = {
      {"1 closed port", {2, false, 255, 1}, Port(3, 1, true), kStop},
      {"1 failed command", {2, true, 255, 1}, [] { auto s = Port(3, 1, true); s.failed_command = 9; return s; }(), kStop},
      {"1 parallel ignores it", {3, false, 255, 1}, Port(3, 25, true), kCaution},
      {"2 idle, no printer", {2, true, 255, 1}, Port(1, 1, false), kStop},
      {"3 SLF mode 6, index 0", {2, true, 6, 1}, Port(54, 47, true), kCaution},
      {"3 SLF mode 7, index 2 before completion", {2, true, 7, 1}, [] { auto s = Port(54, 40, true); s.slf_index = 2; return s; }(), kCaution},
      {"4 idle printer", {2, true, 255, 1}, Port(1, 1, true), kGo},
      {"4 busy", {2, true, 255, 1}, Port(10, 40, true), kCaution},
      {"4 busy run request", {2, true, 255, 1}, [] { auto s = Port(1, 1, true); s.run_request = 5; return s; }(), kCaution},
      {"4 final caution", {2, true, 255, 3}, Port(3, 20, true), kCaution},
      {"5 in progress", {2, true, 255, 1}, Port(3, 20, true), kGo},
      {"5 complete", {2, true, 255, 1}, Port(1, 46, true), kGo},
      {"6 stopped", {2, true, 255, 1}, Port(1, 21, true), kStop},
      {"6 aborted", {2, true, 255, 1}, Port(1, 22, true), kStop},
      {"7 complete, printer gone", {2, true, 255, 1}, Port(1, 46, false), kStop},
  };
  // Neighbouring rows differ in one respect to isolate a rule. Port(1, 1, true) is kGo until
  // run_request becomes 5, which makes it kCaution, and state 46 is kGo with an answering printer
  // but kStop without one.
  for (const Row& row : rows) EXPECT_EQ(LightFor(row.in, row.port), row.light) << row.rule;
}

TEST(ADLWindowModelTest, TabsForPorts3And5) {
  AutoDLPrefRecord prefs = Prefs();
  prefs.auto_dl_enabled = 1;
  prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  const TabsLayout layout = SetupAutoDLTabs(prefs, false, true);
  EXPECT_EQ(layout.page_list, (std::array<std::uint8_t, 10>{3, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Captions follow the position in the list, not the port number: port 5 sits in slot 1, so tab 1
  // reads "Comm 5" and the third tab stays hidden.
  EXPECT_EQ(layout.tab_captions[0], "Comm 3");
  EXPECT_EQ(layout.tab_captions[1], "Comm 5");
  EXPECT_TRUE(layout.tab_visible[1]);
  EXPECT_FALSE(layout.tab_visible[2]);
  EXPECT_EQ(layout.indicator_hints[0], "Comm 3");
  EXPECT_EQ(layout.page_control_height, 480);
  EXPECT_TRUE(layout.pages_enabled);
  EXPECT_FALSE(layout.panel2_visible);
  EXPECT_EQ(ConvertPortToImageNumber(layout.page_list, 5), 1);
  EXPECT_EQ(ConvertPortToImageNumber(layout.page_list, 4), -1);
  // Zero marks a free slot, so it must not be looked up like a port; a plain search would find it
  // at index 2.
  EXPECT_EQ(ConvertPortToImageNumber(layout.page_list, 0), -1);
  EXPECT_EQ(layout.firmware_name, "7RQ48000.NX");  // SelectionCase 8: the Linkara firmware
}

// The height grows from 480 to 507 between seven and eight ports. The panel appears when there are
// no ports or the feature is disabled, except for type 3, which shows its parallel tab instead.
// The minimal row hides tab 0 although two ports are listed.
TEST(ADLWindowModelTest, TabsHeightAndNotices) {
  struct Row {
    int enabled, type, ports;
    bool minimal;
    int height;
    bool panel2, disabled_notice, parallel, tab0;
    std::string first_line;
  } rows[] = {
      {1, 2, 0, false, 480, true, false, false, false, "There are NO Comm Ports Selected for Downloading!"},
      {1, 2, 7, false, 480, false, false, false, true, "There are NO Comm Ports Selected for Downloading!"},
      {1, 2, 8, false, 507, false, false, false, true, "There are NO Comm Ports Selected for Downloading!"},
      {1, 2, 9, false, 507, false, false, false, true, "There are NO Comm Ports Selected for Downloading!"},
      {0, 2, 3, false, 480, true, true, false, true, "The Auto Download feature is Disabled!"},
      {1, 3, 0, false, 480, false, false, true, false, ""},
      {1, 2, 2, true, 480, false, false, false, false, "There are NO Comm Ports Selected for Downloading!"},
  };
  for (const Row& row : rows) {
    AutoDLPrefRecord prefs = Prefs();
    prefs.auto_dl_enabled = static_cast<std::uint8_t>(row.enabled);
    prefs.download_type = static_cast<std::uint8_t>(row.type);
    // Fills the first slots with ports 1, 2, 3 and so on, so a count of 9 leaves the last slot
    // free.
    for (int i = 0; i < row.ports; ++i) prefs.adl_port_list[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    const TabsLayout layout = SetupAutoDLTabs(prefs, row.minimal, false);
    EXPECT_EQ(layout.page_control_height, row.height) << row.ports;
    EXPECT_EQ(layout.panel2_visible, row.panel2) << row.ports;
    EXPECT_EQ(layout.panel2_disabled_notice, row.disabled_notice);
    EXPECT_EQ(layout.parallel_tab_visible, row.parallel);
    EXPECT_EQ(layout.tab_visible[0], row.tab0);
    // The text is set whether or not the panel is shown: the row with seven ports hides the panel
    // and still carries the "NO Comm Ports" line.
    EXPECT_EQ(layout.panel2_lines[0], row.first_line);
    EXPECT_EQ(layout.pages_enabled, row.enabled == 1);
  }
}

TEST(ADLWindowModelTest, HintsAndPages) {
  EXPECT_EQ(PortButtonHint(3, true), "Com3 Initialized OK!");
  EXPECT_EQ(PortButtonHint(9, false), "Com9 NOT Initialized!");
  // The page is the index plus one up to 9, which gives 10; index 10 wraps round to page 0.
  EXPECT_EQ(ActivePageFor(0), 1);
  EXPECT_EQ(ActivePageFor(1), 2);
  EXPECT_EQ(ActivePageFor(9), 10);
  EXPECT_EQ(ActivePageFor(10), 0);
}

}  // namespace
}  // namespace zav::printer::download
