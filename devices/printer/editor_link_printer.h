#pragma once
// The stand-in printer's editor link on a pseudo-terminal: its own thread answers each request
// through EditorLinkEngine in one write (a split reply in two, the second after `split_gap`) and
// keeps every byte it received. With a COM name, the slave side is linked under that name in the
// device folder ($DOSDEVICES), so a program finds it as that port.
//
// Threads: the calls may come from any thread; the engine is reached only through WithEngine,
// under the lock that the serving thread takes too. The thread sleeps while nothing comes in.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "devices/printer/editor_link_engine.h"
#include "platform/fd_wait.h"
#include "platform/pseudo_terminal.h"

namespace zav::devices::printer {

class EditorLinkPrinter {
 public:
  // Serves with `engine` as set up; the link appears once it serves. Throws std::system_error when
  // the pseudo-terminal or the link cannot be made.
  explicit EditorLinkPrinter(const std::string& com_name = {}, EditorLinkEngine engine = {},
                             std::chrono::milliseconds split_gap = std::chrono::milliseconds(1500));
  ~EditorLinkPrinter();  // stops and removes the link
  EditorLinkPrinter(const EditorLinkPrinter&) = delete;
  EditorLinkPrinter& operator=(const EditorLinkPrinter&) = delete;

  const std::string& path() const { return pty_.slave_path(); }

  template <typename F>
  auto WithEngine(F f) {
    std::lock_guard lock(mutex_);
    return f(engine_);
  }
  // Waits, at most `limit` of real time, until `count` bytes have come in all.
  bool WaitReceived(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::string received() const;

 private:
  void Serve(std::stop_token stop);
  void TakeInput();
  void Send(std::span<const std::uint8_t> bytes);

  platform::PseudoTerminal pty_;
  std::chrono::milliseconds split_gap_;
  std::filesystem::path link_;
  platform::WakeEvent wake_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  EditorLinkEngine engine_;
  std::vector<std::uint8_t> received_;
  std::vector<std::uint8_t> later_;  // the second piece of a split reply
  std::optional<std::chrono::steady_clock::time_point> later_due_;
  std::jthread thread_;  // last: starts once everything above is built
};

}  // namespace zav::devices::printer
