/*
 * Runs the adjustment core on a thread of its own and makes its waits and serial lines
 * interruptible from other threads. Posted commands go into a mutex-guarded queue that the loop
 * empties before it looks at the two timer deadlines; it then runs one due tick or sleeps until
 * the nearer deadline or a wake. Deadlines belong to the worker thread alone, while the queue and
 * the wake source are shared under the mutex. Stopping the worker does not itself end a wait or a
 * read inside a tick: that takes the stoppable clock and the closable opener, which work
 * independently of it.
 */
#include "validator/adjust/models/adjust_worker.h"

#include <exception>

namespace zav::adjust {

// Joins the caller's token and the clock's own into one, as the base clock accepts a single token.
// A token already stopped fires its callback during construction, so a sleep begun after Stop()
// starts with its token stopped.
bool StoppableClock::sleep_for(Duration d, std::stop_token stop) const {
  std::stop_source either;
  std::stop_callback from_caller(stop, [&either] { either.request_stop(); });
  std::stop_callback from_us(stop_.get_token(), [&either] { either.request_stop(); });
  return base_.sleep_for(d, either.get_token());
}

// ---------------------------------------------------------------------------------------------

// Forwards every call to the opened line, which the opener shares so that it can close it.
class SharedChannel final : public platform::SerialChannel {
 public:
  explicit SharedChannel(std::shared_ptr<platform::SerialChannel> line) : line_(std::move(line)) {}
  bool is_open() const override { return line_->is_open(); }
  void close() override { line_->close(); }
  std::error_code set_timeouts(const platform::CommTimeouts& t) override { return line_->set_timeouts(t); }
  platform::CommTimeouts timeouts() const override { return line_->timeouts(); }
  platform::IoResult read(std::span<std::uint8_t> buffer) override { return line_->read(buffer); }
  platform::IoResult write(std::span<const std::uint8_t> data) override { return line_->write(data); }
  std::error_code purge(unsigned flags) override { return line_->purge(flags); }
  std::error_code clear_comm_error(platform::CommStatus* status) override {
    return line_->clear_comm_error(status);
  }
  const platform::Clock& clock() const override { return line_->clock(); }
  std::error_code get_line_settings(platform::LineSettings& s) const override {
    return line_->get_line_settings(s);
  }
  std::error_code set_line_settings(const platform::LineSettings& s) override {
    return line_->set_line_settings(s);
  }
  std::error_code set_dtr(bool on) override { return line_->set_dtr(on); }
  std::error_code set_rts(bool on) override { return line_->set_rts(on); }
  std::error_code modem_status(std::uint32_t& status) const override { return line_->modem_status(status); }

 private:
  std::shared_ptr<platform::SerialChannel> line_;
};

// Held by shared_ptr, so an opener function that outlives the ClosableOpener still has a valid
// mutex and list. The weak pointers leave the lifetime of a line to the channel handed out.
struct ClosableOpener::Shared {
  std::mutex mutex;
  bool closed = false;
  std::vector<std::weak_ptr<platform::SerialChannel>> lines;
};

ClosableOpener::ClosableOpener(platform::SerialOpener base)
    : base_(std::move(base)), shared_(std::make_shared<Shared>()) {}

platform::SerialOpener ClosableOpener::Opener() {
  return [base = base_, shared = shared_](std::string_view name) -> platform::OpenedChannel {
    platform::OpenedChannel opened = base(name);
    if (!opened.channel) return opened;
    std::shared_ptr<platform::SerialChannel> line = std::move(opened.channel);
    std::lock_guard lock(shared->mutex);
    // Checked under the same lock that CloseAll() takes to set the flag: a line is either in the
    // list when CloseAll() copies it or is closed here.
    if (shared->closed) line->close();
    std::erase_if(shared->lines, [](const auto& weak) { return weak.expired(); });
    shared->lines.push_back(line);
    return {std::make_unique<SharedChannel>(std::move(line)), {}};
  };
}

void ClosableOpener::CloseAll() {
  // Strong references keep the lines alive while they are closed after the lock is released, so a
  // slow close does not hold up an opener waiting for the mutex.
  std::vector<std::shared_ptr<platform::SerialChannel>> lines;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    for (const auto& weak : shared_->lines) {
      if (auto line = weak.lock()) lines.push_back(std::move(line));
    }
  }
  for (const auto& line : lines) line->close();
}

// ---------------------------------------------------------------------------------------------

AdjustWorker::AdjustWorker(AdjustRun& run, const platform::Clock& clock, ErrorSink on_error)
    : run_(run),
      clock_(clock),
      on_error_(std::move(on_error)),
      thread_([this](std::stop_token stop) { Loop(stop); }) {}

AdjustWorker::~AdjustWorker() { Stop(); }

void AdjustWorker::Post(Command command) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(command));
  // Ends the loop's current sleep; if the loop is not asleep, the queue check before its next
  // sleep finds the command.
  wake_.request_stop();
}

// The stop request comes before the wake, so a loop that wakes sees it. The join is skipped on the
// worker thread, which cannot join itself. Repeated calls do no harm.
void AdjustWorker::Stop() {
  thread_.request_stop();
  {
    std::lock_guard lock(mutex_);
    wake_.request_stop();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void AdjustWorker::Guarded(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    // Once a stop is requested, errors are dropped, since lines closed for the shutdown can make
    // the call in progress throw.
    if (!thread_.get_stop_token().stop_requested() && on_error_) on_error_(error.what());
  }
}

// Returns false when a stop was requested, dropping the command just taken. The mutex is released
// before a command runs, so a command may itself post.
bool AdjustWorker::RunQueued() {
  for (;;) {
    Command command;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return true;
      command = std::move(queue_.front());
      queue_.pop_front();
    }
    if (thread_.get_stop_token().stop_requested()) return false;
    Guarded([&] { command(run_); });
    // A command may arm or disarm a timer; a deadline that is already set stays as it is.
    UpdateDeadlines(false, false);
  }
}

// A timer that has just been armed runs 100 ms later; one that ticked, 100 ms after the tick.
void AdjustWorker::UpdateDeadlines(bool after_adj_tick, bool after_free_tick) {
  // Counted from the return of the tick, so slow ticks do not pile up: one that starts at 100 ms
  // and returns at 130 ms is next due at 230 ms.
  const auto next = clock_.now() + kTimerInterval;
  if (!run_.AdjArmed())
    adj_due_.reset();
  else if (after_adj_tick || !adj_due_)
    adj_due_ = next;
  if (!run_.FreeRunArmed())
    free_due_.reset();
  else if (after_free_tick || !free_due_)
    free_due_ = next;
}

void AdjustWorker::Loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (!RunQueued()) return;
    const auto now = clock_.now();
    if (adj_due_ && *adj_due_ <= now) {
      Guarded([&] { run_.AdjTick(); });
      UpdateDeadlines(true, false);
      // Back to the queue after each tick, so a posted command waits for one tick at most. The
      // ticked timer is now due later, which gives the other one its turn.
      continue;
    }
    if (free_due_ && *free_due_ <= now) {
      Guarded([&] { run_.FreeRunTick(); });
      UpdateDeadlines(false, true);
      continue;
    }
    std::optional<platform::Clock::TimePoint> due = adj_due_;
    if (free_due_ && (!due || *free_due_ < *due)) due = free_due_;
    std::stop_token woken;
    {
      std::lock_guard lock(mutex_);
      // Looks again under the lock, as a post or stop may have come since the queue was emptied.
      // One that comes later finds the new wake source and ends the sleep.
      if (!queue_.empty() || stop.stop_requested()) continue;
      // A stop source cannot be reset once requested, so each wait needs a new one.
      wake_ = std::stop_source();
      woken = wake_.get_token();
    }
    clock_.sleep_for(due ? *due - now : platform::Clock::Duration::max(), woken);
  }
}

}  // namespace zav::adjust
