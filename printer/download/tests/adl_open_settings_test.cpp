/*
 * Checks how the stored codes for opening a port become line settings. OpenBaudRate is tested by
 * itself; the other tests take settings from InitAllOpenSettings or PortButtonOpenSettings and
 * pass them through OpenLineSettings together with the line state read before.
 */
#include "printer/download/adl_open_settings.h"

#include <gtest/gtest.h>

namespace zav::printer::download::open_settings_test {
namespace {

using platform::LineSettings;
using platform::Parity;
using platform::StopBits;

// Indices 0 to 8 have a rate of their own. 9 lies just past the table and 255 is the largest byte;
// both fall back to 9600, the rate of index 4.
TEST(OpenSettingsTest, BaudIndexGivesTheRateAndAnyOtherIndex9600) {
  const std::vector<std::pair<int, std::uint32_t>> table{{0, 600},    {1, 1200},  {2, 2400},  {3, 4800},
                                                         {4, 9600},   {5, 19200}, {6, 38400}, {7, 57600},
                                                         {8, 115200}, {9, 9600},  {255, 9600}};
  for (const auto& [index, rate] : table)
    EXPECT_EQ(OpenBaudRate(static_cast<std::uint8_t>(index)), rate) << index;
}

// Page 1 opens at 19200 with XON/XOFF on input for both types shown. On pages 2 and 9 that input
// flow is off, and the rate depends on the second argument: 19200 for 1, 38400 for 2 and 3.
TEST(OpenSettingsTest, EachCallerOpensWithItsOwnLine) {
  struct Row {
    const char* caller;
    ADLOpenSettings settings;
    std::uint32_t baud;
    bool xon_xoff_input;
  };
  const std::vector<Row> table{
      {"all ports", InitAllOpenSettings(), 19200, true},
      {"page 1, RS232", PortButtonOpenSettings(1, 2), 19200, true},
      {"page 1, Linkara", PortButtonOpenSettings(1, 1), 19200, true},
      {"page 2, RS232", PortButtonOpenSettings(2, 2), 38400, false},
      {"page 2, Linkara", PortButtonOpenSettings(2, 1), 19200, false},
      {"page 9, parallel", PortButtonOpenSettings(9, 3), 38400, false},
      {"page 9, Linkara", PortButtonOpenSettings(9, 1), 19200, false},
  };
  for (const Row& row : table) {
    const LineSettings line = OpenLineSettings(row.settings, LineSettings{});
    EXPECT_EQ(line.baud, row.baud) << row.caller;
    EXPECT_EQ(line.byte_size, 8) << row.caller;
    EXPECT_EQ(line.parity, Parity::none) << row.caller;
    EXPECT_EQ(line.stop_bits, StopBits::one) << row.caller;
    EXPECT_EQ(line.xon_xoff_input, row.xon_xoff_input) << row.caller;
    EXPECT_FALSE(line.xon_xoff) << row.caller;
    EXPECT_FALSE(line.rts_cts) << row.caller;
  }
}

TEST(OpenSettingsTest, OutputFlowIsAlwaysOffAndTheModemLinesKeepTheirState) {
  LineSettings read;
  // Flow control and parity start at values the call must replace, while dtr and rts get values it
  // must carry over unchanged.
  read.rts_cts = true;
  read.xon_xoff = true;
  read.parity = Parity::space;
  read.dtr = platform::LineControl::disable;
  read.rts = platform::LineControl::handshake;
  for (const std::uint8_t flow : std::initializer_list<std::uint8_t>{0, 1, 2, 3}) {
    ADLOpenSettings open = InitAllOpenSettings();
    open.flow = flow;
    // Codes that differ from the opening defaults: parity 2 gives even, stop bits 2 gives two, and
    // data bits code 3 gives 7 bits.
    open.parity = 2;
    open.stop_bits = 2;
    open.data_bits_code = 3;
    const LineSettings line = OpenLineSettings(open, read);
    // The int makes a failure print the flow as a number and not as a character. Of the four codes
    // only 3 turns on XON/XOFF, and only for input.
    EXPECT_FALSE(line.rts_cts) << int{flow};
    EXPECT_FALSE(line.xon_xoff) << int{flow};
    EXPECT_EQ(line.xon_xoff_input, flow == 3) << int{flow};
    EXPECT_EQ(line.parity, Parity::even);
    EXPECT_EQ(line.stop_bits, StopBits::two);
    EXPECT_EQ(line.byte_size, 7);
    EXPECT_EQ(line.dtr, platform::LineControl::disable);
    EXPECT_EQ(line.rts, platform::LineControl::handshake);
  }
}

}  // namespace
}  // namespace zav::printer::download::open_settings_test
