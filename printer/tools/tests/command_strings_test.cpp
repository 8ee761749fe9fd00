/*
 * Covers the path of a printer command string from the lists it is picked from to the printer.
 * RowString turns a list row into the bytes it adds, a StringsBox collects such lines and can be
 * saved to or loaded from a file, and SendStrings drops the empty lines and routes the rest by the
 * state of a PrinterOutput. ChooseEditorString is a separate route that hands one row to the
 * editor's workspace or the printer. Fakes record what reaches each route, so the tests can
 * compare order and content without a port.
 */
#include "printer/tools/command_strings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"

namespace zav::printer::tools {
namespace {

TEST(StringRows, ListsAndTheStringsTheyAdd) {
  ASSERT_EQ(ZymStringRows().size(), 46u);
  ASSERT_EQ(LinePrinterStringRows().size(), 66u);
  ASSERT_EQ(ZymTicketStringRows().size(), 9u);
  struct Case {
    const StringRow& row;
    std::string shown_prefix;
    std::string added;
  };
  const auto& zym = ZymStringRows();
  const auto& lpl = LinePrinterStringRows();
  // The added string is checked apart from the shown text: row (37) shows a remark after the
  // command that is not added, and row (66) adds nothing. ESC and "0" stand in separate literals
  // because \x takes all the hex digits that follow, so "\x1b0" would be read as one escape.
  const Case cases[] = {
      {zym[0], "(1)   ZYM Mode", "\x1b[^]\x1b"},
      {zym[6], "(7)   Reset Printer       ^r", "^r|^"},
      {zym[9], "(10) Flush", "^R|$|DR|^"},
      {zym[33], "(34) AdjustDarkness    ^tavg|+|27|%|^", "^tavg|+|10|%|^"},
      {zym[36], "(37) SpecialControls     ^z|V|P|1.20|^  ;UserVersion To \"1.20\" ", "^z|V|P|1.20|^"},
      {lpl[0], "(1)   ESC", "\x1b"},
      {lpl[2], "(3)   Set Unit Measure", std::string("\x1b(U\x01", 4)},
      {lpl[13], "(14) Set 1/8\" Line Spacing",
       "\x1b"
       "0"},
      {lpl[65], "(66) Request Extended Printer Status ENQ", ""},
      {ZymTicketStringRows()[6], "^P|6|1||||||||^", "^P|6|1||||||||^"},
  };
  for (const Case& c : cases) {
    // With position 0, rfind can match only at the start, so this is a prefix test.
    EXPECT_EQ(c.row.text.rfind(c.shown_prefix, 0), 0u) << c.row.text;
    EXPECT_EQ(RowString(c.row), c.added) << c.row.text;
  }
  // Each label carries its index plus one, so a row inserted in the middle means renumbering those
  // after it.
  for (std::size_t i = 0; i < zym.size(); ++i)
    EXPECT_EQ(zym[i].text.rfind("(" + std::to_string(i + 1) + ")", 0), 0u);
  EXPECT_EQ(EpsonString(0), "\x1b[^]\x1b");
  EXPECT_EQ(EpsonString(1), "");
}

TEST(StringsBox, FileRoundTripKeepsBytesAndDropsEmptyLines) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "Strings.txt";
  StringsBox box;
  // The empty line must not reach the file, while the control bytes and 0xff in the last one must
  // pass unchanged.
  for (std::string line : {std::string("^r|^"), std::string(), std::string("\x1b(U\x01\x7f\xff", 6)})
    box.Append(line);
  ASSERT_FALSE(SaveStringFile(box, path));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            std::string("^r|^\r\n\x1b(U\x01\x7f\xff\r\n", 14));

  StringsBox loaded;
  loaded.Append("old");
  ASSERT_FALSE(DisplayStringFile(loaded, path));
  // "old" is gone: a load replaces the contents of the box instead of adding to them.
  EXPECT_EQ(loaded.lines(), box.lines());
  EXPECT_EQ(DisplayStringFile(loaded, folder.path() / "none.txt"),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(DisplayStringFile(loaded, folder.path()), std::make_error_code(std::errc::is_a_directory));
  // One byte above 1 MiB, 1048577 bytes, is refused as too large.
  std::ofstream(folder.path() / "big.txt") << std::string((1u << 20) + 1, 'x');
  EXPECT_EQ(DisplayStringFile(loaded, folder.path() / "big.txt"),
            std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(loaded.lines(), box.lines());  // a failed load keeps the box
}

// The line printer's carriage return and line feed rows add one-byte lines; "Strings.txt" cannot
// hold them.
TEST(StringsBox, CarriageReturnAndLineFeedRowsAreLostInTheFile) {
  const auto& lpl = LinePrinterStringRows();
  EXPECT_EQ(RowString(lpl[34]), "\r");
  EXPECT_EQ(RowString(lpl[35]), "\n");
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "Strings.txt";
  StringsBox box;
  for (const std::string& line : {std::string("A"), RowString(lpl[34]), RowString(lpl[35]), std::string("B")})
    box.Append(line);
  ASSERT_FALSE(SaveStringFile(box, path));
  StringsBox loaded;
  ASSERT_FALSE(DisplayStringFile(loaded, path));
  // The two control bytes read back as line ends, leaving at most empty lines, which this call
  // removes.
  DeleteEmptyLines(loaded);
  EXPECT_EQ(loaded.lines(), (std::vector<std::string>{"A", "B"}));
}

// Records each send with its route as prefix, so one list shows both the routes used and their
// order. Port number 2 gives the "Com2!" of the hints.
class FakeOutput : public PrinterOutput {
 public:
  bool SerialSelected() const override { return serial_selected; }
  bool SerialOpen() const override { return serial_open; }
  int SerialPortNumber() const override { return 2; }
  bool ParallelSelected() const override { return parallel; }
  bool PassThroughOn() const override { return pass_through; }
  void SerialString(std::string_view bytes) override { sent.push_back("serial " + std::string(bytes)); }
  void ParallelString(std::string_view text) override { sent.push_back("parallel " + std::string(text)); }
  void PassThroughParallel(const std::vector<std::string>& lines) override {
    sent.push_back("pass-through " + std::to_string(lines.size()));
  }
  bool serial_selected = false, serial_open = false, parallel = false, pass_through = false;
  std::vector<std::string> sent;
};

TEST(SendStrings, RoutingTable) {
  struct Case {
    bool serial_selected, serial_open, parallel, pass_through;
    std::string hint;
    std::string message;
    std::vector<std::string> sent;
  };
  const std::string no_port = "No Printer Port is Selected! Setup Port and Try Again.";
  // A selected but closed serial port refuses the send even when the parallel port is selected,
  // although the hint then names the parallel port. With both ready, all serial lines go before
  // the first parallel one. Pass-through silences the serial route and takes the parallel lines in
  // one call, so with serial alone nothing is sent and no message appears.
  const Case cases[] = {
      {false, false, false, false, "No Printer Port Selected!!!", no_port, {}},
      {true, false, false, false, "No Printer Port Selected!!!", no_port, {}},
      {true, false, true, false, "Send to Printer->Parallel Port", no_port, {}},
      {true, true, false, false, "Send to Printer->Com2!", "", {"serial A", "serial B"}},
      {true, true, false, true, "Send to Printer->Com2!", "", {}},
      {false, false, true, false, "Send to Printer->Parallel Port", "", {"parallel A", "parallel B"}},
      {false, false, true, true, "Send to Printer->Parallel Port", "", {"pass-through 2"}},
      {true,
       true,
       true,
       false,
       "Send to Printer->Parallel Port",
       "",
       {"serial A", "serial B", "parallel A", "parallel B"}},
  };
  for (const Case& c : cases) {
    FakeOutput output;
    output.serial_selected = c.serial_selected;
    output.serial_open = c.serial_open;
    output.parallel = c.parallel;
    output.pass_through = c.pass_through;
    StringsBox box;
    for (const char* line : {"A", "", "", "B"}) box.Append(line);
    EXPECT_EQ(SendHint(output), c.hint);
    EXPECT_EQ(SendStrings(box, output).message, c.message) << c.hint;
    EXPECT_EQ(output.sent, c.sent) << c.hint;
    if (c.message.empty()) {
      // An accepted send also removes the empty lines from the box itself.
      EXPECT_EQ(box.lines(), (std::vector<std::string>{"A", "B"}));
    }
  }
}

TEST(SendStrings, OneByteControlLinesGoAsTheyAre) {
  FakeOutput output;
  output.serial_selected = output.serial_open = true;
  StringsBox box;
  // A lone CR or LF counts as content, so the removal of empty lines must not take it.
  for (const std::string& line : {std::string("\r"), std::string("\n")}) box.Append(line);
  EXPECT_EQ(SendStrings(box, output).message, "");
  EXPECT_EQ(output.sent, (std::vector<std::string>{"serial \r", "serial \n"}));
}

TEST(SendStrings, AnOverlongLineRefusesTheWholeSend) {
  FakeOutput output;
  output.serial_selected = output.serial_open = true;
  StringsBox box;
  box.Append("A");
  box.Append(std::string(2999, 'x'));
  EXPECT_EQ(SendStrings(box, output).message, "");
  box.Append(std::string(3000, 'y'));
  // Clearing the first send makes the last check cover "A" as well: no line may go out before all
  // the lengths have been tested.
  output.sent.clear();
  EXPECT_EQ(SendStrings(box, output).message,
            "A string of 3000 bytes is longer than the 2999 bytes a send can take. Nothing was sent.");
  EXPECT_TRUE(output.sent.empty());
}

TEST(OpenedFrom, MarkByTheOpeningWindow) {
  EXPECT_EQ(OpenedFromWindow("Rs232Form"), OpenedFrom::kRs232Window);
  EXPECT_EQ(OpenedFromWindow("PortSettingsForm"), OpenedFrom::kPortSettings);
  EXPECT_EQ(OpenedFromWindow("AppSupportForm"), OpenedFrom::kOther);
  EXPECT_EQ(OpenedFromWindow(""), OpenedFrom::kOther);
}

class FakeEditor : public EditorStringTarget {
 public:
  bool ToolBarOutput() const override { return to_printer; }
  void SendToolbarCommand(const std::string& command) override { got.push_back("printer " + command); }
  void AppendWorkspaceLine(const std::string& line) override { got.push_back("editor " + line); }
  bool to_printer = false;
  std::vector<std::string> got;
};

TEST(ChooseEditorString, PrinterOrWorkspaceAndOverlongTicketRows) {
  FakeEditor editor;
  ChooseEditorString(ZymTicketStringRows()[6], editor);
  // This 500-character row reaches neither the editor nor the printer, so the list below has two
  // entries for three choices.
  ChooseEditorString({std::string(500, 'x'), StringRow::Table::kOwnText, -1}, editor);
  editor.to_printer = true;
  ChooseEditorString(ZymStringRows()[6], editor);
  EXPECT_EQ(editor.got, (std::vector<std::string>{"editor ^P|6|1||||||||^", "printer ^r|^"}));
}

}  // namespace
}  // namespace zav::printer::tools
