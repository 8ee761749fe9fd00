/*
 * Finds the usable serial ports, presets the boxes from them and decides whether a set-up may be
 * applied. ApplyMinDLoad runs its checks in a fixed order and ends at the first refusal: some
 * errors refuse outright, while warnings let the operator go on with Cancel. The preferences are
 * written, and the download enabled after them, only once these checks have let the set-up
 * through.
 */
#include "printer/download/min_dload_setup.h"

#include <algorithm>

namespace zav::printer::download {
namespace {

constexpr char kNoPortsApplied[] = "No Comm Ports have been Applied! Suggest Applying before Proceeding.";

// SetupMinDLoadCkBoxes(n): the first port found is always ticked, further ones only where several
// ports may run at once.
void SetupMinDLoadCkBoxes(int port, int found_count, std::int32_t os_class, MinDLoadBoxes& boxes) {
  // Ports above 10 have no box; the test also keeps the index inside the arrays.
  if (port < 1 || port > kMinDLoadBoxes) return;
  const auto box = static_cast<std::size_t>(port - 1);
  boxes.enabled[box] = true;
  // The count already includes this port, so 1 means the first one found.
  if (os_class == kMultiPortOsClass || found_count < 2) boxes.checked[box] = true;
}

// A warning the operator may pass with Cancel; OK keeps the window open.
bool Passed(const std::string& text, MinDLoadHost& host, MinDLoadPrompt& prompt) {
  host.PostEvent(text, 1);
  return !prompt.AskOkCancel(text, kPreferencesInfo);
}

bool FirmwareChecksPassed(MinDLoadHost& host, MinDLoadPrompt& prompt) {
  const int type = host.DownloadType();
  const int choice = host.FirmwareChoice();
  // The checks add up: type 1 with choice 0 asks here and again below, and each question needs
  // Cancel to go on.
  if (choice == 0 &&
      !Passed("No Firmware is Selected To Download! Suggest Firmware Before Proceeding!!!", host, prompt))
    return false;
  // Each type has one matching choice: 1 goes with 4, 2 with 5 and 3 with 6.
  if (type == 1 && choice != 4 &&
      !Passed("No Firmware is Selected for Linkara Download!!! Backup and Select Firmware!", host, prompt))
    return false;
  if (type == 2 && choice != 5 &&
      !Passed("No Firmware is Selected for RS232 Download!!! Backup and Select Firmware!", host, prompt))
    return false;
  if (type == 3 && choice != 6 &&
      !Passed("No Firmware is Selected for Parallel Download!!! Backup and Select Firmware!", host, prompt))
    return false;
  return true;
}

}  // namespace

PortSearch FindAvailComm4MinDLoad(const PortNameTable& names, const PortUsable& usable, bool d_drive_option,
                                  std::int32_t os_class) {
  PortSearch search;
  const int first = d_drive_option ? 3 : 1;
  const int last = d_drive_option ? 9 : PortNameTable::kMaxPort;
  // With the option, ports 3 to 9 can fill at most slots 2 to 8, and slots 0 and 1 stay empty.
  int slot = d_drive_option ? 2 : 0;
  for (int port = first; port <= last && slot < kFoundSlots; ++port) {
    const std::string& open_name = names.OpenName(port);
    // A skipped port uses no slot: without the option, if only COM2 and COM5 are usable, they take
    // slots 0 and 1.
    if (open_name.empty() || !usable(open_name)) continue;
    search.names[static_cast<std::size_t>(slot)] = "COM" + std::to_string(port);
    search.found[static_cast<std::size_t>(slot)] = port;
    ++slot;
    ++search.count;
    SetupMinDLoadCkBoxes(port, search.count, os_class, search.boxes);
  }
  // The last slot is left out, so a tenth port found is in the slots but not in the list.
  for (int s = 0; s < kFoundSlots - 1; ++s) {
    if (search.found[static_cast<std::size_t>(s)] != 0)
      search.listed.push_back(search.names[static_cast<std::size_t>(s)]);
  }
  return search;
}

std::optional<std::vector<int>> SetupMinDLoadCkBoxes(const MinDLoadBoxes& boxes) {
  std::vector<int> ports;
  for (int box = 0; box < kMinDLoadBoxes; ++box) {
    if (boxes.checked[static_cast<std::size_t>(box)]) ports.push_back(box + 1);
  }
  if (ports.size() > kMaxSelectedPorts) return std::nullopt;
  return ports;
}

ApplyResult ApplyMinDLoad(const MinDLoadBoxes& boxes, std::int32_t os_class, MinDLoadHost& host,
                          MinDLoadPrompt& prompt) {
  const auto ports = SetupMinDLoadCkBoxes(boxes);
  if (!ports) {
    prompt.Tell("Too Many Items Selected! Only 8 Selections Allowed!!!", kPreferencesInfo);
    return ApplyResult::kRefused;
  }
  // The list has to be applied before the readiness test below, which asks about the ports as they
  // are after this call.
  host.ApplyPortList(*ports);
  if (ports->size() > 1 && os_class != kMultiPortOsClass) {
    prompt.Tell("Windows 2000 required for Multiple Ports! Select Only One Port!!!", kPreferencesInfo);
    return ApplyResult::kRefused;
  }
  if (ports->empty()) {
    host.PostEvent(kNoPortsApplied, 1);
    prompt.Tell(kNoPortsApplied, kPreferencesInfo);
    return ApplyResult::kRefused;
  }
  // The checks come before the write, so that OK on a warning leaves the window as it was.
  if (!FirmwareChecksPassed(host, prompt)) return ApplyResult::kRefused;
  if (host.ReadAllSLFTemplates() == 3) {
    constexpr char kNoSecondSLF[] =
        "Could Not Open Second SLF File!!! Use Preferences To Select a Firmware File!";
    host.PostEvent(kNoSecondSLF, 1);
    prompt.Tell(kNoSecondSLF, "Startup Info!");
  }
  // One ready port is enough, and type 3 skips the test. As with the firmware warnings, OK refuses
  // and Cancel goes on.
  if (host.DownloadType() != 3 &&
      std::none_of(ports->begin(), ports->end(), [&host](int port) { return host.PortReady(port); })) {
    host.PostEvent(kNoPortsApplied, 1);
    if (prompt.AskOkCancel(kNoPortsApplied, kPreferencesInfo)) return ApplyResult::kRefused;
  }
  // The write comes before the start, so a failed write returns without enabling the download.
  if (!host.WritePreferences()) {
    host.PostEvent("Error Writting To File! AutoDLPreference Help", 2);
    prompt.Tell("Error Writting To File!", "AutoDLPreference Help");
    return ApplyResult::kRefused;
  }
  host.EnableDownload();
  return ApplyResult::kApplied;
}

}  // namespace zav::printer::download
