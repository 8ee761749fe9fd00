/*
 * Drives a comm pass by hand, one Run at a time, over a port layer wired to a scripted serial
 * line, a manual clock and a recording view. Text enters through Queue, which has the port layer
 * store it as a packet in the transmit ring; Passes then runs the steps, and the tests compare the
 * bytes on the line, the ring's use and the rows and messages shown. The fixture opens no port
 * itself, so a test that expects output must attach one first. The last test runs the pass on a
 * second thread while the test thread changes the same port layer.
 */
#include "printer/core/comm_pass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer::comm_pass_test {
namespace {

using platform::testing::ScriptedLine;
using platform::testing::ScriptedReply;
using testing::RecordingPortView;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CommTick, Table) {
  // The tick mostly halves as the rate doubles, but 9600 breaks the pattern: halving 80 would give
  // 40, the table wants 60. From 19200 up it stays at 20.
  const std::pair<std::uint32_t, int> table[] = {{600, 640},  {1200, 320}, {2400, 160},
                                                 {4800, 80},  {9600, 60},  {19200, 20},
                                                 {38400, 20}, {57600, 20}, {115200, 20}};
  for (const auto& [baud, ms] : table)
    EXPECT_EQ(CommTickForBaud(baud), std::chrono::milliseconds(ms)) << baud;
  // A rate outside the table gives no tick at all, not that of the nearest entry: 14400 lies
  // between 9600 and 19200 and still has none.
  EXPECT_EQ(CommTickForBaud(14400), std::nullopt);
  EXPECT_EQ(CommTickForBaud(0), std::nullopt);
}

class CommPassTest : public ::testing::Test {
 protected:
  CommPassTest() {
    ports.serial.direct_to_port = true;
    ports.print_manager_shown = true;
  }
  // Opens the line afresh at each call, so a test may call it again after closing the port. A
  // failed ASSERT in here leaves only this helper; the test body goes on without a port.
  void Connect() {
    auto opened = line.open();
    ASSERT_TRUE(opened.channel);
    ports.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(std::move(opened.channel)));
    ports.serial.port_open = true;
    ports.serial.receive_enabled = true;
    ports.ApplySerialTimeouts({10, 100, 10, 1, 2});
  }
  // Takes the same way in as the window side: the bytes and their length go into the shared send
  // record, and the port layer then moves them on. Both fields must be set together.
  void Queue(std::string_view text) {
    ports.send.serial = Bytes(text);
    ports.send.serial_length = static_cast<int>(text.size());
    ports.StringDirectToSerialPort();
  }
  void Passes(int count) {
    // An empty stop token can never ask for a stop, so each Run ends through its own work.
    for (int i = 0; i < count; ++i) pass.Run({});
  }

  // Members are built in the order they stand: the line needs the clock, the port layer needs the
  // three records above it, and the pass needs the port layer and the flag.
  platform::ManualClock clock;
  ScriptedLine line{clock};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  RecordingPortView view;
  PortLayer ports{clock_record, exceptions, view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  std::atomic<bool> auto_download{false};
  int auto_download_calls = 0;
  CommPass pass{ports, auto_download, Hooks()};

 private:
  CommPassHooks Hooks() {
    CommPassHooks hooks;
    hooks.auto_download = [this] { ++auto_download_calls; };
    return hooks;
  }
};

TEST_F(CommPassTest, OnePacketPerStepInOrder) {
  Connect();
  Queue("first");
  Queue("second");
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("first"));
  // One pass more than the single packet left needs, which also shows that an idle step sends
  // nothing twice.
  Passes(2);
  EXPECT_EQ(line.written(), Bytes("firstsecond"));
  EXPECT_EQ(ports.serial.transmit_state, 1);
  EXPECT_EQ(ports.transmit.Used(), 0u);
  EXPECT_EQ(view.RemovedRows(), (std::vector<unsigned>{0, 1}));
  ASSERT_FALSE(view.ChangedRows().empty());
  EXPECT_EQ(view.ChangedRows()[0].status, "Sending ");
}

TEST_F(CommPassTest, PacketDelayCountsPasses) {
  Connect();
  // With a delay of 3, passes one and two write nothing and the third sends the packet.
  ports.serial.packet_delay = 3;
  Queue("a");
  Passes(2);
  EXPECT_TRUE(line.written().empty());
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("a"));
}

TEST_F(CommPassTest, PacketNeedingSeveralWritesArrivesOnceInOrder) {
  Connect();
  line.stall_writes_after(10);
  // The line takes 10 bytes and then stalls; each write that gets through moves the limit 10
  // further. The 25 letters therefore go out as 10, 10 and 5, three writes within one pass.
  line.set_responder([this](std::span<const std::uint8_t>) {
    line.stall_writes_after(line.written().size() + 10);
    return ScriptedReply{};
  });
  Queue("abcdefghijklmnopqrstuvwxy");
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("abcdefghijklmnopqrstuvwxy"));
  EXPECT_EQ(line.writes().size(), 3u);
  EXPECT_EQ(ports.transmit.Used(), 0u);
}

// A port whose timed-out writes leave bytes in its output queue that go out later (a slow line):
// each write hands every byte to the line but reports only the first 10 as gone; the queue empties
// by 10 bytes at each look.
class QueueingPort final : public platform::testing::ForwardingSerialChannel {
 public:
  using ForwardingSerialChannel::ForwardingSerialChannel;
  platform::IoResult write(std::span<const std::uint8_t> data) override {
    auto result = ForwardingSerialChannel::write(data);
    // For 25 bytes the line gets all of them, 15 are counted as still queued and the caller is
    // told 10.
    queued += result.count - std::min<std::size_t>(result.count, 10);
    result.count = std::min<std::size_t>(result.count, 10);
    return result;
  }
  std::error_code clear_comm_error(platform::CommStatus* status) override {
    const auto error = ForwardingSerialChannel::clear_comm_error(status);
    // The queue is reported before it shrinks, so successive looks after that write see 15, 5 and
    // 0.
    if (status) status->out_queue = static_cast<std::uint32_t>(queued);
    queued -= std::min<std::size_t>(queued, 10);
    return error;
  }
  std::size_t queued = 0;
};

TEST_F(CommPassTest, BytesLeftQueuedByATimedOutWriteAreNotSentAgain) {
  auto port = std::make_shared<QueueingPort>(line.open().channel);
  ports.AttachSerialPort(port);
  ports.serial.port_open = true;
  Queue("abcdefghijklmnopqrstuvwxy");
  Passes(1);
  // A sender going by the returned count of 10 alone would send the last 15 letters a second time.
  EXPECT_EQ(line.written(), Bytes("abcdefghijklmnopqrstuvwxy"));
  EXPECT_EQ(port->queued, 0u);
  EXPECT_EQ(ports.transmit.Used(), 0u);
}

TEST_F(CommPassTest, FlushDuringSendStopsBeforeNextWriteAndSparesLaterPacket) {
  Connect();
  line.stall_writes_after(10);
  bool flushed = false;
  // Runs inside the pass's own write, so the flush and the new packet fall between two writes of
  // the old one. The guard keeps this to the first write; otherwise sending "later" would flush
  // and queue again.
  line.set_responder([&](std::span<const std::uint8_t>) {
    if (!flushed) {
      flushed = true;
      ports.FlushAppOutputBuffers();
      Queue("later");  // lands in the slot being sent
    }
    line.stall_writes_after(line.written().size() + 10);
    return ScriptedReply{};
  });
  Queue("abcdefghijklmnopqrstuvwxy");
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("abcdefghij"));
  EXPECT_EQ(ports.transmit.Packet(0), Bytes("later"));
  // The mark must be gone although the send was cut short, and the new packet in the same slot
  // must wait whole for the next pass.
  EXPECT_EQ(ports.transmit.SendingMark(), kNoSlot);
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("abcdefghijlater"));
}

TEST_F(CommPassTest, DeleteDuringSendTouchesOnlyTheCopy) {
  Connect();
  line.stall_writes_after(10);
  // Unlike a flush, deleting the slot does not cut off the packet already on its way. The delete
  // is repeated at each write, so it also meets a slot that is already empty.
  line.set_responder([&](std::span<const std::uint8_t>) {
    ports.DeleteItemSCOPrintMgr("0000");
    line.stall_writes_after(line.written().size() + 10);
    return ScriptedReply{};
  });
  Queue("abcdefghijklmnopqrstuvwxy");
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("abcdefghijklmnopqrstuvwxy"));
  EXPECT_EQ(ports.transmit.Used(), 0u);
}

TEST_F(CommPassTest, NoPortOneStandingMessageAndPacketsKept) {
  Queue("kept");
  Passes(3);
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"Invalid File Handle Writting Serial Port", "Serial Port Error!"}}));
  EXPECT_EQ(ports.transmit.Used(), 1u);
  // A message is held back while the same text is still unanswered, so three passes gave one. Once
  // answered, the next failing pass may show it again, and the packet outlives all of these
  // passes.
  ports.WorkerMessageAnswered("Invalid File Handle Writting Serial Port");
  Passes(1);
  EXPECT_EQ(view.Messages().size(), 2u);
  Connect();
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("kept"));
}

TEST_F(CommPassTest, FailedWriteKeepsThePacket) {
  Connect();
  line.fail_writes(std::make_error_code(std::errc::io_error));
  Queue("again");
  Passes(1);
  EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"Error Writting Serial Port"});
  // An empty error code lifts the failure; the packet is then sent without being queued again.
  line.fail_writes({});
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("again"));
}

TEST_F(CommPassTest, AutoDownloadSendsNothing) {
  Connect();
  auto_download = true;
  Queue("held");
  // Each pass calls the hook in place of sending, hence five calls and no bytes.
  Passes(5);
  EXPECT_TRUE(line.written().empty());
  EXPECT_EQ(auto_download_calls, 5);
}

TEST_F(CommPassTest, EmptySlotCostsOneStep) {
  Connect();
  Queue("a");
  Queue("b");
  Queue("c");
  // Deleting the middle packet leaves a gap and does not move "c" up: pass one sends "a", pass two
  // spends itself on the empty slot, pass three sends "c".
  ports.DeleteItemSCOPrintMgr("0001");
  Passes(2);
  EXPECT_EQ(line.written(), Bytes("a"));
  Passes(1);
  EXPECT_EQ(line.written(), Bytes("ac"));
}

TEST_F(CommPassTest, FullRingStillDrains) {
  Connect();
  for (int i = 0; i < 100; ++i) Queue("p");
  Passes(100);
  EXPECT_EQ(line.written().size(), 100u);
}

TEST_F(CommPassTest, ReceivedBytesBecomeInputPackets) {
  Connect();
  // The largest interval followed by zeros is the Win32 setting for reads that return at once with
  // whatever has arrived.
  ports.ApplySerialTimeouts({platform::kMaxDword, 0, 0, 0, 0});
  const std::vector<std::uint8_t> dc1{0x11, 0x11};
  line.deliver(dc1);
  Passes(1);
  ASSERT_EQ(view.InputRows().size(), 1u);
  EXPECT_EQ(view.InputRows()[0].status, "Printer Powered UP!");
}

// The set-up's time-outs would let a read of the input size wait 3010 ms on a silent line.
TEST_F(CommPassTest, ASilentPrinterPortCostsThePassNoWait) {
  Connect();
  const auto before = clock.now();
  Passes(10);
  EXPECT_EQ(clock.now(), before);
  line.deliver(Bytes("ok"));
  Passes(1);
  EXPECT_EQ(clock.now(), before);
  ASSERT_EQ(view.InputRows().size(), 1u);
  EXPECT_EQ(view.InputRows()[0].status, "ok");
}

TEST_F(CommPassTest, WhatWaitsIsReadInPacketsOfTheInputSize) {
  Connect();
  ports.serial.input_size = 4;
  line.deliver(Bytes("abcdefghij"));
  // One pass takes all ten bytes as 4, 4 and 2; the short rest is not held back until it fills a
  // packet.
  Passes(1);
  std::vector<std::string> packets;
  for (const auto& row : view.InputRows()) packets.push_back(row.status + "/" + row.size);
  EXPECT_EQ(packets, (std::vector<std::string>{"abcd/4 bytes", "efgh/4 bytes", "ij/2 bytes"}));
}

TEST_F(CommPassTest, PortTestSendsHelloThereEachStepUnlessSetUpRuns) {
  Connect();
  ports.serial.port_test_running = true;
  Passes(2);
  EXPECT_EQ(line.written(), Bytes("Hello ThereHello There"));
  ports.serial.setup_in_progress = true;
  Passes(1);
  // The text is 11 bytes long, so 22 is still the sum of the first two passes and the third added
  // nothing.
  EXPECT_EQ(line.written().size(), 22u);
}

TEST_F(CommPassTest, PortTestWithoutPortStops) {
  ports.serial.port_test_running = true;
  Passes(1);
  // The pass itself clears the flag when there is no port to write to.
  EXPECT_FALSE(ports.serial.port_test_running);
  EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"Invalid File Handle Writting Serial Port"});
}

// The comm thread sends while the window side enqueues, deletes, flushes, resizes and disconnects.
TEST_F(CommPassTest, StressWindowSideChangesWhileSending) {
  Connect();
  std::atomic<bool> done{false};
  std::jthread comm([&](std::stop_token stop) {
    while (!done) pass.Run(stop);
  });
  // The periods below are different primes, so the actions meet in changing mixes; in round 0 they
  // all happen.
  for (int round = 0; round < 2000; ++round) {
    Queue("packet of some length");
    if (round % 7 == 0) ports.DeleteItemSCOPrintMgr(SlotCaption(static_cast<unsigned>(round % 100)));
    if (round % 13 == 0) ports.FlushAppOutputBuffers();
    if (round % 17 == 0) ports.FlushAppInputBuffers();
    if (round % 29 == 0)
      ports.SetCapacities(100 + static_cast<unsigned>(round % 900), 100 + static_cast<unsigned>(round % 300));
    if (round % 101 == 0) {
      ports.CloseSerialPort(true);
      Connect();
    }
  }
  // The loop watches this flag and not the stop token, so it must be set before the join. The
  // exception log is read only once the thread has ended.
  done = true;
  comm.join();
  EXPECT_TRUE(exceptions.TakeLines().empty());
}

}  // namespace
}  // namespace zav::printer::comm_pass_test
