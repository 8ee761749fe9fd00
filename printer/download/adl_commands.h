#pragma once
// The operator's commands of the automatic download window: start, finish-and-stop and abort on one
// port or on every listed port. Each checks its preconditions in a fixed order, reports the first
// failure (event line, box) and otherwise only writes the ports' request fields; the engine does the
// work. The caller holds the engine's lock.
#include <optional>
#include <string>
#include <vector>

#include "printer/download/adl_records.h"
#include "printer/download/auto_dl_pref_file.h"
#include "printer/download/download_log.h"

namespace zav::printer::download {

// The ports as the commands see them (index 0-9 = port number 1-10).
class PortAccess {
 public:
  virtual ~PortAccess() = default;
  virtual ADLPortState& State(int index) = 0;
  virtual bool HandleValid(int index) = 0;
  // The engine's SLF-only flag of the port.
  virtual void ClearSLFOnly(int index) = 0;
};

inline constexpr char kInfoTitle[] = "Auto Download Info!";
inline constexpr char kPreferencesInfoTitle[] = "Preferences Info!";
inline constexpr std::uint8_t kQJX2VersionLead = 0x47;

struct CommandOutcome {
  LogLines lines;
  std::optional<PrefBox> box;
  bool show_viewer = false;
  int sheet_refreshes = 0;       // UpdateDLSheet
  std::vector<int> started;      // port indexes, in order (their progress bars go to 0)
  bool operator==(const CommandOutcome&) const = default;
};

struct StartContext {
  const AutoDLPrefRecord& prefs;
  bool container_loaded = false;  // the container was read completely
  bool universal_firmware = false;
  bool qjx2_only = false;  // the window's "QJX2 Printers Only!"
  std::string container_file_name;  // without its folder
};

// A QJX2 printer: its version (offset 8 of the answer copy for Linkara, 5 for RS232) begins with 0x47.
bool IsQJX2Printer(const ADLPortState& state);
bool CkQJX2FirmwareToQJX1(const ADLPortState& state, bool qjx2_only);
bool CkQJX1FirmwareToQJX2(const ADLPortState& state, bool qjx2_only, bool universal_firmware);
bool CkQJX2UniversalFirmware(const ADLPortState& state);

// The tool button's and menu's check before StartAutoDL: FirmwareChoice 0 refuses.
std::optional<CommandOutcome> CheckFirmwareChosen(const AutoDLPrefRecord& prefs);

CommandOutcome StartOneAutoDL(int index, PortAccess& ports, const StartContext& context);
CommandOutcome StartAutoDL(PortAccess& ports, const StartContext& context);
CommandOutcome StopOneAutoDL(int index, PortAccess& ports, const AutoDLPrefRecord& prefs);
CommandOutcome StopAutoDL(PortAccess& ports, const AutoDLPrefRecord& prefs);
CommandOutcome AbortOneAutoDL(int index, PortAccess& ports, const AutoDLPrefRecord& prefs);
CommandOutcome AbortAutoDL(PortAccess& ports, const AutoDLPrefRecord& prefs);

}  // namespace zav::printer::download
