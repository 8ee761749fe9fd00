/*
 * Checks wait_fd, which waits on one descriptor, a wake descriptor and a deadline together, and
 * the Deadline type that bounds it. Pipes are brought into the state each outcome needs: ready,
 * woken, hangup or timeout; a number that is not open gives failed. Passing -1 leaves that
 * descriptor out of the wait. Where the deadline is never, a missed event hangs the test instead
 * of passing as a timeout.
 */
#include "platform/fd_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/byte_channel.h"
#include "platform/testing/pipe.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Non-blocking at both ends.
struct Pipe : testing::Pipe {
  // EXPECT_TRUE because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  Pipe() : testing::Pipe(O_CLOEXEC | O_NONBLOCK) { EXPECT_TRUE(write_end.valid()); }
};

TEST(FdWaitTest, ReadyWhenTheDescriptorIsReady) {
  Pipe pipe;
  const WakeEvent wake;
  ASSERT_EQ(::write(pipe.write_end.get(), "x", 1), 1);
  const auto result = wait_fd(pipe.read_end.get(), POLLIN, wake.fd(), Deadline::never());
  EXPECT_EQ(result.result, FdReady::ready);
  EXPECT_FALSE(result.peer_gone);
}

TEST(FdWaitTest, AWakeFromAnotherThreadEndsAnEndlessWaitAndStaysUntilDrained) {
  Pipe pipe;
  const WakeEvent wake;
  std::jthread waker([&] { wake.signal(); });
  EXPECT_EQ(wait_fd(pipe.read_end.get(), POLLIN, wake.fd(), Deadline::never()).result, FdReady::woken);
  waker.join();
  // The earlier woken result did not use up the signal; only drain() clears it, as the timeout
  // below shows.
  EXPECT_EQ(wait_fd(-1, 0, wake.fd(), Deadline::never()).result, FdReady::woken) << "still signalled";
  wake.drain();
  EXPECT_EQ(wait_fd(-1, 0, wake.fd(), Deadline::in_real(0ms)).result, FdReady::timeout);
}

TEST(FdWaitTest, APeerThatHangsUpIsReported) {
  Pipe pipe;
  pipe.write_end.reset();
  // No events are asked for, yet poll reports a hang-up regardless, so the writer's departure ends
  // the wait.
  const auto result = wait_fd(pipe.read_end.get(), 0, -1, Deadline::never());
  EXPECT_EQ(result.result, FdReady::hangup);
  EXPECT_TRUE(result.peer_gone);
  Pipe with_data;
  ASSERT_EQ(::write(with_data.write_end.get(), "x", 1), 1);
  with_data.write_end.reset();
  // The byte written before the close is still in the pipe, so ready comes before hangup, and
  // peer_gone tells that no more will follow.
  const auto ready = wait_fd(with_data.read_end.get(), POLLIN, -1, Deadline::never());
  EXPECT_EQ(ready.result, FdReady::ready) << "data first";
  EXPECT_TRUE(ready.peer_gone);
}

TEST(FdWaitTest, ADeadlineEndsTheWaitNotBefore) {
  Pipe pipe;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_fd(pipe.read_end.get(), POLLIN, -1, Deadline::in_real(20ms)).result, FdReady::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_EQ(wait_fd(-1, 0, -1, Deadline::in_real(-5ms)).result, FdReady::timeout) << "a past deadline";
}

TEST(FdWaitTest, ADescriptorThatIsNotOpenFails) {
  constexpr int kNotOpen = 999'999;
  ASSERT_LT(::fcntl(kNotOpen, F_GETFD), 0);
  const auto result = wait_fd(kNotOpen, POLLIN, -1, Deadline::never());
  EXPECT_EQ(result.result, FdReady::failed);
  EXPECT_EQ(result.error, std::errc::bad_file_descriptor);
}

TEST(DeadlineTest, ClockTimeBecomesRealTimeAndNoLimitStaysNever) {
  const ScaledClock fast(0.001);
  // 60,000 ms on the clock × 0.001 = 60 ms of real time, and remaining() only shrinks from there.
  const auto deadline = Deadline::after(fast, std::chrono::milliseconds(60'000));
  ASSERT_TRUE(deadline.remaining());
  EXPECT_LE(*deadline.remaining(), 60ms);
  EXPECT_TRUE(Deadline::after(fast, std::optional<std::uint64_t>()).is_never());
  // The saturated total counts as no limit, just like an empty optional, instead of becoming a
  // very distant deadline.
  EXPECT_TRUE(Deadline::after(fast, std::optional<std::uint64_t>(kUnlimitedMs)).is_never());
  EXPECT_FALSE(Deadline::never().remaining());
  const auto soon = Deadline::in_real(1ms);
  EXPECT_TRUE(Deadline::earliest(Deadline::never(), soon).remaining());
  EXPECT_LE(*Deadline::earliest(Deadline::in_real(1h), soon).remaining(), 1ms);
}

}  // namespace
}  // namespace platform
