#pragma once
// One pass of the comm thread: while the automatic download is enabled, the download port check
// and the two monitor displays only; otherwise the monitor channels that are on, the receive poll
// of the printer port, and after every packet delay one transmit step (the ring's next packet, the
// port test text, or nothing when direct-to-port is off). Messages go to the windows without
// waiting for the user and stand once until answered.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "printer/core/port_layer.h"

namespace zav::printer {

// What the comm pass calls in the monitor and the download engine; each may be empty.
struct CommPassHooks {
  std::function<void()> auto_download;  // CkAutoDownLoad
  std::function<bool()> monitor_on[2];
  std::function<void()> monitor_read[2];     // UpdateMonitor1 / 2
  std::function<void()> monitor_display[2];  // UpdateMonitor1Display / 2
};

inline constexpr char kInvalidHandleText[] = "Invalid File Handle Writting Serial Port";
inline constexpr char kWriteErrorSerialText[] = "Error Writting Serial Port";
inline constexpr char kPortTestText[] = "Hello There";
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::chrono::milliseconds kDrainPoll{1};

// The comm tick for a line rate (SetupAdjustTiming4BaudRate); nothing for a rate not in the table.
std::optional<std::chrono::milliseconds> CommTickForBaud(std::uint32_t baud);

class CommPass {
 public:
  CommPass(PortLayer& ports, const std::atomic<bool>& auto_download_enabled, CommPassHooks hooks = {});

  void Run(std::stop_token stop);  // one pass
  void DoDirectPortComm(std::stop_token stop);
  void DoCommPortTest();
  void CkForSerialReceiveData();

 private:
  // After a write that timed out: the bytes it left in the port's output queue go out on their
  // own, so they count as sent; then waits, bounded, until the queue is empty (or an abort, a stop
  // or a close), so the next write starts on an empty queue.
  std::size_t LeftQueued(platform::SerialChannel& port, std::size_t remaining, std::stop_token stop);

  PortLayer& ports_;
  const std::atomic<bool>& auto_download_enabled_;
  CommPassHooks hooks_;
  unsigned pass_counter_ = 0;
};

}  // namespace zav::printer
