#pragma once
// For tests and benchmarks: the stand-in printer's editor link serving the master side of a
// pseudo-terminal in its own thread; a program opens path() as its port.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/printer/editor_link_engine.h"
#include "platform/pseudo_terminal.h"

namespace zav::devices::printer::testing {

// The stand-in on the master side: each block it takes is answered at once; the blocks are kept.
class PtyPrinter {
 public:
  PtyPrinter()
      : pty_(platform::PseudoTerminal::open()), thread_([this](std::stop_token stop) { Serve(stop); }) {}
  ~PtyPrinter() {
    thread_.request_stop();
    thread_.join();
  }
  const std::string& path() const { return pty_.slave_path(); }
  // The engine, under the lock that its thread takes too.
  template <typename F>
  auto WithEngine(F f) {
    std::lock_guard lock(mutex_);
    return f(engine_);
  }
  // Waits, bounded, until `count` bytes have come in all.
  bool WaitReceived(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
  }

 private:
  void Serve(std::stop_token stop) {
    std::uint8_t buffer[4096];
    while (!stop.stop_requested()) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const auto n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      std::vector<std::uint8_t> reply;
      {
        std::lock_guard lock(mutex_);
        reply = engine_.Feed(std::span(buffer, static_cast<std::size_t>(n))).bytes;
      }
      if (!reply.empty()) pty_.send(reply);
      std::lock_guard lock(mutex_);
      received_.insert(received_.end(), buffer, buffer + n);
      changed_.notify_all();
    }
  }
  platform::PseudoTerminal pty_;
  EditorLinkEngine engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> received_;
  std::jthread thread_;
};

}  // namespace zav::devices::printer::testing
