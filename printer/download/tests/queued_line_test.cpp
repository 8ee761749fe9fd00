/*
 * Checks which bytes reach a scripted line through a QueuedLine, in which settings, in what order
 * and on which thread. The base fixture's responder records every write together with the settings
 * in force at that moment. A second fixture wraps the line in a channel that can take writes on
 * the caller's thread, and two atomics let a test make that channel hold back. Tests of frame
 * timing hold the manual clock and advance it by hand, while tests that depend on the queue's own
 * thread poll with WaitUntil.
 */
#include "printer/download/queued_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/wait.h"

namespace zav::printer::download {
namespace {

// One write as the line saw it. The responder leaves writer out of its braces, so the default
// initialiser fills it with the thread that builds the record, which is the thread doing the
// write.
struct Written {
  std::vector<std::uint8_t> bytes;
  platform::Parity parity;
  std::uint32_t baud;
  std::thread::id writer = std::this_thread::get_id();
};

class QueuedLineTest : public ::testing::Test {
 protected:
  QueuedLineTest() {
    line_.set_responder([this](std::span<const std::uint8_t> bytes) {
      // The settings are sampled during the write, so a later change of parity or baud cannot
      // alter what is recorded for this one.
      const auto settings = line_.line_settings();
      std::lock_guard lock(mutex_);
      written_.push_back({{bytes.begin(), bytes.end()}, settings.parity, settings.baud});
      return platform::testing::ScriptedReply{};
    });
    auto opened = line_.open();
    queued_ = std::make_unique<QueuedLine>(std::move(opened.channel));
  }
  // Returns a copy made under the lock, because the queue's thread may append while a test is
  // still comparing.
  std::vector<Written> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  // Bytes accepted but not yet finished, as the queue reports them through its status call. An
  // error code that converts to false means success.
  std::uint32_t OutQueue() {
    platform::CommStatus status;
    EXPECT_FALSE(queued_->clear_comm_error(&status));
    return status.out_queue;
  }

  platform::ManualClock clock_;
  platform::testing::ScriptedLine line_{clock_};
  std::mutex mutex_;
  std::vector<Written> written_;
  // Declared last in this fixture, so it is destroyed first, while the line, the mutex and the
  // vector that the responder uses still exist.
  std::unique_ptr<QueuedLine> queued_;
};

TEST_F(QueuedLineTest, AFrameGoesOutWithItsSTXInMarkParityAndTheRestInSpaceParity) {
  platform::LineSettings settings;
  settings.baud = 19200;
  ASSERT_FALSE(queued_->set_line_settings(settings));
  const std::uint8_t frame[] = {0x02, 0x12, 0x05, 0x34, 0x44};
  const auto result = queued_->write_frame(frame);
  EXPECT_FALSE(result.error);
  // The count covers the whole frame, although it leaves in two writes of 1 and 4 bytes.
  EXPECT_EQ(result.count, 5u);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return written().size() == 2; }));
  const auto sent = written();
  EXPECT_EQ(sent[0].bytes, std::vector<std::uint8_t>{0x02});
  EXPECT_EQ(sent[0].parity, platform::Parity::mark);
  EXPECT_EQ(sent[1].bytes, (std::vector<std::uint8_t>{0x12, 0x05, 0x34, 0x44}));
  EXPECT_EQ(sent[1].parity, platform::Parity::space);
  EXPECT_EQ(sent[1].baud, 19200u);
  // The responder records a write while that write is still running, so the count may reach zero a
  // little after the second record appears.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return OutQueue() == 0; }));
}

TEST_F(QueuedLineTest, WritesToAStalledLineReturnAtOnceAndCountInTheOutputQueue) {
  line_.stall_writes_after(1);  // the first byte leaves, then the line holds
  const std::uint8_t first[] = {1, 2, 3};
  const std::uint8_t second[] = {4, 5};
  EXPECT_EQ(queued_->write(first).count, 3u);
  EXPECT_EQ(queued_->write(second).count, 2u);
  // The first write must have begun before the purge below. Otherwise the purge could drop it too,
  // and the count would not stay at 3.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return line_.written().size() == 1; }));
  // 3 + 2: the byte that has already left still counts, because the write it belongs to has not
  // finished.
  EXPECT_EQ(OutQueue(), 5u);
  // The output purge drops what has not begun at once; the held write stays counted.
  EXPECT_FALSE(queued_->purge(platform::kPurgeTxClear | platform::kPurgeRxClear));
  EXPECT_EQ(OutQueue(), 3u);
}

// A queued write reports success when it is accepted, so a failure on the line can only surface in
// a later call.
TEST_F(QueuedLineTest, AWriteThatFailedInTheQueueIsReportedByTheNextWrite) {
  line_.fail_writes(std::make_error_code(std::errc::io_error));
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_FALSE(queued_->write(bytes).error);
  // Waits until the queue has tried the write. A failed write leaves the count as well, so zero
  // here does not mean the bytes were sent.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return OutQueue() == 0; }));
  EXPECT_EQ(queued_->write(bytes).error, std::make_error_code(std::errc::io_error));
  line_.fail_writes({});
  // The stored error was handed over by the write before, so it is not reported a second time.
  EXPECT_FALSE(queued_->write(bytes).error);
}

TEST_F(QueuedLineTest, SettingsChangedBehindQueuedWritesApplyInTheirTurn) {
  // Slow bytes keep the first write under way while the new settings and the second write line up
  // behind it.
  line_.set_write_byte_time(std::chrono::milliseconds(10));
  platform::LineSettings fast;
  fast.baud = 115200;
  const std::uint8_t bytes[] = {1, 2, 3};
  queued_->write(bytes);
  ASSERT_FALSE(queued_->set_line_settings(fast));
  platform::LineSettings seen;
  queued_->get_line_settings(seen);
  EXPECT_EQ(seen.baud, 115200u);  // as queued
  queued_->write(bytes);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return written().size() == 2; }));
  // The rate the line had before the change. The first write was queued ahead of the new settings,
  // so it keeps 9600.
  EXPECT_EQ(written()[0].baud, 9600u);
  EXPECT_EQ(written()[1].baud, 115200u);
}

// A line whose driver takes writes at once, as a serial port does, unless it is held; `held_output`
// is what its output queue still holds.
class TakesAtOnce final : public platform::testing::ForwardingSerialChannel {
 public:
  // Keeps references to the fixture's atomics, so a test can still change the behaviour after the
  // channel has been handed over to the QueuedLine.
  TakesAtOnce(std::unique_ptr<platform::SerialChannel> inner, const std::atomic<bool>& held,
              const std::atomic<std::uint32_t>& held_output, std::atomic<int>& settings_set)
      : ForwardingSerialChannel(std::move(inner)), held_(held), held_output_(held_output), settings_set_(settings_set) {}
  std::error_code set_line_settings(const platform::LineSettings& settings) override {
    // Counts the set-ups that get as far as the line, which shows whether a deferred one was
    // really held back.
    ++settings_set_;
    return ForwardingSerialChannel::set_line_settings(settings);
  }
  platform::IoResult write_now(std::span<const std::uint8_t> data) override {
    // An empty result carries no error and no bytes taken, and the QueuedLine then sends the data
    // through its queue.
    if (held_) return {};
    return write(data);
  }
  std::error_code output_queued(std::uint32_t& count) const override {
    // The figure is whatever the test put there. It is not worked out from the bytes written.
    count = held_output_;
    return {};
  }

 private:
  const std::atomic<bool>& held_;
  const std::atomic<std::uint32_t>& held_output_;
  std::atomic<int>& settings_set_;
};

class QueuedLineOnAQuietLineTest : public QueuedLineTest {
 protected:
  // The base constructor has already built a queue on a plain channel, and this one replaces it.
  // The atomics are initialised before this body runs, so the channel can refer to them, and the
  // set-up below leaves settings_set_ at 1.
  QueuedLineOnAQuietLineTest() {
    auto opened = line_.open();
    queued_ = std::make_unique<QueuedLine>(
        std::make_unique<TakesAtOnce>(std::move(opened.channel), held_, held_output_, settings_set_));
    platform::LineSettings settings;
    settings.baud = 19200;
    EXPECT_FALSE(queued_->set_line_settings(settings));
  }
  static constexpr std::uint8_t kFrame[] = {0x02, 0x12, 0x05, 0x34};
  // kFrame without its first byte, which goes out separately in mark parity.
  const std::vector<std::uint8_t> rest_{0x12, 0x05, 0x34};
  const std::thread::id caller_ = std::this_thread::get_id();
  std::atomic<bool> held_{false};
  std::atomic<std::uint32_t> held_output_{0};
  std::atomic<int> settings_set_{0};  // calls that reached the line
};

// A deferred set-up on a quiet line goes to the line with its next use: before a frame the line
// switches once, straight to the frame's mark parity at the new rate; before a read, as it is. A set-up
// that is not deferred goes at once (so an opening hears the driver's refusal).
TEST_F(QueuedLineOnAQuietLineTest, ADeferredSetUpTakesEffectWithTheLinesNextUse) {
  // With the clock held, time moves when the test advances it, so the queue's thread cannot send
  // the rest of the frame early.
  const platform::ManualClock::Hold hold(clock_);
  EXPECT_EQ(settings_set_, 1);  // the fixture's own set-up
  settings_set_ = 0;
  platform::LineSettings networked;
  networked.baud = 19200;
  networked.parity = platform::Parity::space;
  EXPECT_FALSE(queued_->defer_line_settings(networked));
  EXPECT_EQ(settings_set_, 0);
  queued_->start_frame(kFrame);
  // One switch and not two: the deferred space parity is never set on its own before the frame's
  // mark parity.
  EXPECT_EQ(settings_set_, 1);
  clock_.advance(std::chrono::microseconds(573));
  queued_->finish_frame();
  // The second switch is to space parity, for the rest of the frame.
  EXPECT_EQ(settings_set_, 2);
  const auto sent = written();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].parity, platform::Parity::mark);
  EXPECT_EQ(sent[0].baud, 19200u);
  EXPECT_EQ(sent[1].parity, platform::Parity::space);

  platform::LineSettings plain;
  plain.baud = 9600;
  EXPECT_FALSE(queued_->defer_line_settings(plain));
  // The deferred 9600 has not reached the line yet, so the rate of the frame is still in force.
  EXPECT_EQ(line_.line_settings().baud, 19200u);
  platform::CommTimeouts immediate;
  immediate.read_interval = platform::kMaxDword;  // the read returns at once
  ASSERT_FALSE(queued_->set_timeouts(immediate));
  std::uint8_t buffer[8];
  queued_->read(buffer);
  // The read itself brought the deferred settings to the line, as the third set-up since the
  // counter was reset.
  EXPECT_EQ(settings_set_, 3);
  EXPECT_EQ(line_.line_settings().baud, 9600u);
  EXPECT_EQ(line_.line_settings().parity, platform::Parity::none);
}

TEST_F(QueuedLineOnAQuietLineTest, AWriteOnAQuietLineGoesOutOnTheCallersThread) {
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(queued_->write(bytes).count, 3u);
  // No wait is needed, because the write has reached the line before the call returns.
  const auto sent = written();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(sent[0].writer, caller_);
}

TEST_F(QueuedLineOnAQuietLineTest, WhatTheLineCannotTakeAtOnceGoesThroughTheQueue) {
  held_ = true;
  const std::uint8_t bytes[] = {1, 2, 3};
  // The caller sees the same count as on a quiet line. Only the thread that does the writing
  // differs.
  EXPECT_EQ(queued_->write(bytes).count, 3u);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return written().size() == 1; }));
  EXPECT_NE(written()[0].writer, caller_);
}

TEST_F(QueuedLineOnAQuietLineTest, ABegunFrameSendsItsRestWhenFinishedAfterOneCharacterTime) {
  const platform::ManualClock::Hold hold(clock_);
  // All 4 bytes are accepted, although only the first has gone out. The other 3 show up in the
  // output queue below.
  EXPECT_EQ(queued_->start_frame(kFrame).count, 4u);
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(written()[0].bytes, std::vector<std::uint8_t>{0x02});
  EXPECT_EQ(written()[0].parity, platform::Parity::mark);
  EXPECT_EQ(OutQueue(), 3u);
  // 11 bits at 19200 baud.
  EXPECT_EQ(queued_->frame_due(), clock_.now() + std::chrono::nanoseconds(572'916));
  // The first whole microsecond past the due time of 572.916 microseconds.
  clock_.advance(std::chrono::microseconds(573));
  queued_->finish_frame();
  const auto sent = written();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, rest_);
  EXPECT_EQ(sent[1].parity, platform::Parity::space);
  EXPECT_EQ(sent[1].writer, caller_);
  EXPECT_FALSE(queued_->frame_due());
  EXPECT_EQ(OutQueue(), 0u);
}

// finish_frame sends the rest itself only if the character time has passed and the driver's output
// queue is empty. Each row breaks one condition: 100 microseconds is short of 573, and 600 is
// enough but one byte is still held. In both rows the queue's thread sends the rest later.
TEST_F(QueuedLineOnAQuietLineTest, ARestNotYetDueOrBehindAHeldSTXIsLeftToTheQueue) {
  struct Case {
    const char* name;
    std::chrono::microseconds after;
    std::uint32_t held_output;
  };
  for (const Case& c : {Case{"finished too early", std::chrono::microseconds(100), 0},
                        Case{"STX still queued", std::chrono::microseconds(600), 1}}) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex_);
      // Both rows share one fixture, so the records of the first must not count in the second.
      written_.clear();
    }
    held_output_ = c.held_output;
    {
      const platform::ManualClock::Hold hold(clock_);
      queued_->start_frame(kFrame);
      clock_.advance(c.after);
      queued_->finish_frame();
      EXPECT_EQ(written().size(), 1u);
      // Once a thread sleeps on the clock, the queue has looked at the rest and decided to wait.
      // Without this, the next check could pass merely because the queue had not run yet.
      ASSERT_TRUE(clock_.wait_for_sleepers(1));
      EXPECT_EQ(written().size(), 1u);  // the queue waits until the rest is due and the STX has left
      // Clears the held byte before the clock is released, since the queue will not send the rest
      // while the driver still holds it.
      held_output_ = 0;
    }
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return written().size() == 2; }));
    EXPECT_EQ(written()[1].bytes, rest_);
    EXPECT_EQ(written()[1].parity, platform::Parity::space);
    EXPECT_NE(written()[1].writer, caller_);
  }
}

// The write finds the rest of the frame pending and lines up behind it, so the order is STX, rest,
// then 9. No finish_frame call is needed.
TEST_F(QueuedLineOnAQuietLineTest, AWriteAfterABegunFrameFollowsItsRest) {
  queued_->start_frame(kFrame);
  const std::uint8_t next[] = {9};
  EXPECT_EQ(queued_->write(next).count, 1u);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return written().size() == 3; }));
  const auto sent = written();
  EXPECT_EQ(sent[1].bytes, rest_);
  EXPECT_EQ(sent[2].bytes, std::vector<std::uint8_t>{9});
  // The line stays in the frame's space parity, and the plain write that follows goes out in it.
  EXPECT_EQ(sent[2].parity, platform::Parity::space);
  EXPECT_FALSE(queued_->frame_due());
}

}  // namespace
}  // namespace zav::printer::download
