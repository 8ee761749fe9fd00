/*
 * Wraps a serial line so that a write is accepted even when the line cannot take it all: what fits
 * goes out directly, the rest becomes jobs that one thread performs in order. A frame sends its
 * first byte with mark parity and the rest with space parity, either wholly on the thread or begun
 * by start_frame and completed by finish_frame. mutex_ guards the queue, the settings and the
 * counters, line_mutex_ the steps that write or change settings; where both are held, mutex_ is
 * taken first. A failure on the thread waits in failed_ for the next write or frame.
 */
#include "printer/download/queued_line.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zav::printer::download {
namespace {

// One character of 11 bits (start, 8 data, parity, stop) at the line's rate.
platform::Clock::Duration CharacterTime(std::uint32_t baud) {
  // At 9600 this is about 1.146 ms; max keeps a rate of 0 from dividing by zero.
  return std::chrono::nanoseconds(11'000'000'000LL / std::max<std::uint32_t>(baud, 1));
}

std::error_code Closed() { return std::make_error_code(std::errc::bad_file_descriptor); }

}  // namespace

QueuedLine::QueuedLine(std::unique_ptr<platform::SerialChannel> line) : line_(std::move(line)) {
  // Read before the thread starts, so settings_ needs no lock here.
  line_->get_line_settings(settings_);
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

QueuedLine::~QueuedLine() { close(); }

bool QueuedLine::is_open() const { return line_->is_open(); }

void QueuedLine::close() {
  {
    std::lock_guard lock(mutex_);
    // The thread ends only once the queue is empty, even after a stop request, so the jobs must go
    // first.
    jobs_.clear();
    begun_frame_.reset();
    pending_bytes_ = 0;
  }
  thread_.request_stop();
  line_->close();  // wakes a write in flight
  // A thread cannot join itself, hence the comparison of ids.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::error_code QueuedLine::set_timeouts(const platform::CommTimeouts& timeouts) {
  return line_->set_timeouts(timeouts);
}

platform::CommTimeouts QueuedLine::timeouts() const { return line_->timeouts(); }

platform::IoResult QueuedLine::read(std::span<std::uint8_t> buffer) {
  if (const auto error = ApplyWantedBeforeUse()) return {error, 0};
  return line_->read(buffer);
}

std::error_code QueuedLine::ApplyWanted() {
  if (!settings_wanted_) return {};
  // Cleared before the attempt: a refused setting is reported once and not tried again on each
  // use.
  settings_wanted_ = false;
  return line_->set_line_settings(settings_);
}

std::error_code QueuedLine::ApplyWantedBeforeUse() {
  std::lock_guard lock(mutex_);
  // Settings may change only while nothing is queued, running or half sent; otherwise bytes
  // already accepted would go out at the wrong rate.
  if (!settings_wanted_ || !Quiet()) return {};
  std::lock_guard line(line_mutex_);
  return ApplyWanted();
}

platform::IoResult QueuedLine::write(std::span<const std::uint8_t> data) {
  return Queue({Kind::kBytes, {data.begin(), data.end()}, {}});
}

platform::IoResult QueuedLine::write_frame(std::span<const std::uint8_t> frame) {
  return Queue({Kind::kFrame, {frame.begin(), frame.end()}, {}});
}

// Sends the first byte now and leaves the rest for finish_frame, to be called once frame_due has
// passed. If the line is busy, the whole frame goes to the thread instead. mark_refused is only
// ever set to true, so the caller has to clear it beforehand.
platform::IoResult QueuedLine::start_frame(std::span<const std::uint8_t> frame, bool* mark_refused) {
  if (!line_->is_open()) return {Closed(), 0};
  std::lock_guard lock(mutex_);
  // Hands over the earlier failure and clears it; the frame passed in this call is not sent.
  if (failed_) return {std::exchange(failed_, {}), 0};
  if (frame.empty()) return {};
  QueueBegunFrame();
  Job whole{Kind::kFrame, {frame.begin(), frame.end()}, {}};
  if (!Quiet()) return Push(std::move(whole));
  std::lock_guard line(line_mutex_);
  platform::LineSettings mark = settings_;
  mark.parity = platform::Parity::mark;
  settings_wanted_ = false;  // the frame's own settings carry the wanted rate
  if (const auto error = line_->set_line_settings(mark)) {
    if (mark_refused != nullptr) *mark_refused = true;
    return {error, 0};
  }
  const auto stx = line_->write_now(frame.first(1));
  if (stx.error) return {stx.error, 0};
  if (stx.count == 0) return Push(std::move(whole));  // the line holds: the thread sends it all
  platform::LineSettings space = settings_;
  space.parity = platform::Parity::space;
  // The parity may change only after the first byte has left the transmitter, so the rest is due
  // one character time from now.
  begun_frame_ = Job{Kind::kFrameRest, {frame.begin() + 1, frame.end()}, space,
                     line_->clock().now() + CharacterTime(space.baud)};
  pending_bytes_ += begun_frame_->bytes.size();
  // The full size is reported although only one byte has gone; the rest counts in pending_bytes_.
  return {{}, frame.size()};
}

std::optional<platform::Clock::TimePoint> QueuedLine::frame_due() const {
  std::lock_guard lock(mutex_);
  if (!begun_frame_) return std::nullopt;
  return begun_frame_->due;
}

void QueuedLine::finish_frame() {
  std::lock_guard lock(mutex_);
  if (!begun_frame_) return;
  std::uint32_t queued = 0;
  std::lock_guard line(line_mutex_);
  if (line_->clock().now() < begun_frame_->due || line_->output_queued(queued) || queued != 0) {
    QueueBegunFrame();  // the STX is still on its way: the thread waits for it
    return;
  }
  const Job rest = *std::exchange(begun_frame_, std::nullopt);
  // Taken off before writing, because WriteDirect counts any part it has to queue again.
  pending_bytes_ -= std::min(pending_bytes_, rest.bytes.size());
  if (const auto error = line_->set_line_settings(rest.settings)) {
    // There is no return value, so the error is kept for the next write; an earlier one is not
    // overwritten.
    if (!failed_) failed_ = error;
    return;
  }
  const auto result = WriteDirect(rest.bytes);
  if (result.error && !failed_) failed_ = result.error;
}

// Call with mutex_ held. A begun frame counts as busy, so nothing can slip between its first byte
// and its rest.
bool QueuedLine::Quiet() const { return jobs_.empty() && !running_ && !begun_frame_; }

void QueuedLine::QueueBegunFrame() {
  if (!begun_frame_) return;
  // Bypasses Push because start_frame has already counted these bytes. Callers do this before
  // queueing their own job, which keeps the frame's rest ahead of it.
  jobs_.push_back(std::move(*begun_frame_));
  begun_frame_.reset();
  queued_.notify_one();
}

// Needs both locks and an idle queue. If the line takes 10 of 50 bytes, the other 40 are queued
// and the caller is still told 50.
platform::IoResult QueuedLine::WriteDirect(std::span<const std::uint8_t> data) {
  if (const auto error = ApplyWanted()) return {error, 0};
  const auto taken = line_->write_now(data);
  if (taken.error) return taken;
  const auto rest = data.subspan(taken.count);
  if (!rest.empty()) Push({Kind::kBytes, {rest.begin(), rest.end()}, {}});
  return {{}, data.size()};
}

platform::IoResult QueuedLine::Queue(Job job) {
  if (!line_->is_open()) return {Closed(), 0};
  std::lock_guard lock(mutex_);
  if (failed_) return {std::exchange(failed_, {}), 0};
  if (job.kind != Kind::kSettings && job.bytes.empty()) return {};
  QueueBegunFrame();
  // Only plain bytes may skip the thread: a frame has to wait between its first byte and the rest,
  // which would hold up the caller.
  if (job.kind == Kind::kBytes && Quiet()) {
    std::lock_guard line(line_mutex_);
    return WriteDirect(job.bytes);
  }
  return Push(std::move(job));
}

// Needs mutex_ held. Deferred settings are queued ahead of the job so that it goes out at the rate
// wanted for it.
platform::IoResult QueuedLine::Push(Job job) {
  if (settings_wanted_ && job.kind != Kind::kSettings) {
    settings_wanted_ = false;
    jobs_.push_back({Kind::kSettings, {}, settings_});
  }
  // The frame takes a copy of the settings, so a later change cannot reach a frame already queued.
  if (job.kind == Kind::kFrame) job.settings = settings_;
  const std::size_t count = job.bytes.size();
  pending_bytes_ += count;
  jobs_.push_back(std::move(job));
  queued_.notify_one();
  return {{}, count};
}

void QueuedLine::Run(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!queued_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock that removes the job, so Quiet never sees an empty queue while a
      // job is still to be performed.
      running_ = true;
    }
    std::error_code error;
    {
      std::lock_guard line(line_mutex_);
      error = Perform(job, stop);
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    // close() may have zeroed the count while the job ran; the min keeps the unsigned value from
    // wrapping.
    pending_bytes_ -= std::min(pending_bytes_, job.bytes.size());
    if (error && !failed_) failed_ = error;
  }
}

std::error_code QueuedLine::Perform(const Job& job, std::stop_token stop) {
  switch (job.kind) {
    case Kind::kBytes: return WriteAll(job.bytes);
    case Kind::kSettings: return line_->set_line_settings(job.settings);
    case Kind::kFrameRest: return SendFrameRest(job, stop);
    case Kind::kFrame: {
      platform::LineSettings line = job.settings;
      line.parity = platform::Parity::mark;
      if (const auto error = line_->set_line_settings(line)) return error;
      if (const auto error = WriteAll(std::span(job.bytes).first(1))) return error;
      // The STX has left the queue; let it leave the transmitter before the parity changes.
      line_->clock().sleep_for(CharacterTime(line.baud));
      line.parity = platform::Parity::space;
      if (const auto error = line_->set_line_settings(line)) return error;
      // For a one-byte frame this span is empty and WriteAll returns at once.
      return WriteAll(std::span(job.bytes).subspan(1));
    }
  }
  return {};
}

std::error_code QueuedLine::SendFrameRest(const Job& job, std::stop_token stop) {
  const platform::Clock& clock = line_->clock();
  if (const auto wait = job.due - clock.now(); wait > platform::Clock::Duration::zero()) clock.sleep_for(wait, stop);
  // A line held by flow control keeps the STX: wait until it has left the queue and the transmitter.
  std::uint32_t queued = 0;
  if (const auto error = line_->output_queued(queued)) return error;
  if (queued != 0) {
    const auto character = CharacterTime(job.settings.baud);
    const auto canceled = std::make_error_code(std::errc::operation_canceled);
    do {
      // Waits as long as the queued bytes need, then asks again: 3 bytes at 9600 give about 3.4
      // ms. A stop request ends the wait, so a held line cannot block close().
      if (!clock.sleep_for(character * queued, stop)) return canceled;
      if (const auto error = line_->output_queued(queued)) return error;
    } while (queued != 0);
    // An empty queue still leaves the last byte in the transmitter, hence one more character time.
    if (!clock.sleep_for(character, stop)) return canceled;
  }
  if (const auto error = line_->set_line_settings(job.settings)) return error;
  return WriteAll(job.bytes);
}

std::error_code QueuedLine::WriteAll(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  const auto result = line_->write(bytes);
  if (result.error) return result.error;
  // The blocking write may end short without an error; that is turned into a timeout so the loss
  // gets reported.
  if (result.count < bytes.size()) return std::make_error_code(std::errc::timed_out);
  return {};
}

std::error_code QueuedLine::purge(unsigned flags) {
  {
    std::lock_guard lock(mutex_);
    if ((flags & platform::kPurgeTxClear) != 0) {
      // A frame whose STX has gone is in flight: its rest stays, as do line settings.
      std::erase_if(jobs_, [this](const Job& job) {
        if (job.kind != Kind::kBytes && job.kind != Kind::kFrame) return false;
        pending_bytes_ -= std::min(pending_bytes_, job.bytes.size());
        return true;
      });
    }
  }
  // Never waits for a write in flight (a line held by flow control would hold the pass).
  return line_->purge(flags);
}

std::error_code QueuedLine::clear_comm_error(platform::CommStatus* status) {
  if (const auto error = ApplyWantedBeforeUse()) return error;
  platform::CommStatus line;
  if (const auto error = line_->clear_comm_error(&line)) return error;
  std::lock_guard lock(mutex_);
  // The bytes of the write in flight may be in the line's queue too: count them once.
  line.out_queue = std::max(line.out_queue, static_cast<std::uint32_t>(pending_bytes_));
  if (status != nullptr) *status = line;
  return {};
}

std::error_code QueuedLine::get_line_settings(platform::LineSettings& settings) const {
  if (!line_->is_open()) return Closed();
  std::lock_guard lock(mutex_);
  // Gives what was last asked for, including settings still queued or deferred, and not the mark
  // or space parity of a frame under way.
  settings = settings_;
  return {};
}

std::error_code QueuedLine::set_line_settings(const platform::LineSettings& settings) {
  if (!platform::is_valid(settings)) return std::make_error_code(std::errc::invalid_argument);
  std::lock_guard lock(mutex_);
  QueueBegunFrame();
  if (!Quiet()) {
    QueueSettings(settings);
    return {};
  }
  std::lock_guard line(line_mutex_);
  const auto error = line_->set_line_settings(settings);
  // A refused setting leaves settings_ and any deferred change as they were.
  if (!error) {
    settings_ = settings;
    settings_wanted_ = false;
  }
  return error;
}

// On an idle line this only notes the settings; the next read, write, frame or status query
// applies them. On a busy line they are queued in order, just as set_line_settings does.
std::error_code QueuedLine::defer_line_settings(const platform::LineSettings& settings) {
  if (!platform::is_valid(settings)) return std::make_error_code(std::errc::invalid_argument);
  std::lock_guard lock(mutex_);
  QueueBegunFrame();
  if (!Quiet()) {
    QueueSettings(settings);
    return {};
  }
  settings_ = settings;
  settings_wanted_ = true;
  return {};
}

void QueuedLine::QueueSettings(const platform::LineSettings& settings) {
  // The new settings replace a deferred change, which would otherwise be queued again by the next
  // Push.
  settings_wanted_ = false;
  settings_ = settings;
  Push({Kind::kSettings, {}, settings});
}

// The calls below go straight to the line without a lock or a place in the queue, so a signal can
// change ahead of bytes still waiting.
std::error_code QueuedLine::set_dtr(bool on) { return line_->set_dtr(on); }
std::error_code QueuedLine::set_rts(bool on) { return line_->set_rts(on); }
std::error_code QueuedLine::modem_status(std::uint32_t& status) const { return line_->modem_status(status); }
const platform::Clock& QueuedLine::clock() const { return line_->clock(); }

platform::SerialOpener QueuedOpener(platform::SerialOpener opener) {
  return [opener = std::move(opener)](std::string_view name) -> platform::OpenedChannel {
    auto opened = opener(name);
    // A failed open is passed on unchanged, error included; only a real channel is wrapped, and
    // the QueuedLine then owns it.
    if (!opened.channel) return opened;
    return {std::make_unique<QueuedLine>(std::move(opened.channel)), {}};
  };
}

}  // namespace zav::printer::download
