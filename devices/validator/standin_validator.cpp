/*
 * Plays a serial device on a pseudo-terminal with one serving thread, which waits on the master
 * side, feeds what it reads to a ValidatorEngine and writes the engine's reply back. Callers'
 * threads meet it through fields under one mutex and a wake event; Unplug and Plug queue a command
 * and block until the thread has run it. The line, the phase and the timing fields belong to the
 * serving thread, so Start sets them up before launching it and Stop clears them after joining it.
 * The thread waits and writes without the mutex, so a slow line does not hold up Observe.
 */
#include "devices/validator/standin_validator.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "devices/validator/validator_engine.h"
#include "platform/fd_wait.h"
#include "platform/pseudo_terminal.h"

namespace standin {
namespace {

using TimePoint = platform::Clock::TimePoint;
using Duration = platform::Clock::Duration;

constexpr std::size_t kReadChunk = 4096;
constexpr std::chrono::milliseconds kReplyWriteLimit{1000};  // a reader that never reads
// Neither byte is 0xFC, so a reader hunting for the framed sync byte finds none in the chatter.
constexpr std::array<std::uint8_t, 2> kChatterBytes{0x00, 0x55};

// The name is joined to the device folder: a slash or ".." would lead out of it, and a NUL would
// cut short the C string given to the rename calls.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::atomic<unsigned> link_counter{0};

}  // namespace

struct StandinValidator::Impl {
  // Only kServing has an open line. kRebooting ends by itself at reboot_at, while kGone lasts
  // until a Plug command.
  enum class Phase : std::uint8_t { kServing, kRebooting, kGone };
  enum class Command : std::uint8_t { kUnplug, kPlug };
  enum class Wake : std::uint8_t { kReady, kWoken, kTimeout };

  Impl(const platform::Clock& c, ValidatorModel model) : clock(c), engine(std::move(model)) {}

  // Shared with the callers' threads: everything here is under `mutex`.
  const platform::Clock& clock;
  mutable std::mutex mutex;
  std::condition_variable commands_done_cv;
  ValidatorEngine engine;
  bool present = false;
  // Keeps IssueCommand from waiting for a thread that is not there.
  bool running = false;
  std::string slave_path;
  std::vector<Command> commands;
  // These two counters work as tickets: a caller keeps the number its command got and waits until
  // commands_done reaches it.
  std::uint64_t commands_issued = 0;
  std::uint64_t commands_done = 0;

  // Fixed while the thread runs.
  std::filesystem::path link_path;  // empty: no link
  platform::WakeEvent wake;         // commands and Stop wake the thread
  std::jthread thread;

  // The serving thread's own (Start and Stop touch them only while it does not run).
  std::stop_token stop;
  platform::PseudoTerminal line;
  Phase phase = Phase::kGone;
  TimePoint reboot_at{};
  TimePoint last_received{};
  // Until this time Serve does not read, which is how byte_rate slows the sender.
  std::optional<TimePoint> pace_until;
  bool chatter = false;
  TimePoint next_chatter{};

  void Run(std::stop_token token);
  void RunCommands();
  void Serve();
  void ReadAndAnswer();
  void WriteAll(std::span<const std::uint8_t> bytes);
  void WritePaced(std::span<const std::uint8_t> bytes, std::size_t rate);
  void Chatter();
  void Reboot();
  Wake Wait(int fd, short events, std::optional<TimePoint> deadline);
  void WakeThread() const;
  void IssueCommand(Command command);

  void OpenLine();
  void OpenLineOrGiveUp();
  void CloseLine();
  std::filesystem::path PrivateName() const;
  void LinkSlave(const std::string& target) const;
  void RemoveLink() const;
};

// Queued commands run before the step for the phase, so an Unplug during a reboot cancels it
// before reboot_at is looked at.
void StandinValidator::Impl::Run(std::stop_token token) {
  stop = std::move(token);
  while (!stop.stop_requested()) {
    RunCommands();
    if (stop.stop_requested()) break;
    switch (phase) {
      case Phase::kServing:
        Serve();
        break;
      case Phase::kRebooting:
        if (clock.now() >= reboot_at) {
          OpenLineOrGiveUp();
        } else {
          Wait(-1, 0, reboot_at);
        }
        break;
      case Phase::kGone:
        Wait(-1, 0, std::nullopt);
        break;
    }
  }
}

// The queue is taken in one swap and run unlocked, because OpenLine and CloseLine lock the mutex
// themselves. `upto` is read under the same lock and so covers just the commands taken: with 4 and
// 5 taken it is 5, and a command 6 queued meanwhile waits for the next pass.
void StandinValidator::Impl::RunCommands() {
  std::vector<Command> todo;
  std::uint64_t upto = 0;
  {
    std::lock_guard lock(mutex);
    todo.swap(commands);
    upto = commands_issued;
  }
  if (todo.empty()) return;
  for (Command command : todo) {
    if (command == Command::kUnplug) {
      CloseLine();
      phase = Phase::kGone;
    } else if (phase != Phase::kServing) {
      // Also reached while rebooting, so Plug ends a reboot early.
      OpenLineOrGiveUp();
    }
  }
  {
    std::lock_guard lock(mutex);
    // Counts as done even if no line could be opened; the caller returns and Observe shows the
    // device as not present.
    commands_done = upto;
  }
  commands_done_cv.notify_all();
}

void StandinValidator::Impl::Serve() {
  // Unread bytes pile up in the terminal's buffer meanwhile, until a fast writer blocks.
  if (pace_until && clock.now() < *pace_until) {
    Wait(-1, 0, *pace_until);
    return;
  }
  bool partial = false;
  Duration gap{};
  Duration chatter_interval{};
  {
    std::lock_guard lock(mutex);
    partial = engine.HasPartialRequest();
    gap = engine.Model().request_gap;
    chatter_interval = engine.Model().chatter_interval;
  }
  // The gap starts when the line is read again, not at the last byte, since nothing could be taken
  // in between. One byte at 1 byte per second with a 3 s gap: read at 0 s, paced until 1 s,
  // dropped at 4 s.
  const TimePoint gap_end = std::max(last_received, pace_until.value_or(last_received)) + gap;
  std::optional<TimePoint> deadline;
  if (partial) deadline = gap_end;
  if (chatter) deadline = deadline ? std::min(*deadline, next_chatter) : next_chatter;

  const Wake woke = Wait(line.master(), POLLIN, deadline);
  if (woke == Wake::kReady) {
    ReadAndAnswer();
    return;
  }
  if (woke == Wake::kWoken) return;
  const TimePoint now = clock.now();
  if (chatter && now >= next_chatter) {
    Chatter();
    // Counted from now, not from the missed time, so a late wake-up causes no burst.
    next_chatter = now + chatter_interval;
  }
  if (partial && now >= gap_end) {
    std::lock_guard lock(mutex);
    engine.DropPartialRequest();
  }
}

void StandinValidator::Impl::ReadAndAnswer() {
  std::optional<std::size_t> rate;
  {
    std::lock_guard lock(mutex);
    rate = engine.Model().byte_rate;
  }
  if (rate) rate = std::max<std::size_t>(*rate, 1);
  // Reads about 50 ms worth at a time, so the pauses stay short: 960 bytes per second gives 48
  // bytes and a 50 ms pause, while 10 per second still gives 1 byte and 100 ms.
  const std::size_t limit = rate ? std::clamp<std::size_t>(*rate / 20, 1, kReadChunk) : kReadChunk;
  std::array<std::uint8_t, kReadChunk> buffer{};
  const ssize_t got = ::read(line.master(), buffer.data(), limit);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {  // the line is gone under us
    CloseLine();
    phase = Phase::kGone;
    return;
  }
  const auto count = static_cast<std::size_t>(got);
  const TimePoint now = clock.now();
  last_received = now;
  chatter = false;
  pace_until.reset();
  if (rate) {
    pace_until = now + std::chrono::nanoseconds(count * 1'000'000'000ull / *rate);
  }
  EngineOutput out;
  bool reply_paced = false;
  {
    std::lock_guard lock(mutex);
    // The engine acts on the request before the reply is written, so a client that has the reply
    // finds its effect in Observe.
    out = engine.Feed(std::span(buffer.data(), count));
    reply_paced = engine.Adjust() != nullptr;
  }
  // In service mode the answers take their time on the line too: the next request is taken in
  // once they would have gone out.
  if (rate && reply_paced) {
    *pace_until += std::chrono::nanoseconds(out.reply.size() * 1'000'000'000ull / *rate);
  }
  if (out.reply_delay > Duration::zero()) Wait(-1, 0, clock.now() + out.reply_delay);
  if (out.reply_byte_rate) {
    WritePaced(out.reply, *out.reply_byte_rate);
  } else {
    WriteAll(out.reply);
  }
  // Comes after the write, because closing the line first would leave nothing to send the reply
  // on.
  if (out.reset) {
    Reboot();
  } else if (out.hang_up) {
    CloseLine();
    phase = Phase::kGone;
  } else if (out.chatter) {
    chatter = true;
    next_chatter = now;
  }
}

// One deadline covers the whole reply, however many partial writes it takes; what is left by then
// is dropped.
void StandinValidator::Impl::WriteAll(std::span<const std::uint8_t> bytes) {
  const TimePoint deadline = clock.now() + kReplyWriteLimit;
  while (!bytes.empty()) {
    const ssize_t written = ::write(line.master(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return;
    const Wake woke = Wait(line.master(), POLLOUT, deadline);
    if (woke == Wake::kTimeout || stop.stop_requested()) return;
    if (woke == Wake::kWoken) {
      std::lock_guard lock(mutex);
      // A SetModel wake lets the reply go on, but a queued command ends it, as its caller is
      // blocked. The wake is already drained; Run still finds the command, since it looks at the
      // queue on each pass.
      if (!commands.empty()) return;
    }
  }
}

// One byte at a time, each when its share of the rate has passed since the first.
void StandinValidator::Impl::WritePaced(std::span<const std::uint8_t> bytes, std::size_t rate) {
  const TimePoint start = clock.now();
  const std::uint64_t per_second = std::max<std::size_t>(rate, 1);
  for (std::size_t i = 0; i < bytes.size() && !stop.stop_requested(); ++i) {
    // Reckoned from the start rather than the previous byte, so late wake-ups do not add up: at
    // 100 bytes per second, byte 3 is due 30 ms after the start.
    const TimePoint due = start + std::chrono::nanoseconds(i * 1'000'000'000ull / per_second);
    if (clock.now() < due && Wait(-1, 0, due) == Wake::kWoken) return;
    WriteAll(bytes.subspan(i, 1));
  }
}

void StandinValidator::Impl::Chatter() {
  // Best effort: a full buffer drops the bytes.
  [[maybe_unused]] const ssize_t ignored = ::write(line.master(), kChatterBytes.data(), kChatterBytes.size());
}

void StandinValidator::Impl::Reboot() {
  CloseLine();
  bool returns = false;
  Duration reboot_time{};
  {
    std::lock_guard lock(mutex);
    returns = engine.Model().returns_after_reset;
    reboot_time = engine.Model().reboot_time;
  }
  phase = returns ? Phase::kRebooting : Phase::kGone;
  reboot_at = clock.now() + reboot_time;
}

// With fd -1 it waits only for a wake or the deadline and never returns kReady. Hangup and failure
// count as ready, so the following read or write meets the error and deals with it.
StandinValidator::Impl::Wake StandinValidator::Impl::Wait(int fd, short events,
                                                         std::optional<TimePoint> deadline) {
  const auto until =
      deadline ? platform::Deadline::after(clock, *deadline - clock.now()) : platform::Deadline::never();
  const auto waited = platform::wait_fd(fd, events, wake.fd(), until);
  switch (waited.result) {
    case platform::FdReady::woken:
      // Without draining, the next wait would return at once.
      wake.drain();
      return Wake::kWoken;
    case platform::FdReady::timeout: return Wake::kTimeout;
    case platform::FdReady::ready:
    case platform::FdReady::hangup:
    case platform::FdReady::failed: return fd >= 0 ? Wake::kReady : Wake::kWoken;  // the read finds out
  }
  return Wake::kWoken;
}

void StandinValidator::Impl::WakeThread() const { wake.signal(); }

// Must not be called on the serving thread, which would then wait for itself. The `!running` test
// releases callers whose command Stop threw away.
void StandinValidator::Impl::IssueCommand(Command command) {
  std::unique_lock lock(mutex);
  if (!running) return;
  const std::uint64_t id = ++commands_issued;
  commands.push_back(command);
  WakeThread();
  commands_done_cv.wait(lock, [&] { return commands_done >= id || !running; });
}

void StandinValidator::Impl::OpenLine() {
  platform::PseudoTerminal fresh = platform::PseudoTerminal::open();
  // Linked before anything else changes: if opening or linking throws, line, present and
  // slave_path stay as they were.
  LinkSlave(fresh.slave_path());
  line = std::move(fresh);
  {
    std::lock_guard lock(mutex);
    engine.NewLine();
    present = true;
    slave_path = line.slave_path();
  }
  phase = Phase::kServing;
  last_received = clock.now();
  pace_until.reset();
  chatter = false;
}

// An exception leaving the thread function would terminate the process. Start calls OpenLine
// directly instead, so its caller gets the error.
void StandinValidator::Impl::OpenLineOrGiveUp() {
  try {
    OpenLine();
  } catch (const std::exception&) {
    // No pseudo-terminal or no link to be had: the device stays away until the next Plug().
    phase = Phase::kGone;
  }
}

void StandinValidator::Impl::CloseLine() {
  // Must precede the close, since RemoveLink recognises its link by the open line's slave path and
  // does nothing once the line is closed.
  RemoveLink();
  line.close();
  std::lock_guard lock(mutex);
  present = false;
  slave_path.clear();
  chatter = false;
  pace_until.reset();
}

// A name beside the link that no other stand-in uses.
std::filesystem::path StandinValidator::Impl::PrivateName() const {
  // It stays in the link's folder, so the renames never cross file systems. For COM1 in process
  // 4711 the first name is ".COM1.standin-4711-1".
  return link_path.parent_path() / ("." + link_path.filename().string() + ".standin-" +
                                    std::to_string(::getpid()) + "-" + std::to_string(++link_counter));
}

void StandinValidator::Impl::LinkSlave(const std::string& target) const {
  if (link_path.empty()) return;
  namespace fs = std::filesystem;
  const fs::path temporary = PrivateName();
  std::error_code ignored;
  fs::remove(temporary, ignored);
  fs::create_symlink(target, temporary);
  // Swapped in, so the name never goes missing and what it held before is what gets checked: a
  // file that is not a link (whenever it came) goes back unharmed.
  for (;;) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, link_path.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EEXIST) break;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, link_path.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: take the name afresh
      break;
    }
    // After the exchange, `temporary` holds whatever had the name before.
    if (fs::is_symlink(fs::symlink_status(temporary, ignored))) {
      fs::remove(temporary, ignored);  // the link it replaced
      return;
    }
    ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, link_path.c_str(), RENAME_EXCHANGE);
    fs::remove(temporary, ignored);
    throw std::runtime_error("not a symbolic link, left alone: " + link_path.string());
  }
  // Saved first, because the removal may change errno.
  const int error = errno;
  fs::remove(temporary, ignored);
  throw std::system_error(error, std::generic_category(), "link " + link_path.string());
}

// Another device may link the same name at any moment (a test replacing this one). The link is
// therefore first taken away under a private name, so the link that is checked is the one that
// gets removed; one that is not this device's goes back, unless a newer link has the name by then.
void StandinValidator::Impl::RemoveLink() const {
  if (link_path.empty() || !line.is_open()) return;
  namespace fs = std::filesystem;
  const fs::path taken = PrivateName();
  if (::rename(link_path.c_str(), taken.c_str()) != 0) return;
  std::error_code error;
  // Something other than a link cannot be read as one; the path is then empty and does not match.
  const bool ours = fs::read_symlink(taken, error) == fs::path(line.slave_path());
  if (!ours && ::renameat2(AT_FDCWD, taken.c_str(), AT_FDCWD, link_path.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  fs::remove(taken, error);
}

StandinValidator::StandinValidator(const platform::Clock& clock, ValidatorModel model)
    : impl_(std::make_unique<Impl>(clock, std::move(model))) {}

// Stop also takes the link away, which destroying the thread alone would not do.
StandinValidator::~StandinValidator() { Stop(); }

void StandinValidator::Start(const std::filesystem::path& device_folder, const std::string& link_name) {
  Impl& impl = *impl_;
  if (impl.thread.joinable()) throw std::logic_error("the stand-in validator is already started");
  impl.link_path.clear();
  if (!link_name.empty()) {
    if (!IsPlainFileName(link_name)) throw std::invalid_argument("not a plain link name: " + link_name);
    std::filesystem::create_directories(device_folder);
    impl.link_path = device_folder / link_name;
  }
  // Clears signals left by SetModel or Stop while no thread was there to take them.
  impl.wake.drain();
  impl.OpenLine();
  {
    std::lock_guard lock(impl.mutex);
    impl.running = true;
  }
  impl.thread = std::jthread([&impl](std::stop_token token) { impl.Run(std::move(token)); });
}

void StandinValidator::Stop() {
  Impl& impl = *impl_;
  if (!impl.thread.joinable()) return;
  // Requested before the signal: the thread drains the signal on waking and must then find the
  // request, or in kGone it would wait again without a deadline.
  impl.thread.request_stop();
  impl.WakeThread();
  impl.thread.join();
  impl.CloseLine();
  impl.phase = Impl::Phase::kGone;
  {
    std::lock_guard lock(impl.mutex);
    impl.running = false;
    impl.commands.clear();
    impl.commands_done = impl.commands_issued;
  }
  impl.commands_done_cv.notify_all();
}

std::string StandinValidator::SlavePath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->slave_path;
}

void StandinValidator::Unplug() { impl_->IssueCommand(Impl::Command::kUnplug); }

void StandinValidator::Plug() { impl_->IssueCommand(Impl::Command::kPlug); }

void StandinValidator::SetModel(ValidatorModel model) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->engine.SetModel(std::move(model));
  }
  // Serve reads the gap and chatter interval before it waits; the wake makes it read them again.
  impl_->WakeThread();
}

void StandinValidator::WithAdjustDialect(const std::function<void(AdjustDialect&)>& visit) {
  std::lock_guard lock(impl_->mutex);
  if (AdjustDialect* dialect = impl_->engine.Adjust()) visit(*dialect);
}

Observations StandinValidator::Observe() const {
  std::lock_guard lock(impl_->mutex);
  Observations observed = impl_->engine.Observed();
  observed.present = impl_->present;
  return observed;
}

}  // namespace standin
