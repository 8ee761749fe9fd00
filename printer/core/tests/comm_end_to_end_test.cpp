// The comm pass, the rings, the RS-232 set-up and the monitor against the stand-in printer on
// pseudo-terminals, with the real serial code on a scaled clock: the printer's own pace decides
// when a write comes back short.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "devices/printer/standin_printer.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/comm_pass.h"
#include "printer/core/monitor_control.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/testing/quiet_rs232_view.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBigPacket = 2999;  // the longest text a window sends
// More than a pseudo-terminal holds for a reader that does not read (about 22 KB).
constexpr int kFillers = 12;

// A printer that takes nothing from the line, so the terminal fills up and a write comes back
// short.
standin::PrinterModel ReadingStopped() {
  standin::PrinterModel model;
  model.reading_stopped = true;
  return model;
}

standin::PrinterModel ReadingAt(std::size_t bytes_per_second) {
  standin::PrinterModel model;
  model.read_rate = bytes_per_second;
  return model;
}

// Reports every write with the count asked and the count that left.
class WatchedPort final : public platform::testing::ForwardingSerialChannel {
 public:
  using Hook = std::function<void(std::size_t asked, std::size_t sent)>;
  WatchedPort(std::unique_ptr<platform::SerialChannel> inner, const Hook& hook)
      : ForwardingSerialChannel(std::move(inner)), hook_(hook) {}
  platform::IoResult write(std::span<const std::uint8_t> data) override {
    const auto result = ForwardingSerialChannel::write(data);
    // Runs after the bytes have left but before the caller learns the result, so a hook can flush
    // or queue while the send is still under way.
    if (hook_) hook_(data.size(), result.count);
    return result;
  }

 private:
  // Held by reference, so a test may assign on_write after the port was opened. The hook object
  // must outlive the port.
  const Hook& hook_;
};

// Applies clear_first as a window would, so Lines gives what is on display now and not everything
// that was ever sent.
class LinesView final : public MonitorView {
 public:
  void MonitorLines(int channel, bool clear_first, std::vector<std::string> lines, int) override {
    std::lock_guard lock(mutex);
    if (clear_first) display[channel].clear();
    display[channel].insert(display[channel].end(), lines.begin(), lines.end());
  }
  std::vector<std::string> Lines(int channel) {
    std::lock_guard lock(mutex);
    return display[channel];
  }
  std::mutex mutex;
  std::vector<std::string> display[2];
};

class ControlView final : public MonitorControlView {
 public:
  void ShowMessage(const std::string& text, const std::string&) override { messages.push_back(text); }
  void SetChannelLabel(int channel, const std::string& text) override { labels[channel] = text; }
  void ClearPortChoice(int) override {}
  std::vector<std::string> messages;
  std::string labels[2];
};

// No comm thread runs here: the tests call the pass themselves and so decide what happens between
// two passes. The serial code waits on the scaled clock, while the printer and the time limits run
// on real time.
class CommEndToEnd : public ::testing::Test {
 protected:
  CommEndToEnd() {
    printer.LinkSerial("COM1");
    printer.LinkSerial("COM2");
    printer.Start();
    ports.serial.direct_to_port = true;
    ports.print_manager_shown = true;
  }
  // Closes the ports while the printer, the clock and the write hook still exist; the members are
  // destroyed only after this body.
  ~CommEndToEnd() override {
    ports.CloseSerialPort();
    for (auto& channel : monitor.channels) channel.ClosePort();
  }

  // Wraps each port the real opener delivers so that its writes reach on_write. A failed open has
  // no channel and is passed on unchanged. The returned opener refers to the fixture and must not
  // outlive it.
  platform::SerialOpener Opener() {
    return [this](std::string_view name) {
      auto opened = platform::serial_port_opener(clock)(name);
      if (opened.channel) opened.channel = std::make_unique<WatchedPort>(std::move(opened.channel), on_write);
      return opened;
    };
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on
  // with receiving not switched on here.
  void SetUpPort(PortChoice choice = {}) {
    ASSERT_TRUE(SetUpSerialPort(ports, &monitor, Opener(), choice, rs232));
    ports.serial.receive_enabled = true;
  }
  // Puts the packet in the transmit ring only; nothing reaches the line until a later comm pass.
  // The length must be set along with the bytes.
  void Queue(const Bytes& bytes) {
    ports.send.serial = bytes;
    ports.send.serial_length = static_cast<int>(bytes.size());
    ports.StringDirectToSerialPort();
  }
  // Comm passes until `done` holds; false when it did not within 10 s of real time.
  bool PassUntil(const std::function<bool()>& done) {
    // The limit is real time, whatever the scaled clock does. The condition is tested before each
    // pass, so one that already holds runs no pass at all, and the empty stop token never asks a
    // pass to end.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      pass.Run({});
    }
    return true;
  }
  // One repeated letter for each packet, 'A' + index, so the received bytes tell which packet they
  // came from and a lost, repeated or swapped piece shows. Index 20 gives 'U', clear of the
  // fillers 'A' to 'L'.
  static Bytes Packet(int index, std::size_t size = kBigPacket) {
    return Bytes(size, static_cast<std::uint8_t>('A' + index));
  }

  // Members are destroyed in reverse order, so the device folder and the clock outlast the
  // printer, the ports and the monitor that use them.
  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::ScaledClock clock{0.001};
  standin::StandinPrinter printer{platform::SystemClock::instance(), standin::PrinterModel{}};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView view;
  PortLayer ports{clock_record, exceptions, view, platform::printer_port_opener(clock)};
  LinesView lines_view;
  SerialMonitor monitor{lines_view, clock};
  testing::QuietRs232View rs232;
  std::atomic<bool> auto_download{false};
  // The lambda is called on the spot, while the pass is being built, and uses the monitor, which
  // must therefore be declared above it.
  CommPass pass{ports, auto_download, [this] {
                  CommPassHooks hooks;
                  AttachMonitor(hooks, monitor);
                  return hooks;
                }()};
  WatchedPort::Hook on_write;
};

// No pass runs while the 101 texts are queued, so nothing drains. The same message comes twice:
// for the 100th text, which is still stored, and for the 101st, which is refused. The printer
// therefore receives "packet 0" to "packet 99" and nothing after.
TEST_F(CommEndToEnd, CapacityHundredWarnsAtTheLastAndRefusesTheNext) {
  SetUpPort();
  for (int i = 0; i < 101; ++i) SendSerialText(ports, "packet " + std::to_string(i), "", rs232);
  const std::string wrap = kWrapText;
  EXPECT_EQ(view.MessageTexts(), (std::vector<std::string>{wrap, wrap}));
  EXPECT_EQ(ports.transmit.Used(), 100u);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "packet " + std::to_string(i);
  ASSERT_TRUE(PassUntil([&] { return ports.transmit.Used() == 0; }));
  ASSERT_TRUE(printer.WaitForBytes("COM1", expected.size(), 5s));
  const auto received = printer.ReceivedBytes("COM1");
  EXPECT_EQ(std::string(received.begin(), received.end()), expected);
}

// The message is 30 bytes long. An input size of 30 matches it and one of 2 is far below it, yet
// both must give a row of the full 30 bytes.
TEST_F(CommEndToEnd, PowerUpListedAtEveryInputSize) {
  for (int input_size : {30, 2}) {
    PortChoice choice;
    choice.input_size = input_size;
    SetUpPort(choice);
    // Drops input left from the round before, so that it cannot become part of the next row.
    ports.FlushAppInputBuffers();
    // The view never forgets rows, so the count before the event marks where the new ones begin.
    const auto before = view.InputRows().size();
    printer.PowerUp("COM1");
    ASSERT_TRUE(PassUntil([&] { return view.InputRows().size() > before; })) << input_size;
    const ListRow row = view.InputRows().back();
    EXPECT_EQ(row.status, "Printer Powered UP!") << input_size;
    EXPECT_EQ(row.size, "30 bytes") << input_size;
  }
}

// Twelve packets of 2999 bytes make 35988, more than the terminal holds, so with the printer not
// reading some write must come back short. The rest of that packet then has to follow from where
// it stopped, with nothing sent twice.
TEST_F(CommEndToEnd, PacketNeedingSeveralWritesArrivesOnceInOrder) {
  printer.SetModel(ReadingStopped());
  SetUpPort();
  std::atomic<int> short_writes{0};
  on_write = [&](std::size_t asked, std::size_t sent) {
    // The counter moves only on a short write, and the first one alone sets the printer reading.
    if (sent < asked && short_writes++ == 0) printer.SetModel(ReadingAt(400'000));
  };
  Bytes expected;
  for (int i = 0; i < kFillers; ++i) {
    Queue(Packet(i));
    expected.insert(expected.end(), kBigPacket, static_cast<std::uint8_t>('A' + i));
  }
  ASSERT_TRUE(PassUntil([&] { return ports.transmit.Used() == 0; }));
  ASSERT_TRUE(printer.WaitForBytes("COM1", expected.size(), 10s));
  EXPECT_GT(short_writes, 0);
  EXPECT_EQ(printer.ReceivedBytes("COM1"), expected);
  EXPECT_TRUE(view.Messages().empty());
}

// The hook acts inside the send, at the first short write: it empties the ring, queues a five-byte
// packet and lets the printer read again. The rest of the cut packet must not follow, even though
// the line has room once more.
TEST_F(CommEndToEnd, FlushDuringASendStopsItBeforeTheNextWrite) {
  printer.SetModel(ReadingStopped());
  SetUpPort();
  std::size_t cut_packet_bytes = 0;
  bool flushed = false;
  on_write = [&](std::size_t asked, std::size_t sent) {
    // Only the first short write counts; a second flush would throw away the packet queued by the
    // first.
    if (flushed || sent == asked) return;
    flushed = true;
    cut_packet_bytes = sent;
    ports.FlushAppOutputBuffers();
    Queue(Packet(20, 5));  // queued after the flush, while the cut packet's write returns
    printer.SetModel({});
  };
  for (int i = 0; i < kFillers; ++i) Queue(Packet(i));
  ASSERT_TRUE(PassUntil([&] { return flushed && ports.transmit.Used() == 0; }));
  const auto ends_with_later = [&] {
    const Bytes received = printer.ReceivedBytes("COM1");
    return !received.empty() && received.back() == 'A' + 20;
  };
  ASSERT_TRUE(PassUntil(ends_with_later));
  // Whole packets, then the cut one's first bytes, then the packet queued after the flush.
  const Bytes received = printer.ReceivedBytes("COM1");
  ASSERT_GE(received.size(), 5 + cut_packet_bytes);
  // Takes off the five late bytes and the cut packet's piece; what remains must be whole packets.
  // With 21998 bytes received and 1000 cut, 21998 - 5 - 1000 = 20993, which is 7 times 2999, so
  // the piece belongs to packet 7, letter 'H'.
  const std::size_t whole = received.size() - 5 - cut_packet_bytes;
  ASSERT_EQ(whole % kBigPacket, 0u);
  Bytes expected;
  const int packets = static_cast<int>(whole / kBigPacket);
  for (int i = 0; i < packets; ++i) expected.insert(expected.end(), kBigPacket, static_cast<std::uint8_t>('A' + i));
  expected.insert(expected.end(), cut_packet_bytes, static_cast<std::uint8_t>('A' + packets));
  expected.insert(expected.end(), 5, static_cast<std::uint8_t>('A' + 20));
  EXPECT_EQ(received, expected);
  EXPECT_LT(cut_packet_bytes, kBigPacket);
  // Fewer whole packets than were queued: those behind the cut one were dropped by the flush.
  EXPECT_LT(packets, kFillers);
}

// Five passes without a port give one message instead of five, and both packets stay in the ring.
// Setting the port up again is enough to send them, in their old order.
TEST_F(CommEndToEnd, NoPortOneMessageAndThePacketsWait) {
  SetUpPort();
  DisconnectSerialPort(ports, rs232);
  Queue(Packet(0, 4));
  Queue(Packet(1, 4));
  for (int i = 0; i < 5; ++i) pass.Run({});
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"Invalid File Handle Writting Serial Port", "Serial Port Error!"}}));
  EXPECT_EQ(ports.transmit.Used(), 2u);
  SetUpPort();
  ASSERT_TRUE(PassUntil([&] { return ports.transmit.Used() == 0; }));
  ASSERT_TRUE(printer.WaitForBytes("COM1", 8, 5s));
  EXPECT_EQ(printer.ReceivedBytes("COM1"), (Bytes{'A', 'A', 'A', 'A', 'B', 'B', 'B', 'B'}));
}

// With automatic download on, five passes leave the packet in the ring although the port is open.
// Turning it off needs no new queueing.
TEST_F(CommEndToEnd, AutoDownloadSendsNothingUntilItIsOff) {
  SetUpPort();
  auto_download = true;
  Queue(Packet(0, 3));
  for (int i = 0; i < 5; ++i) pass.Run({});
  EXPECT_EQ(ports.transmit.Used(), 1u);
  EXPECT_EQ(ports.serial.transmit_state, 2);
  auto_download = false;
  ASSERT_TRUE(PassUntil([&] { return ports.transmit.Used() == 0; }));
  ASSERT_TRUE(printer.WaitForBytes("COM1", 3, 5s));
  EXPECT_EQ(printer.ReceivedBytes("COM1"), (Bytes{'A', 'A', 'A'}));
}

// The printer hangs up after five bytes, so only "01234" of the ten arrive and the second packet
// meets a dead line.
TEST_F(CommEndToEnd, HangUpMidPacketReportsTheFailedWriteAndKeepsItsPacket) {
  standin::PrinterModel model;
  model.hang_up_after = 5;
  printer.SetModel(model);
  SetUpPort();
  Queue(Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  ASSERT_TRUE(PassUntil([&] { return printer.ReceivedBytes("COM1").size() >= 5; }));
  Queue(Bytes{'n', 'e', 'x', 't'});  // the line has hung up by now
  ASSERT_TRUE(PassUntil([&] { return !view.Messages().empty(); }));
  EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"Error Writting Serial Port"});
  EXPECT_GE(ports.transmit.Used(), 1u);  // the packet whose write failed waits for the next step
  EXPECT_EQ(printer.ReceivedBytes("COM1"), (Bytes{'0', '1', '2', '3', '4'}));
}

// The second piece of a split answer waits on the printer's own clock, which the test moves on only
// once the first piece is shown: however the threads are scheduled, the pass reads them apart.
TEST_F(CommEndToEnd, AnswerInOneBurstIsOnePacketAndSplitIsSeveral) {
  // Split 0 sends the answer in one burst, which must be one row; split 3 sends "ANS" and later
  // "WER", which must be two.
  const std::pair<std::size_t, std::vector<std::string>> cases[] = {{0, {"ANSWER"}}, {3, {"ANS", "WER"}}};
  for (const auto& [split, rows] : cases) {
    standin::PrinterModel model;
    model.answers = {{{'?'}, {'A', 'N', 'S', 'W', 'E', 'R'}, split}};
    platform::ManualClock printer_clock(false);
    // A printer of its own, because the fixture's runs on the system clock and could send the
    // second piece at any moment.
    standin::StandinPrinter answering(printer_clock, model);
    answering.LinkSerial("COM3");
    answering.Start();
    PortChoice com3;
    // The port index counts from zero, so 2 is COM3.
    com3.port_index = 2;
    SetUpPort(com3);
    ports.FlushAppInputBuffers();
    const auto before = view.InputRows().size();
    const auto shown = [&] {
      std::vector<std::string> statuses;
      for (auto i = before; i < view.InputRows().size(); ++i) statuses.push_back(view.InputRows()[i].status);
      return statuses;
    };
    Queue(Bytes{'?'});
    ASSERT_TRUE(PassUntil([&] { return view.InputRows().size() > before; })) << split;
    // The printer's clock has not moved yet, so a split answer can show only its first piece.
    EXPECT_EQ(shown(), std::vector<std::string>{rows.front()}) << split;
    printer_clock.advance(model.split_gap);
    ASSERT_TRUE(PassUntil([&] {
      return answering.SentCount("COM3") == 6 && view.InputRows().size() >= before + rows.size();
    })) << split;
    // Extra passes, so that a row too many would show in the comparison below.
    for (int more = 0; more < 5; ++more) pass.Run({});  // nothing else comes
    EXPECT_EQ(shown(), rows) << split;
    // This round's printer is destroyed at the end of the loop body, so the port is closed before
    // its other end goes.
    ports.CloseSerialPort();
  }
}

// The settings are read at the printer's end of the line, so this checks what reached the terminal
// and not merely what was chosen. Stop-bit choice 0 gives one stop bit and 2 gives two; baud
// indexes 0, 4, 5 and 8 give 600, 9600, 19200 and 115200.
TEST_F(CommEndToEnd, LineSettingsReadBackFromTheTerminal) {
  struct Case {
    int baud_index;
    int stop_bits;
    FlowChoice flow;
    std::uint32_t baud;
    platform::StopBits stop;
  };
  const Case cases[] = {
      {0, 0, FlowChoice::kNone, 600, platform::StopBits::one},
      {4, 2, FlowChoice::kCts, 9600, platform::StopBits::two},
      {8, 0, FlowChoice::kXonXoff, 115200, platform::StopBits::one},
      {5, 2, FlowChoice::kNone, 19200, platform::StopBits::two},
  };
  for (const auto& c : cases) {
    PortChoice choice;
    choice.baud_index = c.baud_index;
    choice.stop_bits = c.stop_bits;
    choice.flow = c.flow;
    SetUpPort(choice);
    const auto line = printer.LineSettings("COM1");
    ASSERT_TRUE(line) << c.baud;
    EXPECT_EQ(line->baud, c.baud);
    EXPECT_EQ(line->stop_bits, c.stop) << c.baud;
    EXPECT_EQ(line->rts_cts, c.flow == FlowChoice::kCts) << c.baud;
    EXPECT_EQ(line->xon_xoff, c.flow == FlowChoice::kXonXoff) << c.baud;
  }
}

TEST_F(CommEndToEnd, BothMonitorChannelsOnTwoPortsAndAConflict) {
  PortChoice com2;
  com2.port_index = 1;
  SetUpPort(com2);
  SetUpPort();  // both ports set up once: both are available to the monitor
  // Changed after both set-ups; the channels open with this speed, as COM2 shows below.
  ports.serial.line.baud = 115200;
  MonitorControl control(monitor, ports, Opener());
  ControlView control_view;
  // The control counts channels from zero but ports from one: channel 0 gets COM1 and channel 1
  // gets COM2.
  control.ChoosePort(0, 1, control_view);
  control.ChoosePort(1, 2, control_view);
  for (int channel = 0; channel < 2; ++channel) {
    control.SetDisplayMode(channel, "(1) Display ASCII");
    control.ToggleChannel(channel, control_view);
  }
  ASSERT_TRUE(monitor.channels[0].on && monitor.channels[1].on) << ::testing::PrintToString(control_view.messages);
  EXPECT_FALSE(ports.SerialPort());  // the monitor took the printer port
  EXPECT_EQ(printer.LineSettings("COM2")->baud, 115200u);
  printer.Send("COM1", {'o', 'u', 't'});
  printer.Send("COM2", {'i', 'n'});
  ASSERT_TRUE(PassUntil([&] { return !lines_view.Lines(0).empty() && !lines_view.Lines(1).empty(); }));
  // In both lines the bracketed number is the byte count less 25: 3 - 25 = -22 here and 2 - 25 =
  // -23 for the other channel.
  EXPECT_EQ(lines_view.Lines(0), std::vector<std::string>{"out [-22]"});
  EXPECT_EQ(lines_view.Lines(1), std::vector<std::string>{"in [-23]"});
  // Gives the second channel the port the first one is using. That brings one message and leaves
  // both channels off, not just the one that lost its port.
  control.ChoosePort(1, 1, control_view);
  EXPECT_EQ(control_view.messages,
            std::vector<std::string>{"Both Monitors Cannnot Use the Same Port! Changing Monitor One."});
  EXPECT_FALSE(monitor.channels[0].on);
  EXPECT_FALSE(monitor.channels[1].on);
  EXPECT_EQ(control_view.labels[0], "Channel One is Off!");
}

}  // namespace
}  // namespace zav::printer
