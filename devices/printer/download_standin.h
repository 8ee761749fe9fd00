#pragma once
// The stand-in printer's download ports: each a pseudo-terminal with a DownloadPrinter on its master
// side, optionally linked into the device folder under a COM name. One thread serves every port: it
// reads what arrives, takes the line rate through the master (a pseudo-terminal's master reports the
// slave's settings), answers each read in one write after the model's delay, sends an XON when it is
// due, and can unplug a printer for a while and then plug in a new one. Delays run on the given clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/pseudo_terminal.h"

namespace zav::devices::printer {

class DownloadStandin {
 public:
  explicit DownloadStandin(const platform::Clock& clock);
  ~DownloadStandin();  // stops and removes the links
  DownloadStandin(const DownloadStandin&) = delete;
  DownloadStandin& operator=(const DownloadStandin&) = delete;

  // A new port; gives its index. With a COM name ("COM3") it is linked in the device folder too.
  int AddPort(PrinterModel model, const std::string& com_name = {});
  const std::string& Path(int index) const;  // the slave side a program opens
  void Start();
  void Stop();

  // The port's printer, under the lock that the serving thread takes too.
  template <typename F>
  auto WithPrinter(int index, F f) {
    std::lock_guard lock(mutex_);
    return f(PrinterOf(index));
  }
  // The printer goes away for `gap` (the line is silent), then a new one is plugged in.
  void Replug(int index, std::chrono::milliseconds gap);
  // After each ticket: the printer is taken away and, `gap` later, the next one plugged in.
  void ReplugAfterTicket(int index, std::chrono::milliseconds gap);
  // Every byte received on the port.
  std::vector<std::uint8_t> Received(int index) const;
  // Waits, at most `real_limit`, until `done` (called under the lock after each read) holds.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds real_limit);

 private:
  struct Port;
  DownloadPrinter& PrinterOf(int index);  // with the lock held
  void Serve(std::stop_token stop);
  void ServePort(Port& port, platform::Clock::TimePoint now);
  void SendDue(Port& port, platform::Clock::TimePoint now);
  platform::Clock::TimePoint NextDue() const;

  const platform::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Port>> ports_;
  platform::WakeEvent wake_;
  std::jthread thread_;
};

}  // namespace zav::devices::printer
