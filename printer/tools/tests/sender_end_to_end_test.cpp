// The command-string sender through the port layer to the stand-in printer: COM1 a pseudo-terminal
// and LPT1 a FIFO in the device folder, with the real serial and parallel code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/core/testing/standin_ports_test.h"
#include "printer/tools/port_layer_output.h"

namespace zav::printer::tools {
namespace {

using namespace std::chrono_literals;

class SenderEndToEnd : public testing::StandinPortsTest {
 protected:
  std::string Received(const std::string& port) const {
    const standin::Bytes bytes = printer.ReceivedBytes(port);
    return {bytes.begin(), bytes.end()};
  }
  PortLayerOutput output{ports};
};

// The set-up wants the direct-to-port mode: the strings go through the transmit ring and the comm
// thread's passes; with the mode switched off afterwards they are written at once.
TEST_F(SenderEndToEnd, SerialBoxSendsItsStringsInOrderAndDropsTheEmptyLines) {
  ASSERT_TRUE(SetUpCom1());
  EXPECT_EQ(SendHint(output), "Send to Printer->Com1!");
  for (const bool through_ring : {true, false}) {
    ports.serial.direct_to_port = through_ring;
    StringsBox box;
    for (const char* line : {"A", "", "", "B"}) box.Append(line);
    EXPECT_EQ(SendStrings(box, output).message, "");
    for (int i = 0; i < 20 && !ports.transmit.Empty(); ++i) pass.Run({});
    EXPECT_EQ(box.lines(), (std::vector<std::string>{"A", "B"}));
  }
  ASSERT_TRUE(printer.WaitForBytes("COM1", 4, 5s));
  EXPECT_EQ(Received("COM1"), "ABAB");
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(SenderEndToEnd, ParallelTextReachesTheFifoWithItsEscapesApplied) {
  ports.parallel.parallel_selected = true;
  ports.parallel.direct_to_port = true;
  StringsBox box;
  for (const char* line : {"^r|^\\r\\n", "", "Ticket\\\\1\\n"}) box.Append(line);
  EXPECT_EQ(SendStrings(box, output).message, "");
  const std::string expected = "^r|^\r\nTicket1\n";
  ASSERT_TRUE(printer.WaitForBytes("LPT1", expected.size(), 5s));
  EXPECT_EQ(Received("LPT1"), expected);
  EXPECT_TRUE(view.Messages().empty());
}

}  // namespace
}  // namespace zav::printer::tools
