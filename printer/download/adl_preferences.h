#pragma once
// The handlers of the download preferences window without any widget: the file choices of the ten
// selection cases, the firmware container choice, the port scan and the port selection, quick
// select, the SLF choice, "Back to Prior" and the view selection lines.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "printer/download/auto_dl_pref_file.h"
#include "printer/download/download_log.h"
#include "printer/download/vfx_container.h"

namespace zav::printer::download {

inline constexpr char kPrefHelpTitle[] = "AutoDLPreference Help";
inline constexpr char kFileReadErrorTitle[] = "File Read Error!";
inline constexpr int kMaxFoundPorts = 10;
inline constexpr int kListedFoundPorts = 9;
inline constexpr int kMaxSelectedPorts = 8;
inline constexpr int kHighestScannedPort = 255;

// What a handler asks the window to show: event lines, at most one box.
struct PrefOutcome {
  LogLines lines;
  std::optional<PrefBox> box;
};

// The open dialog of a selection case (1-10): the offered name and its filters, "label|pattern|...".
struct SelectionDialog {
  std::string file_name;
  std::string filter;
};
SelectionDialog SelectionDialogFor(int selection_case);
// The dialog's start folder: "D:" for configuration flag 12 (a link in the device folder when there
// is one, else the start folder), else empty (the dialog's own choice).
std::filesystem::path DialogStartFolder(bool drive_flag, const std::filesystem::path& start_folder);

// Reads a container (tests give their own).
using ContainerReader = std::function<ContainerRead(const std::filesystem::path&)>;

// The check boxes of the two groups that a container choice sets (VFXSetupSLFControls).
struct GroupBoxes {
  bool reload_checked = false, reload_enabled = true;
  bool slf_checked = false, slf_enabled = true;
};
struct SLFControls {
  GroupBoxes linkara, rs232;
  std::optional<int> type_item;  // SetupTypeOfDownload: 0 RS232, 1 Linkara
  bool show_slf_list = false;    // SLFMode 3: the SLF choice list is filled and shown
  // SLFMode 6: the second SLF's name and version from its header (SetupSecondSLFVersionFields).
  std::string second_slf_name, second_slf_version;
  LogLines lines;
};
SLFControls VFXSetupSLFControls(AutoDLPrefRecord& prefs, const ContainerInfo& info,
                                const std::filesystem::path& start_folder, bool drive_flag);

// The firmware fields from a read container (SelectingPreferences 8 and 10, Ck4VFXControlFmAutoPref).
struct ContainerChoice {
  PrefOutcome outcome;
  bool loaded = false;
  ContainerInfo info;
  std::optional<SLFControls> controls;
  std::string rs232_label_hint, linkara_label_hint;
};
ContainerChoice ApplyContainer(AutoDLPrefRecord& prefs, const ContainerRead& read, const std::filesystem::path& file,
                               const std::filesystem::path& start_folder, bool drive_flag);
// Ck4VFXControlFmAutoPref: the container of the current download type, when its name ends in ".vfx".
std::optional<ContainerChoice> Ck4VFXControlFmAutoPref(AutoDLPrefRecord& prefs, const ContainerReader& read,
                                                       const std::filesystem::path& start_folder, bool drive_flag);

// SelectingPreferences after the dialog (`chosen` nullopt: cancelled).
struct SelectionResult {
  PrefOutcome outcome;
  bool recheck_factory_box = false;   // cancelled: the case's box is checked again
  bool selection_cancelled = false;   // minimal set-up's mark
  std::optional<ContainerChoice> container;
};
SelectionResult SelectingPreferences(AutoDLPrefRecord& prefs, int selection_case,
                                     const std::optional<std::filesystem::path>& chosen,
                                     const std::filesystem::path& start_folder, bool minimal_interface,
                                     bool drive_flag, const ContainerReader& read);

// "Apply": the list's checks, then the new ADLPortList from the selected items (item i = FoundPorts
// entry i). Refused: the ports are left alone.
struct ApplyCheck {
  bool refused = false;
  PrefOutcome outcome;
};
ApplyCheck CheckApplySelection(int list_items, int selected_items, bool minimal_interface);
void ApplyPortSelection(AutoDLPrefRecord& prefs, const std::vector<int>& selected_items, bool minimal_interface);

// FindAvailCommPorts: ports 1-255 in order; `probe` opens and closes a port and answers whether it is
// a serial terminal; ports this program holds count as found without a probe. At most 10 found.
// Returns the names listed (the first nine).
using PortProbe = std::function<bool(int port)>;
std::vector<std::string> FindAvailCommPorts(AutoDLPrefRecord& prefs, const PortProbe& probe,
                                            const std::set<int>& held_ports);

// Quick select: "%s %s" (version, type) for each container of the folder, and its file name.
struct FirmwareListEntry {
  std::string text;
  std::string file_name;
};
std::vector<FirmwareListEntry> LoadUpFirmwareListBox(const std::filesystem::path& folder, const ContainerReader& read);
// Choosing a quick-select entry.
struct QuickChoice {
  PrefOutcome outcome;
  bool loaded = false;
  ContainerInfo info;
  std::string version_hint;  // the hint of the type's version label
  std::optional<SLFControls> controls;
};
QuickChoice ChooseFirmwareEntry(AutoDLPrefRecord& prefs, const FirmwareListEntry& entry,
                                const std::filesystem::path& start_folder, bool drive_flag, const ContainerReader& read);

// SLF headers: the list reading (text from byte 1 to the first '*': name 0-18, version after) and
// the file reading (name: printable bytes 0-7 other than '*'; version: printable bytes from 8 up to
// the first '*').
inline constexpr std::size_t kSLFHeaderSize = 255;
std::string SLFListText(std::span<const std::uint8_t> header);
struct SLFHeaderFields {
  std::string name, version;
};
SLFHeaderFields SLFFileReading(std::span<const std::uint8_t> header);
// LoadUpSLFListBox: the "*.slf" files of the folder in name order; a file under 255 bytes or that
// cannot be read ends the listing.
struct SLFListEntry {
  std::string text;
  std::string file_name;
};
std::vector<SLFListEntry> LoadUpSLFListBox(const std::filesystem::path& folder);
// SetupSLFListBox3 for the chosen entry; returns the check boxes' hint "Using SLF: %s %s".
std::string SetupSLFListBox3(AutoDLPrefRecord& prefs, const SLFListEntry& entry,
                             const std::filesystem::path& start_folder);
// SetupSLFVersionFields from the file at SLFFilePath; false leaves the fields.
bool SetupSLFVersionFields(AutoDLPrefRecord& prefs);
// SetupSecondSLFVersionFields from the second SLF's file: its name and version into the controls,
// or "ERROR!!! Cannot Open Second SLF File:%s !!!" (level 2) when its header cannot be read.
void SetupSecondSLFVersionFields(const std::filesystem::path& path, SLFControls& controls);

// "Back to Prior": the questions in order; `ask_ok` returns true for OK (the window stays open).
// Returns true when the window may close; `save` and `read_templates` are run where the checks say.
struct BackSteps {
  std::function<bool(const PrefBox&)> ask_ok;
  std::function<void(const PrefBox&)> show;
  std::function<void(const LogLine&)> log;
  std::function<int()> read_templates;  // ReadAllSLFTemplates: 3 when an SLF is missing
  std::function<void()> save;
  std::function<bool()> any_port_open;
};
bool BackToPrior(const AutoDLPrefRecord& prefs, const BackSteps& steps);

// The view selections window: seven lines a group, and which group is shown.
struct SelectionLines {
  std::array<std::string, 7> linkara, rs232;
  std::optional<bool> show_rs232;  // nullopt: the groups stay as they were (type 3)
};
SelectionLines ViewSelectionLines(const AutoDLPrefRecord& prefs);

}  // namespace zav::printer::download
