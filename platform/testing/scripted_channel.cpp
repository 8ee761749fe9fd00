/*
 * Simulates a serial line in memory: bytes, hang-ups and unplugging are stored with a moment on
 * the clock and take effect when a call looks at the line at or after that moment. ScriptedLine's
 * state is shared by the channels opened onto it. A write records its bytes, passes them to the
 * responder with the state mutex released, and queues the reply as timed inbound bytes that a read
 * then takes. There is no worker thread, so waiting calls work out the next moment of interest,
 * sleep on the clock until then and look again. ScriptedPorts finds the line for a name and opens
 * it.
 */
#include "platform/testing/scripted_channel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>

namespace platform::testing {
namespace {

using TimePoint = Clock::TimePoint;
using Duration = Clock::Duration;

std::error_code errc_code(std::errc error) { return std::make_error_code(error); }

// Turns a time-out into a moment on the clock. An absent value and one of kUnlimitedMs or more
// both give nullopt, which the callers take as no deadline.
std::optional<TimePoint> after(TimePoint start, std::optional<std::uint64_t> ms) {
  if (!ms || *ms >= kUnlimitedMs) return std::nullopt;
  return start + std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
}

// An absent moment means never, so it loses to a present one; the result is absent only when both
// are.
std::optional<TimePoint> earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// A wait with nothing to wait for: only a change of the line (or close) ends it, and a ManualClock
// never runs time on to it.
constexpr Duration kEndless = Duration::max();

}  // namespace

// Everything the line and its channels share. `mutex` guards all of it except `responder`, which
// has a mutex of its own; the helpers below expect `mutex` to be held, apart from ask_responder.
struct ScriptedLine::State {
  struct Inbound {
    TimePoint at;
    std::uint8_t byte;
  };

  mutable std::mutex mutex;
  std::condition_variable idle;  // a channel's calls have left it
  // Where both mutexes are needed, this one comes first: a responder may call deliver(), which
  // locks `mutex`. Calling the responder with `mutex` held would therefore deadlock.
  std::mutex responder_mutex;    // one responder call at a time, outside `mutex`
  Responder responder;

  // Kept in order of arrival, which schedule() ensures; take() relies on it and looks only at the
  // front.
  std::deque<Inbound> inbound;
  // Counts cut bytes too and is not reset by plug() or a reopening, so the indexes for corruption
  // and cutting run on over the line's whole life.
  std::size_t inbound_scheduled = 0;
  std::optional<TimePoint> last_arrival;
  Duration reply_delay{};
  Duration reply_byte_time{};
  Duration write_byte_time{};
  std::map<std::size_t, std::uint8_t> corruptions;
  std::optional<std::size_t> cut_from;
  std::optional<std::size_t> hang_up_at_written;
  std::optional<std::size_t> stall_after;
  bool outbound_held = false;
  std::vector<std::vector<std::uint8_t>> held_writes;  // accepted, not yet taken by the device
  std::error_code write_error;
  std::optional<TimePoint> hang_up_at;
  std::optional<TimePoint> unplug_at;

  bool plugged = true;
  bool hung_up = false;
  std::uint64_t generation = 0;  // each plug() starts a new line; older channels stay hung up
  std::uint32_t comm_errors = 0;
  std::uint32_t modem = 0;
  std::vector<std::vector<std::uint8_t>> writes;
  std::size_t written_total = 0;
  std::size_t opens = 0;
  std::size_t purges = 0;
  LineSettings settings;
  bool dtr = false;
  bool rts = false;
  std::stop_source wake;

  // A stop source cannot be rearmed once it has fired, so a new one replaces it for the next
  // sleepers. Those already asleep hold a token of the old one and wake.
  void wake_readers() {
    wake.request_stop();
    wake = std::stop_source();
  }

  // Bytes that arrived by `now` stay readable and those still on their way are lost. A pending
  // timed hang-up is dropped because the line is already down.
  void hang_up(TimePoint now) {
    hung_up = true;
    hang_up_at.reset();
    std::erase_if(inbound, [now](const Inbound& in) { return in.at > now; });
    wake_readers();
  }

  // Applies a timed unplug or hang-up that has come due. It passes on the scheduled moment, not
  // the current one: with a hang-up set for 50 ms and first noticed at 80 ms, a byte due at 60 ms
  // is still lost.
  void update(TimePoint now) {
    if (unplug_at && now >= *unplug_at) {
      const TimePoint at = *unplug_at;
      unplug_at.reset();
      plugged = false;
      hang_up(at);
    }
    if (hang_up_at && now >= *hang_up_at) hang_up(*hang_up_at);
  }

  void schedule(std::span<const std::uint8_t> bytes, TimePoint start, Duration per_byte) {
    // New bytes queue behind those already under way, as on a real wire. With a last arrival at
    // 115 ms, a start at 100 ms and 10 ms per byte, three bytes arrive at 125, 135 and 145 ms.
    TimePoint at = last_arrival ? std::max(start, *last_arrival) : start;
    for (std::uint8_t byte : bytes) {
      const std::size_t index = inbound_scheduled++;
      at += per_byte;
      // A cut byte uses up its index and its time within this call but is not queued, and
      // last_arrival stays at the last byte that was.
      if (cut_from && index >= *cut_from) continue;
      if (const auto found = corruptions.find(index); found != corruptions.end()) byte ^= found->second;
      inbound.push_back({at, byte});
      last_arrival = at;
    }
    wake_readers();
  }

  // The device's answer to bytes that reached it; called without `mutex` held.
  ScriptedReply ask_responder(std::span<const std::uint8_t> sent) {
    // Held for the whole responder call, so a responder must not call set_responder() or write to
    // this line in a way that asks the responder again: it would wait for itself.
    const std::lock_guard serial(responder_mutex);
    return responder ? responder(sent) : ScriptedReply{};
  }

  // With `mutex` held: the answer goes on its way, and a hang-up it asks for follows it.
  void answer(const ScriptedReply& reply, TimePoint now) {
    schedule(reply.bytes, now + reply_delay, reply_byte_time);
    // The hang-up falls on the moment of the last queued byte. Since hang_up() drops only later
    // bytes, the reader still gets the reply before it sees the error. With no reply bytes the
    // line goes down at once.
    if (reply.hang_up_after) hang_up_at = last_arrival.value_or(now);
    if (reply.hang_up_after && reply.bytes.empty()) hang_up(now);
  }

  std::size_t held_bytes() const {
    std::size_t count = 0;
    for (const auto& write : held_writes) count += write.size();
    return count;
  }

  std::size_t available(TimePoint now) const {
    return static_cast<std::size_t>(
        std::count_if(inbound.begin(), inbound.end(), [now](const Inbound& in) { return in.at <= now; }));
  }

  std::optional<TimePoint> next_arrival() const {
    std::optional<TimePoint> next;
    for (const auto& in : inbound) next = earliest(next, in.at);
    return next;
  }
};

// One open handle onto a ScriptedLine.
class ScriptedChannel final : public SerialChannel {
 public:
  // The channel keeps a reference to the line, which must outlive it, and the generation it was
  // opened in.
  ScriptedChannel(ScriptedLine& line, std::uint64_t generation) : line_(line), generation_(generation) {}
  ~ScriptedChannel() override { close(); }

  bool is_open() const override {
    const std::lock_guard lock(state().mutex);
    return open_;
  }

  // Wakes calls that are asleep in this channel and waits until they have left, so the object can
  // then be destroyed. A responder must not close the channel whose write it is answering: that
  // write counts as busy, and the wait would not end.
  void close() override {
    std::unique_lock lock(state().mutex);
    if (!open_) return;
    open_ = false;
    state().wake_readers();
    state().idle.wait(lock, [this] { return busy_ == 0; });
  }

  std::error_code set_timeouts(const CommTimeouts& timeouts) override {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    timeouts_ = timeouts;
    return {};
  }

  CommTimeouts timeouts() const override {
    const std::lock_guard lock(state().mutex);
    return timeouts_;
  }

  IoResult read(std::span<std::uint8_t> buffer) override {
    std::unique_lock lock(state().mutex);
    if (!open_) return {errc_code(std::errc::bad_file_descriptor), 0};
    if (buffer.empty()) return {};
    // Declared after the lock, so it is destroyed before it: busy_ drops and close() is notified
    // while the mutex is still held. The same holds in write().
    const Busy busy(*this);
    const auto plan = plan_read_timeouts(timeouts_, buffer.size());
    // The total deadline is fixed once, at the start of the call, while the interval deadline is
    // set again after each batch of bytes taken.
    const auto total = after(clock().now(), plan.total_ms);
    std::optional<TimePoint> interval;
    std::size_t got = 0;
    for (;;) {
      const TimePoint now = clock().now();
      state().update(now);
      if (!open_) return {errc_code(std::errc::operation_canceled), got};
      // Bytes are taken before the hang-up and the deadlines are checked, so data that arrived
      // before the line dropped, or exactly at the deadline, is still returned.
      const std::size_t taken = take(buffer.subspan(got), now);
      if (taken > 0) {
        got += taken;
        if (got == buffer.size() || plan.return_on_first_byte) return {{}, got};
        // The gap runs from the moment the bytes were taken. With an interval of 20 ms and bytes
        // taken at 0 and 10 ms, a silent line ends the read at 30 ms with two bytes and no error,
        // unless the total runs out first.
        interval = after(now, plan.interval_ms);
        continue;
      }
      if (hung_up()) return {errc_code(std::errc::io_error), got};
      const auto deadline = earliest(total, interval);
      if (deadline && now >= *deadline) return {{}, got};
      // Timed hang-ups and unplugs are included because no other thread carries them out: the
      // reader must wake at that moment and apply them through update().
      const auto wake_at = earliest(earliest(deadline, state().next_arrival()),
                                    earliest(state().hang_up_at, state().unplug_at));
      sleep(lock, wake_at ? *wake_at - now : kEndless);
    }
  }

  // Order matters here: faults first limit how many bytes are accepted, then the bytes are
  // recorded, paced, perhaps hung up or stalled, and last of all answered. A write that times out
  // returns no error, only a count below the size asked for.
  IoResult write(std::span<const std::uint8_t> data) override {
    std::unique_lock lock(state().mutex);
    if (!open_) return {errc_code(std::errc::bad_file_descriptor), 0};
    const Busy busy(*this);
    state().update(clock().now());
    if (hung_up()) return {errc_code(std::errc::io_error), 0};
    if (state().write_error) return {state().write_error, 0};
    if (data.empty()) return {};

    std::size_t accepted = data.size();
    const auto limit = [&](const std::optional<std::size_t>& at) {
      // The limits count bytes over the line's life, so what is left is the limit less
      // written_total. With a limit of 10 and 8 already written, a write of 5 accepts 2. The inner
      // min keeps the unsigned subtraction from wrapping once the total has passed the limit.
      if (at) accepted = std::min(accepted, *at - std::min(*at, state().written_total));
    };
    limit(state().hang_up_at_written);
    const bool hangs_up =
        state().hang_up_at_written && state().written_total + accepted >= *state().hang_up_at_written;
    if (hangs_up) state().hang_up_at_written.reset();  // once: a reopened line works again
    limit(state().stall_after);
    // Taken before the pacing below, so time spent sending counts against the write time-out of a
    // stalled write.
    const auto deadline = after(
        clock().now(), total_timeout_ms(timeouts_.write_multiplier, timeouts_.write_constant, data.size()));
    const auto sent = data.first(accepted);
    // Held bytes count as accepted for the caller, but they enter writes and written_total only in
    // release_outbound().
    if (state().outbound_held) {
      state().held_writes.emplace_back(sent.begin(), sent.end());
      return {{}, accepted};
    }
    if (!sent.empty()) {
      state().writes.emplace_back(sent.begin(), sent.end());
      state().written_total += sent.size();
    }
    // The bytes are already recorded at this point, so writes() shows them while they are still
    // being paced. The wait loops because any change of the line ends a sleep early; only the
    // clock or close() ends the wait.
    if (state().write_byte_time > Duration::zero() && !sent.empty()) {
      const auto done = clock().now() + state().write_byte_time * static_cast<std::int64_t>(sent.size());
      while (open_ && clock().now() < done) sleep(lock, done - clock().now());
      if (!open_) return {errc_code(std::errc::operation_canceled), sent.size()};
    }
    // A write that ends exactly on the limit succeeds and the next one fails; one that goes past
    // it returns io_error with the part that got through, and the responder does not see that
    // part.
    if (hangs_up) {
      state().hang_up(clock().now());
      if (accepted < data.size()) return {errc_code(std::errc::io_error), accepted};
    } else if (accepted < data.size()) {
      // Stalled: the rest stays queued until the write time-out, or for ever.
      while (open_ && (!deadline || clock().now() < *deadline)) {
        sleep(lock, deadline ? *deadline - clock().now() : kEndless);
      }
      if (!open_) return {errc_code(std::errc::operation_canceled), accepted};
    }
    if (!sent.empty()) respond(lock, sent);
    return {{}, accepted};
  }

  // Unknown flags are refused before the call is counted. Clearing the receive side drops only
  // bytes that have arrived; those still on their way come in later. Held writes that are cleared
  // never reach writes().
  std::error_code purge(unsigned flags) override {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    if ((flags & ~static_cast<unsigned>(kPurgeAll)) != 0) return errc_code(std::errc::invalid_argument);
    ++state().purges;
    if (flags & kPurgeTxClear) state().held_writes.clear();
    if (flags & kPurgeRxClear) {
      const TimePoint now = clock().now();
      std::erase_if(state().inbound, [now](const State::Inbound& in) { return in.at <= now; });
    }
    return {};
  }

  std::error_code clear_comm_error(CommStatus* status) override {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    // A null status is allowed and still clears the pending errors.
    if (status) {
      *status = {};
      status->errors = state().comm_errors;
      status->in_queue = static_cast<std::uint32_t>(state().available(clock().now()));
      status->out_queue = static_cast<std::uint32_t>(state().held_bytes());
    }
    state().comm_errors = 0;
    return {};
  }

  std::error_code get_line_settings(LineSettings& settings) const override {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    settings = state().settings;
    return {};
  }

  std::error_code set_line_settings(const LineSettings& settings) override {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    if (!is_valid(settings)) return errc_code(std::errc::invalid_argument);
    state().settings = settings;
    // Any mode other than disable counts as the line being raised, handshake modes included.
    state().dtr = settings.dtr != LineControl::disable;
    state().rts = settings.rts != LineControl::disable;
    return {};
  }

  std::error_code set_dtr(bool on) override { return set_line(state().dtr, on); }
  std::error_code set_rts(bool on) override { return set_line(state().rts, on); }

  std::error_code modem_status(std::uint32_t& status) const override {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    status = state().modem;
    return {};
  }

  const Clock& clock() const override { return line_.clock_; }

 private:
  using State = ScriptedLine::State;

  // Counts a call inside the channel, so close() can wait for it to leave.
  class Busy {
   public:
    // Create and destroy it with the state mutex held: busy_ is a plain int.
    explicit Busy(ScriptedChannel& channel) : channel_(channel) { ++channel_.busy_; }
    ~Busy() {
      if (--channel_.busy_ == 0) channel_.state().idle.notify_all();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    ScriptedChannel& channel_;
  };

  State& state() const { return *line_.state_; }
  // A newer generation means the line was plugged in or reopened since, so this channel stays down
  // although the line itself works again.
  bool hung_up() const { return state().hung_up || state().generation != generation_; }

  std::size_t take(std::span<std::uint8_t> into, TimePoint now) {
    std::size_t taken = 0;
    auto& inbound = state().inbound;
    while (taken < into.size() && !inbound.empty() && inbound.front().at <= now) {
      into[taken++] = inbound.front().byte;
      inbound.pop_front();
    }
    return taken;
  }

  // Sleeps on the clock with the lock released; woken early by anything that changes the line.
  void sleep(std::unique_lock<std::mutex>& lock, Duration d) {
    // The token is taken before the lock is released, so a change made between the unlock and the
    // sleep still ends the sleep. The state may differ on return, and callers must check it again.
    const auto token = state().wake.get_token();
    lock.unlock();
    clock().sleep_for(d, token);
    lock.lock();
  }

  void respond(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> sent) {
    const std::vector<std::uint8_t> copy(sent.begin(), sent.end());
    lock.unlock();
    const ScriptedReply reply = state().ask_responder(copy);
    lock.lock();
    // The line may have hung up or been renewed while the responder ran without the lock; its
    // reply is then dropped. The reply delay counts from the moment the responder returned.
    if (hung_up()) return;
    state().answer(reply, clock().now());
  }

  std::error_code set_line(bool& line, bool on) {
    const std::lock_guard lock(state().mutex);
    if (!open_) return errc_code(std::errc::bad_file_descriptor);
    line = on;
    return {};
  }

  ScriptedLine& line_;
  const std::uint64_t generation_;
  bool open_ = true;
  int busy_ = 0;
  CommTimeouts timeouts_;
};

// Keeps a reference to the clock, which must outlive the line.
ScriptedLine::ScriptedLine(const Clock& clock, Responder responder)
    : clock_(clock), state_(std::make_unique<State>()) {
  state_->responder = std::move(responder);
}

// Defined here because the unique_ptr needs the complete State to destroy it.
ScriptedLine::~ScriptedLine() = default;

// Waits for a responder call in progress to finish before replacing it.
void ScriptedLine::set_responder(Responder responder) {
  const std::lock_guard serial(state_->responder_mutex);
  state_->responder = std::move(responder);
}

void ScriptedLine::deliver(std::span<const std::uint8_t> bytes, Clock::Duration delay) {
  const std::lock_guard lock(state_->mutex);
  // With no time per byte, all the bytes arrive together, though not before bytes queued earlier:
  // if those end at 50 ms, a delivery due at 30 ms also arrives at 50 ms.
  state_->schedule(bytes, clock_.now() + delay, {});
}

void ScriptedLine::set_reply_timing(Clock::Duration delay, Clock::Duration per_byte) {
  const std::lock_guard lock(state_->mutex);
  state_->reply_delay = delay;
  state_->reply_byte_time = per_byte;
}

void ScriptedLine::set_write_byte_time(Clock::Duration per_byte) {
  const std::lock_guard lock(state_->mutex);
  state_->write_byte_time = per_byte;
}

// The mask is applied when a byte is queued, so it must be set before the device sends that byte.
// A second mask for the same index replaces the first.
void ScriptedLine::corrupt_inbound(std::size_t index, std::uint8_t mask) {
  const std::lock_guard lock(state_->mutex);
  state_->corruptions[index] = mask;
}

void ScriptedLine::cut_inbound_from(std::size_t index) {
  const std::lock_guard lock(state_->mutex);
  state_->cut_from = index;
}

// If `count` bytes have already been written, the next non-empty write accepts nothing and hangs
// the line up.
void ScriptedLine::hang_up_after_written(std::size_t count) {
  const std::lock_guard lock(state_->mutex);
  state_->hang_up_at_written = count;
}

void ScriptedLine::hold_outbound() {
  const std::lock_guard lock(state_->mutex);
  state_->outbound_held = true;
}

void ScriptedLine::release_outbound() {
  std::vector<std::vector<std::uint8_t>> held;
  {
    const std::lock_guard lock(state_->mutex);
    state_->outbound_held = false;
    // The queue is moved out under the lock so that the responder can be asked about each write
    // without it. The lock is then taken anew for each write to record it and queue its reply.
    held = std::exchange(state_->held_writes, {});
  }
  for (const auto& bytes : held) {
    const ScriptedReply reply = state_->ask_responder(bytes);
    const std::lock_guard lock(state_->mutex);
    state_->writes.push_back(bytes);
    state_->written_total += bytes.size();
    if (!state_->hung_up) state_->answer(reply, clock_.now());
  }
}

void ScriptedLine::stall_writes_after(std::size_t count) {
  const std::lock_guard lock(state_->mutex);
  state_->stall_after = count;
}

void ScriptedLine::fail_writes(std::error_code error) {
  const std::lock_guard lock(state_->mutex);
  state_->write_error = error;
}

void ScriptedLine::hang_up_in(Clock::Duration delay) {
  const std::lock_guard lock(state_->mutex);
  state_->hang_up_at = clock_.now() + delay;
  // A read that is already asleep worked out its waking time without this hang-up; it must wake to
  // include it. The same goes for unplug_in().
  state_->wake_readers();
}

void ScriptedLine::unplug_in(Clock::Duration delay) {
  const std::lock_guard lock(state_->mutex);
  state_->unplug_at = clock_.now() + delay;
  state_->wake_readers();
}

void ScriptedLine::raise_comm_errors(std::uint32_t bits) {
  const std::lock_guard lock(state_->mutex);
  state_->comm_errors |= bits;
}

void ScriptedLine::set_modem_status(std::uint32_t status) {
  const std::lock_guard lock(state_->mutex);
  state_->modem = status;
}

void ScriptedLine::unplug() {
  const std::lock_guard lock(state_->mutex);
  state_->plugged = false;
  state_->hang_up(clock_.now());
}

// A pending unplug is cancelled even when the line is plugged in. Otherwise a plugged line is left
// alone: one that has merely hung up is renewed by open(), not here.
void ScriptedLine::plug() {
  const std::lock_guard lock(state_->mutex);
  state_->unplug_at.reset();
  if (state_->plugged) return;
  state_->plugged = true;
  state_->hung_up = false;
  state_->hang_up_at.reset();
  state_->inbound.clear();
  state_->last_arrival.reset();
  ++state_->generation;
}

bool ScriptedLine::plugged() const {
  const std::lock_guard lock(state_->mutex);
  // A timed unplug takes effect only when a call looks at the line, so it is applied before
  // answering.
  state_->update(clock_.now());
  return state_->plugged;
}

std::vector<std::vector<std::uint8_t>> ScriptedLine::writes() const {
  const std::lock_guard lock(state_->mutex);
  return state_->writes;
}

std::vector<std::uint8_t> ScriptedLine::written() const {
  const std::lock_guard lock(state_->mutex);
  std::vector<std::uint8_t> all;
  for (const auto& write : state_->writes) all.insert(all.end(), write.begin(), write.end());
  return all;
}

std::size_t ScriptedLine::open_count() const {
  const std::lock_guard lock(state_->mutex);
  return state_->opens;
}

std::size_t ScriptedLine::purge_count() const {
  const std::lock_guard lock(state_->mutex);
  return state_->purges;
}

std::size_t ScriptedLine::pending_inbound() const {
  const std::lock_guard lock(state_->mutex);
  return state_->inbound.size();
}

LineSettings ScriptedLine::line_settings() const {
  const std::lock_guard lock(state_->mutex);
  return state_->settings;
}

bool ScriptedLine::dtr() const {
  const std::lock_guard lock(state_->mutex);
  return state_->dtr;
}

bool ScriptedLine::rts() const {
  const std::lock_guard lock(state_->mutex);
  return state_->rts;
}

// Channels still open are not checked for: two opened in the same generation share the inbound
// queue, and each byte goes to whichever reads it first.
OpenedChannel ScriptedLine::open() {
  const std::lock_guard lock(state_->mutex);
  state_->update(clock_.now());
  if (!state_->plugged) return {nullptr, errc_code(std::errc::no_such_device)};
  if (state_->hung_up) {
    // A line that hung up without being unplugged (a reset) is a fresh line at the next open.
    state_->hung_up = false;
    state_->inbound.clear();
    state_->last_arrival.reset();
    ++state_->generation;
  }
  ++state_->opens;
  return {std::make_unique<ScriptedChannel>(*this, state_->generation), {}};
}

// Stores a pointer without owning it, so the line must stay alive while it can be opened through
// here. Adding a name again points it to the new line.
void ScriptedPorts::add(std::string name, ScriptedLine& line) {
  const std::lock_guard lock(mutex_);
  lines_[std::move(name)] = &line;
}

// Affects later opens only; channels already open go on working.
void ScriptedPorts::remove(const std::string& name) {
  const std::lock_guard lock(mutex_);
  lines_.erase(name);
}

// The returned opener holds `this`, so it must not be used after the ScriptedPorts is gone. The
// attempt is noted before the lookup, so failures are listed too, and the mutex is released before
// the line is opened.
SerialOpener ScriptedPorts::opener() {
  return [this](std::string_view name) {
    ScriptedLine* line = nullptr;
    {
      const std::lock_guard lock(mutex_);
      attempts_.emplace_back(name);
      if (const auto found = lines_.find(std::string(name)); found != lines_.end()) line = found->second;
    }
    if (!line) return OpenedChannel{nullptr, errc_code(std::errc::no_such_file_or_directory)};
    return line->open();
  };
}

std::vector<std::string> ScriptedPorts::open_attempts() const {
  const std::lock_guard lock(mutex_);
  return attempts_;
}

}  // namespace platform::testing
