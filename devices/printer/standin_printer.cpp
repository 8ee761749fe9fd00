/*
 * Serves pseudo-terminals and recording FIFOs from one poll loop. Callers add ports, queue bytes
 * and change the model under a single mutex, then signal the wake event so that the loop looks at
 * the new state. Each pass writes what is due, sleeps until input, a wake-up or the next due time,
 * and feeds what it reads to the port's engine, whose reply joins that port's queue. The records
 * stay readable after Stop.
 */
#include "devices/printer/standin_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "devices/printer/device_link.h"
#include "platform/device_names.h"
#include "platform/fd_wait.h"
#include "platform/pseudo_terminal.h"
#include "platform/unique_fd.h"

namespace standin {

namespace {
using Clock = platform::Clock;

// One served line: a serial port uses pty, a parallel one the two FIFO descriptors. Once it is in
// the map, it is touched under Impl::mutex. fd() gives -1 after a hang-up has closed the
// pseudo-terminal.
struct Port {
  std::string name;
  bool serial = true;
  platform::PseudoTerminal pty;             // serial
  platform::UniqueFd fifo_read, fifo_hold;  // parallel
  std::filesystem::path link, fifo_path;
  PrinterEngine engine;
  // Written strictly from the front: with pieces due at 0 and 20 ms, bytes queued at 10 ms go out
  // after the second piece.
  std::vector<std::pair<Clock::TimePoint, Bytes>> outgoing;  // due time, bytes
  Clock::TimePoint last_read{};
  Clock::TimePoint next_traffic{};
  bool hung_up = false;

  int fd() const { return serial ? (pty.is_open() ? pty.master() : -1) : fifo_read.get(); }
};
}  // namespace

struct StandinPrinter::Impl {
  const Clock& clock;
  PrinterModel model;
  platform::WakeEvent wake;
  mutable std::mutex mutex;
  mutable std::condition_variable received;
  std::map<std::string, std::unique_ptr<Port>> ports;
  std::jthread thread;

  void Serve(std::stop_token stop);
  void ReadPort(Port& port, Clock::TimePoint now);
  void WriteDue(Port& port, Clock::TimePoint now);
  std::optional<Clock::TimePoint> NextDue(const Port& port) const;
  // With a split_gap of 20 ms, three pieces fall due at now, now + 20 ms and now + 40 ms.
  void Queue(Port& port, const Reply& reply, Clock::TimePoint now) {
    Clock::TimePoint at = now;
    for (const auto& piece : reply.pieces) {
      port.outgoing.emplace_back(at, piece);
      at += model.split_gap;
    }
  }
};

StandinPrinter::StandinPrinter(const platform::Clock& clock, PrinterModel model)
    : impl_(new Impl{clock, std::move(model), platform::WakeEvent(), {}, {}, {}, {}}) {}

StandinPrinter::~StandinPrinter() {
  Stop();
  std::error_code ignored;
  for (auto& [name, port] : impl_->ports) {
    std::filesystem::remove(port->link, ignored);
    if (!port->fifo_path.empty()) std::filesystem::remove(port->fifo_path, ignored);
  }
}

void StandinPrinter::LinkSerial(const std::string& com_name) {
  auto port = std::make_unique<Port>();
  port->name = com_name;
  port->pty = platform::PseudoTerminal::open();
  port->engine = PrinterEngine(impl_->model.answers);
  port->link = zav::devices::printer::LinkInDeviceFolder(com_name, port->pty.slave_path());
  // The port is complete before it enters the map, since a running thread may use it as soon as
  // the lock is free. The signal makes a sleeping poll start over with the new descriptor.
  std::lock_guard lock(impl_->mutex);
  impl_->ports[com_name] = std::move(port);
  impl_->wake.signal();
}

void StandinPrinter::LinkParallel(const std::string& lpt_name) {
  auto port = std::make_unique<Port>();
  port->name = lpt_name;
  port->serial = false;
  const auto folder = platform::device_folder();
  std::filesystem::create_directories(folder);
  port->fifo_path = folder / (lpt_name + ".fifo");
  std::error_code ignored;
  std::filesystem::remove(port->fifo_path, ignored);
  if (::mkfifo(port->fifo_path.c_str(), 0600) != 0)
    throw std::runtime_error("cannot make " + port->fifo_path.string());
  // The read end must come first: a non-blocking open for writing fails while the FIFO has no
  // reader, whereas this one succeeds without a writer.
  port->fifo_read = platform::UniqueFd(::open(port->fifo_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // Held open so that the FIFO never reads as hung up between two writers.
  port->fifo_hold = platform::UniqueFd(::open(port->fifo_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  port->link = folder / lpt_name;
  std::filesystem::remove(port->link, ignored);
  std::filesystem::create_symlink(port->fifo_path, port->link);
  std::lock_guard lock(impl_->mutex);
  impl_->ports[lpt_name] = std::move(port);
  impl_->wake.signal();
}

// Does nothing while the thread runs; after Stop it starts a new one on the same ports and
// records.
void StandinPrinter::Start() {
  if (impl_->thread.joinable()) return;
  impl_->thread = std::jthread([this](std::stop_token stop) { impl_->Serve(stop); });
}

void StandinPrinter::Stop() {
  if (!impl_->thread.joinable()) return;
  impl_->thread.request_stop();
  impl_->wake.signal();
  impl_->thread.join();
}

void StandinPrinter::PowerUp(const std::string& name) { Send(name, kPowerUp); }

// Only queues the bytes, for the serving thread to write. An unknown name is ignored, and what is
// queued on a parallel port is thrown away by WriteDue.
void StandinPrinter::Send(const std::string& name, const Bytes& bytes) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->ports.find(name);
  if (it == impl_->ports.end()) return;
  it->second->outgoing.emplace_back(impl_->clock.now(), bytes);
  impl_->wake.signal();
}

// Rates, stopped reading and the hang-up limit apply to all ports from the next pass, but a serial
// port already linked keeps the answers copied into its engine by LinkSerial.
void StandinPrinter::SetModel(PrinterModel model) {
  std::lock_guard lock(impl_->mutex);
  impl_->model = std::move(model);
  impl_->wake.signal();
}

std::vector<Received> StandinPrinter::Record(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->ports.find(name);
  return it == impl_->ports.end() ? std::vector<Received>{} : it->second->engine.Record();
}

Bytes StandinPrinter::ReceivedBytes(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->ports.find(name);
  return it == impl_->ports.end() ? Bytes{} : it->second->engine.AllReceived();
}

// A name that is not linked never satisfies the wait, not even with a count of 0; the result is
// then false once the limit has passed.
bool StandinPrinter::WaitForBytes(const std::string& name, std::size_t count,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->received.wait_for(lock, limit, [&] {
    auto it = impl_->ports.find(name);
    return it != impl_->ports.end() && it->second->engine.ReceivedCount() >= count;
  });
}

// The earliest time at which the port needs the loop without any input. Nothing means that it can
// sleep until input or a wake-up.
std::optional<Clock::TimePoint> StandinPrinter::Impl::NextDue(const Port& port) const {
  std::optional<Clock::TimePoint> due;
  auto take = [&](Clock::TimePoint at) { due = due ? std::min(*due, at) : at; };
  for (const auto& out : port.outgoing) take(out.first);
  if (port.serial && model.traffic_rate) take(port.next_traffic);
  // A paced port is left out of the poll set, so a due time has to bring the loop back to read it.
  if (model.read_rate && !model.reading_stopped) take(port.last_read + std::chrono::milliseconds(5));
  return due;
}

void StandinPrinter::Impl::ReadPort(Port& port, Clock::TimePoint now) {
  std::size_t budget = 4096;
  // The budget is the time since the last read times the rate: 5 ms at 1000 bytes per second allow
  // 5 bytes. However long the pause was, one read takes at most 4096.
  if (model.read_rate) {
    const auto elapsed = std::chrono::duration<double>(now - port.last_read).count();
    budget = std::clamp<std::size_t>(
        static_cast<std::size_t>(elapsed * static_cast<double>(*model.read_rate)), 0, 4096);
    // last_read stays as it is, so the fractions add up until a whole byte is allowed.
    if (budget == 0) return;
  }
  Bytes buffer(budget);
  const ssize_t n = ::read(port.fd(), buffer.data(), buffer.size());
  if (n <= 0) return;
  port.last_read = now;
  buffer.resize(static_cast<std::size_t>(n));
  if (model.hang_up_after && port.engine.ReceivedCount() + buffer.size() >= *model.hang_up_after) {
    // Records only up to the limit: with a limit of 10, 8 bytes received and 5 new ones, 2 are
    // kept. The min stops the subtraction from wrapping when SetModel has set a limit below the
    // count. The engine's reply is dropped, as the line is gone.
    buffer.resize(*model.hang_up_after - std::min(*model.hang_up_after, port.engine.ReceivedCount()));
    port.engine.Feed(buffer, now);
    if (port.serial) port.pty.close();
    port.hung_up = true;
  } else {
    Queue(port, port.engine.Feed(buffer, now), now);
  }
  received.notify_all();
}

void StandinPrinter::Impl::WriteDue(Port& port, Clock::TimePoint now) {
  if (!port.serial || !port.pty.is_open()) {
    port.outgoing.clear();
    return;
  }
  while (!port.outgoing.empty() && port.outgoing.front().first <= now) {
    Bytes& bytes = port.outgoing.front().second;
    const ssize_t n = ::write(port.pty.master(), bytes.data(), bytes.size());
    if (n <= 0) break;
    // After a short write the rest stays at the front for a later pass, so the order of the bytes
    // holds.
    bytes.erase(bytes.begin(), bytes.begin() + n);
    if (!bytes.empty()) break;
    port.outgoing.erase(port.outgoing.begin());
  }
  // At 100 bytes per second the next byte is due 10,000,000 ns, or 10 ms, from now. Counting from
  // now means that a late pass is not made up for with a burst.
  if (model.traffic_rate && port.next_traffic <= now) {
    const std::uint8_t byte = 'T';
    if (::write(port.pty.master(), &byte, 1) == 1)
      port.next_traffic =
          now + std::chrono::nanoseconds(1'000'000'000 / std::max<std::size_t>(*model.traffic_rate, 1));
  }
}

void StandinPrinter::Impl::Serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::vector<pollfd> fds;
    std::vector<Port*> polled;
    std::optional<Clock::TimePoint> due;
    {
      std::lock_guard lock(mutex);
      // Drained before the state is read: a signal that comes later leaves the descriptor
      // readable, and poll returns at once instead of missing the change.
      wake.drain();
      const auto now = clock.now();
      for (auto& [name, port] : ports) {
        if (port->hung_up) continue;
        WriteDue(*port, now);
        if (auto next = NextDue(*port)) due = due ? std::min(*due, *next) : *next;
        // Ports that are paced or not reading stay out, because their unread input would make
        // every poll return at once.
        if (port->fd() >= 0 && !model.reading_stopped && !model.read_rate) {
          fds.push_back({port->fd(), POLLIN, 0});
          polled.push_back(port.get());
        }
      }
    }
    // Added last, so that fds[i] and polled[i] belong to the same port. The mutex is free during
    // poll, which lets callers in while the thread sleeps.
    fds.push_back({wake.fd(), POLLIN, 0});
    int timeout = -1;
    if (due) {
      const auto left = clock.to_real(std::max(Clock::Duration::zero(), *due - clock.now()));
      // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the due time.
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    std::lock_guard lock(mutex);
    const auto now = clock.now();
    for (std::size_t i = 0; i < polled.size(); ++i)
      if (fds[i].revents & POLLIN) ReadPort(*polled[i], now);
    if (model.read_rate && !model.reading_stopped)
      for (auto& [name, port] : ports)
        if (!port->hung_up && port->fd() >= 0) ReadPort(*port, now);
  }
}

}  // namespace standin
