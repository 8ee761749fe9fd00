/*
 * Checks the port layer from its small text helpers up to whole serial and parallel sends. Texts
 * to send pass through the transmit ring or go straight to a port, and received packets go into
 * the receive ring and from there to the rows of the view. The serial tests write to a scripted
 * line and the parallel tests to a FIFO that stands for LPT1, while the recording view keeps
 * messages and rows for comparison. Several tests share the status codes: 0 is good, 4 out of
 * paper, 6 already open and 7 cannot open.
 */
#include "printer/core/port_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/parallel_port.h"
#include "platform/testing/fifo.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "platform/unique_fd.h"
#include "printer/core/port_settings.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer::port_layer_test {
namespace {

using platform::testing::ScriptedLine;
using testing::RecordingPortView;

// Copies by length, so a zero byte inside the view is kept.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Tries all 16 subsets of the four bits. With set = 6 the bits 0x0400 and 0x0800 are both on, and
// the lower one wins with status 2.
TEST(PortStatus, FirstBitWinsOverEveryCombination) {
  const std::uint32_t bits[] = {0x0200, 0x0400, 0x0800, 0x1000};
  for (unsigned set = 0; set < 16; ++set) {
    // These five bits are on in each round, so the empty subset also proves that they alone give
    // status 0.
    std::uint32_t errors = 0x1F;  // receive errors never count
    for (int i = 0; i < 4; ++i)
      if (set & (1u << i)) errors |= bits[i];
    int expected = 0;
    for (int i = 0; i < 4 && expected == 0; ++i)
      if (set & (1u << i)) expected = i + 1;
    EXPECT_EQ(StatusFromCommErrors(errors), expected) << set;
  }
}

TEST(PortStatus, Texts) {
  // Code 0 has no text of its own and gets the same one as code 9.
  const std::pair<int, const char*> table[] = {{1, "Parallel Port Time Out"},
                                               {2, "Parallel I/O Error"},
                                               {3, "Parallel Port Device Not Selected"},
                                               {4, "Parallel Port Out Of Paper"},
                                               {5, "Call to a busy function!"},
                                               {6, "Port Already Opened!"},
                                               {7, "Cannot Open Port!"},
                                               {8, "Status Call - Port NOT Open!"},
                                               {9, "Parallel Port Undefined error number!"},
                                               {0, "Parallel Port Undefined error number!"}};
  for (const auto& [code, text] : table) EXPECT_EQ(PortErrorText(code), text);
}

TEST(FixControlCharacters, Table) {
  // A backslash followed by r or n becomes the control character. Before other characters the
  // backslash is just dropped, so \x41 gives x41 and not the letter A, and a lone one at the end
  // disappears.
  const std::pair<std::string, std::string> table[] = {
      {"A\\rB\\\\C", "A\rBC"},  // each backslash of the pair dropped
      {"", ""},
      {"abc\\", "abc"},
      {"\\n\\r", "\n\r"},
      {"\\x41", "x41"},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(FixControlCharacters(in), out) << in;
  // The result is capped at 2999 characters; the rest of a longer text is cut off.
  EXPECT_EQ(FixControlCharacters(std::string(5000, 'x')).size(), 2999u);
}

// The second argument is the number of characters to read. Leading blanks are allowed, but another
// character that is not a digit, or a length beyond the text, gives -1.
TEST(ConvertToNumber, Table) {
  EXPECT_EQ(ConvertToNumber("0042", 4), 42);
  EXPECT_EQ(ConvertToNumber("  12", 4), 12);
  EXPECT_EQ(ConvertToNumber("12a4", 4), -1);
  EXPECT_EQ(ConvertToNumber("-1", 2), -1);
  EXPECT_EQ(ConvertToNumber("12", 5), -1);
}

TEST(PacketRows, StampAndCaption) {
  // The time runs together as four digits, the date parts are padded to two, and five blanks close
  // the text.
  EXPECT_EQ(StampText({12, 4, 2008, 14, 32}), "1432 Hrs on 12/04/2008     ");
  EXPECT_EQ(SlotCaption(7), "0007");
}

// The opener hands back an empty result, so no real port can be opened from these tests. Whatever
// the layer would show ends up in the view.
class PortLayerTest : public ::testing::Test {
 protected:
  PortLayerTest() { ports.print_manager_shown = true; }

  // Fills the send buffer as well as its separate length, since the layer takes its text from
  // there and not from an argument.
  void Queue(std::string_view text) {
    ports.send.serial = Bytes(text);
    ports.send.serial_length = static_cast<int>(text.size());
    ports.StringDirectToSerialPort();
  }

  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  RecordingPortView view;
  PortLayer ports{clock_record, exceptions, view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
};

// The transmit ring holds 100 packets. The first 99 go in silently, the hundredth is stored but
// brings the warning, and the next one brings a second message without overwriting slot 99.
TEST_F(PortLayerTest, HundredthTextWarnsAndHundredFirstIsRefused) {
  for (int i = 0; i < 99; ++i) Queue("packet");
  EXPECT_TRUE(view.Messages().empty());
  Queue("hundredth");
  ASSERT_EQ(view.MessageTexts().size(), 1u);
  EXPECT_EQ(
      view.Messages()[0].first,
      "Buffer Wrap Error! Reset Comm To Flush Buffers, Decrease Packet Delay or Increase Application Tx "
      "Buffers!");
  EXPECT_EQ(view.Messages()[0].second, "Printer Memory Error!");
  Queue("refused");
  EXPECT_EQ(view.MessageTexts().size(), 2u);
  EXPECT_EQ(ports.transmit.Used(), 100u);
  EXPECT_EQ(ports.transmit.Packet(99), Bytes("hundredth"));
  EXPECT_EQ(ports.serial.transmit_state, 2);
}

TEST_F(PortLayerTest, EmptyTextQueuesNothingAndNulIsData) {
  Queue("");
  EXPECT_EQ(ports.transmit.Used(), 0u);
  // The length field decides where the text ends, so a zero byte in the middle is sent on as data.
  ports.send.serial = {0x41, 0x00, 0x42};
  ports.send.serial_length = 3;
  ports.StringDirectToSerialPort();
  EXPECT_EQ(ports.transmit.Packet(0), (std::vector<std::uint8_t>{0x41, 0x00, 0x42}));
}

TEST_F(PortLayerTest, PowerUpPacketIsListedWithItsOwnText) {
  // The small input size does not cut the power-up text, although it does cut the text listed for
  // a missing answer.
  ports.serial.input_size = 2;
  const std::vector<std::uint8_t> dc1{0x11, 0x11};
  ASSERT_TRUE(ports.NewPacketToSCIPrintMgr(dc1, 2));
  const auto rows = view.InputRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "Printer Powered UP!");
  EXPECT_EQ(rows[0].size, "30 bytes");
  EXPECT_EQ(rows[0].caption, "0000");
  EXPECT_EQ(view.Hint(), "Click To View Printer Status");
}

TEST_F(PortLayerTest, ReceiveRingKeepsOneSlotAheadFree) {
  // Of 100 slots the receive ring fills 99 however many packets arrive, unlike the transmit ring,
  // which can use all 100.
  for (int i = 0; i < 250; ++i) ports.NewPacketToSCIPrintMgr(Bytes("x"), 1);
  EXPECT_EQ(ports.receive.Used(), 99u);
}

TEST_F(PortLayerTest, LoweredCapacityWrapsIndexesAboveIt) {
  ASSERT_TRUE(ports.SetCapacities(500, 500));
  // With 150 packets in each direction the ring positions move past 100, the capacity set further
  // down.
  for (int i = 0; i < 150; ++i) ports.NewPacketToSCIPrintMgr(Bytes("in"), 2);
  for (int i = 0; i < 150; ++i) Queue("out");
  // A capacity change is refused while packets wait to be sent, so the output has to be emptied
  // first.
  ports.FlushAppOutputBuffers();
  ASSERT_TRUE(ports.SetCapacities(100, 100));
  const auto row = ports.receive.Add(Bytes("late"), 4, {});
  // Position 150 does not exist in a ring of 100 slots, so the next packet has to start again at
  // slot 0.
  EXPECT_EQ(row.slot, 0u);
}

TEST_F(PortLayerTest, CapacityRefusedWhilePacketsPending) {
  Queue("pending");
  // A refused change leaves the old capacity of 100 in force for both the ring and the packet in
  // it.
  EXPECT_FALSE(ports.SetCapacities(200, 200));
  EXPECT_EQ(ports.transmit.Capacity(), 100u);
}

TEST_F(PortLayerTest, InputFlushLeavesOutput) {
  Queue("out");
  ports.NewPacketToSCIPrintMgr(Bytes("in"), 2);
  ports.FlushAppInputBuffers();
  EXPECT_EQ(ports.receive.Used(), 0u);
  EXPECT_EQ(ports.transmit.Used(), 1u);
}

TEST_F(PortLayerTest, DeleteOfNonNumberDoesNothing) {
  Queue("out");
  // Neither a caption with a letter in it nor a number beyond the ring removes anything. The
  // caption 0000 names slot 0, so it frees that packet and takes its row out of the view.
  ports.DeleteItemSCOPrintMgr("00x1");
  ports.DeleteItemSCOPrintMgr("5000");
  EXPECT_EQ(ports.transmit.Used(), 1u);
  ports.DeleteItemSCOPrintMgr("0000");
  EXPECT_EQ(ports.transmit.Used(), 0u);
  EXPECT_EQ(view.RemovedRows(), std::vector<unsigned>{0});
}

// Adds an attached and open serial line to the port layer. The line belongs to this class and the
// ports to its base, so the line is destroyed first.
class SerialSendTest : public PortLayerTest {
 protected:
  SerialSendTest() {
    auto opened = line.open();
    ports.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(std::move(opened.channel)));
    ports.serial.port_open = true;
    ports.serial.port_ready = true;
  }
  ~SerialSendTest() override { ports.CloseSerialPort(); }  // the line goes before the ports
  platform::ManualClock clock;
  ScriptedLine line{clock};
};

TEST_F(SerialSendTest, HexBytesGoAsTheyAre) {
  ports.serial.data_format = DataFormat::kHex;
  // A carriage return and a backslash are included because hex data must not go through the
  // conversion used for typed text.
  ports.send.serial = {0x41, 0x0D, 0x42, 0x5C};
  // The overlong length must not make the send read past the four bytes that exist.
  ports.send.serial_length = 5;  // one more than the bytes
  ports.StringMessageToSerialPort();
  EXPECT_EQ(line.written(), (std::vector<std::uint8_t>{0x41, 0x0D, 0x42, 0x5C}));
  EXPECT_EQ(ports.SerialPort()->timeouts(), (platform::CommTimeouts{3, 2, 2, 0, 0}));
}

TEST_F(SerialSendTest, FailedStatusClosesThePortAndClearsItsFlags) {
  // The bit 0x1000 maps to status 4, so the serial send shows the parallel port's paper text. The
  // status is checked before the write, which is why nothing reaches the line.
  line.raise_comm_errors(0x1000);
  ports.send.serial = Bytes("abc");
  ports.StringMessageToSerialPort();
  EXPECT_EQ(view.Messages().at(0), std::make_pair(std::string("Parallel Port Out Of Paper"),
                                                  std::string("Printer Port Information!")));
  EXPECT_TRUE(line.written().empty());
  EXPECT_FALSE(ports.serial.port_open);
  EXPECT_FALSE(ports.serial.port_ready);
  // With the port closed by the first failure, a second send stops earlier, with the message for a
  // port that cannot be opened.
  ports.StringMessageToSerialPort();
  EXPECT_EQ(view.Messages().at(1), std::make_pair(std::string("(1)Cannot Open Serial Port!"),
                                                  std::string("Message To Serial Port, Information")));
}

TEST_F(SerialSendTest, FailedWriteIsReported) {
  line.fail_writes(std::make_error_code(std::errc::io_error));
  ports.send.serial = Bytes("abc");
  ports.StringMessageToSerialPort();
  EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"Error Writting Serial Port"});
}

// Links LPT1 in a temporary device folder to a FIFO whose read end the test holds. While that end
// is open the FIFO plays a connected printer; resetting the reader plays a missing one.
class ParallelWriterTest : public ::testing::Test {
 protected:
  ParallelWriterTest() {
    const auto fifo = devices.path() / "lp.fifo";
    EXPECT_TRUE(platform::testing::MakeFifo(fifo));
    std::filesystem::create_symlink(fifo, devices.path() / "LPT1");
    // Opening the read end with O_NONBLOCK succeeds without a writer, so the constructor does not
    // hang here.
    reader = platform::UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ports.parallel.direct_to_port = true;
  }
  // Takes what is in the FIFO now, up to 8192 bytes, and removes it, so each call shows what was
  // printed since the last. No data, no writer and a read error all give an empty string.
  std::string Printed() {
    std::string bytes(8192, '\0');
    const ssize_t n = ::read(reader.get(), bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::UniqueFd reader;
  // Read by the port through the callback below, so a test can change the printer's status while
  // the ports exist. It is declared before ports, which must not outlive it.
  std::atomic<std::uint32_t> printer_errors{0};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  RecordingPortView view;
  platform::ManualClock clock;
  // The opener runs on the system clock, while the layer gets the manual clock for its own pause.
  PortLayer ports{clock_record, exceptions, view,
                  platform::printer_port_opener(platform::SystemClock::instance(),
                                                [this] { return printer_errors.load(); }),
                  clock};
};

TEST_F(ParallelWriterTest, DirectTextGoesToLpt1InOneWrite) {
  ports.send.parallel_text = FixControlCharacters("Hello\\r\\n");
  ports.MessageToLPT1();
  EXPECT_EQ(Printed(), "Hello\r\n");
  EXPECT_TRUE(view.Messages().empty());
}

// The text is written and LPT1 closed, then the writer pauses 50 ms.
TEST_F(ParallelWriterTest, PausesAfterTheWriteAndTheClose) {
  // Without automatic advance the pause lasts until the test moves the clock, so the send has to
  // run on a second thread.
  clock.set_auto_advance(false);
  ports.send.parallel_text = "text";
  const auto start = clock.now();
  std::jthread writer([this] { ports.MessageToLPT1(); });
  // Once a sleeper is seen, the writer has reached its pause, and the write and the close can be
  // checked without a race.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(Printed(), "text");
  char more = 0;
  // A read returns 0 on a FIFO when no writer has it open; with LPT1 still open and no data it
  // would return -1.
  EXPECT_EQ(::read(reader.get(), &more, 1), 0) << "LPT1 is closed while the pause runs";
  clock.advance(std::chrono::milliseconds(49));
  // At 49 ms the writer still sleeps, and the next millisecond completes the 50.
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  writer.join();
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(50));
}

TEST_F(ParallelWriterTest, OutOfPaperWritesNothing) {
  printer_errors = platform::kCommErrorOutOfPaper;
  ports.send.parallel_text = "text";
  ports.MessageToLPT1();
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"Parallel Port Out Of Paper", "Printer Port Information!"}}));
  EXPECT_EQ(Printed(), "");
  // A port left open would give 6 here, so 4 shows both the close and the lasting paper error.
  EXPECT_EQ(ports.CheckParallelPortStatus(), 4);  // LPT1 was closed again
}

TEST_F(ParallelWriterTest, StatusThenSendLeavesLpt1Usable) {
  // This check leaves LPT1 open on success, so the status call after it finds the port already
  // open and gives 6. It has to be closed before the text can be sent.
  EXPECT_EQ(ports.CheckParallelPort(), 0);
  EXPECT_EQ(ports.CheckParallelPortStatus(), 6);
  ports.CloseParallelPort();
  ports.send.parallel_text = "after";
  ports.MessageToLPT1();
  EXPECT_EQ(Printed(), "after");
}

TEST_F(ParallelWriterTest, TheDownloadOpensLpt1Once) {
  EXPECT_TRUE(ports.OpenParallelPort());
  EXPECT_TRUE(ports.OpenParallelPort());  // already open
  ports.CloseParallelPort();
  reader.reset();
  // The download's open reports failure through its return value and shows no message, unlike the
  // send and InitParallel.
  EXPECT_FALSE(ports.OpenParallelPort());  // a FIFO nobody reads: no printer
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(ParallelWriterTest, NoPrinterCannotOpen) {
  reader.reset();
  ports.send.parallel_text = "lost";
  ports.MessageToLPT1();
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"(1)Cannot Open LPT1!", "Message To LPT1 Information"}}));
  EXPECT_EQ(ports.CheckParallelPortStatus(), 7);
}

TEST_F(ParallelWriterTest, InitParallelOnlyOpensAndCloses) {
  // InitParallel has to cope with a port that is already open, and it closes the port in the end.
  EXPECT_EQ(ports.CheckParallelPort(), 0);  // held open by a status check
  ports.InitParallel();
  EXPECT_EQ(ports.CheckParallelPortStatus(), 0);  // closed again
  ports.InitParallel();
  EXPECT_EQ(Printed(), "");
  EXPECT_TRUE(view.Messages().empty());
  reader.reset();
  ports.InitParallel();
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"(1)Cannot Open LPT1!", "Message To LPT1 Information"}}));
}

// Covers the order of checks for a memo: the port must be selected, then a blank first line needs
// the user's consent. The callback counts its calls, so the test can tell when that question is
// asked.
TEST_F(ParallelWriterTest, MemoToPrinter) {
  int asked = 0;
  bool send_blank = false;
  const auto ask = [&] {
    ++asked;
    return send_blank;
  };
  ReadMemoToPrinter(ports, "text", ask);
  EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"(1) Parallel Port is NOT Selected!"});
  EXPECT_EQ(view.Messages()[0].second, "Comm Port Test Information");
  ports.parallel.parallel_selected = true;
  // Both kinds of line end appear: the typed \n is converted to a newline, and the real one after
  // it is kept, which gives two in a row.
  ReadMemoToPrinter(ports, "A\\rB\\n\nsecond line", ask);
  EXPECT_EQ(Printed(), "A\rB\n\nsecond line");
  ReadMemoToPrinter(ports, std::string(100, 'x'), ask);
  // Of 100 characters, 80 are printed.
  EXPECT_EQ(Printed(), std::string(80, 'x'));
  // The first line alone decides: it is blank, so the question is asked although text follows, and
  // the answer no sends nothing.
  ReadMemoToPrinter(ports, "\nbelow a blank first line", ask);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Printed(), "");
  send_blank = true;
  ReadMemoToPrinter(ports, "", ask);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Printed(), "");
  EXPECT_EQ(view.Messages().size(), 1u);
  // The send buffer is left empty, so an earlier memo cannot go out again with a later send.
  EXPECT_TRUE(ports.send.parallel_text.empty());
}

// Notes the calls in order, so a press that was refused shows up as a missing entry.
class RecordingDocument final : public DocumentPrinter {
 public:
  bool BeginDocument() override {
    calls.push_back("begin");
    return true;
  }
  void NewPage() override { calls.push_back("page"); }
  void EndDocument() override { calls.push_back("end"); }
  std::vector<std::string> calls;
};

TEST_F(ParallelWriterTest, ManualDocumentButtons) {
  RecordingDocument document;
  ports.parallel.direct_to_port = false;
  // The buttons return captions when they act and an empty result when they refuse. With
  // direct-to-port off, all three refuse with the same message.
  EXPECT_FALSE(BeginDocButton(ports, document));
  EXPECT_FALSE(EndDocButton(ports, document));
  NewPageButton(ports, document);
  EXPECT_EQ(view.MessageTexts(),
            std::vector<std::string>(3, "Select Direct To Port, Press BeginDoc and try Again!"));
  EXPECT_TRUE(document.calls.empty());

  ports.parallel.direct_to_port = true;
  // Pressed before the document begins, this page does not reach the printer, so the list at the
  // end holds a single "page".
  NewPageButton(ports, document);  // no document yet
  EXPECT_EQ(BeginDocButton(ports, document), (DocumentCaptions{"BeginDoc()<--", "EndDoc()"}));
  // A second begin while a document is open is refused, and so is a second end further down.
  EXPECT_FALSE(BeginDocButton(ports, document));
  NewPageButton(ports, document);
  // The open document refuses a text for the Windows printer.
  ports.parallel.direct_to_port = false;
  ports.send.parallel_text = "text";
  ports.MessageToLPT1();
  EXPECT_EQ(view.Messages().back(),
            (std::pair<std::string, std::string>{"Select Direct To Port, Press EndDoc and try Again!",
                                                 "Windows Printer Information"}));
  ports.parallel.direct_to_port = true;
  EXPECT_EQ(EndDocButton(ports, document), (DocumentCaptions{"BeginDoc()", "EndDoc()<--"}));
  EXPECT_FALSE(EndDocButton(ports, document));
  EXPECT_EQ(document.calls, (std::vector<std::string>{"begin", "page", "end"}));
  EXPECT_EQ(view.Messages().size(), 5u);
}

}  // namespace
}  // namespace zav::printer::port_layer_test
