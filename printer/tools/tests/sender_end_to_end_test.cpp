// The command-string sender through the port layer to the stand-in printer: COM1 a pseudo-terminal
// and LPT1 a FIFO in the device folder, with the real serial and parallel code.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "devices/printer/standin_printer.h"
#include "platform/parallel_port.h"
#include "platform/serial_port.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/comm_pass.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/tools/port_layer_output.h"

namespace zav::printer::tools {
namespace {

using namespace std::chrono_literals;

class NullRs232View final : public Rs232View {
 public:
  void SetSetupHint(const std::string&) override {}
  void UpdateUserStatusBar() override {}
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

class SenderEndToEnd : public ::testing::Test {
 protected:
  SenderEndToEnd() {
    printer.LinkSerial("COM1");
    printer.LinkParallel("LPT1");
    printer.Start();
  }
  ~SenderEndToEnd() override { layer.CloseSerialPort(); }

  std::string Received(const std::string& port) const {
    const standin::Bytes bytes = printer.ReceivedBytes(port);
    return {bytes.begin(), bytes.end()};
  }

  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::ScaledClock clock{0.01};
  standin::StandinPrinter printer{platform::SystemClock::instance(), standin::PrinterModel{}};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView view;
  PortLayer layer{clock_record, exceptions, view, platform::printer_port_opener(clock)};
  PortLayerOutput output{layer};
  NullRs232View rs232;
  std::atomic<bool> auto_download{false};
  CommPass comm_pass{layer, auto_download};
};

// The set-up wants the direct-to-port mode: the strings go through the transmit ring and the comm
// thread's passes; with the mode switched off afterwards they are written at once.
TEST_F(SenderEndToEnd, SerialBoxSendsItsStringsInOrderAndDropsTheEmptyLines) {
  layer.serial.direct_to_port = true;
  ASSERT_TRUE(SetUpSerialPort(layer, nullptr, platform::serial_port_opener(clock), PortChoice{}, rs232));
  EXPECT_EQ(SendHint(output), "Send to Printer->Com1!");
  for (const bool through_ring : {true, false}) {
    layer.serial.direct_to_port = through_ring;
    StringsBox box;
    for (const char* line : {"A", "", "", "B"}) box.Append(line);
    EXPECT_EQ(SendStrings(box, output).message, "");
    for (int pass = 0; pass < 20 && !layer.transmit.Empty(); ++pass) comm_pass.Run({});
    EXPECT_EQ(box.lines(), (std::vector<std::string>{"A", "B"}));
  }
  ASSERT_TRUE(printer.WaitForBytes("COM1", 4, 5s));
  EXPECT_EQ(Received("COM1"), "ABAB");
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(SenderEndToEnd, ParallelTextReachesTheFifoWithItsEscapesApplied) {
  layer.parallel.parallel_selected = true;
  layer.parallel.direct_to_port = true;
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
