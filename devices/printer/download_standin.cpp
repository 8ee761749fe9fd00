#include "devices/printer/download_standin.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "devices/printer/device_link.h"
#include "platform/terminal_settings.h"

namespace zav::devices::printer {

using TimePoint = platform::Clock::TimePoint;

struct DownloadStandin::Port {
  explicit Port(PrinterModel model) : pty(platform::PseudoTerminal::open()), printer(std::move(model)) {}
  platform::PseudoTerminal pty;
  DownloadPrinter printer;
  std::filesystem::path link;
  std::vector<std::uint8_t> received;
  struct Due {
    TimePoint at;
    std::vector<std::uint8_t> bytes;
    bool unasked = false;  // the XON after an XOFF: the printer takes bytes again once it is out
  };
  // Sent strictly from the front: with an answer delay of 200 ms and an XON delay of 100 ms, the
  // XON still waits behind the answer queued before it.
  std::deque<Due> due;  // answers not yet sent
  std::optional<TimePoint> plugged_in_at;                           // unplugged until then
  std::optional<std::chrono::milliseconds> replug_after_ticket;
  // Tickets already acted on, so that one ticket unplugs the printer only once.
  std::size_t tickets = 0;
};

DownloadStandin::DownloadStandin(const platform::Clock& clock) : clock_(clock) {}

DownloadStandin::~DownloadStandin() {
  // The thread uses the ports, so it must have ended before they go.
  Stop();
  std::error_code ignored;
  for (const auto& port : ports_) {
    if (!port->link.empty()) std::filesystem::remove(port->link, ignored);
  }
}

int DownloadStandin::AddPort(PrinterModel model, const std::string& com_name) {
  auto port = std::make_unique<Port>(std::move(model));
  if (!com_name.empty()) port->link = LinkInDeviceFolder(com_name, port->pty.slave_path());
  std::lock_guard lock(mutex_);
  ports_.push_back(std::move(port));
  // Ends a poll that does not include the new port yet; without it the port could go unserved for
  // up to 500 ms.
  wake_.signal();
  return static_cast<int>(ports_.size()) - 1;
}

const std::string& DownloadStandin::Path(int index) const {
  std::lock_guard lock(mutex_);
  return ports_.at(static_cast<std::size_t>(index))->pty.slave_path();
}

// Takes no lock itself: WithPrinter already holds mutex_, which is not recursive.
DownloadPrinter& DownloadStandin::PrinterOf(int index) {
  return ports_.at(static_cast<std::size_t>(index))->printer;
}

void DownloadStandin::Start() {
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

void DownloadStandin::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.signal();
  // Joined without mutex_ held, since the thread needs it to finish its round.
  thread_.join();
}

void DownloadStandin::Replug(int index, std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  Port& port = *ports_.at(static_cast<std::size_t>(index));
  port.plugged_in_at = clock_.now() + gap;
  // Answers of the printer taken away must not go out during the gap or after it.
  port.due.clear();
  wake_.signal();
}

void DownloadStandin::ReplugAfterTicket(int index, std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  ports_.at(static_cast<std::size_t>(index))->replug_after_ticket = gap;
}

std::vector<std::uint8_t> DownloadStandin::Received(int index) const {
  std::lock_guard lock(mutex_);
  return ports_.at(static_cast<std::size_t>(index))->received;
}

bool DownloadStandin::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds real_limit) {
  // The lock is free while waiting but held while `done` runs, so `done` must not call Received,
  // Path or WithPrinter. The limit is real time, not clock_ time.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, real_limit, done);
}

TimePoint DownloadStandin::NextDue() const {
  TimePoint next = TimePoint::max();
  for (const auto& port : ports_) {
    if (!port->due.empty()) next = std::min(next, port->due.front().at);
    if (port->plugged_in_at) next = std::min(next, *port->plugged_in_at);
  }
  return next;
}

void DownloadStandin::Serve(std::stop_token stop) {
  constexpr auto kLongestWait = std::chrono::milliseconds(500);
  while (!stop.stop_requested()) {
    std::vector<pollfd> fds;
    int timeout_ms = static_cast<int>(kLongestWait.count());
    {
      std::lock_guard lock(mutex_);
      for (const auto& port : ports_) fds.push_back({port->pty.master(), POLLIN, 0});
      const TimePoint next = NextDue();
      if (next != TimePoint::max()) {
        // An overdue moment gives a zero wait. Rounding up below makes 0.4 ms a 1 ms poll; as 0 ms
        // the loop would spin until the moment came.
        const auto real = clock_.to_real(std::max(next - clock_.now(), platform::Clock::Duration::zero()));
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(real);
        timeout_ms = static_cast<int>(std::min<std::int64_t>(ms.count(), kLongestWait.count()));
      }
    }
    fds.push_back({wake_.fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) return;
    if (fds.back().revents != 0) wake_.drain();
    std::lock_guard lock(mutex_);
    const TimePoint now = clock_.now();
    // The last entry of fds is the wake event. Ports are only appended, so entry i still belongs
    // to ports_[i] if AddPort ran during the poll; the newcomer is polled from the next round.
    for (std::size_t i = 0; i + 1 < fds.size() && i < ports_.size(); ++i) {
      Port& port = *ports_[i];
      if ((fds[i].revents & POLLIN) != 0) ServePort(port, now);
      SendDue(port, now);
    }
    changed_.notify_all();
  }
}

void DownloadStandin::ServePort(Port& port, TimePoint now) {
  std::uint8_t buffer[4096];
  const auto count = ::read(port.pty.master(), buffer, sizeof buffer);
  if (count <= 0) return;
  const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
  // Recorded before the unplugged check, so Received also shows what was sent while no printer was
  // there.
  port.received.insert(port.received.end(), bytes.begin(), bytes.end());
  if (port.plugged_in_at) return;  // nobody there
  platform::TerminalSettings termios{};
  platform::get_terminal_settings(port.pty.master(), termios);
  const platform::LineSettings line = platform::line_settings_of(termios);
  auto answer = port.printer.Feed(bytes, line);
  const auto& model = port.printer.model();
  if (!answer.empty()) port.due.push_back({now + model.answer_delay, std::move(answer)});
  if (auto unasked = port.printer.TakeUnasked(); !unasked.empty()) {
    port.due.push_back({now + model.xon_delay, std::move(unasked), true});
  }
  // The first ticket makes 1 > 0 and starts the gap; clearing the queue drops even the answer to
  // that ticket, queued just above.
  if (port.replug_after_ticket && port.printer.tickets().size() > port.tickets) {
    port.tickets = port.printer.tickets().size();
    port.plugged_in_at = now + *port.replug_after_ticket;
    port.due.clear();
  }
}

void DownloadStandin::SendDue(Port& port, TimePoint now) {
  // The new printer starts without tickets, so the count restarts too; left at 1, its first ticket
  // would not set off the next replug.
  if (port.plugged_in_at && *port.plugged_in_at <= now) {
    port.plugged_in_at.reset();
    port.printer.Replace();
    port.tickets = 0;
  }
  while (!port.due.empty() && port.due.front().at <= now) {
    try {
      port.pty.send(port.due.front().bytes);  // one write per answer
    } catch (const std::system_error&) {
      // The program closed the port: the answer is lost, as on a real line.
    }
    // Done even when the send failed, or the printer would stay held off.
    if (port.due.front().unasked) port.printer.Resume();
    port.due.pop_front();
  }
}

}  // namespace zav::devices::printer
