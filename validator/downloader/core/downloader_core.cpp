#include "validator/downloader/core/downloader_core.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "platform/device_names.h"
#include "platform/device_watch.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/firmware_file.h"
#include "validator/downloader/core/port_scan.h"

namespace zav::downloader {
namespace {

// PortTableState of the detection step.
enum class TableState : std::uint8_t { kNotLoaded = 0, kLoaded = 1, kFound = 2 };

constexpr std::uint8_t kLastRetry = timing::kMaxTries - 2;  // tries go on while the counter is <= 9
constexpr int kSearchesOnChange = 3;

std::string ProgressText(unsigned percent) {
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), text::kTransferProgressFormat, percent);
  return buffer.data();
}

std::string CrcMismatchText(std::uint16_t file_crc, std::uint16_t device_crc) {
  std::array<char, 96> buffer{};
  std::snprintf(buffer.data(), buffer.size(), text::kCrcMismatchFormat, static_cast<unsigned>(file_crc),
                static_cast<unsigned>(device_crc));
  return buffer.data();
}

std::chrono::milliseconds RealInterval(const platform::Clock& clock, std::chrono::milliseconds interval) {
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(clock.to_real(interval));
  return std::max(real, std::chrono::milliseconds{1});
}

// SendDataBlocks' progress reports go to the status line and the progress bar.
class ProgressReporter final : public TransferObserver {
 public:
  explicit ProgressReporter(DownloaderView& view) : view_(view) {}
  void OnTransferStart() override { view_.SetStatusText(text::kTransferStart); }
  void OnBlockSent(unsigned percent) override { view_.SetProgressAndStatus(percent, ProgressText(percent)); }

 private:
  DownloaderView& view_;
};

}  // namespace

// One try of a step that the worker repeats.
enum class Attempt : std::uint8_t { kDone, kAgain, kGiveUp };

// The worker thread UsbCommThread and everything only it touches.
struct DownloaderCore::Worker {
  explicit Worker(DownloaderCore& owner)
      : core(owner), connection(owner.clock_, owner.opener_), ports(platform::device_folder()) {}

  DownloaderCore& core;
  ValidatorConnection connection;
  platform::DeviceWatch ports;  // wakes a search that found no port to open
  PortTable table;
  TableState table_state = TableState::kNotLoaded;
  std::string found_port;          // where the validator answered in this run
  bool reset_pending = false;      // from a successful download until the reset that completes it
  bool every_open_failed = false;  // in the last search
  std::stop_token stop;
  std::jthread thread;  // last: started once everything above exists

  void UsbCommThread(std::stop_token token);  // the thread function: one state step a turn
  void RunTurn();

  // One handler per DownloaderState.
  void HandleDetectState();
  void HandleConnectedState();
  void HandleDownloadState();
  void HandleDoneState();
  void HandleResetState();
  void HandleWaitRebootState();

  // Steps.
  bool TakeCommandIntoState();  // false when no command was pending
  void DetectDevice();
  bool Search();
  void PollConnection();
  void TriggerAutoDownload();
  bool RunStatusPhase();
  bool RunDownload();
  bool ReopenForDownload();
  bool SendFirmware(std::span<const std::uint8_t> image);
  bool ResetDevice();
  bool WaitForReconnect();
  bool WaitForRebootedDevice();

  // Helpers.
  // Up to kMaxTries attempts, `pause` apart, counted in the retry counter; true when one was done.
  bool Retry(std::chrono::milliseconds pause, const std::function<Attempt()>& attempt);
  // After a search whose every open failed: until the ports change, at most kSearchPause; true
  // when they changed.
  bool WaitForPorts() {
    return every_open_failed && ports.wait(core.clock_, timing::kSearchPause, stop) && !Stopping();
  }
  bool Sleep(std::chrono::milliseconds d) { return core.clock_.sleep_for(d, stop); }
  bool Stopping() const { return stop.stop_requested(); }
  void SetState(DownloaderState state) { core.state_.store(state); }
  ThreadCommand TakeCommand() { return core.command_.exchange(ThreadCommand::kNone); }
  void Status(const std::string& text) { core.view_.SetStatusText(text); }
  // A message box blocks the worker until it is closed; none is shown while the program closes.
  void Message(const std::string& text, const char* caption) {
    if (!Stopping()) core.view_.ShowMessage(text, caption);
  }
  bool FailDownload(const std::string& message) {
    connection.ClosePort();
    Message(message, text::kCaptionDownload);
    return false;
  }
  ProbeResult Probe(const std::string& port_name, ProbeKind kind, bool long_timeouts) {
    if (Stopping()) return ProbeResult::kNoAnswer;
    connection.SetCurrentPortName(port_name);
    return connection.OpenPortAndProbe(kind, long_timeouts);
  }
};

void DownloaderCore::Worker::UsbCommThread(std::stop_token token) {
  stop = std::move(token);
  while (!Stopping()) {
    if (!Sleep(timing::kTurnPause)) break;
    RunTurn();
  }
}

void DownloaderCore::Worker::RunTurn() {
  switch (core.state_.load()) {
    case DownloaderState::kDetect: HandleDetectState(); break;
    case DownloaderState::kConnected: HandleConnectedState(); break;
    case DownloaderState::kDownload: HandleDownloadState(); break;
    case DownloaderState::kDone: HandleDoneState(); break;
    case DownloaderState::kReset: HandleResetState(); break;
    case DownloaderState::kWaitReboot: HandleWaitRebootState(); break;
  }
}

// --- state 0: detect -------------------------------------------------------------------------

void DownloaderCore::Worker::HandleDetectState() {
  for (const UiState device_state : {UiState::kBusy, UiState::kReady}) {
    if (core.MoveUiState(device_state, UiState::kFileNoDevice)) break;
  }

  const ThreadCommand command = TakeCommand();
  if (command != ThreadCommand::kNone && !core.auto_flag_.load()) {
    Message(text::kNotConnected, text::kCaptionComPort);
    return;
  }
  // A command left over in auto mode (the connection was lost in the turn that triggered the
  // automatic download) is dropped: the next validator found is downloaded anyway.
  core.ApplyAutoModeChange();
  DetectDevice();
}

// Probes the found port, or before the first find the whole table; false when nothing answered.
// every_open_failed tells whether no port could even be opened.
bool DownloaderCore::Worker::Search() {
  every_open_failed = true;
  const auto probe = [this](const std::string& name) {
    const ProbeResult result = Probe(name, ProbeKind::kConnectionCheck, false);
    every_open_failed = every_open_failed && connection.LastOpenFailed();
    return result;
  };
  if (table_state == TableState::kFound) return probe(found_port) == ProbeResult::kAnswered;
  const int position = ScanPorts(table, probe, stop);
  if (position == 0) return false;
  found_port = table.Entry(position);
  return true;
}

void DownloaderCore::Worker::DetectDevice() {
  if (core.announce_detection_.exchange(false)) Status(text::kDetecting);
  if (table_state == TableState::kNotLoaded) {
    table.Clear();
    table.Load();
    table_state = TableState::kLoaded;
  }

  // A search in which every open failed waits for the ports to change (at most kSearchPause); a
  // change searches again at once, so a validator plugged in meanwhile is found without delay (a
  // link comes in more than one step: a few searches follow the changes within one turn).
  bool found = Search();
  for (int change = 0; !found && change < kSearchesOnChange && WaitForPorts(); ++change) found = Search();
  if (!found) return;
  core.announce_detection_.store(true);
  Status(text::kConnected);
  SetState(DownloaderState::kConnected);
  table_state = TableState::kFound;
}

// --- state 1: connected ----------------------------------------------------------------------

// States 1 and 3: a Download command goes to state 2, a reset command to state 4.
bool DownloaderCore::Worker::TakeCommandIntoState() {
  switch (TakeCommand()) {
    case ThreadCommand::kDownload: SetState(DownloaderState::kDownload); return true;
    case ThreadCommand::kReset: SetState(DownloaderState::kReset); return true;
    case ThreadCommand::kNone: return false;
  }
  return false;
}

void DownloaderCore::Worker::HandleConnectedState() {
  if (TakeCommandIntoState()) return;
  PollConnection();
  TriggerAutoDownload();
}

void DownloaderCore::Worker::PollConnection() {
  if (!Sleep(timing::kPollPause)) return;
  if (connection.CheckConnection() != RequestResult::kDone) {
    connection.ClosePort();
    SetState(DownloaderState::kDetect);
    return;
  }
  core.MoveUiState(UiState::kFileNoDevice, UiState::kReady);
}

void DownloaderCore::Worker::TriggerAutoDownload() {
  if (Stopping() || !core.auto_flag_.load()) return;
  core.ApplyAutoModeChange();
  core.OnDownload();
}

// --- state 2: download -----------------------------------------------------------------------

void DownloaderCore::Worker::HandleDownloadState() {
  if (!RunStatusPhase() || !RunDownload()) {
    SetState(DownloaderState::kDetect);
  } else if (reset_pending) {
    SetState(DownloaderState::kDone);
    Status(text::kSuccessNoReset);
    core.SetUiState(UiState::kReady);
  } else {
    SetState(DownloaderState::kWaitReboot);
  }
  core.view_.HideProgress();
}

bool DownloaderCore::Worker::Retry(std::chrono::milliseconds pause, const std::function<Attempt()>& attempt) {
  core.retry_counter_.store(0);
  for (;;) {
    const Attempt result = attempt();
    if (result == Attempt::kDone) return true;
    const std::uint8_t tries = core.retry_counter_.load();
    if (result == Attempt::kGiveUp || tries > kLastRetry || !Sleep(pause)) return false;
    core.retry_counter_.store(static_cast<std::uint8_t>(tries + 1));
  }
}

// A probe's result as a try: no answer is tried again, a probe that cannot be written is not.
static Attempt AttemptOf(ProbeResult result) {
  switch (result) {
    case ProbeResult::kAnswered: return Attempt::kDone;
    case ProbeResult::kNoAnswer: return Attempt::kAgain;
    case ProbeResult::kWriteFailed: break;
  }
  return Attempt::kGiveUp;
}

bool DownloaderCore::Worker::RunStatusPhase() {
  core.view_.ShowProgress();
  const bool answered = Retry(timing::kStatusRetryPause, [this] {
    return connection.QueryDeviceStatus().result == RequestResult::kDone ? Attempt::kDone : Attempt::kAgain;
  });
  if (!answered) return FailDownload(text::kStatusRequestError);
  Status(text::kDownloading);
  connection.ClosePort();
  return true;
}

bool DownloaderCore::Worker::RunDownload() {
  if (!Sleep(timing::kPrepareWait) || !ReopenForDownload()) return false;

  std::filesystem::path path;
  {
    const std::lock_guard lock(core.path_mutex_);
    path = core.firmware_path_;
  }
  const FirmwareImage image = ReadFirmwareImage(path);
  switch (image.status) {
    case ImageRead::kOpenFailed: return FailDownload(text::kFileOpenError);
    case ImageRead::kNoMemory: return FailDownload(text::kMemoryError);
    case ImageRead::kDone: break;
  }
  if (!SendFirmware(image.bytes)) return false;

  std::array<std::uint8_t, kVersionBufferSize> version{};
  if (connection.RequestVersion(version) != RequestResult::kDone) {
    return FailDownload(text::kVersionError);
  }

  reset_pending = true;
  if (core.reset_mode_.load() != ResetMode::kAuto) return true;  // the port stays open
  if (connection.SendReset() != RequestResult::kDone) return FailDownload(text::kResetError);
  reset_pending = false;
  connection.ClosePort();
  Status(text::kRebooting);
  return true;
}

// Opens the validator's port again with the long time-outs; no message box when it stays silent.
bool DownloaderCore::Worker::ReopenForDownload() {
  return Retry(timing::kReopenRetryPause,
               [this] { return AttemptOf(Probe(found_port, ProbeKind::kStatusRequest, true)); });
}

// DownloadStart, the data blocks and the End Confirmation, whose CRC must be the file's.
bool DownloaderCore::Worker::SendFirmware(std::span<const std::uint8_t> image) {
  if (connection.StartDownload().result != RequestResult::kDone) {
    return FailDownload(text::kDownloadStartError);
  }
  ProgressReporter progress(core.view_);
  if (connection.SendDataBlocks(image, progress, stop) != RequestResult::kDone) {
    return FailDownload(text::kDownloadDataError);
  }
  Status(text::kVerifying);
  const CrcReply end = connection.ConfirmDownloadCrc(0);
  if (end.result != RequestResult::kDone) return FailDownload(text::kDownloadEndError);
  core.view_.SetDeviceCrcText(CrcText(end.crc));
  const std::uint16_t file_crc = Crc16Kermit(0, image);
  if (end.crc != file_crc) return FailDownload(CrcMismatchText(file_crc, end.crc));
  return true;
}

// --- state 3: done ---------------------------------------------------------------------------

// No automatic download here: the worker waits for a command or for the cable to be pulled.
void DownloaderCore::Worker::HandleDoneState() {
  if (TakeCommandIntoState()) return;
  PollConnection();
}

// --- state 4: reset --------------------------------------------------------------------------

void DownloaderCore::Worker::HandleResetState() {
  if (!ResetDevice()) {
    SetState(DownloaderState::kDetect);
  } else if (reset_pending) {
    reset_pending = false;
    core.SetUiState(UiState::kBusy);
    SetState(DownloaderState::kWaitReboot);
    Status(text::kSuccessWaitCable);
  } else if (!WaitForReconnect()) {
    SetState(DownloaderState::kDetect);
  }
  core.view_.HideProgress();
}

bool DownloaderCore::Worker::ResetDevice() {
  if (connection.SendReset() != RequestResult::kDone) {
    connection.ClosePort();
    Message(text::kResetError, text::kCaptionDownload);
    return false;
  }
  Status(text::kRebooting);
  connection.ClosePort();
  return true;
}

bool DownloaderCore::Worker::WaitForReconnect() {
  const bool back = Retry(timing::kReconnectRetryPause, [this] {
    return AttemptOf(Probe(found_port, ProbeKind::kConnectionCheck, false));
  });
  if (!back) return false;
  Message(text::kResetDone, text::kCaptionReset);
  SetState(DownloaderState::kConnected);
  Status(text::kConnected);
  return true;
}

// --- state 5: wait after a reset -------------------------------------------------------------

void DownloaderCore::Worker::HandleWaitRebootState() {
  core.wait_timer_running_.store(true);
  core.view_.StartRebootTimer(RealInterval(core.clock_, timing::kRebootTimer));

  const bool answered = WaitForRebootedDevice();

  // Claiming the flag first makes a timer that fires from now on do nothing.
  if (core.wait_timer_running_.exchange(false)) core.view_.StopRebootTimer();
  if (Stopping()) return;
  if (answered) {
    SetState(DownloaderState::kDone);
    Status(text::kSuccessWaitCable);
  } else {
    // The state stays 5 (the wait starts again) unless the timer has set it to 0 meanwhile.
    Status(text::kSuccessCableRequired);
  }
}

bool DownloaderCore::Worker::WaitForRebootedDevice() {
  if (!Sleep(timing::kRebootWait)) return false;
  for (;;) {
    const ProbeResult result = Probe(found_port, ProbeKind::kConnectionCheck, false);
    if (result == ProbeResult::kAnswered) return true;
    if (result != ProbeResult::kNoAnswer) return false;
    if (!Sleep(timing::kRebootProbePause)) return false;
  }
}

// --- DownloaderCore --------------------------------------------------------------------------

DownloaderCore::DownloaderCore(DownloaderView& view, const platform::Clock& clock,
                               platform::SerialOpener opener)
    : view_(view), clock_(clock), opener_(std::move(opener)) {}

DownloaderCore::~DownloaderCore() { Stop(); }

void DownloaderCore::StartWorker() {
  Stop();
  command_.store(ThreadCommand::kNone);
  state_.store(DownloaderState::kDetect);
  auto_flag_.store(false);
  auto_changed_.store(false);
  wait_timer_running_.store(false);
  announce_detection_.store(true);
  worker_ = std::make_unique<Worker>(*this);
  Worker& worker = *worker_;
  worker.thread = std::jthread([&worker](std::stop_token token) { worker.UsbCommThread(std::move(token)); });
}

void DownloaderCore::Stop() {
  if (!worker_) return;
  worker_->thread.request_stop();
  worker_->connection.Cancel();  // wakes a request blocked in the port; no probe opens it again
  if (worker_->thread.joinable()) worker_->thread.join();
  worker_->connection.ClosePort();
  worker_.reset();
}

void DownloaderCore::SetFirmwarePath(std::filesystem::path path) {
  const std::lock_guard lock(path_mutex_);
  path_field_ = std::move(path);
}

void DownloaderCore::SetResetMode(ResetMode mode) { reset_mode_.store(mode); }

ResetMode DownloaderCore::GetResetMode() const { return reset_mode_.load(); }

// RefreshUiState: in UiState 0 the reset combo goes back to "Auto" and Auto Download Mode is
// unticked, so the flags follow; an untick leaves no change for ApplyAutoModeChange to apply.
void DownloaderCore::SetUiState(UiState state) {
  ui_state_.store(state);
  if (state == UiState::kNoFile) {
    auto_flag_.store(false);
    auto_changed_.store(false);
    reset_mode_.store(ResetMode::kAuto);
  }
  view_.RefreshControls(state);
}

UiState DownloaderCore::GetUiState() const { return ui_state_.load(); }

bool DownloaderCore::MoveUiState(UiState from, UiState to) {
  if (!ui_state_.compare_exchange_strong(from, to)) return false;
  view_.RefreshControls(to);
  return true;
}

void DownloaderCore::OnDownload() {
  retry_counter_.store(0);
  view_.SetDeviceCrcText("");
  {
    const std::lock_guard lock(path_mutex_);
    firmware_path_ = path_field_;
  }
  command_.store(ThreadCommand::kDownload);
  SetUiState(UiState::kBusy);
}

void DownloaderCore::OnManualReset() { command_.store(ThreadCommand::kReset); }

void DownloaderCore::OnAutoDownloadMode(bool on) {
  auto_flag_.store(on);
  auto_changed_.store(true);
}

// Without a valid file (UiState 0) there is nothing to download, so the state stays 0 even when
// Browse cleared the file while the change was under way.
void DownloaderCore::ApplyAutoModeChange() {
  if (!auto_changed_.exchange(false)) return;
  UiState next = UiState::kFileNoDevice;
  if (state_.load() != DownloaderState::kDetect) {
    next = auto_flag_.load() ? UiState::kBusy : UiState::kReady;
  }
  UiState current = ui_state_.load();
  do {
    if (current == UiState::kNoFile) return;
  } while (!ui_state_.compare_exchange_weak(current, next));
  view_.RefreshControls(next);
}

void DownloaderCore::OnRebootTimer() {
  if (!wait_timer_running_.exchange(false)) return;  // stopped before its message came through
  view_.StopRebootTimer();
  view_.SetStatusText(text::kSuccessWaitCable);
  state_.store(DownloaderState::kDetect);
}

}  // namespace zav::downloader
