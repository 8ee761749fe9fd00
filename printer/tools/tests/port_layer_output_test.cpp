/*
 * Runs SendStrings over the real port layer, with COM2 and LPT1 as scripted lines and a spooler
 * that records its jobs. The fixture starts with serial selected and open as port 2, and a test
 * then switches on the parallel port, direct serial output or pass-through. PortLayerOutput reads
 * the layer's settings when it is asked, so changes made after it was built take effect. The tests
 * compare the bytes that arrive with the lines in the box, which keeps its escapes as typed.
 */
#include "printer/tools/port_layer_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer::tools::port_layer_output_test {
namespace {

using platform::testing::ScriptedLine;
using Bytes = std::vector<std::uint8_t>;

Bytes AsBytes(std::string_view text) { return {text.begin(), text.end()}; }

// Offers one raw destination, keeps each write as a block and counts a job only when it is
// finished.
class RawJobSpooler final : public platform::Spooler {
 public:
  class Job final : public platform::RawJob {
   public:
    explicit Job(RawJobSpooler& spooler) : spooler_(spooler) {}
    std::error_code write(std::span<const std::uint8_t> bytes) override {
      spooler_.blocks.emplace_back(bytes.begin(), bytes.end());
      return {};
    }
    std::error_code finish() override {
      ++spooler_.jobs;
      return {};
    }

   private:
    RawJobSpooler& spooler_;
  };
  std::optional<platform::PrinterDestination> default_destination() override {
    return platform::PrinterDestination{"ticket", "Raw", "file:/dev/null"};
  }
  bool supports_raw(const platform::PrinterDestination&) override { return true; }
  std::unique_ptr<platform::RawJob> start_raw_job(const platform::PrinterDestination&,
                                                  std::error_code&) override {
    return std::make_unique<Job>(*this);
  }
  std::error_code list_printers(std::vector<platform::PrinterDestination>&) override { return {}; }

  std::vector<std::string> blocks;
  int jobs = 0;
};

// The sender over the port layer: COM2 and LPT1 are scripted lines.
class PortLayerOutputTest : public ::testing::Test {
 protected:
  PortLayerOutputTest() {
    layer.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(com.open().channel));
    layer.serial.serial_selected = true;
    layer.serial.port_open = true;
    layer.serial.port_number = 2;
    layer.parallel.direct_to_port = true;
  }
  // Closes the port before the members are destroyed, while the scripted line and the view still
  // exist.
  ~PortLayerOutputTest() override { layer.CloseSerialPort(); }

  StringsBox Box(std::initializer_list<std::string> lines) {
    StringsBox box;
    for (const std::string& line : lines) box.Append(line);
    return box;
  }

  // Declaration order matters: the lines need the clock, the layer needs the lines and the view,
  // and the output needs the layer and the pass-through, so each is built after what it uses and
  // destroyed before it.
  platform::ManualClock clock;
  ScriptedLine com{clock};
  ScriptedLine lpt{clock};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView view;
  PortLayer layer{clock_record, exceptions, view, [this](std::string_view name) {
                    EXPECT_EQ(name, "LPT1");
                    return platform::OpenedByteChannel{lpt.open().channel, {}};
                  }};
  RawJobSpooler spooler;
  PassThrough pass_through{spooler, view, exceptions};
  PortLayerOutput output{layer, &pass_through};
};

TEST_F(PortLayerOutputTest, SerialLinesGoOneWriteEachInBothFormats) {
  EXPECT_EQ(SendHint(output), "Send to Printer->Com2!");
  for (const DataFormat format : {DataFormat::kAscii, DataFormat::kHex}) {
    layer.serial.data_format = format;
    StringsBox box = Box({"^r|^", "", "\x1b(U"});
    EXPECT_EQ(SendStrings(box, output).message, "");
    EXPECT_EQ(box.lines(), (std::vector<std::string>{"^r|^", "\x1b(U"}));
  }
  // The empty line is dropped, so each format gives the same two writes, four in all; the hex
  // format does not change these bytes.
  const std::vector<Bytes> line = {AsBytes("^r|^"), AsBytes("\x1b(U")};
  std::vector<Bytes> twice = line;
  twice.insert(twice.end(), line.begin(), line.end());
  EXPECT_EQ(com.writes(), twice);
  EXPECT_TRUE(lpt.writes().empty());
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(PortLayerOutputTest, DirectToPortSerialLinesJoinTheTransmitRing) {
  layer.serial.direct_to_port = true;
  StringsBox box = Box({"A", "B"});
  SendStrings(box, output);
  // The lines wait in the transmit ring, where packet 1 is the second line, and nothing has
  // reached the port yet.
  EXPECT_EQ(layer.transmit.Used(), 2u);
  EXPECT_EQ(layer.transmit.Packet(1), AsBytes("B"));
  EXPECT_TRUE(com.writes().empty());
}

TEST_F(PortLayerOutputTest, ParallelLinesGetTheirEscapesAndEachOpensLpt1) {
  layer.serial.serial_selected = false;
  layer.parallel.parallel_selected = true;
  EXPECT_EQ(SendHint(output), "Send to Printer->Parallel Port");
  // The box holds the escapes as typed characters. On sending, backslash-r becomes CR and
  // backslash-n becomes LF, while the doubled backslash leaves no byte.
  StringsBox box = Box({"A\\rB\\\\C", "", "line\\n"});
  EXPECT_EQ(SendStrings(box, output).message, "");
  EXPECT_EQ(lpt.writes(), (std::vector<Bytes>{AsBytes("A\rBC"), AsBytes("line\n")}));
  // LPT1 is opened once for each line sent; the empty line causes no open.
  EXPECT_EQ(lpt.open_count(), 2u);
  EXPECT_EQ(box.lines(), (std::vector<std::string>{"A\\rB\\\\C", "line\\n"}));  // the box keeps its text
}

TEST_F(PortLayerOutputTest, SerialSelectedButClosedRefusesEvenWithParallel) {
  // Serial stays selected after the close, and that alone blocks the send.
  layer.CloseSerialPort();
  layer.parallel.parallel_selected = true;
  StringsBox box = Box({"A"});
  EXPECT_EQ(SendStrings(box, output).message, "No Printer Port is Selected! Setup Port and Try Again.");
  EXPECT_TRUE(lpt.writes().empty());
}

TEST_F(PortLayerOutputTest, PassThroughSendsTheParallelLinesAsOneJobAndNothingSerial) {
  layer.parallel.parallel_selected = true;
  // Serial is still selected and open from the fixture, so the empty com.writes() below shows that
  // pass-through shuts that route off.
  pass_through.TestButton();
  ASSERT_EQ(pass_through.ToggleButton(), "Passthrough On!");
  StringsBox box = Box({"^r|^", "", "a\\r"});
  EXPECT_EQ(SendStrings(box, output).message, "");
  EXPECT_EQ(spooler.jobs, 1);
  // The one job carries a block for each line, with the escapes already expanded.
  EXPECT_EQ(spooler.blocks, (std::vector<std::string>{"^r|^", "a\r"}));
  EXPECT_TRUE(com.writes().empty());
  EXPECT_TRUE(lpt.writes().empty());
  EXPECT_EQ(box.lines(), (std::vector<std::string>{"^r|^", "a\\r"}));
}

TEST_F(PortLayerOutputTest, WithoutAPassThroughItIsOff) {
  PortLayerOutput bare{layer};
  EXPECT_FALSE(bare.PassThroughOn());
  // With no PassThrough object the lines are dropped and no job starts.
  bare.PassThroughParallel({"ignored"});
  EXPECT_EQ(spooler.jobs, 0);
}

}  // namespace
}  // namespace zav::printer::tools::port_layer_output_test
