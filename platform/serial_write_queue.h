#pragma once
// Writes started and not waited for, as overlapped writes on a Windows comm handle are: each posted
// block is copied into an ordered queue that the queue's own thread writes out on the channel, so
// the caller never blocks and may reuse its buffer at once. Blocks leave whole and in the order
// posted; a block that the channel fails to take is counted and the next one goes on.
//
// Threads: every call may come from any thread. The queue's thread is the channel's only writer
// while the queue lives; reads may go on meanwhile (one reader and one writer, as a SerialPort
// allows). Destroying the queue drops the blocks not yet started and waits for the write in
// progress: close the channel first when that write may never end (a line that takes nothing and
// has no write time-out). The thread sleeps while nothing is queued.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/byte_channel.h"

namespace platform {

class SerialWriteQueue {
 public:
  // More than this many bytes waiting: further blocks are refused (the driver's output queue is full).
  static constexpr std::size_t kDefaultLimit = std::size_t{1} << 20;

  explicit SerialWriteQueue(ByteChannel& channel, std::size_t limit = kDefaultLimit);
  ~SerialWriteQueue();
  SerialWriteQueue(const SerialWriteQueue&) = delete;
  SerialWriteQueue& operator=(const SerialWriteQueue&) = delete;

  // Queues a copy of the block; false (nothing queued) when it would pass the limit.
  bool Post(std::span<const std::uint8_t> block);
  // Drops the blocks not yet started; the one being written goes on.
  void Discard();
  // Waits until every block posted so far has been written or has failed, at most `limit` (real
  // time). True when nothing is left.
  bool WaitIdle(std::chrono::milliseconds limit);

  std::size_t queued_bytes() const;  // posted and not yet written, the block in progress included
  std::size_t failed_blocks() const;
  std::error_code last_error() const;

 private:
  void Run(std::stop_token stop);

  ByteChannel& channel_;
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable_any work_;
  std::condition_variable idle_;
  std::deque<std::vector<std::uint8_t>> blocks_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  std::size_t failed_ = 0;
  std::error_code last_error_;
  std::jthread thread_;  // last: starts once everything above is built
};

}  // namespace platform
