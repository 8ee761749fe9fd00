#pragma once
// A serial line whose writes never hold up the comm pass. A write on a quiet line goes straight to
// the driver without waiting (nothing wakes another thread); what the driver cannot take at once,
// and every write behind it, joins a queue that the line's own thread writes out in order. A
// networked frame is one write: its STX goes out with mark parity, then, once the STX has left the
// line and one character time has passed, the rest with space parity. The pass starts its frames
// with start_frame and finishes them together with finish_frame after one wait; write_frame leaves
// the whole frame to the thread. The output count of clear_comm_error includes what waits in the
// queue, so an empty output queue means the line is quiet. A write that failed in the queue is
// reported by the next write. Line settings changed while writes wait take effect in their turn;
// get_line_settings gives the settings as queued. defer_line_settings leaves settings for a quiet
// line's next use (a write, a frame, a read or a status), so a set-up followed by a frame switches
// the line once, straight to the frame's mark parity; a driver's refusal is reported by that use.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/byte_channel.h"

namespace zav::printer::download {

class QueuedLine final : public platform::SerialChannel {
 public:
  explicit QueuedLine(std::unique_ptr<platform::SerialChannel> line);
  ~QueuedLine() override;
  QueuedLine(const QueuedLine&) = delete;
  QueuedLine& operator=(const QueuedLine&) = delete;

  bool is_open() const override;
  void close() override;
  std::error_code set_timeouts(const platform::CommTimeouts& timeouts) override;
  platform::CommTimeouts timeouts() const override;
  platform::IoResult read(std::span<std::uint8_t> buffer) override;
  // On a quiet line the bytes go straight to the driver and what it does not take at once is
  // queued; otherwise they queue behind what waits. count is their number; a direct write that
  // fails returns its error at once.
  platform::IoResult write(std::span<const std::uint8_t> data) override;
  // Queues a networked frame (STX first).
  platform::IoResult write_frame(std::span<const std::uint8_t> frame);
  // A networked frame begun at once when the line is quiet: the STX is written and the rest waits
  // for finish_frame (or for the line's next call, which queues it). Otherwise as write_frame.
  // `mark_refused` tells a failure of the mark parity before the STX from one of the STX itself.
  platform::IoResult start_frame(std::span<const std::uint8_t> frame, bool* mark_refused = nullptr);
  // When the rest of a begun frame may go, if one is begun.
  std::optional<platform::Clock::TimePoint> frame_due() const;
  // Sends the rest of a begun frame once its STX has left (queued when the STX is still waiting).
  void finish_frame();
  // The output flags also drop the queued writes that have not begun; a write in flight runs on.
  std::error_code purge(unsigned flags) override;
  std::error_code clear_comm_error(platform::CommStatus* status = nullptr) override;
  std::error_code get_line_settings(platform::LineSettings& settings) const override;
  std::error_code set_line_settings(const platform::LineSettings& settings) override;
  // As set_line_settings, but on a quiet line the settings wait for its next use.
  std::error_code defer_line_settings(const platform::LineSettings& settings);
  std::error_code set_dtr(bool on) override;
  std::error_code set_rts(bool on) override;
  std::error_code modem_status(std::uint32_t& status) const override;
  const platform::Clock& clock() const override;

 private:
  // kFrameRest: the space-parity rest of a frame whose STX is on its way, due at `due`.
  enum class Kind { kBytes, kFrame, kFrameRest, kSettings };
  struct Job {
    Kind kind;
    std::vector<std::uint8_t> bytes;
    platform::LineSettings settings;
    platform::Clock::TimePoint due{};
  };
  platform::IoResult Queue(Job job);
  // With mutex_ held: joins the queue and wakes the thread.
  platform::IoResult Push(Job job);
  // With mutex_ held on a line that is not quiet: the settings take effect in their turn.
  void QueueSettings(const platform::LineSettings& settings);
  // With mutex_ held: nothing queued, in flight or begun, so the caller may use the line itself.
  bool Quiet() const;
  // With mutex_ held: a begun frame's rest goes to the queue, ahead of whatever comes next.
  void QueueBegunFrame();
  // With mutex_ held on a quiet line: writes what the line takes at once and queues the rest.
  platform::IoResult WriteDirect(std::span<const std::uint8_t> data);
  // With mutex_ and line_mutex_ held: settings set on a quiet line and not yet on it go there now.
  std::error_code ApplyWanted();
  // The same for the calls that do not write: takes both locks when something is to be applied.
  std::error_code ApplyWantedBeforeUse();
  void Run(std::stop_token stop);
  std::error_code Perform(const Job& job, std::stop_token stop);
  std::error_code SendFrameRest(const Job& job, std::stop_token stop);
  std::error_code WriteAll(std::span<const std::uint8_t> bytes);

  std::unique_ptr<platform::SerialChannel> line_;
  mutable std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<Job> jobs_;
  std::size_t pending_bytes_ = 0;  // queued and in flight
  bool running_ = false;           // the thread is at the line
  std::error_code failed_;         // a queued write that failed, for the next write
  platform::LineSettings settings_;
  bool settings_wanted_ = false;  // settings_ is not on the quiet line yet
  std::optional<Job> begun_frame_;  // a frame's rest after start_frame
  std::mutex line_mutex_;  // the line itself: the thread while it works, the direct calls after mutex_
  std::jthread thread_;
};

// Opens through `opener` and puts the queue in front of the channel.
platform::SerialOpener QueuedOpener(platform::SerialOpener opener);

}  // namespace zav::printer::download
