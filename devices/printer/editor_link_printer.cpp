/*
 * Answers requests on the master side of a pseudo-terminal from one background thread. Each pass
 * of its loop waits for input, the wake event or the due time of a held second piece. Input goes
 * through the engine under the mutex, the reply is written with the mutex free, and only then do
 * the bytes join the received record and wake the waiters. The destructor ends the thread before
 * it removes the link.
 */
#include "devices/printer/editor_link_printer.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/device_names.h"

namespace zav::devices::printer {

EditorLinkPrinter::EditorLinkPrinter(const std::string& com_name, EditorLinkEngine engine,
                                     std::chrono::milliseconds split_gap)
    : pty_(platform::PseudoTerminal::open()), split_gap_(split_gap), engine_(std::move(engine)) {
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  if (!com_name.empty()) {
    const auto folder = platform::device_folder();
    std::filesystem::create_directories(folder);
    link_ = folder / com_name;
    // create_symlink throws when the name is already taken, so a link left from an earlier run
    // goes first.
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    std::filesystem::create_symlink(pty_.slave_path(), link_);
  }
}

EditorLinkPrinter::~EditorLinkPrinter() {
  thread_.request_stop();
  // The stop request alone does not end the sleep in wait_fd; the wake event does, and Serve then
  // sees the request.
  wake_.signal();
  thread_.join();
  if (!link_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
  }
}

bool EditorLinkPrinter::WaitReceived(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

std::string EditorLinkPrinter::received() const {
  std::lock_guard lock(mutex_);
  return {received_.begin(), received_.end()};
}

void EditorLinkPrinter::Serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto deadline = platform::Deadline::never();
    {
      std::lock_guard lock(mutex_);
      if (later_due_) deadline = platform::Deadline::in_real(*later_due_ - std::chrono::steady_clock::now());
    }
    const auto wait = platform::wait_fd(pty_.master(), POLLIN, wake_.fd(), deadline);
    if (wait.result == platform::FdReady::woken || wait.result == platform::FdReady::failed) continue;
    if (wait.result == platform::FdReady::ready) TakeInput();
    std::vector<std::uint8_t> due;
    {
      // Moved out under the lock but sent after it, so a slow line does not hold up WithEngine or
      // received().
      std::lock_guard lock(mutex_);
      if (later_due_ && std::chrono::steady_clock::now() >= *later_due_) {
        due.swap(later_);
        later_due_.reset();
      }
    }
    if (!due.empty()) Send(due);
  }
}

void EditorLinkPrinter::Send(std::span<const std::uint8_t> bytes) {
  try {
    pty_.send(bytes);
  } catch (const std::system_error&) {
    // The program took nothing for too long or let go of the line: the reply is lost, as on a wire.
  }
}

void EditorLinkPrinter::TakeInput() {
  std::uint8_t buffer[4096];
  const auto n = ::read(pty_.master(), buffer, sizeof buffer);
  if (n <= 0) return;
  const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
  EditorLinkReply reply;
  {
    std::lock_guard lock(mutex_);
    reply = engine_.Feed(bytes);
    if (!reply.later.empty()) {
      // There is room for one second piece: another split reply before the due time replaces it
      // and starts the gap anew.
      later_ = std::move(reply.later);
      later_due_ = std::chrono::steady_clock::now() + split_gap_;
    }
  }
  if (!reply.bytes.empty()) Send(reply.bytes);
  // Recorded after the send, so when WaitReceived sees these bytes, the first piece of their reply
  // has been written or given up.
  std::lock_guard lock(mutex_);
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  changed_.notify_all();
}

}  // namespace zav::devices::printer
