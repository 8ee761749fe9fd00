/*
 * Posts blocks to a SerialWriteQueue and checks what comes out at the far end, over a scripted
 * line that can stall or fail writes and, in the last test, over a pseudo-terminal. Post returns
 * before its block is written, so the tests call WaitIdle or poll the line before they look at the
 * output. Each queue is a local that borrows its channel or port, which is declared earlier and so
 * outlives it.
 */
#include "platform/serial_write_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/wait.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Makes a view, not a copy: the string must live until Post returns, which a temporary built from
// a literal does.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class SerialWriteQueueTest : public ::testing::Test {
 protected:
  SerialWriteQueueTest() : line_(clock_) { channel_ = std::move(line_.open().channel); }
  ManualClock clock_{false};
  testing::ScriptedLine line_;
  std::unique_ptr<SerialChannel> channel_;
};

TEST_F(SerialWriteQueueTest, BlocksLeaveInOrderEachACopyOfTheCallersBuffer) {
  SerialWriteQueue queue(*channel_);
  std::string buffer;
  for (int i = 0; i < 50; ++i) {
    buffer = "^P|" + std::to_string(i) + "|^";
    ASSERT_TRUE(queue.Post(AsBytes(buffer)));
    // The size stays the same, so the bytes are overwritten in place and a queue that kept only
    // the view would send X's.
    buffer.assign(buffer.size(), 'X');  // reused at once, as the caller may
  }
  ASSERT_TRUE(queue.WaitIdle(5s));
  const auto writes = line_.writes();
  // One write per block: none merged, none split.
  ASSERT_EQ(writes.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    const auto& w = writes[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::string(w.begin(), w.end()), "^P|" + std::to_string(i) + "|^");
  }
  EXPECT_EQ(queue.queued_bytes(), 0u);
  EXPECT_EQ(queue.failed_blocks(), 0u);
}

TEST_F(SerialWriteQueueTest, PostNeverWaitsForALineThatTakesNothing) {
  line_.stall_writes_after(1);
  SerialWriteQueue queue(*channel_);
  ASSERT_TRUE(queue.Post(AsBytes("first")));
  ASSERT_TRUE(queue.Post(AsBytes("second")));
  // 5 + 6: a block counts in full until its write ends, even if its first byte has already gone
  // out.
  EXPECT_EQ(queue.queued_bytes(), 11u);
  EXPECT_FALSE(queue.WaitIdle(0ms));
  // Without this wait, Discard could drop "first" as well and no write would be left to fail.
  ASSERT_TRUE(testing::WaitUntil([&] { return line_.written().size() == 1; }));  // "first" has started
  queue.Discard();                                                               // "second" had not
  channel_->close();  // wakes the write of "first", as closing the port does
  ASSERT_TRUE(queue.WaitIdle(5s));
  // Only the interrupted write counts as failed; the discarded block does not.
  EXPECT_EQ(queue.failed_blocks(), 1u);
  EXPECT_EQ(queue.last_error(), std::errc::operation_canceled);
  EXPECT_EQ(line_.written(), Bytes{'f'});
  EXPECT_EQ(queue.queued_bytes(), 0u);
}

TEST_F(SerialWriteQueueTest, AFullQueueRefusesTheBlockThatWouldPassItsLimit) {
  // With no byte accepted, "12345" keeps its 5 bytes of room during the posts below.
  line_.stall_writes_after(0);
  SerialWriteQueue queue(*channel_, 8);
  EXPECT_TRUE(queue.Post(AsBytes("12345")));
  // 5 + 4 = 9 passes the limit of 8; the refusal takes no room, so the next 3 bytes fit exactly.
  EXPECT_FALSE(queue.Post(AsBytes("6789")));
  EXPECT_TRUE(queue.Post(AsBytes("678")));
  EXPECT_EQ(queue.queued_bytes(), 8u);
  channel_->close();  // wakes the stalled write
  ASSERT_TRUE(queue.WaitIdle(5s));
}

TEST_F(SerialWriteQueueTest, FailedWritesAreCountedAndTheNextBlockGoesOn) {
  line_.fail_writes(std::make_error_code(std::errc::io_error));
  SerialWriteQueue queue(*channel_);
  ASSERT_TRUE(queue.Post(AsBytes("one")));
  ASSERT_TRUE(queue.Post(AsBytes("two")));
  ASSERT_TRUE(queue.WaitIdle(5s));
  EXPECT_EQ(queue.failed_blocks(), 2u);
  EXPECT_EQ(queue.last_error(), std::errc::io_error);
  // An empty error code lets writes succeed again.
  line_.fail_writes({});
  ASSERT_TRUE(queue.Post(AsBytes("after")));
  ASSERT_TRUE(queue.WaitIdle(5s));
  EXPECT_EQ(line_.written(), Bytes({'a', 'f', 't', 'e', 'r'}));
}

TEST(SerialWriteQueueOnAPseudoTerminal, EveryBlockArrivesInOrder) {
  auto pty = PseudoTerminal::open();
  SerialPort port;
  ASSERT_FALSE(port.open(pty.slave_path()));
  Bytes expected;
  {
    SerialWriteQueue queue(port);
    for (int i = 0; i < 200; ++i) {
      const std::string block = "line " + std::to_string(i) + "\r\n";
      expected.insert(expected.end(), block.begin(), block.end());
      ASSERT_TRUE(queue.Post(AsBytes(block)));
    }
    ASSERT_TRUE(queue.WaitIdle(5s));
  }
  // About 1.9 kB is compared byte for byte, so a changed "\r\n" would fail too.
  EXPECT_EQ(pty.receive(), expected);
}

}  // namespace
}  // namespace platform
