#pragma once
// The automatic download window's side of the engine, without any widget: the preferences record,
// the chosen container, the activation, the operator's commands on the engine's ports (under its
// lock) and what each display slot shows.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_channel.h"
#include "printer/core/event_log.h"
#include "printer/core/command_tables.h"
#include "printer/download/adl_commands.h"
#include "printer/download/adl_expert_mode.h"
#include "printer/download/adl_open_settings.h"
#include "printer/download/adl_preferences.h"
#include "printer/download/adl_window_model.h"
#include "printer/download/auto_dl_pref_file.h"
#include "printer/download/download_engine.h"

namespace zav::printer::download {

struct SessionSwitches {
  bool minimal_interface = false;  // configuration flag 11
  bool linkara_offered = false;    // flag 10
  bool drive_flag = false;         // flag 12
  bool qzl80 = false;              // flag 13
  bool test_panel = true;
  bool file_contents_switch = false;
  bool monitor_switch = false;
  bool debug = false;  // the start-up debug switch: the "Test" button shows
};

// The engine's ports as the commands see them; the caller holds the engine's lock.
class EnginePortAccess final : public PortAccess {
 public:
  explicit EnginePortAccess(DownloadEngine& engine) : engine_(engine) {}
  ADLPortState& State(int index) override { return engine_.Port(index + 1).state; }
  bool HandleValid(int index) override { return engine_.Port(index + 1).block.port_open(); }
  void ClearSLFOnly(int index) override { engine_.SLFOnly(index + 1) = false; }

 private:
  DownloadEngine& engine_;
};

// The engine's settings from the record.
void SettingsFromPrefs(const AutoDLPrefRecord& prefs, DownloadSettings& settings);

// What one display slot shows.
struct SlotDisplay {
  int port = 0;
  std::string stats, status, file, version, printer, supplemental, label62, port_hint;
  bool red = false;
  std::vector<StripPiece> strip;
  Light light = kStop;
  int progress = 0;  // 0-100
  bool progress_shown = false;
  bool port_open = false;
  std::uint32_t poll_calls = 0;  // the test panel shows "O" after an odd count, "X" after an even one
};

struct ActivationResult {
  LogLines lines;
  std::vector<PrefBox> boxes;
  bool reread = false;  // the preference file was read
  std::optional<std::chrono::milliseconds> comm_tick;  // the comm thread's tick from the file's rates
  TabsLayout tabs;
  ToolButtonStates buttons;
};

class AutoDLSession {
 public:
  AutoDLSession(DownloadEngine& engine, AccessCodeList& codes, std::filesystem::path start_folder,
                platform::SerialOpener opener, SessionSwitches switches, ContainerReader read);

  AutoDLPrefRecord& prefs() { return prefs_; }
  const SessionSwitches& switches() const { return switches_; }
  // The configuration is read after the windows exist.
  void SetSwitches(const SessionSwitches& switches) { switches_ = switches; }
  const std::filesystem::path& start_folder() const { return start_folder_; }
  AccessCodeList& codes() { return codes_; }
  // Where opening and closing the ports puts what they throw ("<what> - ADLInitAllCommPorts").
  void SetExceptionLog(ExceptionLog* exceptions) { exceptions_ = exceptions; }
  ExceptionLog* exception_log() const { return exceptions_; }
  DownloadEngine& engine() { return engine_; }
  bool container_loaded() const { return container_loaded_; }
  bool qjx2_only = false;  // the window's "QJX2 Printers Only!"

  // Activation steps 2-8. The preference file is read unless the event viewer was just opened from
  // the window or expert mode is on, and only while no port is armed or busy.
  ActivationResult Activate(bool viewer_opened);
  // The chosen container and its template lists into the engine; the record's choices too.
  LogLines ApplyToEngine();
  // CkVFXLoadFile for a container the program takes (applied, or chosen in the preferences): the last
  // taken container's SLF files are removed, and a combined container's SLF files are unloaded into
  // the start folder before its choices are made. The quick-select listing only reads.
  ContainerReader ContainerTaker();
  // CleanupSLFTempFiles for the last taken container (at the program's end).
  void CleanupContainerFiles();
  // The record's choices into the engine. A port the engine holds keeps the rate its hunt found:
  // the record's rate is where a port starts hunting, not where its printer answered.
  void SettingsIntoEngine();
  // Whether a port of the record's slots runs: armed or not idle.
  bool AnyPortBusy();
  // Whether a download runs on a port: a phase other than idle, short of completion.
  bool AnyPortRunning();

  // The operator's commands (port indexes 0-9).
  CommandOutcome StartAll();
  CommandOutcome StartOne(int index);
  CommandOutcome StopAll();
  CommandOutcome StopOne(int index);
  CommandOutcome AbortAll();
  CommandOutcome AbortOne(int index);

  // Where an opening that cannot read the line's settings is told (its event line and its box).
  void SetPortFailureReport(std::function<void(const LogLine&, const PrefBox&)> report) {
    port_failure_ = std::move(report);
  }
  // ADLInitOneCommPort / ADLReleaseOneCommPort for port number `port`; the port opens with the
  // current ADLOpenSettings.
  std::error_code OpenPort(int port);
  void ClosePort(int port);
  // The port button of page 1-9: the page's own settings, then `port` opened with them.
  std::error_code OpenPortFromPage(int page, int port);
  // ADLInitAllCommPorts: every port of the used slots, with its settings.
  void OpenSlotPorts();
  const ADLOpenSettings& open_settings() const { return open_settings_; }
  void CloseAllPorts();
  // The ports this program holds (the port scan counts them).
  std::set<int> HeldPorts();

  // The polling toggle: the held ports of the used slots are marked for reopening and closed
  // (true), or, when none is held, the marked ones are opened again and their marks cleared (false).
  bool TogglePolling();
  // StopAllPolling: every held port of the used slots closed (the marks stay as they are).
  void StopAllPolling();
  // ShowADLPrinterStatus: what the printer status window shows for the port on `page` (1-9);
  // nullopt when the page shows no port.
  std::optional<PrinterStatusContent> PrinterStatus(int page);
  // The port the status window shows (0 none): its refresh and its "Reset Printer".
  int status_port = 0;
  // The status window's refresh while it stands: the content when it changed.
  std::optional<PrinterStatusContent> PrinterStatusChanged();
  // "Reset Printer": the next networked poll of the shown port asks for a reset.
  void ResetShownPrinter();

  // FindAvailCommPorts with this program's opener; the names listed.
  std::vector<std::string> FindPorts();
  // ADLApplyPreferences after its checks: every port closed, the new list, its ports opened.
  void ApplyPorts(const std::vector<int>& selected_items);

  // ADLUpdateAllLabels and the light for the port shown in `slot` (0-8); nullopt when unused.
  std::optional<SlotDisplay> Display(int slot);
  // UpdateParallelSheet: the same for the parallel port (port index 9), which has no slot.
  SlotDisplay ParallelDisplay();
  // Whether the window shows the parallel port alone (DownloadType 3): the overview and the timer
  // then refresh only the parallel page.
  bool ParallelOnly() const { return prefs_.download_type == 3; }

 private:
  StartContext Context();
  // Ck4AutoPrefFile with what follows an applied record: the ports, the container, the engine.
  void ReadPreferenceFile(ActivationResult& result);
  SlotDisplay PortDisplay(int port);
  // A command on the engine's ports under its lock.
  template <typename Command>
  CommandOutcome OnPorts(Command command);

  DownloadEngine& engine_;
  AccessCodeList& codes_;
  std::filesystem::path start_folder_;
  platform::SerialOpener opener_;
  SessionSwitches switches_;
  ContainerReader read_;
  AutoDLPrefRecord prefs_;
  ContainerInfo container_;
  bool container_loaded_ = false;
  ContainerInfo unloaded_;  // the combined container whose SLF files lie in the start folder
  std::set<std::string> reported_repairs_;  // the preference file's repairs told so far
  std::function<void(const LogLine&, const PrefBox&)> port_failure_;
  std::array<std::string, kMaxSLFFiles> version_lines_;
  ADLOpenSettings open_settings_ = InitAllOpenSettings();
  ExceptionLog* exceptions_ = nullptr;
  std::array<bool, kPortSlots> reopen_{};  // marked by the polling toggle
  std::array<StatusWatch, kPortSlots> status_watch_{};
  bool status_answered_ = false;
};

}  // namespace zav::printer::download
