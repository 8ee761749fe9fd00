/*
 * Carries out the set-up's requests on the session's preferences record. Port changes go into the
 * record first and are then turned into list items for the session to apply. ChooseFirmware keeps
 * the container information whose SLF names ReadAllSLFTemplates uses, so the choice has to come
 * first. The hooks are optional; an unset one is skipped.
 */
#include "printer/download/min_dload_host.h"

#include <algorithm>
#include <mutex>

#include "printer/download/slf_templates.h"

namespace zav::printer::download {

namespace {
constexpr int kFirmwareSelection = 10;
}  // namespace

SessionMinDLoadHost::SessionMinDLoadHost(AutoDLSession& session, ContainerReader read, MinDLoadHostHooks hooks)
    : session_(session), read_(std::move(read)), hooks_(std::move(hooks)) {}

void SessionMinDLoadHost::SetFoundPorts(const PortSearch& search) {
  AutoDLPrefRecord& prefs = session_.prefs();
  for (std::size_t slot = 0; slot < prefs.found_ports.size(); ++slot) {
    // The search goes no higher than COM255, so a port number fits the record's byte; 0 still
    // marks an empty slot.
    prefs.found_ports[slot] = static_cast<std::uint8_t>(search.found[slot]);
    prefs.found_port_names[slot] = search.names[slot];
  }
}

void SessionMinDLoadHost::PrepareFirmwareChoice() {
  session_.prefs().prefs_changed = 0;
  ApplyPreferences();
}

bool SessionMinDLoadHost::ChooseFirmware() {
  AutoDLPrefRecord& prefs = session_.prefs();
  prefs.selection_case = kFirmwareSelection;
  // Without a dialog hook the choice is passed on as an empty optional, the same as a cancelled
  // dialog.
  const auto chosen = hooks_.choose_file ? hooks_.choose_file(SelectionDialogFor(kFirmwareSelection)) : std::nullopt;
  const SelectionResult result = SelectingPreferences(prefs, kFirmwareSelection, chosen, session_.start_folder(),
                                                      true, session_.switches().drive_flag, read_);
  Tell(result.outcome);
  if (result.container) chosen_ = result.container->info;
  return !result.selection_cancelled;
}

int SessionMinDLoadHost::DownloadType() const { return session_.prefs().download_type; }

int SessionMinDLoadHost::FirmwareChoice() const { return session_.prefs().firmware_choice; }

void SessionMinDLoadHost::ApplyPortList(const std::vector<int>& ports) {
  auto& list = session_.prefs().adl_port_list;
  // Clearing first keeps ports of an earlier, longer list from staying behind the new ones; ports
  // beyond the record's size are left out.
  list.fill(0);
  const std::size_t count = std::min(ports.size(), list.size());
  for (std::size_t i = 0; i < count; ++i) list[i] = static_cast<std::uint8_t>(ports[i]);
  ApplyPreferences();
  RefreshDownloadWindow();
}

int SessionMinDLoadHost::ReadAllSLFTemplates() {
  const AutoDLPrefRecord& prefs = session_.prefs();
  // The namespace is spelled out because the member of the same name hides the free function.
  const SLFTemplateRead read =
      download::ReadAllSLFTemplates(prefs.load_selection, chosen_.slf_count, chosen_.slf_names, session_.start_folder());
  for (const LogLine& line : read.lines) {
    if (hooks_.log) hooks_.log(line);
  }
  return read.result;
}

bool SessionMinDLoadHost::PortReady(int port) const {
  if (port < 1 || port > kPortSlots) return false;
  DownloadEngine& engine = session_.engine();
  // Both states are read under one hold of the engine's lock, so no other holder can change one
  // between the two reads.
  std::scoped_lock lock(engine.mutex());
  const ADLPort& block = engine.Port(port);
  return block.state.run_request == kRun && block.block.port_open();
}

bool SessionMinDLoadHost::WritePreferences() {
  // The download starts right after a good write: the file says so too, or the download window's
  // next reading of it would switch the feature off again. The caller tells of a failed write.
  AutoDLPrefRecord& prefs = session_.prefs();
  const std::uint8_t enabled = prefs.auto_dl_enabled;
  prefs.auto_dl_enabled = 1;
  const bool saved = SaveAutoDLPreferences(prefs, session_.start_folder()).saved;
  // A failed write puts the old flag back, so the record in memory does not show a start that did
  // not happen.
  if (!saved) prefs.auto_dl_enabled = enabled;
  return saved;
}

void SessionMinDLoadHost::EnableDownload() {
  session_.prefs().auto_dl_enabled = 1;
  // The comm pass tests the engine's settings, not this record, so the changed flag has to be
  // handed over.
  session_.SettingsIntoEngine();
  RefreshDownloadWindow();
}

void SessionMinDLoadHost::PostEvent(const std::string& text, int level) {
  if (hooks_.log) hooks_.log(LogLine{text, level, kDefaultColour});
}

void SessionMinDLoadHost::ApplyPreferences() {
  // The list items of the chosen ports, so that the list stays as it is in either interface.
  const AutoDLPrefRecord& prefs = session_.prefs();
  std::vector<int> items;
  for (const std::uint8_t port : prefs.adl_port_list) {
    const auto found = std::find(prefs.found_ports.begin(), prefs.found_ports.end(), port);
    // Empty slots of the found list also hold 0, so a 0 from the port list would match one of
    // them. With found ports 1, 3 and 4, port 3 becomes item 1; a port that was not found is
    // dropped.
    if (port != 0 && found != prefs.found_ports.end()) items.push_back(static_cast<int>(found - prefs.found_ports.begin()));
  }
  session_.ApplyPorts(items);
}

void SessionMinDLoadHost::Tell(const PrefOutcome& outcome) {
  for (const LogLine& line : outcome.lines) {
    if (hooks_.log) hooks_.log(line);
  }
  if (outcome.box && hooks_.show) hooks_.show(*outcome.box);
}

void SessionMinDLoadHost::RefreshDownloadWindow() {
  if (hooks_.refresh_download_window) hooks_.refresh_download_window();
}

}  // namespace zav::printer::download
