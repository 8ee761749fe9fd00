// The port layer, the comm pass and the RS-232 set-up against the stand-in printer on
// pseudo-terminals and a FIFO, with the real serial code on a scaled clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/core/print_file.h"
#include "printer/core/testing/standin_ports_test.h"

namespace zav::printer {
namespace {

using namespace std::chrono_literals;

// Runs the port layer on a COM1 that is set up anew for each test. The set-up is in SetUp and not
// in the constructor so that a failed ASSERT there keeps the test body from running.
class PortsEndToEnd : public testing::StandinPortsTest {
 protected:
  PortsEndToEnd() { ports.print_manager_shown = true; }

  void SetUp() override {
    ASSERT_TRUE(SetUpCom1());
    // Needed for the printer's answers to be taken in by the passes.
    ports.serial.receive_enabled = true;
  }
};

TEST_F(PortsEndToEnd, HexTextReachesThePrinter) {
  ports.serial.data_format = DataFormat::kHex;
  // The hex digits become three bytes. The carriage return in the middle has to arrive unchanged,
  // although a terminal line can be set to translate it.
  SendSerialText(ports, "", "41 0d 42", rs232);
  ASSERT_TRUE(printer.WaitForBytes("COM1", 3, 5s));
  EXPECT_EQ(printer.ReceivedBytes("COM1"), (standin::Bytes{0x41, 0x0D, 0x42}));
}

TEST_F(PortsEndToEnd, RingPacketsGoInOrderAndPowerUpIsListed) {
  for (const char* text : {"one", "two", "three"}) {
    // The length leaves out the closing zero of the literal, which would otherwise be sent as
    // data.
    ports.send.serial.assign(text, text + std::char_traits<char>::length(text));
    ports.send.serial_length = static_cast<int>(ports.send.serial.size());
    ports.StringDirectToSerialPort();
  }
  // The printer powers up while three packets are still waiting, so the passes have to receive and
  // send in the same stretch.
  printer.PowerUp("COM1");
  // Passes until the answer is in; a pass never waits for it.
  EXPECT_TRUE(platform::testing::WaitUntil([&] {
    pass.Run({});
    // Both conditions are needed, since the answer may arrive before the last packet has left the
    // ring, or after it.
    return !view.InputRows().empty() && ports.transmit.Empty();
  }));
  // Three, three and five bytes make 11, received in the order they were queued.
  ASSERT_TRUE(printer.WaitForBytes("COM1", 11, 5s));
  EXPECT_EQ(printer.ReceivedBytes("COM1"),
            (standin::Bytes{'o', 'n', 'e', 't', 'w', 'o', 't', 'h', 'r', 'e', 'e'}));
  ASSERT_FALSE(view.InputRows().empty());
  EXPECT_EQ(view.InputRows()[0].status, "Printer Powered UP!");
  EXPECT_EQ(view.InputRows()[0].size, "30 bytes");
}

TEST_F(PortsEndToEnd, ParallelTextReachesTheFifo) {
  ports.parallel.direct_to_port = true;
  ports.send.parallel_text = "Harkon Test Message\r\n";
  ports.MessageToLPT1();
  // The 19 characters of text and the two line-end bytes make 21.
  ASSERT_TRUE(printer.WaitForBytes("LPT1", 21, 5s));
  const auto bytes = printer.ReceivedBytes("LPT1");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Harkon Test Message\r\n");
  EXPECT_TRUE(view.Messages().empty());
}

// A printer port that notes the size of every write it passes on.
class WriteSizes final : public platform::ByteChannel {
 public:
  // Takes over the inner channel but only refers to the vector, which has to outlive the channel.
  // All other calls go straight to the inner channel, so the port behaves as it would without this
  // wrapper.
  WriteSizes(std::unique_ptr<platform::ByteChannel> inner, std::vector<std::size_t>& sizes)
      : inner_(std::move(inner)), sizes_(sizes) {}
  bool is_open() const override { return inner_->is_open(); }
  void close() override { inner_->close(); }
  std::error_code set_timeouts(const platform::CommTimeouts& t) override { return inner_->set_timeouts(t); }
  platform::CommTimeouts timeouts() const override { return inner_->timeouts(); }
  platform::IoResult read(std::span<std::uint8_t> buffer) override { return inner_->read(buffer); }
  platform::IoResult write(std::span<const std::uint8_t> data) override {
    // The size is noted before the write is tried, so a write that fails or is cut short counts
    // with its full size.
    sizes_.push_back(data.size());
    return inner_->write(data);
  }
  std::error_code purge(unsigned flags) override { return inner_->purge(flags); }
  std::error_code clear_comm_error(platform::CommStatus* status) override {
    return inner_->clear_comm_error(status);
  }
  const platform::Clock& clock() const override { return inner_->clock(); }

 private:
  std::unique_ptr<platform::ByteChannel> inner_;
  std::vector<std::size_t>& sizes_;
};

TEST_F(PortsEndToEnd, PrintFileReachesComAndFifoInWritesOf9999) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "big.prn";
  std::string contents;
  // The values repeat every 253 bytes, which does not divide 9999, so a block sent twice or out of
  // order changes the contents. They include zero and the control characters, which must pass
  // through unaltered.
  for (int i = 0; i < 25000; ++i) contents.push_back(static_cast<char>(i % 253));
  std::ofstream(path, std::ios::binary) << contents;
  ports.CloseSerialPort();  // the print file window opens the port itself
  std::vector<std::size_t> sizes;
  const platform::PortOpener opener = [&,
                                       real = platform::printer_port_opener(clock)](std::string_view name) {
    auto opened = real(name);
    // A failed open has no channel to wrap and is handed on as it is, so the sender still sees the
    // failure.
    if (opened.channel) opened.channel = std::make_unique<WriteSizes>(std::move(opened.channel), sizes);
    return opened;
  };
  for (const char* device : {"COM1", "LPT1"}) {
    // Both devices share the vector, so the sizes of the first must be gone before the second is
    // sent.
    sizes.clear();
    SendPrintFileToPrinter(device, path, opener, view);
    // Two full blocks of 9999 leave 5002 of the 25000 bytes for the last write.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{9999, 9999, 5002})) << device;
    EXPECT_TRUE(printer.WaitForBytes(device, 25000, 5s)) << device;
    const auto received = printer.ReceivedBytes(device);
    // The sizes alone would not show wrong data, so the received bytes are compared with the whole
    // file.
    EXPECT_EQ(std::string(received.begin(), received.end()), contents) << device;
  }
  EXPECT_TRUE(view.Messages().empty());
}

}  // namespace
}  // namespace zav::printer
