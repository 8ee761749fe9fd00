/*
 * Runs the launcher as a state machine: each turn of the worker reads the shared state and
 * performs one step, which may store the state for a later turn. A validator found on a port of
 * the table has its information read and is then polled until it stops answering or the operator
 * picks a mode, for which the port is closed and a tool started. The window's handlers steer the
 * worker through the shared atomics. Stopping needs both the stop token, for sleeps and tool
 * waits, and a cancel of the link, for a request blocked in the port.
 */
#include "validator/toolsuite/core/launcher_core.h"

#include <utility>

namespace zav::suite {

// The worker thread LauncherThread and everything only it touches.
struct LauncherCore::Worker {
  explicit Worker(LauncherCore& owner) : core(owner), link(owner.opener_), problems(owner.problems_) {}

  LauncherCore& core;
  InfoLink link;
  PortProblemLog problems;
  PortTable table;
  // A default token until LauncherThread stores the real one. Sleep and the waits for a tool read
  // it, so it must be set before the first turn.
  std::stop_token stop;
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::jthread thread;  // last: started once everything above exists

  void LauncherThread(std::stop_token token);
  void RunTurn();

  // One step per LauncherState.
  void DetectStep();
  void ReadInfoStep();
  void PollStep();
  void SwitchAndLaunchStep();
  void WaitToolStep();
  void OfflineIdleStep();
  void OfflineLaunchStep();

  DeviceKind DetectDeviceKind();
  DeviceKind Probe();
  bool ReadDeviceInformation();
  void ResetToDetect();
  void LaunchTool(std::uint8_t mode);

  bool Sleep(std::chrono::milliseconds d) { return core.clock_.sleep_for(d, stop); }
  bool Stopping() const { return stop.stop_requested(); }
  void SetState(LauncherState state) { core.state_.store(state); }
  void Show(InfoField field, const std::string& text) { core.view_.SetFieldText(field, text); }
  void SetCurrentMode(std::uint8_t mode) { core.current_mode_.store(mode); }
  // Selects the entry of the current mode, so that mode must be stored before this is called.
  void FillCombo(ApplicationFlags flags) {
    core.view_.FillServiceModes(FillServiceModes(flags, core.current_mode_.load()));
  }
  void Finish() {
    const std::lock_guard lock(finished_mutex);
    finished = true;
    finished_changed.notify_all();
  }
};

void LauncherCore::Worker::LauncherThread(std::stop_token token) {
  stop = std::move(token);
  table.Clear();
  table.Load();
  SetState(LauncherState::kDetect);
  while (!Stopping()) {
    if (!Sleep(timing::kTurnPause)) break;
    RunTurn();
  }
  // StopWorker joins after it sees this, so the mutex and the condition outlive the call.
  Finish();
}

void LauncherCore::Worker::RunTurn() {
  switch (core.state_.load()) {
    case LauncherState::kDetect: DetectStep(); break;
    case LauncherState::kReadInfo: ReadInfoStep(); break;
    case LauncherState::kPoll: PollStep(); break;
    case LauncherState::kSwitchAndLaunch: SwitchAndLaunchStep(); break;
    case LauncherState::kToolRunning: WaitToolStep(); break;
    case LauncherState::kOfflineIdle: OfflineIdleStep(); break;
    case LauncherState::kOfflineLaunch: OfflineLaunchStep(); break;
  }
}

// --- state 0: detect ---------------------------------------------------------------------------

void LauncherCore::Worker::DetectStep() {
  const DeviceKind kind = DetectDeviceKind();
  core.device_kind_.store(kind);
  if (kind != DeviceKind::kNone) {
    SetState(LauncherState::kReadInfo);
  } else {
    Sleep(timing::kQuietSearchPause);
  }
}

// From the first entry of the table every time. A port that cannot be opened, or whose time-outs
// cannot be set (nothing is written to it then), counts as one that does not answer; why it
// cannot be opened is reported.
DeviceKind LauncherCore::Worker::DetectDeviceKind() {
  for (int position = 1; position <= kPortTableEntries; ++position) {
    if (Stopping()) return DeviceKind::kNone;
    if (link.Open(table.Entry(position)) != OpenResult::kOpened) {
      problems.Report(table.Entry(position), link.OpenError());
      continue;
    }
    const DeviceKind kind = Probe();
    if (kind == DeviceKind::kNone) {
      link.Close();
      continue;
    }
    if (position > 1) table.SavePortOrder(position);
    return kind;
  }
  return DeviceKind::kNone;
}

// The download protocol is tried only when the information protocol gives no mode, so a validator
// that answers both counts as kInfo.
DeviceKind LauncherCore::Worker::Probe() {
  if (const auto mode = link.QueryServiceMode()) {
    SetCurrentMode(*mode);
    return DeviceKind::kInfo;
  }
  return link.QueryDeviceStatus() ? DeviceKind::kDownloadOnly : DeviceKind::kNone;
}

// --- state 1: read information -----------------------------------------------------------------

void LauncherCore::Worker::ReadInfoStep() {
  bool read = false;
  if (core.device_kind_.load() == DeviceKind::kInfo) {
    read = ReadDeviceInformation();
  } else if (core.device_kind_.load() == DeviceKind::kDownloadOnly) {
    // This kind was found without a mode reply, so 0 is stored before the combo is filled and
    // Download comes out selected.
    SetCurrentMode(static_cast<std::uint8_t>(ServiceMode::kDownload));
    FillCombo(kFlagDownload);
    read = true;
  }
  if (!read) {
    ResetToDetect();
    return;
  }
  // The state first: a choice made as soon as the combo is enabled finds state 2.
  SetState(LauncherState::kPoll);
  Show(InfoField::kCommunicationStatus, text::kConnected);
  core.view_.EnableServiceModeCombo(true);
}

// Each field is shown as soon as its request is accepted; the first one not accepted ends it.
bool LauncherCore::Worker::ReadDeviceInformation() {
  const auto flags = link.QueryApplications();
  if (!flags) return false;
  FillCombo(*flags);
  const auto type = link.QueryDeviceType();
  if (!type) return false;
  core.device_type_two_.store(*type == 2);
  Show(InfoField::kDeviceType, DeviceTypeText());
  const auto boot = link.QueryBootRomVersion();
  if (!boot) return false;
  Show(InfoField::kBootRomVersion, *boot);
  const auto status = link.QueryFlashStatus();
  if (!status) return false;
  Show(InfoField::kFlashStatus, FlashStatusText(*status));
  // Status 1, for example, shows NG and still returns true: the validator counts as connected and
  // is polled, with the later fields left unfilled.
  if (*status != kFlashStatusOk) {
    core.device_kind_.store(DeviceKind::kFlashNotOk);
    return true;
  }
  const auto serial = link.QuerySerialNumber();
  if (!serial) return false;
  Show(InfoField::kSerialNumber, *serial);
  const auto version = link.QueryFlashVersion();
  if (!version) return false;
  Show(InfoField::kFlashVersion, *version);
  const auto crc = link.QueryFlashCrc();
  if (!crc) return false;
  Show(InfoField::kFlashCrc, FlashCrcText(*crc));
  const auto id = link.QueryProtocolId();
  if (!id) return false;
  Show(InfoField::kProtocolId, ProtocolIdText(*id));
  core.device_kind_.store(DeviceKind::kComplete);
  return true;
}

// --- state 2: poll -----------------------------------------------------------------------------

void LauncherCore::Worker::PollStep() {
  // A stop during the pause leaves without a query; otherwise a single missed answer is enough to
  // go back to detection.
  if (!Sleep(timing::kPollPause)) return;
  bool answered = false;
  if (core.device_kind_.load() == DeviceKind::kDownloadOnly) {
    answered = link.QueryDeviceStatus();
  } else if (const auto mode = link.QueryServiceMode()) {
    SetCurrentMode(*mode);
    answered = true;
  }
  if (!answered) ResetToDetect();
}

// The state goes first: during the pause the combo may still be enabled, and a choice made then
// finds state 0 and is ignored. With the port already closed, as after a tool has run, there is no
// pause and only the fields are reset.
void LauncherCore::Worker::ResetToDetect() {
  SetState(LauncherState::kDetect);
  if (link.IsOpen()) {
    link.Close();
    Sleep(timing::kLostPause);
  }
  core.view_.ResetInfoFields();
}

// --- states 3 and 4: switch, start the tool, wait for it ------------------------------------------

void LauncherCore::Worker::SwitchAndLaunchStep() {
  // A kDownloadOnly validator is not asked to switch, as ReadInfoStep has set its current mode to
  // 0. The others must answer with the chosen mode: choosing 2 and getting 1 stores 1 as the
  // current mode and returns to detection without a launch.
  if (core.device_kind_.load() != DeviceKind::kDownloadOnly) {
    const std::uint8_t chosen = core.chosen_mode_.load();
    const auto answered = link.SetServiceMode(chosen);
    if (answered) SetCurrentMode(*answered);
    if (!answered || *answered != chosen) {
      ResetToDetect();
      return;
    }
  }
  link.Close();  // the tool opens the port itself
  core.view_.EnableServiceModeCombo(false);
  // Stored before the launch, so a failed start also passes through WaitToolStep, whose wait
  // returns at once when no tool runs and which enables the combo again.
  SetState(LauncherState::kToolRunning);
  LaunchTool(core.current_mode_.load());
}

// A mode without a tool, such as 5, or a relative suite root starts nothing and gives the same
// message as a failed start. ShowMessage blocks the worker until the box is closed, so it is
// skipped once a stop is requested.
void LauncherCore::Worker::LaunchTool(std::uint8_t mode) {
  const auto path = ToolPath(mode);
  const bool known_root = core.suite_root_.is_absolute();
  if (path && known_root && core.tools_.Start(ResolveToolPath(*path, core.suite_root_), core.suite_root_))
    return;
  if (!Stopping()) core.view_.ShowMessage(text::kOpenError, text::kMessageCaption);
}

// No time-out: the tool runs as long as the operator uses it. The first poll then finds the port
// closed and detection takes the validator up again.
void LauncherCore::Worker::WaitToolStep() {
  core.tools_.Wait(stop);
  if (Stopping()) return;
  SetState(LauncherState::kPoll);
  core.view_.EnableServiceModeCombo(true);
}

// --- states 5 and 6: offline ---------------------------------------------------------------------

void LauncherCore::Worker::OfflineIdleStep() {
  // Checked on every offline turn; the first one frees the port, since OnOffline does not touch
  // the link.
  if (link.IsOpen()) link.Close();
}

void LauncherCore::Worker::OfflineLaunchStep() {
  core.view_.EnableServiceModeCombo(false);
  // While the box is disabled the operator cannot untick it and so send the worker to state 0
  // under a running tool.
  core.view_.EnableOfflineBox(false);
  // The current mode, set to 3 by OnOffline, picks the tool; the chosen mode plays no part here.
  LaunchTool(core.current_mode_.load());
  core.tools_.Wait(stop);
  if (Stopping()) return;
  SetState(LauncherState::kOfflineIdle);
  core.view_.EnableServiceModeCombo(true);
  core.view_.EnableOfflineBox(true);
}

// --- LauncherCore --------------------------------------------------------------------------------

LauncherCore::LauncherCore(LauncherView& view, const platform::Clock& clock, platform::SerialOpener opener,
                           ToolRunner& tools, std::filesystem::path suite_root, ProblemSink problems)
    : view_(view),
      clock_(clock),
      opener_(std::move(opener)),
      tools_(tools),
      suite_root_(std::move(suite_root)),
      problems_(std::move(problems)) {}

// Unlike StopWorker this waits without limit, because the thread refers to this object and must
// end before it goes away.
LauncherCore::~LauncherCore() {
  if (!worker_) return;
  worker_->thread.request_stop();
  worker_->link.Cancel();
  if (worker_->thread.joinable()) worker_->thread.join();
  worker_.reset();
}

void LauncherCore::StartLauncherThread() {
  StopWorker();
  state_.store(LauncherState::kDetect);
  device_kind_.store(DeviceKind::kNone);
  worker_ = std::make_unique<Worker>(*this);
  Worker& worker = *worker_;
  worker.thread = std::jthread([&worker](std::stop_token token) { worker.LauncherThread(std::move(token)); });
}

// After false the worker object stays in place, so a second call can wait again and the destructor
// still joins the thread.
bool LauncherCore::StopWorker(std::chrono::milliseconds limit) {
  if (!worker_) return true;
  worker_->thread.request_stop();
  worker_->link.Cancel();  // wakes a request blocked in the port; nothing opens it again
  {
    std::unique_lock lock(worker_->finished_mutex);
    if (!worker_->finished_changed.wait_for(lock, limit, [this] { return worker_->finished; })) {
      return false;
    }
  }
  worker_->thread.join();
  worker_->link.Close();
  worker_.reset();
  return true;
}

bool LauncherCore::TerminateTool() { return !tools_.Running() || tools_.Terminate(); }

void LauncherCore::OnSelchangeServiceMode(ServiceMode chosen) {
  // Stored ahead of the state, so a worker that sees state 3 finds this choice.
  chosen_mode_.store(static_cast<std::uint8_t>(chosen));
  LauncherState from = LauncherState::kOfflineIdle;
  // A plain store could overwrite a state the worker has just set, such as 0 after losing the
  // validator. A failed exchange writes the state it found into from, which is why from is set
  // again before the second try.
  if (state_.compare_exchange_strong(from, LauncherState::kOfflineLaunch)) return;
  from = LauncherState::kPoll;
  state_.compare_exchange_strong(from, LauncherState::kSwitchAndLaunch);
}

void LauncherCore::OnOffline(bool ticked) {
  if (ticked) {
    view_.FillServiceModes(FillServiceModes(0x0008, current_mode_.load()));
    // Stored before state 5, because OfflineLaunchStep takes its tool from the current mode.
    current_mode_.store(static_cast<std::uint8_t>(ServiceMode::kSoftDev));
    view_.EnableServiceModeCombo(true);
    state_.store(LauncherState::kOfflineIdle);
  } else {
    view_.ResetInfoFields();
    state_.store(LauncherState::kDetect);
  }
}

}  // namespace zav::suite
