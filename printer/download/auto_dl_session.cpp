/*
 * Joins the preferences record, the chosen container and the download engine into one session. An
 * activation reads the preference file, picks the ports, loads the container with its templates,
 * copies the record into the engine and opens the ports, in that order, since each step uses what
 * an earlier one set. The record belongs to the session, so a change in it reaches the engine only
 * through SettingsIntoEngine. The engine's state is shared with its passes and is touched under
 * its mutex, which a method here releases before it calls another that locks.
 */
#include "printer/download/auto_dl_session.h"

#include <algorithm>
#include <utility>

#include "printer/download/format_text.h"
#include "printer/download/slf_templates.h"
#include "printer/editor/logged.h"

namespace zav::printer::download {
namespace {

template <typename Out>
void Append(Out& to, LogLines lines) {
  for (LogLine& line : lines) to.push_back(std::move(line));
}

}  // namespace

// The record keeps its switches as numbers, where anything but 0 counts as on. The caller holds
// the engine's mutex when `settings` are the engine's own. baud_rates is replaced whole, which
// SettingsIntoEngine makes up for.
void SettingsFromPrefs(const AutoDLPrefRecord& prefs, DownloadSettings& settings) {
  settings.auto_dl_enabled = prefs.auto_dl_enabled != 0;
  settings.download_type = prefs.download_type;
  settings.load_selection = prefs.load_selection;
  settings.reload_same_version = prefs.reload_same_version != 0;
  for (std::size_t i = 0; i < settings.port_list.size(); ++i) settings.port_list[i] = prefs.adl_port_list[i];
  settings.baud_rates = prefs.baud_rates;
  settings.linkara_firmware_version = prefs.linkara_firmware_version;
  settings.rs232_firmware_version = prefs.rs232_firmware_version;
  settings.linkara_firmware_path = prefs.linkara_firmware_path;
  settings.rs232_firmware_path = prefs.rs232_firmware_path;
  settings.linkara_soft_loader_path = prefs.linkara_soft_loader_path;
  settings.slf_chosen = prefs.slf_chosen != 0;
}

AutoDLSession::AutoDLSession(DownloadEngine& engine, AccessCodeList& codes,
                             std::filesystem::path start_folder, platform::SerialOpener opener,
                             SessionSwitches switches, ContainerReader read)
    : engine_(engine),
      codes_(codes),
      start_folder_(std::move(start_folder)),
      opener_(std::move(opener)),
      switches_(switches),
      read_(std::move(read)),
      prefs_(DefaultPrefs(start_folder_)) {}

void AutoDLSession::SettingsIntoEngine() {
  std::scoped_lock lock(engine_.mutex());
  DownloadSettings& settings = engine_.settings();
  // Saved before SettingsFromPrefs overwrites the whole array. If port 3 is held and was found at
  // 19200 while the record says 9600, entry 2 goes back to 19200 below.
  const std::array<std::int32_t, 11> hunted = settings.baud_rates;
  SettingsFromPrefs(prefs_, settings);
  for (int port = 1; port <= kPortSlots; ++port) {
    const auto entry = static_cast<std::size_t>(port - 1);
    if (engine_.Port(port).block.port_open()) settings.baud_rates[entry] = hunted[entry];
  }
}

bool AutoDLSession::AnyPortBusy() {
  std::scoped_lock lock(engine_.mutex());
  for (int port = 1; port <= kPortSlots; ++port) {
    const ADLPortState& s = engine_.Port(port).state;
    if (s.port_armed || s.adl_command != kIdle) return true;
  }
  return false;
}

bool AutoDLSession::AnyPortRunning() {
  std::scoped_lock lock(engine_.mutex());
  for (int port = 1; port <= kListedPorts; ++port) {
    const ADLPortState& s = engine_.Port(port).state;
    if (s.adl_command != kIdle && s.adl_state != 46) return true;
  }
  return false;
}

// The set is a snapshot with port numbers from 1: the lock is gone when it returns, so a caller
// that opens or closes ports in between has to ask again.
std::set<int> AutoDLSession::HeldPorts() {
  std::scoped_lock lock(engine_.mutex());
  std::set<int> held;
  for (int port = 1; port <= kPortSlots; ++port) {
    if (engine_.Port(port).block.port_open()) held.insert(port);
  }
  return held;
}

ActivationResult AutoDLSession::Activate(bool viewer_opened) {
  ActivationResult result;
  result.buttons = ActivationButtons(
      {switches_.minimal_interface, switches_.file_contents_switch, switches_.monitor_switch},
      codes_.expert_mode);
  result.lines.push_back(Line("Entering Download Utility!"));
  if (!viewer_opened && !codes_.expert_mode && !AnyPortBusy()) {
    editor::RunLogged(exceptions_, "Ck4AutoPrefFile", [&] { ReadPreferenceFile(result); });
  }
  if (switches_.qzl80) {
    const FactoryCommands& f = DefaultFactoryCommands();
    prefs_.rs232_status_request.bytes = f.rs232_status_request;
    prefs_.enq_request.bytes = f.enq_request;
    prefs_.journal_escape.bytes = f.journal_escape;
  }
  prefs_.initial_drive = switches_.drive_flag ? "D:\\" : "";
  result.tabs = SetupAutoDLTabs(prefs_, switches_.minimal_interface, switches_.test_panel);
  prefs_.adl_page_list = result.tabs.page_list;
  // When the file was not read, this is the one place where the activation brings the record into
  // the engine.
  SettingsIntoEngine();
  std::scoped_lock lock(engine_.mutex());
  if (result.tabs.copy_firmware) {
    for (int port = 1; port <= 9; ++port)
      engine_.Port(port).block.firmware_file_name = result.tabs.firmware_name;
  }
  return result;
}

void AutoDLSession::ReadPreferenceFile(ActivationResult& result) {
  AutoPrefLoad load = Ck4AutoPrefFile(prefs_, start_folder_, kVersionText);
  Append(result.lines, std::move(load.lines));
  // The file is read at every activation: what it had repaired is told once a run.
  for (LogLine& repair : load.repairs) {
    // insert reports true only for a text not told before, so the same repair found at the next
    // activation adds no second line.
    if (reported_repairs_.insert(repair.text).second) result.lines.push_back(std::move(repair));
  }
  if (load.box) result.boxes.push_back(*load.box);
  result.comm_tick = load.comm_tick;
  if (load.outcome == AutoPrefLoad::kApplied) {
    result.reread = true;
    prefs_.discover_ports = 1;
    if (!switches_.minimal_interface && prefs_.download_type != 3) {
      prefs_.discover_ports = 0;
      FindPorts();
      std::vector<int> selected;
      for (std::size_t slot = 0; slot < 9; ++slot) {
        // The selection is given as positions in found_ports, not as port numbers. With
        // found_ports 1, 3, 5 a slot holding 3 yields position 1; a slot holding 0 or a port that
        // was not found is left out.
        const auto found =
            std::find(prefs_.found_ports.begin(), prefs_.found_ports.end(), prefs_.adl_port_list[slot]);
        if (prefs_.adl_port_list[slot] != 0 && found != prefs_.found_ports.end()) {
          selected.push_back(static_cast<int>(found - prefs_.found_ports.begin()));
        }
      }
      ApplyPortSelection(prefs_, selected, false);
    }
    prefs_.ClearStageFlags();
    // Has to come after the selection, because it copies the port list into the engine, and before
    // OpenSlotPorts, because the engine opens a port at the rate found in its settings.
    Append(result.lines, ApplyToEngine());
    if (prefs_.load_selection != 1 && !(prefs_.slf_chosen || container_.slf_count > 0)) {
      const char* text =
          "Could Not Open Additional SLF File(s)!!! Use Preferences To Select a Firmware File!";
      result.lines.push_back(Line(text));
      result.boxes.push_back(PrefBox{text, "Startup Info!"});
    }
    OpenSlotPorts();
  }
}

LogLines AutoDLSession::ApplyToEngine() {
  LogLines lines;
  // Cleared first, so that a container that cannot be taken leaves the session marked as having
  // none, even though container_ may still hold the former one's data.
  container_loaded_ = false;
  if (auto choice = Ck4VFXControlFmAutoPref(prefs_, ContainerTaker(), start_folder_, switches_.drive_flag)) {
    Append(lines, std::move(choice->outcome.lines));
    container_ = choice->info;
    container_loaded_ = choice->loaded;
  }
  SLFTemplateRead templates;
  editor::RunLogged(exceptions_, "ReadAllSLFTemplates", [&] {
    templates =
        ReadAllSLFTemplates(prefs_.load_selection, container_.slf_count, container_.slf_names, start_folder_);
  });
  Append(lines, templates.lines);
  if (container_loaded_) engine_.SetContainer(container_, templates.table, version_lines_);
  SettingsIntoEngine();
  std::scoped_lock lock(engine_.mutex());
  // These two come from the session and not from the record, and SettingsFromPrefs leaves them
  // alone, so later copies of the record do not undo them.
  engine_.settings().rs232_only = switches_.qzl80;
  engine_.settings().qjx2_only = qjx2_only;
  return lines;
}

// The returned reader keeps a pointer to this session and changes its state, so it must not be
// called after the session is gone.
ContainerReader AutoDLSession::ContainerTaker() {
  return [this](const std::filesystem::path& path) {
    // The former container's files go first: its entry in unloaded_ is overwritten below, and
    // after that nothing would name them for removal.
    CleanupContainerFiles();
    ContainerRead read;
    version_lines_ = {};
    if (!editor::RunLogged(exceptions_, "CkVFXLoadFile", [&] { read = read_(path); })) return ContainerRead{};
    if (read.loaded && read.info.combined && read.info.slf_count > 0) {
      // Noted before the unloading, so files written by an unloading that breaks off half-way are
      // still removed later.
      unloaded_ = read.info;
      editor::RunLogged(exceptions_, "UnloadSlfFilesFmVfx", [&] {
        SLFUnload unload = UnloadSlfFilesFmVfx(path, read.info, start_folder_);
        version_lines_ = unload.version_lines;
        read.unload_failures = std::move(unload.failures);
      });
    }
    return read;
  };
}

void AutoDLSession::CleanupContainerFiles() {
  editor::RunLogged(exceptions_, "CleanupSLFTempFiles",
                    [this] { CleanupSLFTempFiles(unloaded_, start_folder_); });
  unloaded_ = {};
}

StartContext AutoDLSession::Context() {
  const std::string path =
      prefs_.download_type == 1 ? prefs_.linkara_firmware_path : prefs_.rs232_firmware_path;
  return StartContext{prefs_, container_loaded_, container_.universal, qjx2_only,
                      std::filesystem::path(path).filename().string()};
}

// Holds the mutex for the whole command, as EnginePortAccess requires, so no pass of the engine
// sees half of the ports changed. Context reads only the session's own members and can be built
// inside.
template <typename Command>
CommandOutcome AutoDLSession::OnPorts(Command command) {
  std::scoped_lock lock(engine_.mutex());
  EnginePortAccess ports(engine_);
  return command(ports);
}

CommandOutcome AutoDLSession::StartAll() {
  return OnPorts([this](PortAccess& ports) { return StartAutoDL(ports, Context()); });
}
// Takes an index from 0, unlike OpenPort, which takes a port number from 1; EnginePortAccess adds
// the one.
CommandOutcome AutoDLSession::StartOne(int index) {
  return OnPorts([&](PortAccess& ports) { return StartOneAutoDL(index, ports, Context()); });
}
CommandOutcome AutoDLSession::StopAll() {
  return OnPorts([this](PortAccess& ports) { return StopAutoDL(ports, prefs_); });
}
CommandOutcome AutoDLSession::StopOne(int index) {
  return OnPorts([&](PortAccess& ports) { return StopOneAutoDL(index, ports, prefs_); });
}
CommandOutcome AutoDLSession::AbortAll() {
  return OnPorts([this](PortAccess& ports) { return AbortAutoDL(ports, prefs_); });
}
CommandOutcome AutoDLSession::AbortOne(int index) {
  return OnPorts([&](PortAccess& ports) { return AbortOneAutoDL(index, ports, prefs_); });
}

// Opens in two stages: the engine opens the channel and starts its record, then the open settings
// are laid over the line's current ones. An error from either stage is returned, and after one the
// port is not left open.
std::error_code AutoDLSession::OpenPort(int port) {
  if (port < 1 || port > kPortSlots) return std::make_error_code(std::errc::invalid_argument);
  if (const std::error_code error = engine_.OpenPort(port, opener_)) return error;
  std::error_code got;
  std::error_code set;
  {
    std::scoped_lock lock(engine_.mutex());
    ADLPort& record = engine_.Port(port);
    // An opened port is ready, not armed: Start arms it.
    record.state.port_armed = false;
    platform::LineSettings line;
    got = record.block.port->get_line_settings(line);
    if (!got) set = record.block.port->set_line_settings(OpenLineSettings(open_settings_, line));
  }
  // A line whose settings cannot be read, or that refuses the new ones, is closed again.
  if (got || set) engine_.ClosePort(port);
  // Only a failure to read the settings is reported here; a refusal of the new ones shows in the
  // returned code alone.
  if (got && port_failure_) {
    port_failure_(Line(FormatText("Com %c (5)Cannot Get Comm Port State!", static_cast<char>('0' + port))),
                  PrefBox{"(5)Cannot Get Comm Port State!", "Comm Port Setup Information"});
  }
  return got ? got : set;
}

std::error_code AutoDLSession::OpenPortFromPage(int page, int port) {
  // The page's settings stay current afterwards, so a port reopened by TogglePolling gets them
  // too, until OpenSlotPorts goes back to the initial ones.
  open_settings_ = PortButtonOpenSettings(page, prefs_.download_type);
  return OpenPort(port);
}

void AutoDLSession::ClosePort(int port) {
  if (port >= 1 && port <= kPortSlots) engine_.ClosePort(port);
}

void AutoDLSession::OpenSlotPorts() {
  open_settings_ = InitAllOpenSettings();
  editor::RunLogged(exceptions_, "ADLInitAllCommPorts", [this] {
    for (std::size_t slot = 0; slot < 9; ++slot) {
      const int port = prefs_.adl_port_list[slot];
      if (port == 0) continue;
      // A held port keeps its channel and its printer's state. The set is taken anew for each
      // slot, so a port just opened for an earlier slot is not opened again.
      if (HeldPorts().contains(port)) continue;
      OpenPort(port);
    }
  });
}

void AutoDLSession::CloseAllPorts() {
  editor::RunLogged(exceptions_, "ADLReleaseAllCommPorts", [this] {
    for (int port = 1; port <= kPortSlots; ++port) ClosePort(port);
  });
}

bool AutoDLSession::TogglePolling() {
  const std::set<int> held = HeldPorts();
  bool marked = false;
  for (std::size_t slot = 0; slot < kListedPorts; ++slot) {
    const int port = prefs_.adl_port_list[slot];
    if (port >= 1 && port <= kPortSlots && held.contains(port)) {
      // All marks are set before anything is closed, because the closing below leaves nothing held
      // to mark.
      reopen_[static_cast<std::size_t>(port - 1)] = true;
      marked = true;
    }
  }
  if (marked) {
    StopAllPolling();
    return true;
  }
  editor::RunLogged(exceptions_, "StartAllPolling", [this] {
    for (int port = 1; port <= kListedPorts; ++port) {
      // The mark is cleared before the opening is tried, so a port that cannot be opened is not
      // tried again at the next toggle.
      if (!std::exchange(reopen_[static_cast<std::size_t>(port - 1)], false)) continue;
      OpenPort(port);
    }
  });
  return false;
}

void AutoDLSession::StopAllPolling() {
  editor::RunLogged(exceptions_, "StopAllPolling", [this] {
    const std::set<int> held = HeldPorts();
    for (std::size_t slot = 0; slot < kListedPorts; ++slot) {
      const int port = prefs_.adl_port_list[slot];
      if (held.contains(port)) ClosePort(port);
    }
  });
}

namespace {

PrinterStatusInput StatusInput(int port, const ADLPortState& s) {
  PrinterStatusInput input;
  input.port = port;
  input.answered = s.printer_answered;
  input.flushed = s.printer_flushed;
  input.detected_mode = s.detected_mode;
  // A view into the port's state: the input may be used only while the engine's mutex is held.
  input.answer = std::string_view(reinterpret_cast<const char*>(s.answer_copy.data()), s.answer_copy.size());
  input.bytes = s.status_bytes;
  input.counters = s.errors;
  input.templates_found = s.slf_templates_found;
  input.inventory = s.inventory_text;
  return input;
}

}  // namespace

std::optional<PrinterStatusContent> AutoDLSession::PrinterStatus(int page) {
  if (page < 1 || page > kDisplaySlots) return std::nullopt;
  const int port = prefs_.adl_page_list[static_cast<std::size_t>(page - 1)];
  if (port < 1 || port > kListedPorts) return std::nullopt;
  // Set only once the page is known to show a port, so an unused page leaves the former port in
  // place. The watch and status_answered_ start afresh with it, as the content below is built
  // whole.
  status_port = port;
  std::scoped_lock lock(engine_.mutex());
  const ADLPortState& s = engine_.Port(port).state;
  StatusWatch& watch = status_watch_[static_cast<std::size_t>(port - 1)];
  watch.changed = false;
  status_answered_ = s.printer_answered;
  std::optional<PrinterStatusContent> content;
  editor::RunLogged(exceptions_, "UpdatePrinterStatusForm",
                    [&] { content = UpdatePrinterStatusForm(StatusInput(port, s), watch); });
  return content;
}

std::optional<PrinterStatusContent> AutoDLSession::PrinterStatusChanged() {
  if (status_port < 1 || status_port > kListedPorts) return std::nullopt;
  std::scoped_lock lock(engine_.mutex());
  ADLPortState& s = engine_.Port(status_port).state;
  StatusWatch& watch = status_watch_[static_cast<std::size_t>(status_port - 1)];
  if (s.printer_answered != status_answered_) watch.changed = true;  // a printer came or went
  status_answered_ = s.printer_answered;
  std::optional<PrinterStatusContent> content;
  if (HasADLPrinterStatusChanged(watch, s.status_bytes)) {
    editor::RunLogged(exceptions_, "UpdatePrinterStatusForm",
                      [&] { content = UpdatePrinterStatusForm(StatusInput(status_port, s), watch); });
  }
  // While the window stands, an answering printer is asked for its library until it has sent it.
  if (s.adl_command == kIdle && s.printer_answered) {
    // Type 1 asks for the plain status. It is the resting choice, which the next block replaces by
    // type 2 while the library is still outstanding, so the two have to stay in this order.
    s.poll_type = 1;
    watch.frozen = false;
  }
  if (!switches_.qzl80 && (s.adl_command == kIdle || s.adl_command == kStartRequested) &&
      s.printer_answered && !s.inventory_received && !s.printer_flushed) {
    s.inventory_requested = true;
    s.poll_type = 2;
    watch.frozen = true;
  }
  return content;
}

void AutoDLSession::ResetShownPrinter() {
  if (status_port < 1 || status_port > kListedPorts) return;
  std::scoped_lock lock(engine_.mutex());
  engine_.Port(status_port).state.poll_type = 6;
}

std::vector<std::string> AutoDLSession::FindPorts() {
  const std::set<int> held = HeldPorts();
  // A port whose check fails counts as no serial port.
  const auto serial = [this](int port) {
    bool opened = false;
    editor::RunLogged(exceptions_, "CkCommProperties",
                      [&] { opened = opener_("COM" + std::to_string(port)).channel != nullptr; });
    return opened;
  };
  return FindAvailCommPorts(prefs_, serial, held);
}

void AutoDLSession::ApplyPorts(const std::vector<int>& selected_items) {
  // Closing comes first, because SettingsIntoEngine keeps the hunted rate of a port still open,
  // and a port opened anew is to start from the record's rate.
  CloseAllPorts();
  ApplyPortSelection(prefs_, selected_items, switches_.minimal_interface);
  SettingsIntoEngine();
  OpenSlotPorts();
}

std::optional<SlotDisplay> AutoDLSession::Display(int slot) {
  if (slot < 0 || slot >= kDisplaySlots) return std::nullopt;
  // Slots count from 0 here, while PrinterStatus takes pages from 1: slot 2 and page 3 read the
  // same entry.
  const int port = prefs_.adl_page_list[static_cast<std::size_t>(slot)];
  if (port < 1 || port > kPortSlots) return std::nullopt;
  return PortDisplay(port);
}

SlotDisplay AutoDLSession::ParallelDisplay() { return PortDisplay(kParallelIndex + 1); }

SlotDisplay AutoDLSession::PortDisplay(int port) {
  std::scoped_lock lock(engine_.mutex());
  ADLPort& record = engine_.Port(port);
  ADLPortState& s = record.state;
  SlotDisplay d;
  d.port = port;
  d.port_open = record.block.port_open();
  d.progress_shown = record.block.progress_shown;
  d.poll_calls = s.poll_calls;
  d.stats = StatisticsCaption(port, engine_.settings().baud_rates[static_cast<std::size_t>(port - 1)], s);
  const bool slf_box = !prefs_.slf_name.empty();
  d.supplemental = SupplementalLabel(prefs_, slf_box, record.block.slf_file_name);
  d.port_hint = PortButtonHint(port, d.port_open);
  d.file = FileLabel(prefs_, record.block, container_.model);
  const VersionTexts version = VersionLabel(prefs_, s);
  d.version = version.version;
  d.printer = version.printer;
  d.label62 = Label62Text(prefs_, version.version);
  d.status = ComposeStatusLine(prefs_, s, version.printer);
  d.red = StatusLineRed(prefs_, s);
  d.strip = StripPieces(prefs_, s);
  d.light =
      LightFor(LightInput{prefs_.download_type, d.port_open, container_.slf_mode, prefs_.load_selection}, s);
  // The light goes back into the port's state, so composing a display also changes the port and
  // needs the mutex.
  s.light_state = d.light;
  // An empty file keeps progress at 0 and avoids a division by zero. The product is taken in 64
  // bits, since 32 would overflow past 42,949,672 bytes; 360 of 1000 bytes give 36.
  if (record.block.file_size != 0) {
    d.progress = static_cast<int>(
        std::min<std::uint64_t>(100, std::uint64_t{record.block.bytes_sent} * 100 / record.block.file_size));
  }
  return d;
}

}  // namespace zav::printer::download
