/*
 * Blocks pass from the posting caller through a deque guarded by one mutex to a single thread,
 * which writes them to the channel one at a time. The byte count, writing flag and failure record
 * share that mutex, which is released during a write so that posting and queries stay quick. One
 * condition wakes the thread for work, the other wakes those waiting for idle.
 */
#include "platform/serial_write_queue.h"

#include <utility>

namespace platform {

SerialWriteQueue::SerialWriteQueue(ByteChannel& channel, std::size_t limit)
    : channel_(channel), limit_(limit), thread_([this](std::stop_token stop) { Run(stop); }) {}

SerialWriteQueue::~SerialWriteQueue() {
  // Must come before the stop request: the wait in Run still returns true while blocks remain, so
  // a stop alone would write them all out first.
  Discard();
  thread_.request_stop();
  thread_.join();
}

bool SerialWriteQueue::Post(std::span<const std::uint8_t> block) {
  if (block.empty()) return true;
  {
    const std::lock_guard lock(mutex_);
    if (queued_bytes_ + block.size() > limit_) return false;
    blocks_.emplace_back(block.begin(), block.end());
    queued_bytes_ += block.size();
  }
  work_.notify_one();
  return true;
}

void SerialWriteQueue::Discard() {
  {
    const std::lock_guard lock(mutex_);
    // Subtracting instead of zeroing keeps the block in progress counted: with 100 bytes being
    // written and 200 waiting, 100 remain.
    for (const auto& block : blocks_) queued_bytes_ -= block.size();
    blocks_.clear();
  }
  idle_.notify_all();
}

bool SerialWriteQueue::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return blocks_.empty() && !writing_; });
}

std::size_t SerialWriteQueue::queued_bytes() const {
  const std::lock_guard lock(mutex_);
  return queued_bytes_;
}

std::size_t SerialWriteQueue::failed_blocks() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

std::error_code SerialWriteQueue::last_error() const {
  const std::lock_guard lock(mutex_);
  return last_error_;
}

void SerialWriteQueue::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!work_.wait(lock, stop, [this] { return !blocks_.empty(); })) return;
    std::vector<std::uint8_t> block = std::move(blocks_.front());
    blocks_.pop_front();
    writing_ = true;
    lock.unlock();
    const IoResult result = channel_.write(block);
    lock.lock();
    writing_ = false;
    queued_bytes_ -= block.size();
    // A short count without an error is also a failure, recorded as timed_out.
    if (!result || result.count < block.size()) {
      ++failed_;
      last_error_ = result.error ? result.error : std::make_error_code(std::errc::timed_out);
    }
    if (blocks_.empty()) idle_.notify_all();
  }
}

}  // namespace platform
