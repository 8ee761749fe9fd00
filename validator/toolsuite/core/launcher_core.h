#pragma once
// ZAVToolSuite without its window: the fields the dialog shares with the worker, the dialog's
// handler logic for the Service Mode combo and the Offline box, and the worker LauncherThread
// with its seven states. The worker finds the validator, reads and shows its device information,
// polls it, and on the operator's choice switches it into a service mode, frees its port and starts
// the tool that serves the mode, then waits for the tool to end.
//
// Shared one-byte fields are atomics. The worker is a std::jthread: its sleeps, the port's requests
// and the wait for a tool end at once when it is stopped; nothing is terminated from outside.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/common/port_table.h"
#include "validator/toolsuite/core/info_link.h"
#include "validator/toolsuite/core/info_protocol.h"
#include "validator/toolsuite/core/launcher_view.h"
#include "validator/toolsuite/core/port_problems.h"

namespace zav::suite {

enum class LauncherState : std::uint8_t {
  kDetect = 0,
  kReadInfo = 1,
  kPoll = 2,
  kSwitchAndLaunch = 3,
  kToolRunning = 4,
  kOfflineIdle = 5,
  kOfflineLaunch = 6,
};

namespace text {
inline constexpr char kConnecting[] = "Connecting";
inline constexpr char kConnected[] = "Connected";
inline constexpr char kOpenError[] = "Application Open Error.";
inline constexpr char kCloseError[] = "Application Close Error.";
inline constexpr char kMessageCaption[] = "ZAVToolSuite";
}  // namespace text

// The worker's waits, in the clock's time.
namespace timing {
using std::chrono::milliseconds;
inline constexpr milliseconds kTurnPause{1};     // between two turns of the worker
inline constexpr milliseconds kPollPause{99};    // before each poll
inline constexpr milliseconds kLostPause{1000};  // after closing the port of a lost validator
// After a scan of the whole table that found nothing, so that a launcher left waiting for a
// validator stays quiet.
inline constexpr milliseconds kQuietSearchPause{250};
// How long the window waits for the worker to end at close (real time).
inline constexpr milliseconds kStopLimit{3000};
}  // namespace timing

class LauncherCore {
 public:
  // suite_root: the suite's folder; tools are started from it and run in it.
  // problems: where the reason goes why a port of the table cannot be opened, once per port.
  LauncherCore(LauncherView& view, const platform::Clock& clock, platform::SerialOpener opener,
               ToolRunner& tools, std::filesystem::path suite_root,
               ProblemSink problems = WriteToStandardError);
  ~LauncherCore();  // stops the worker (waiting as long as it takes) and closes the port

  // Loads the port table in the new worker and starts at detection.
  void StartLauncherThread();
  // Ends the worker and closes the port. False when the worker has not ended within `limit`;
  // it then goes on (its port closed under it) until it ends by itself.
  bool StopWorker(std::chrono::milliseconds limit = timing::kStopLimit);
  // Ends a tool that still runs; false when that fails. True when none runs.
  bool TerminateTool();

  // Dialog side.
  // OnSelchangeServiceMode: only in state 2 (then 3) or 5 (then 6); a choice at any other
  // moment (the combo about to be disabled) is ignored.
  void OnSelchangeServiceMode(ServiceMode chosen);
  // OnOffline: ticked fills the combo with nothing, current mode 3, combo enabled, state 5;
  // unticked resets the fields, state 0.
  void OnOffline(bool ticked);

  // Observation, for the window and for tests.
  LauncherState State() const { return state_.load(); }
  DeviceKind Kind() const { return device_kind_.load(); }
  std::uint8_t CurrentMode() const { return current_mode_.load(); }
  std::uint8_t ChosenMode() const { return chosen_mode_.load(); }
  bool DeviceTypeTwo() const { return device_type_two_.load(); }

 private:
  struct Worker;

  LauncherView& view_;
  const platform::Clock& clock_;
  platform::SerialOpener opener_;
  ToolRunner& tools_;
  std::filesystem::path suite_root_;
  ProblemSink problems_;
  std::atomic<LauncherState> state_{LauncherState::kDetect};
  std::atomic<DeviceKind> device_kind_{DeviceKind::kNone};
  std::atomic<std::uint8_t> current_mode_{0};
  std::atomic<std::uint8_t> chosen_mode_{0};
  std::atomic<bool> device_type_two_{false};
  std::unique_ptr<Worker> worker_;
};

}  // namespace zav::suite
