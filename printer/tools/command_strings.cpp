/*
 * Supplies fixed lists of printer command strings, turns a chosen row into the text to send, and
 * moves the lines of a strings box to and from a file and onto the printer ports. A list row holds
 * a label plus a table and entry number, and RowString looks the pair up when the row is used, so
 * label and command are separate except in own-text rows. From there ChooseEditorString passes the
 * text to the editor's printer link or workspace. The box takes another path: SaveStringFile and
 * SendStrings both drop its empty lines before they use it, which changes the caller's box.
 */
#include "printer/tools/command_strings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/whole_file.h"
#include "printer/core/command_tables.h"
#include "printer/core/format_text.h"

namespace zav::printer::tools {
namespace {

using Table = StringRow::Table;
constexpr std::size_t kWorkArea = 256;
// Index into the ESC table, the same entry that the first row of ZymStringRows and the row
// labelled (65) of LinePrinterStringRows use.
constexpr int kZymModeEscape = 64;

// Whatever is not kEsc is looked up in the ZYM table, so kNone and kOwnText rows, whose entry is
// -1, have to be sorted out before the call, as RowString does.
const Bytes& Entry(Table table, int entry) {
  return table == Table::kEsc ? EscCommandTable().at(static_cast<std::size_t>(entry))
                              : ZymCommandTable().at(static_cast<std::size_t>(entry));
}

// Each field is followed by a bar, so a row ends in "|^". The twelve fields come to 183
// characters; with their bars, the 7-character head and the closing caret a row is 203 long, well
// inside kLongestTicketRow. Template 6 gets a row without field values.
std::string TicketRow(int template_number) {
  if (template_number == 6) return "^P|6|1||||||||^";
  static constexpr const char* kFields[] = {"00-4471-2290-5183-0641",
                                            "PERVANE PLAYERS CLUB",
                                            "MAIN FLOOR",
                                            "RENO NV 89501",
                                            "$25.00",
                                            "TWENTY FIVE DOLLARS AND NO CENTS",
                                            "12/04/2008",
                                            "09:30:00",
                                            "TICKET # 0042",
                                            "VOID AFTER 30 DAYS",
                                            "MACHINE # 101",
                                            "004471229051830641"};
  std::string row = "^P|" + std::to_string(template_number) + "|1|";
  for (const char* field : kFields) row += std::string(field) + "|";
  return row + "^";
}

}  // namespace

// The number in a label is not the entry number: row (3) sends entry 8 and row (4) entry 6, and
// only from row (10) on do the two agree. A row can move within the list as long as its table and
// entry move with it. The command and the note after the semicolon in a label are for display;
// what is sent comes from the table.
const std::vector<StringRow>& ZymStringRows() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference and to its rows.
  static const std::vector<StringRow> rows = {
      {"(1)   ZYM Mode           ESC[^]ESC", Table::kEsc, 64},
      {"(2)   Journal                ^j|^", Table::kZym, 1},
      {"(3)   Clear Ram           ^R|$|DR|^ use with Print Region", Table::kZym, 8},
      {"(4)   Define Temp       ^T|0|R|831|831|1|^", Table::kZym, 6},
      {"(5)   Define Region     ^R|2|R|45|186|735|156|0|0|1|3|2|2|0|1|Hello|^", Table::kZym, 4},
      {"(6)   Print Template     ^P|0|1|1|^", Table::kZym, 7},
      {"(7)   Reset Printer       ^r", Table::kZym, 0},
      {"(8)   TestPrint             "
       "^R|$|DR|^^R|2|R|45|186|735|156|0|0|1|3|2|2|0|1|Hello|^^T|0|R|831|831|1|^^P|0|1|1|^",
       Table::kZym, 2},
      {"(9)   Box                     ^R|3|R|0|0|80|30||0|0|A|3|0|0|0||^", Table::kZym, 5},
      {"(10) Flush                   ^F|C|^              ;Abort Current print batch.", Table::kZym, 10},
      {"(11) CommSetup        ^A|8|N|8|X|^     ;9600,NoParity,8 Data, 1 Stop XON", Table::kZym, 11},
      {"(12) CommSetup        ^A|P|^              ;Set to Parallel", Table::kZym, 12},
      {"(13) SetPaper             ^L|C|^              ;Continuous Paper", Table::kZym, 13},
      {"(14) SetPaper             ^L|2C|^            ;2 Ply Continuous Paper", Table::kZym, 14},
      {"(15) PrinterMode         ^O|C|^             ;Default OnLine Printing", Table::kZym, 15},
      {"(16) PrinterMode         ^O|D|^             ;OnDemand,ZYM Page Only", Table::kZym, 16},
      {"(17) PrinterMode         ^O|d|^             ;AutoDemand-w/Paper Taken Sensor", Table::kZym, 17},
      {"(18) LibraryMgmnt       ^I|I|^                ;Request Library Inventory", Table::kZym, 18},
      {"(19) LibraryMgmnt       ^I|D|F|$|G|^      ;Flush Flash Library Graphics", Table::kZym, 19},
      {"(20) Clear Error            ^C|^                ;Clear Error Status Flags", Table::kZym, 20},
      {"(21) Clear Error            ^C|j|^               ;Clear PaperJam Flag", Table::kZym, 21},
      {"(22) Status Req.           ENQ              ;(05h) Requests Extended Status", Table::kZym, 22},
      {"(23) DataHistory           ^h|S|^             ;PrintHead Historical Data", Table::kZym, 23},
      {"(24) Beeper                  ^b|1|^             ;Beeper Steady On", Table::kZym, 24},
      {"(25) Beeper                  ^b|0|^             ;Beeper Off", Table::kZym, 25},
      {"(26) Cutter                    ^c|f|^              ;Full Cut", Table::kZym, 26},
      {"(27) Cutter                    ^c|p|^             ;Partial Cut", Table::kZym, 27},
      {"(28) PaperFeed            ^f|1000|^        ;Feed 1000 DotLines Forward", Table::kZym, 28},
      {"(29) PaperFeed            ^f|-100|^         ;Feed 100 DotLines Backwards", Table::kZym, 29},
      {"(30) PaperFeed            ^f|I|^               ;Top of Form", Table::kZym, 30},
      {"(31) PaperFeed            ^f|I|3|^            ;Top of Form , Repeat 3 Times", Table::kZym, 31},
      {"(32) StandbyMode       ^s|A|900|^       ;GotoSleep after 900 Secs. No Activity", Table::kZym, 32},
      {"(33) StandbyMode       ^s|O|^             ;Enable Power On Off Button", Table::kZym, 33},
      {"(34) AdjustDarkness    ^tavg|+|27|%|^ ;ImagingTime 27%>BaseImageTime", Table::kZym, 34},
      {"(35) AdjustDarkness    ^tavg|-|14|%|^  ;ImagingTime 14%<BaseImageTime", Table::kZym, 35},
      {"(36) SpecialControls     ^z|$|^             ;PrnRegions/Templates To Flash", Table::kZym, 36},
      {"(37) SpecialControls     ^z|V|P|1.20|^  ;UserVersion To \"1.20\" ", Table::kZym, 37},
      {"(38) SpecialControls     ^z|V|S|U|^      ;Select User Defined Version String", Table::kZym, 38},
      {"(39) SpecialControls     ^z|P|^             ;PowerLimit to Index 3", Table::kZym, 39},
      {"(40) SpecialControls     ^z|A|1|^          ;Enable Auto Paper Loading", Table::kZym, 40},
      {"(41) SpecialControls     ^z|A|0|^          ;Disable Auto Paper Loading", Table::kZym, 41},
      {"(42) SpecialControls     ^z|S|0|^          ;Ignore PaperJam , Cont. Feeding/Printing", Table::kZym,
       42},
      {"(43) SpecialControls     ^z|S|1|^          ;PaperJam, Stop Feeding/Printing", Table::kZym, 43},
      {"(44) SpecialControls     ^z|L|J|^           ;Set Default Language to Journal", Table::kZym, 44},
      {"(45) SpecialControls     ^z|L|T|^          ;Set Default Language to ZYM", Table::kZym, 45},
      {"(46) SpecialControls     ^z|c|100|^      ;Eject 100 DotLines, then Cut Paper", Table::kZym, 46},
  };
  return rows;
}

// Here a row's position is its entry in the ESC table: the label (2) stands at index 1 and sends
// entry 1. A text inserted or removed in the middle shifts every later row onto another command,
// so the order of the texts has to follow the table.
const std::vector<StringRow>& LinePrinterStringRows() {
  static const std::vector<StringRow> rows = [] {
    static constexpr const char* kTexts[] = {
        "(1)   ESC      ",
        "(2)   Initial Printer",
        "(3)   Set Unit Measure",
        "(4)   Set Page Length",
        "(5)   Set Page Format",
        "(6)   Set Page Length in Lines",
        "(7)   Set Page Length in Inches",
        "(8)   Set Bottom Margin",
        "(9)   Cancel Bottom Margin",
        "(10) Set Right Margin",
        "(11) Set Left Margin",
        "(12) Set n/369 Line Spacing",
        "(13) Set Character Spacing",
        "(14) Set 1/8\" Line Spacing",
        "(15) Set 1/6\" Line Spacing",
        "(16) Set n/180\" Line Spacing",
        "(17) Paper Loading",
        "(18) Select Double Wide Print",
        "(19) Select Condensed Print",
        "(20) Cancel Condensed Print",
        "(21) Cancel Double Wide Print",
        "(22) Master Select",
        "(23) Assign Character Table",
        "(24) Select Bold Font",
        "(25) Cancel Bold Font",
        "(26) Select 10.5 pt., 12-cpi Font",
        "(27) Select 10pt., 10-cpi Font",
        "(28) Double Width Off",
        "(29) Double Width On",
        "(30) Select Font",
        "(31) Select 10.5, 15-cpi Font",
        "(32) Select Character Table",
        "(33) Double Height On",
        "(34) Proportional Spacing On",
        "(35) Carriage Return",
        "(36) Line Feed",
        "(37) Form Feed",
        "(38) Tab Horizontal",
        "(39) Tab Vertical",
        "(40) Horizontal Position",
        "(41) Vertical Position",
        "(42) Relative Horizontal Position",
        "(43) Relative Vertical Position",
        "(44) Horizontal Tabs",
        "(45) Vertical Tabs",
        "(46) Horizontal Motion Index",
        "(47) Advance Printer Vertically",
        "(48) Select Graphics Mode",
        "(49) Select Bit Image",
        "(50) Print Raster Grahics",
        "(51) Print Data as Characters",
        "(52) Print Upper Control Characters",
        "(53) Enable Upper Control Codes",
        "(54) Underline",
        "(55) Select Superscript/Subscript",
        "(56) Cancel Superscript/Subscript",
        "(57) Select Font",
        "(58) Page Breaks On = ESC [P1  Off ESC[P0 ",
        "(59) Clear Error Status Flags",
        "(60) Status Poll ESC [S",
        "(61) Status Poll Extended ESC[Se",
        "(62) Print Bit Stream Graphics",
        "(63) Print Low Resolution Graphics",
        "(64) Cutter: Full Cut ESC[cf , Partial Cut ESC[cp",
        "(65) Printer to ZYM Page Mode",
        "(66) Request Extended Printer Status ENQ",
    };
    std::vector<StringRow> list;
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
      // The last text has no table entry and makes RowString return an empty string. The test goes
      // by position, so a text added at the end would take over this role and turn the present
      // last row into entry 65.
      const bool last = i + 1 == std::size(kTexts);
      list.push_back({kTexts[i], last ? Table::kNone : Table::kEsc, last ? -1 : static_cast<int>(i)});
    }
    return list;
  }();
  return rows;
}

const std::vector<StringRow>& ZymTicketStringRows() {
  static const std::vector<StringRow> rows = [] {
    std::vector<StringRow> list;
    // Templates 0 to 8 give nine rows. The text shown is also the text sent, and the entry of -1
    // is not read for own-text rows.
    for (int t = 0; t <= 8; ++t) list.push_back({TicketRow(t), Table::kOwnText, -1});
    return list;
  }();
  return rows;
}

const std::vector<StringRow>& LinkaraTicketStringRows() {
  static const std::vector<StringRow> rows = {{"(1)   ZYM Mode           ESC[^]ESC", Table::kOwnText, -1}};
  return rows;
}

std::string RowString(const StringRow& row) {
  switch (row.table) {
    case Table::kNone: return {};
    case Table::kOwnText: return row.text;
    case Table::kZym:
    case Table::kEsc: break;
  }
  // Only table entries reach this point. The cut leaves one of the 256 places unused, so a
  // 255-byte entry passes whole and a 256-byte one loses its last byte; own text was returned
  // above at its full length.
  std::string text = AsText(Entry(row.table, row.entry));
  if (text.size() >= kWorkArea) text.resize(kWorkArea - 1);
  return text;
}

// The label of the temporary row can stay empty because RowString does not read it for a table
// entry.
std::string EpsonString(int index) {
  return index == 0 ? RowString({"", Table::kEsc, kZymModeEscape}) : std::string{};
}

// Only lines of length zero go; a line holding a single blank stays. The remaining lines keep
// their order and are put back in one piece.
void DeleteEmptyLines(StringsBox& box) {
  std::vector<std::string> lines = box.lines();
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  box.SetLines(std::move(lines));
}

// The empty lines are gone from the box even when the write then fails.
std::error_code SaveStringFile(StringsBox& box, const std::filesystem::path& path) {
  DeleteEmptyLines(box);
  return platform::write_whole_file(path, editor::JoinZymLines(box.lines()));
}

std::error_code DisplayStringFile(StringsBox& box, const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // This test is false for a missing path and also when the status could not be determined at all,
  // so both are reported as no such file. It stands before the error test because a missing path
  // can set the error too.
  if (!std::filesystem::exists(status)) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (error) return error;
  // Kinds other than regular files are turned away before the open; opening a named pipe, for one,
  // could wait until something writes to it.
  if (std::filesystem::is_directory(status)) return std::make_error_code(std::errc::is_a_directory);
  if (!std::filesystem::is_regular_file(status)) return std::make_error_code(std::errc::invalid_argument);
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::make_error_code(std::errc::permission_denied);
  // One byte more than the limit is asked for, so an oversized file shows itself in the count that
  // was read: 1048576 bytes pass, while 1048577 fill the buffer and are refused below. The limit
  // therefore holds even if the file grows after the status check.
  std::string text(kMaxStringFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with the end-of-file and fail bits set, which is
  // the normal case here. Only the bad bit marks a real read error.
  if (file.bad()) return std::make_error_code(std::errc::io_error);
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxStringFileBytes) return std::make_error_code(std::errc::file_too_large);
  // The box is touched only here, after every check has passed, which is what keeps it unchanged
  // on failure.
  box.SetLines(editor::SplitZymLines(text));
  return {};
}

// One port is named, parallel before serial, even when both are selected. An open serial port
// numbered 2 gives "Send to Printer->Com2!"; a selected but closed one counts as no port.
std::string SendHint(const PrinterOutput& output) {
  if (output.ParallelSelected()) return "Send to Printer->Parallel Port";
  if (output.SerialSelected() && output.SerialOpen()) {
    return FormatText("Send to Printer->Com%d!", output.SerialPortNumber());
  }
  return "No Printer Port Selected!!!";
}

// Works in a fixed order: check the ports, check every line length, and only then change the box
// and send. A refused send therefore leaves the box as it was, empty lines included, and no port
// has received part of it.
SendOutcome SendStrings(StringsBox& box, PrinterOutput& output) {
  const bool serial = output.SerialSelected() && output.SerialOpen();
  // A serial port that is selected but closed refuses the send even if the parallel port is
  // selected as well. Past this test at least one of the two is usable.
  if ((output.SerialSelected() && !output.SerialOpen()) || (!serial && !output.ParallelSelected())) {
    return {kNoPortMessage};
  }
  for (const std::string& line : box.lines()) {
    // 2999 bytes still pass and 3000 refuse. The loop runs over the whole box before the first
    // line goes out, so a long line near the end cannot leave the earlier ones printed.
    if (line.size() > kLongestSentString) {
      // The fixed wording takes about 80 characters, so 160 has room for it and even a 20-digit
      // size.
      char message[160];
      std::snprintf(message, sizeof message,
                    "A string of %zu bytes is longer than the %zu bytes a send can take. Nothing was sent.",
                    line.size(), kLongestSentString);
      return {message};
    }
  }
  DeleteEmptyLines(box);
  // Asked once, so both ports below act on the same answer during this send.
  const bool pass_through = output.PassThroughOn();
  // A serial pass-through has no Windows printer behind it: nothing goes out that way.
  if (serial && !pass_through) {
    for (const std::string& line : box.lines()) output.SerialString(line);
  }
  // A separate test and not an alternative to the serial branch: with both ports in use and
  // pass-through off, the box goes to the serial printer first and then to the parallel one.
  if (output.ParallelSelected()) {
    if (pass_through) {
      output.PassThroughParallel(box.lines());
    } else {
      for (const std::string& line : box.lines()) output.ParallelString(line);
    }
  }
  // The output calls return nothing, so an empty message says that the lines were handed to the
  // port layer, not that a printer took them.
  return {};
}

// The names are compared exactly, including case; an empty or unknown name falls to kOther.
OpenedFrom OpenedFromWindow(std::string_view opener) {
  if (opener == "Rs232Form") return OpenedFrom::kRs232Window;
  if (opener == "PortSettingsForm") return OpenedFrom::kPortSettings;
  return OpenedFrom::kOther;
}

// The editor's preference decides between printer and workspace at the moment of choosing, so the
// same row can go either way. A kNone row is not filtered out: its empty string is passed on like
// any other.
void ChooseEditorString(const StringRow& row, EditorStringTarget& target) {
  // Only own text needs this test, since RowString already holds table entries to 255 bytes. The
  // row is dropped without a message.
  if (row.table == Table::kOwnText && row.text.size() > kLongestTicketRow) return;
  const std::string text = RowString(row);
  if (target.ToolBarOutput()) {
    target.SendToolbarCommand(text);
  } else {
    target.AppendWorkspaceLine(text);
  }
}

}  // namespace zav::printer::tools
