#include "printer/download/queued_line.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zav::printer::download {
namespace {

// One character of 11 bits (start, 8 data, parity, stop) at the line's rate.
platform::Clock::Duration CharacterTime(std::uint32_t baud) {
  return std::chrono::nanoseconds(11'000'000'000LL / std::max<std::uint32_t>(baud, 1));
}

std::error_code Closed() { return std::make_error_code(std::errc::bad_file_descriptor); }

}  // namespace

QueuedLine::QueuedLine(std::unique_ptr<platform::SerialChannel> line) : line_(std::move(line)) {
  line_->get_line_settings(settings_);
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

QueuedLine::~QueuedLine() { close(); }

bool QueuedLine::is_open() const { return line_->is_open(); }

void QueuedLine::close() {
  {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    pending_bytes_ = 0;
  }
  thread_.request_stop();
  line_->close();  // wakes a write in flight
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::error_code QueuedLine::set_timeouts(const platform::CommTimeouts& timeouts) {
  return line_->set_timeouts(timeouts);
}

platform::CommTimeouts QueuedLine::timeouts() const { return line_->timeouts(); }

platform::IoResult QueuedLine::read(std::span<std::uint8_t> buffer) { return line_->read(buffer); }

platform::IoResult QueuedLine::write(std::span<const std::uint8_t> data) {
  return Queue({Kind::kBytes, {data.begin(), data.end()}, {}});
}

platform::IoResult QueuedLine::write_frame(std::span<const std::uint8_t> frame) {
  return Queue({Kind::kFrame, {frame.begin(), frame.end()}, {}});
}

platform::IoResult QueuedLine::Queue(Job job) {
  if (!line_->is_open()) return {Closed(), 0};
  std::lock_guard lock(mutex_);
  if (failed_) return {std::exchange(failed_, {}), 0};
  const std::size_t count = job.bytes.size();
  if (job.kind != Kind::kSettings && count == 0) return {};
  if (job.kind == Kind::kFrame) job.settings = settings_;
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
      running_ = true;
    }
    std::error_code error;
    {
      std::lock_guard line(line_mutex_);
      error = Perform(job);
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    pending_bytes_ -= std::min(pending_bytes_, job.bytes.size());
    if (error && !failed_) failed_ = error;
  }
}

std::error_code QueuedLine::Perform(const Job& job) {
  switch (job.kind) {
    case Kind::kBytes: return WriteAll(job.bytes);
    case Kind::kSettings: return line_->set_line_settings(job.settings);
    case Kind::kFrame: {
      platform::LineSettings line = job.settings;
      line.parity = platform::Parity::mark;
      if (const auto error = line_->set_line_settings(line)) return error;
      if (const auto error = WriteAll(std::span(job.bytes).first(1))) return error;
      // The STX has left the queue; let it leave the transmitter before the parity changes.
      line_->clock().sleep_for(CharacterTime(line.baud));
      line.parity = platform::Parity::space;
      if (const auto error = line_->set_line_settings(line)) return error;
      return WriteAll(std::span(job.bytes).subspan(1));
    }
  }
  return {};
}

std::error_code QueuedLine::WriteAll(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  const auto result = line_->write(bytes);
  if (result.error) return result.error;
  if (result.count < bytes.size()) return std::make_error_code(std::errc::timed_out);
  return {};
}

std::error_code QueuedLine::purge(unsigned flags) {
  {
    std::lock_guard lock(mutex_);
    if ((flags & platform::kPurgeTxClear) != 0) {
      for (const Job& job : jobs_) pending_bytes_ -= std::min(pending_bytes_, job.bytes.size());
      std::erase_if(jobs_, [](const Job& job) { return job.kind != Kind::kSettings; });
    }
  }
  // Never waits for a write in flight (a line held by flow control would hold the pass).
  return line_->purge(flags);
}

std::error_code QueuedLine::clear_comm_error(platform::CommStatus* status) {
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
  settings = settings_;
  return {};
}

std::error_code QueuedLine::set_line_settings(const platform::LineSettings& settings) {
  if (!platform::is_valid(settings)) return std::make_error_code(std::errc::invalid_argument);
  {
    std::lock_guard lock(mutex_);
    if (running_ || !jobs_.empty()) {
      settings_ = settings;
      jobs_.push_back({Kind::kSettings, {}, settings});
      queued_.notify_one();
      return {};
    }
  }
  std::lock_guard line(line_mutex_);
  const auto error = line_->set_line_settings(settings);
  if (!error) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }
  return error;
}

std::error_code QueuedLine::set_dtr(bool on) { return line_->set_dtr(on); }
std::error_code QueuedLine::set_rts(bool on) { return line_->set_rts(on); }
std::error_code QueuedLine::modem_status(std::uint32_t& status) const { return line_->modem_status(status); }
const platform::Clock& QueuedLine::clock() const { return line_->clock(); }

platform::SerialOpener QueuedOpener(platform::SerialOpener opener) {
  return [opener = std::move(opener)](std::string_view name) -> platform::OpenedChannel {
    auto opened = opener(name);
    if (!opened.channel) return opened;
    return {std::make_unique<QueuedLine>(std::move(opened.channel)), {}};
  };
}

}  // namespace zav::printer::download
