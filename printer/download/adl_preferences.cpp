/*
 * Applies each action of the download preferences window to one AutoDLPrefRecord and returns the
 * log lines, box and check marks to show. A firmware container, whether from the file dialog,
 * quick select or the stored record, goes through the caller's reader and then
 * VFXSetupSLFControls, which sets the download type and the SLF fields. For ports,
 * FindAvailCommPorts must fill found_ports first; CheckApplySelection then judges the selection
 * and ApplyPortSelection turns it into adl_port_list. The handlers mark their edits in
 * prefs_changed, and BackToPrior saves when it finds 1 there.
 */
#include "printer/download/adl_preferences.h"

#include <algorithm>

#include "platform/device_names.h"
#include "printer/download/adl_records.h"
#include "printer/download/file_read.h"
#include "printer/download/format_text.h"

namespace zav::printer::download {
namespace {

// Also stored in the record's path and name fields as a placeholder, so those fields can hold this
// text instead of a real path.
constexpr char kNoFileSelectedShort[] = "No File Selected";
constexpr char kNoVersionSelected[] = "No Version Selected";

// Gives the log and the box the same text. The line has to be made first, because the text is
// moved into the box.
void Tell(PrefOutcome& out, std::string text, std::string title) {
  out.lines.push_back(Line(text));
  out.box = PrefBox{std::move(text), std::move(title)};
}

// Takes an unsigned byte, so callers cast their chars first. Space (32) counts as printable, so
// padding blanks in a header are kept.
bool Printable(std::uint8_t c) { return c >= 32 && c <= 126; }

// At most `limit` + 1 bytes of a regular file; nullopt when it cannot be opened.
std::optional<std::vector<std::uint8_t>> ReadHead(const std::filesystem::path& path, std::size_t limit) {
  // The one byte beyond the limit lets a caller tell a file that just fits from one that is
  // longer.
  return ReadFileHead(path, limit + 1);
}

// SelectionCase 1-6: the command field, its UseFactory byte and its read-error line.
struct CommandCase {
  // A pointer to member, so one code path can fill any of the six command fields of whichever
  // record it is given.
  FactoryCommand AutoDLPrefRecord::*field;
  std::size_t factory_byte;
  const char* read_error;
};
// The table is indexed by selection case less one, so its order is fixed. The factory bytes skip
// 3, which belongs to the Linkara soft loader; byte 7 is the RS232 one.
const CommandCase& CommandCaseFor(int selection_case) {
  static const CommandCase cases[] = {
      {&AutoDLPrefRecord::linkara_status_request, 0, "Error Reading Printer Status File"},
      {&AutoDLPrefRecord::linkara_flush, 1, "Error Reading Printer Flush File RS232"},
      {&AutoDLPrefRecord::linkara_flushed_answer, 2, "Error Reading Printer Flush Linkara File"},
      {&AutoDLPrefRecord::rs232_status_request, 4, "Error Reading Printer Status Request File RS232"},
      {&AutoDLPrefRecord::rs232_flush, 5, "Error Reading Printer Flush File RS232"},
      {&AutoDLPrefRecord::rs232_flushed_answer, 6, "Error Reading Printer is Flush File"},
  };
  // Valid only for cases 1-6; callers test IsCommandCase first, since any other number would index
  // outside the table.
  return cases[selection_case - 1];
}

bool IsCommandCase(int selection_case) { return selection_case >= 1 && selection_case <= 6; }

// Path and name are set together so that they keep naming the same file, or the same placeholder.
void SetSoftLoader(AutoDLPrefRecord& prefs, bool linkara, std::string path, std::string name) {
  (linkara ? prefs.linkara_soft_loader_path : prefs.rs232_soft_loader_path) = std::move(path);
  (linkara ? prefs.linkara_soft_loader_name : prefs.rs232_soft_loader_name) = std::move(name);
}

// Undoes a cancelled choice by putting the factory value back in the case's field. use_factory is
// not touched here; recheck_factory_box asks the window to tick the box again. Cases 8 and 10 have
// no factory value, so for them only the changed flag is cleared.
void Cancelled(AutoDLPrefRecord& prefs, int selection_case, const std::filesystem::path& start_folder,
               SelectionResult& result) {
  prefs.prefs_changed = 0;
  if (IsCommandCase(selection_case)) {
    (prefs.*CommandCaseFor(selection_case).field).bytes = FactoryCommandBytes(selection_case);
    result.recheck_factory_box = true;
  } else if (selection_case == 7 || selection_case == 9) {
    SetSoftLoader(prefs, selection_case == 7, StartFolderPath(start_folder, "st200app.sld"), "st200app.sld");
    result.recheck_factory_box = true;
  }
}

// Whether every "." of the name is followed by "VFX" or "vfx".
bool NamesAContainer(const std::string& name) {
  // An empty name has no dot to fail on and would pass the loop, so it is turned down here.
  if (name.empty()) return false;
  for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    // Only three characters after each dot are compared, and all upper or all lower case is
    // required: "A.VFX" passes, "A.Vfx" and "A.vfx.bak" do not. A dot at the very end gives an
    // empty string, which fails too.
    const std::string ext = name.substr(dot + 1, 3);
    if (ext != "VFX" && ext != "vfx") return false;
  }
  return true;
}

// Argument order is reload checked, reload enabled, SLF checked, SLF enabled; the calls below read
// as rows of that table.
void SetBoxes(GroupBoxes& boxes, bool reload_checked, bool reload_enabled, bool slf_checked, bool slf_enabled) {
  boxes = GroupBoxes{reload_checked, reload_enabled, slf_checked, slf_enabled};
}

}  // namespace

SelectionDialog SelectionDialogFor(int selection_case) {
  switch (selection_case) {
    case 1: return {"PRNSTAT.NX", "PRNSTAT.NX|*.NX|All Files(*.*)|*.*"};
    case 2: return {"FLUSHBC.NX", "FLUSHBC.NX|*.NX|All Files(*.*)|*.*"};
    case 3: return {"FLUSHED.NX", "FLUSHED.NX|*.NX|All Files(*.*)|*.*"};
    case 4: return {"ENQ.A", "ENQ.A|*.A|All Files(*.*)|*.*"};
    case 5: return {"FLUSHZYM.A", "FLUSHEDZYM.A|*.A|All Files(*.*)|*.*"};
    case 6: return {"FLUSHED.A", "FLUSHED.A|*.A|All Files(*.*)|*.*"};
    case 7:
    case 9: return {"st200app.sld", "st200app.sld|*.bin|All Files(*.*)|*.*"};
    // Cases 8 and 10, the firmware containers, come here: no name is offered.
    default: return {"", "*.VFX|*.VFX|All Files(*.*)|*.VFX"};
  }
}

// An empty result means the dialog chooses, so code that needs a real folder must test drive_flag
// itself, as VFXSetupSLFControls does.
std::filesystem::path DialogStartFolder(bool drive_flag, const std::filesystem::path& start_folder) {
  if (!drive_flag) return {};
  const std::filesystem::path drive = platform::device_folder() / "D:";
  std::error_code error;
  // The error_code form makes a missing or unreadable "D:" count as not a directory instead of
  // throwing, and the start folder is used.
  return std::filesystem::is_directory(drive, error) ? drive : start_folder;
}

// The container's model picks the group it belongs to (own) and the one it does not (other); its
// SLF mode then decides own's boxes, load_selection and reload_same_version. Any SLF chosen
// earlier is dropped at the start, so slf_chosen is 1 afterwards only in modes 1, 2, 6 and 7,
// which name their SLF.
SLFControls VFXSetupSLFControls(AutoDLPrefRecord& prefs, const ContainerInfo& info,
                                const std::filesystem::path& start_folder, bool drive_flag) {
  SLFControls controls;
  prefs.slf_chosen = 0;
  GroupBoxes* own = nullptr;
  GroupBoxes* other = nullptr;
  if (info.model == 2) {
    prefs.selection_case = 10;
    SetBoxes(controls.rs232, false, false, false, false);
    SetBoxes(controls.linkara, controls.linkara.reload_checked, false, controls.linkara.slf_checked, false);
    controls.type_item = 0;
    prefs.download_type = 2;
    own = &controls.rs232;
    other = &controls.linkara;
  } else if (info.model == 1) {
    prefs.selection_case = 8;
    SetBoxes(controls.linkara, false, false, false, false);
    SetBoxes(controls.rs232, false, false, false, false);
    controls.type_item = 1;
    prefs.download_type = 1;
    own = &controls.linkara;
    other = &controls.rs232;
  } else {
    // Any other model leaves both groups at their default boxes, type_item empty and prefs_changed
    // as it was; own and other are still null here and must not be used.
    return controls;
  }
  prefs.prefs_changed = 1;
  // The group the container is not for becomes usable again, with nothing ticked. With a mode
  // outside 1-7 this is skipped and both groups stay disabled.
  if (info.slf_mode >= 1 && info.slf_mode <= 7) SetBoxes(*other, false, true, false, true);
  // Records the container's first SLF as the chosen one. The path must be in place before
  // SetupSLFVersionFields, which opens the file through it. The file name plus two blanks is the
  // version shown when that header cannot be read; otherwise the header's version replaces it.
  const auto set_slf_name = [&] {
    const std::string& name = info.first_slf_name;
    prefs.slf_file_name = name;
    const std::filesystem::path folder = drive_flag ? DialogStartFolder(true, start_folder) : start_folder;
    prefs.slf_file_path = StartFolderPath(folder, name);
    prefs.slf_version = name + "  ";
    prefs.prefs_changed = 1;
    prefs.slf_chosen = 1;
    SetupSLFVersionFields(prefs);
  };
  switch (info.slf_mode) {
    case 1:
    case 6:
      SetBoxes(*own, true, false, true, false);
      prefs.load_selection = 3;
      prefs.reload_same_version = 1;
      set_slf_name();
      if (info.slf_mode == 6) {
        const std::filesystem::path folder = drive_flag ? DialogStartFolder(true, start_folder) : start_folder;
        // Relies on mode 6 coming with at least two names. The second SLF goes only into the
        // controls, for display; the record keeps the first.
        SetupSecondSLFVersionFields(folder / info.slf_names[1], controls);
      }
      break;
    case 2:
    case 7:
      SetBoxes(*own, false, false, true, false);
      prefs.load_selection = 3;
      prefs.reload_same_version = 0;
      set_slf_name();
      break;
    // The operator still has to pick: slf_chosen stays 0 until SetupSLFListBox3 runs or
    // Ck4VFXControlFmAutoPref restores an earlier pick. The reload setting is left alone and its
    // box stays enabled.
    case 3:
      SetBoxes(*own, false, true, true, true);
      prefs.load_selection = 3;
      controls.show_slf_list = true;
      break;
    // Modes 4 and 5 load without an SLF and differ only in reloading the same version. Only
    // slf_name is emptied; the old file name and path remain, so slf_chosen is what tells that no
    // SLF is in use.
    case 4:
      SetBoxes(*own, true, false, false, false);
      prefs.load_selection = 1;
      prefs.reload_same_version = 1;
      prefs.slf_name.clear();
      break;
    case 5:
      SetBoxes(*own, false, false, false, false);
      prefs.load_selection = 1;
      prefs.reload_same_version = 0;
      prefs.slf_name.clear();
      break;
    default: break;
  }
  return controls;
}

namespace {

// Setting up a container clears slf_chosen, so the earlier pick is marked again. The container
// info is rewritten as well, so that its first name, list and count agree with the record.
void KeepPickedSLF(AutoDLPrefRecord& prefs, const AutoDLPrefRecord& before, ContainerInfo& info) {
  prefs.slf_chosen = 1;
  prefs.slf_file_name = before.slf_file_name;
  prefs.slf_file_path = before.slf_file_path;
  prefs.slf_name = before.slf_name;
  prefs.slf_version = before.slf_version;
  info.first_slf_name = before.slf_file_name;
  info.slf_names = {before.slf_file_name};
  info.slf_count = 1;
}

}  // namespace

// Takes a read container into the record fields of its model and gathers everything the window
// must show. The outcome has room for one box, so a later assignment replaces an earlier one: the
// message about an unreadable version wins over the reader's own.
ContainerChoice ApplyContainer(AutoDLPrefRecord& prefs, const ContainerRead& read, const std::filesystem::path& file,
                               const std::filesystem::path& start_folder, bool drive_flag) {
  ContainerChoice choice;
  choice.loaded = read.loaded;
  choice.info = read.info;
  for (const std::string& failure : read.unload_failures) choice.outcome.lines.push_back(Line(failure));
  // A refused container says why, in the event log and to the operator who chose it.
  if (!read.loaded && !read.message.empty()) {
    choice.outcome.lines.push_back(Line(read.message, kError));
    choice.outcome.box = PrefBox{read.message, kFileReadErrorTitle};
  }
  const int model = read.info.model;
  // 5 stands for RS232 firmware and 4 for Linkara, the values BackToPrior compares with the
  // download type; 0 means none.
  prefs.firmware_choice = model == 2 ? 5 : model == 1 ? 4 : 0;
  // For any other model only firmware_choice has changed, and controls stays empty.
  if (model != 1 && model != 2) return choice;
  const bool rs232 = model == 2;
  // These are references into the record, so the assignments below change the fields of the chosen
  // model directly.
  std::string& path = rs232 ? prefs.rs232_firmware_path : prefs.linkara_firmware_path;
  std::string& name = rs232 ? prefs.rs232_firmware_name : prefs.linkara_firmware_name;
  std::string& version = rs232 ? prefs.rs232_firmware_version : prefs.linkara_firmware_version;
  const char* no_version = rs232 ? "Cannot Read Version Number From This RS232 File!"
                                 : "Cannot Read Version Number From This Linkara File!";
  if (read.loaded) {
    path = file.string();
    name = file.filename().string();
    prefs.prefs_changed = 1;
  } else if (rs232) {
    choice.outcome.lines.push_back(Line(no_version));
    prefs.universal_firmware_path = kNoFileSelectedShort;
    prefs.universal_firmware_name = kNoFileSelectedShort;
  } else {
    choice.outcome.lines.push_back(Line("Error Reading Select Version Linkara File"));
    choice.outcome.box = PrefBox{file.filename().string(), kFileReadErrorTitle};
  }
  // Firmware without a version text is not accepted even if it loaded: path and name set just
  // above are replaced by the placeholder, firmware_choice goes back to 0, and the boxes are not
  // set up.
  if (read.info.version_text.empty()) {
    prefs.firmware_choice = 0;
    choice.outcome.lines.push_back(Line(no_version));
    version = "No Firmware Selected";
    path = kNoFileSelectedShort;
    name = kNoFileSelectedShort;
    choice.outcome.box = PrefBox{"Cannot Read Version Number From This File!", kFileReadErrorTitle};
    return choice;
  }
  version = read.info.version_text;
  path = file.string();
  name = file.filename().string();
  prefs.firmware_type_text = read.info.type_text;
  (rs232 ? choice.rs232_label_hint : choice.linkara_label_hint) = read.info.type_text;
  (rs232 ? choice.linkara_label_hint : choice.rs232_label_hint) = kNoVersionSelected;
  choice.controls = VFXSetupSLFControls(prefs, read.info, start_folder, drive_flag);
  // Lines from reading a second SLF are copied into the outcome, so a caller that logs the outcome
  // must not log controls->lines again.
  for (const LogLine& line : choice.controls->lines) choice.outcome.lines.push_back(line);
  return choice;
}

// Reads the stored container of the current download type again, so that boxes and SLF fields
// match the file as it is now. An empty result means there was nothing to read, for type 3 as
// well.
std::optional<ContainerChoice> Ck4VFXControlFmAutoPref(AutoDLPrefRecord& prefs, const ContainerReader& read,
                                                       const std::filesystem::path& start_folder, bool drive_flag) {
  if (prefs.download_type != 1 && prefs.download_type != 2) return std::nullopt;
  const bool rs232 = prefs.download_type == 2;
  std::string& name = rs232 ? prefs.rs232_firmware_name : prefs.linkara_firmware_name;
  std::string& path = rs232 ? prefs.rs232_firmware_path : prefs.linkara_firmware_path;
  // A name that cannot be a container is wiped from the record, and firmware_choice with it. A
  // good name whose file is missing, tested next, leaves the record unchanged.
  if (!NamesAContainer(name)) {
    name.clear();
    path.clear();
    prefs.firmware_choice = 0;
    return std::nullopt;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  // Kept as a separate value, because path refers to a record field that ApplyContainer writes.
  const std::filesystem::path file = path;
  // An SLF picked from the list for a "[PICK.SLF]" container is the record's own choice: reading the
  // container again keeps it as the container's first and only SLF.
  const AutoDLPrefRecord before = prefs;
  ContainerChoice choice = ApplyContainer(prefs, read(file), file, start_folder, drive_flag);
  // The earlier pick is tested in the copy: ApplyContainer has already set slf_chosen in prefs to
  // 0 for a mode 3 container.
  if (choice.loaded && choice.info.slf_mode == 3 && before.slf_chosen != 0 && PlainFileName(before.slf_file_name)) {
    KeepPickedSLF(prefs, before, choice.info);
  }
  return choice;
}

// Handles the dialog's answer in three ways: cases 1-6 copy the file's bytes into a command field,
// 7 and 9 store a soft loader's path and name, and the rest hand the file to the reader and
// ApplyContainer.
SelectionResult SelectingPreferences(AutoDLPrefRecord& prefs, int selection_case,
                                     const std::optional<std::filesystem::path>& chosen,
                                     const std::filesystem::path& start_folder, bool minimal_interface,
                                     bool drive_flag, const ContainerReader& read) {
  SelectionResult result;
  if (!chosen) {
    // The minimal set-up only reports the cancel; the record keeps its values, whereas the full
    // window goes back to the factory ones.
    if (minimal_interface) {
      result.selection_cancelled = true;
    } else {
      Cancelled(prefs, selection_case, start_folder, result);
    }
    return result;
  }
  prefs.prefs_changed = 1;
  // Only enough is read to decide: past kMaxCommandLength for a command, so a file that is too
  // long shows as such, and at least 11 bytes for a soft loader.
  const std::size_t limit = IsCommandCase(selection_case) ? kMaxCommandLength + 1 : 11;
  // Containers are read by their own reader, so cases 8 and 10 get an empty head that passes the
  // test below. The regular-file test is then their only check before the reader runs.
  const auto head = selection_case == 8 || selection_case == 10 ? std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{})
                                                                 : ReadHead(*chosen, limit);
  std::error_code error;
  if (!head || !std::filesystem::is_regular_file(*chosen, error)) {
    result.outcome.lines.push_back(Line("Cannot Open File AutoDLPref.dat!!!"));
    result.outcome.box = PrefBox{"Cannot Open File!!!", kPrefHelpTitle};
    return result;
  }
  if (IsCommandCase(selection_case) && head->size() > kMaxCommandLength) {
    Tell(result.outcome, "Source File Too Large for Target!!! Use Factory Settings!", kPrefHelpTitle);
    return result;
  }
  // The mark set on entry is taken back here, and the branch that accepts the choice sets it
  // again.
  prefs.prefs_changed = 0;
  if (IsCommandCase(selection_case)) {
    const CommandCase& c = CommandCaseFor(selection_case);
    (prefs.*c.field).bytes = *head;
    // With this byte at 0, ViewSelectionLines shows the stored bytes instead of the "Using
    // Factory" text.
    prefs.use_factory[c.factory_byte] = 0;
    prefs.prefs_changed = 1;
  } else if (selection_case == 7 || selection_case == 9) {
    const bool linkara = selection_case == 7;
    // Length is the only test: 10 bytes are refused, 11 accepted. A refused file puts the
    // placeholder in both fields.
    if (head->size() >= 11) {
      SetSoftLoader(prefs, linkara, chosen->string(), chosen->filename().string());
      prefs.use_factory[linkara ? 3 : 7] = 0;
      prefs.prefs_changed = 1;
    } else {
      result.outcome.lines.push_back(Line(linkara ? "Error Reading st200app.sld File" : "Error Reading SLD File"));
      SetSoftLoader(prefs, linkara, kNoFileSelectedShort, kNoFileSelectedShort);
      result.outcome.box = PrefBox{prefs.pref_file_name, kFileReadErrorTitle};
    }
  } else {
    result.container = ApplyContainer(prefs, read(*chosen), *chosen, start_folder, drive_flag);
    // The same outcome is now in the result and in its container; show only one of them.
    result.outcome = result.container->outcome;
  }
  return result;
}

// Only judges the counts and changes nothing, so it has to run before ApplyPortSelection. Both
// limits are inclusive: 10 listed items and 8 selected pass, 11 or 9 are refused. The list is
// tested first, so one box at most comes back.
ApplyCheck CheckApplySelection(int list_items, int selected_items, bool minimal_interface) {
  ApplyCheck check;
  if (minimal_interface) return check;
  if (list_items > kMaxFoundPorts) {
    check.refused = true;
    check.outcome.lines.push_back(Line("Too Many Items in List Box!AutoDLPreference Help"));
    check.outcome.box = PrefBox{"Too Many Items in List Box!", kPrefHelpTitle};
  } else if (selected_items > kMaxSelectedPorts) {
    check.refused = true;
    check.outcome.box = PrefBox{"Too Many Items Selected! Only 8 Selections Allowed!!!", kPrefHelpTitle};
  }
  return check;
}

// Builds the port list in selection order. With found ports 3 and 7 and items 1, 0 selected, the
// list starts 7, 3 and the rest is 0. The minimal set-up has no selection and keeps the list it
// has.
void ApplyPortSelection(AutoDLPrefRecord& prefs, const std::vector<int>& selected_items, bool minimal_interface) {
  if (!minimal_interface) {
    prefs.adl_port_list.fill(0);
    std::size_t next = 0;
    for (const int item : selected_items) {
      // Must come before the cast below, which would turn a negative item into a huge index.
      if (item < 0 || item >= kPrefPorts) continue;
      const std::uint8_t port = prefs.found_ports[static_cast<std::size_t>(item)];
      // next moves on only for a port that is stored, so skipped entries leave no gaps; once the
      // list is full, further ports are ignored.
      if (port != 0 && port <= kPrefPorts && next < prefs.adl_port_list.size()) prefs.adl_port_list[next++] = port;
    }
  }
  // Comes last because it overrides the selection, in the minimal set-up too: the list becomes 1,
  // 2, 3 and so on to its end.
  if (prefs.test_all_ports) {
    for (std::size_t i = 0; i < prefs.adl_port_list.size(); ++i) prefs.adl_port_list[i] = static_cast<std::uint8_t>(i + 1);
  }
}

std::vector<std::string> FindAvailCommPorts(AutoDLPrefRecord& prefs, const PortProbe& probe,
                                            const std::set<int>& held_ports) {
  prefs.found_ports.fill(0);
  prefs.found_port_names.fill("");
  std::size_t found = 0;
  // The upper bound of 255 is also what lets the port number fit its one-byte entry.
  for (int port = 1; port <= kHighestScannedPort && found < kMaxFoundPorts; ++port) {
    // The held test comes first so that a port this program has open is not opened a second time
    // by the probe.
    if (!held_ports.contains(port) && !probe(port)) continue;
    prefs.found_ports[found] = static_cast<std::uint8_t>(port);
    prefs.found_port_names[found] = FormatText("COM%d", port);
    ++found;
  }
  // The record can hold one port more than is listed: with ten found, found_ports has ten entries
  // and the returned list nine. With none found the list is empty.
  return std::vector<std::string>(prefs.found_port_names.begin(),
                                  prefs.found_port_names.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(found, kListedFoundPorts)));
}

std::vector<FirmwareListEntry> LoadUpFirmwareListBox(const std::filesystem::path& folder, const ContainerReader& read) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error_code form a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string ext = entry.path().extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char above 127 can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".vfx" && entry.is_regular_file(error)) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same list on each run.
  std::sort(files.begin(), files.end());
  std::vector<FirmwareListEntry> entries;
  for (const auto& file : files) {
    const ContainerRead container = read(file);
    // Only models 1 and 2 are dropped when they did not load. Others are listed all the same, and
    // ChooseFirmwareEntry tests them again when chosen.
    if ((container.info.model == 1 || container.info.model == 2) && !container.loaded) continue;
    entries.push_back({FormatText("%s %s", container.info.version_text.c_str(), container.info.type_text.c_str()),
                       file.filename().string()});
  }
  return entries;
}

// Reads the entry's container anew and, if it loads, makes it the only firmware in the record: the
// fields of the other types are emptied or set to kNoneSelected.
QuickChoice ChooseFirmwareEntry(AutoDLPrefRecord& prefs, const FirmwareListEntry& entry,
                                const std::filesystem::path& start_folder, bool drive_flag, const ContainerReader& read) {
  QuickChoice choice;
  prefs.firmware_choice = 0;
  choice.version_hint = entry.text;
  const std::filesystem::path file = start_folder / entry.file_name;
  std::error_code error;
  // A file gone since the list was filled ends here without a box; firmware_choice is already 0
  // and loaded stays false.
  if (!std::filesystem::is_regular_file(file, error)) return choice;
  const ContainerRead container = read(file);
  const int model = container.info.model;
  prefs.firmware_choice = model == 2 ? 5 : model == 1 ? 4 : 0;
  // On a refusal the record's paths, names and versions stay as they were; only firmware_choice
  // has been changed.
  if (!container.loaded) {
    if (!container.message.empty()) choice.outcome.lines.push_back(Line(container.message, kError));
    choice.outcome.box = PrefBox{"INVALID SLF Selection, Try Again!", "Quick Select Information!"};
    return choice;
  }
  choice.loaded = true;
  choice.info = container.info;
  prefs.linkara_firmware_version.clear();
  prefs.rs232_firmware_version.clear();
  prefs.parallel_firmware_version.clear();
  if (model == 1) prefs.linkara_firmware_version = container.info.version_text;
  if (model == 2) prefs.rs232_firmware_version = container.info.version_text;
  if (model == 3) prefs.parallel_firmware_version = container.info.version_text;
  prefs.firmware_type_text = container.info.type_text;
  prefs.download_type = static_cast<std::uint8_t>(model);
  const std::string path = StartFolderPath(start_folder, entry.file_name);
  prefs.linkara_firmware_path = model == 1 ? path : kNoneSelected;
  prefs.linkara_firmware_name = model == 1 ? entry.file_name : kNoneSelected;
  prefs.rs232_firmware_path = model == 2 ? path : kNoneSelected;
  prefs.rs232_firmware_name = model == 2 ? entry.file_name : kNoneSelected;
  prefs.parallel_firmware_path = model == 3 ? path : kNoneSelected;
  prefs.parallel_firmware_name = model == 3 ? entry.file_name : kNoneSelected;
  choice.controls = VFXSetupSLFControls(prefs, container.info, start_folder, drive_flag);
  for (const LogLine& line : choice.controls->lines) choice.outcome.lines.push_back(line);
  // Set here as well because VFXSetupSLFControls returns early for models other than 1 and 2
  // without marking the change.
  prefs.prefs_changed = 1;
  return choice;
}

// Byte 0 is skipped and a zero byte ends the text as '*' does: "xAB*9" gives "AB". A span under
// 255 bytes is read to its end.
std::string SLFListText(std::span<const std::uint8_t> header) {
  const std::size_t end = std::min(header.size(), kSLFHeaderSize);
  std::string text;
  for (std::size_t i = 1; i < end && header[i] != '*' && header[i] != 0; ++i) text.push_back(static_cast<char>(header[i]));
  return text;
}

// A '*' is treated differently in the two parts: among the first eight bytes it is skipped, after
// them it ends the version. "AB*CDEFG1.2*9" gives name "ABCDEFG" and version "1.2".
SLFHeaderFields SLFFileReading(std::span<const std::uint8_t> header) {
  SLFHeaderFields fields;
  const std::size_t end = std::min(header.size(), kSLFHeaderSize);
  for (std::size_t i = 0; i < std::min<std::size_t>(8, end); ++i) {
    if (Printable(header[i]) && header[i] != '*') fields.name.push_back(static_cast<char>(header[i]));
  }
  for (std::size_t i = 8; i < end && header[i] != '*'; ++i) {
    if (Printable(header[i])) fields.version.push_back(static_cast<char>(header[i]));
  }
  return fields;
}

std::vector<SLFListEntry> LoadUpSLFListBox(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".slf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<SLFListEntry> entries;
  for (const auto& file : files) {
    const auto head = ReadHead(file, kSLFHeaderSize);
    if (!head || head->size() < kSLFHeaderSize) break;
    // ReadHead can return 256 bytes, so the text is made from the first 255. The size test above
    // is needed for this, as first() must not ask for more than there is.
    entries.push_back({SLFListText(std::span(*head).first(kSLFHeaderSize)), file.filename().string()});
  }
  return entries;
}

// Takes name and version from the list text, not from the file. The text is split at index 19, so
// an entry of 19 characters or fewer has no version.
std::string SetupSLFListBox3(AutoDLPrefRecord& prefs, const SLFListEntry& entry,
                             const std::filesystem::path& start_folder) {
  prefs.slf_file_name.clear();
  prefs.slf_file_path.clear();
  prefs.slf_version.clear();
  prefs.slf_name.clear();  // a shorter new name must not keep the end of the old one
  const std::string& text = entry.text;
  for (std::size_t i = 0; i < std::min<std::size_t>(19, text.size()); ++i) {
    // Ends the name only; the version is still read from index 19.
    if (!Printable(static_cast<std::uint8_t>(text[i]))) break;
    prefs.slf_name.push_back(text[i]);
  }
  for (std::size_t i = 19; i < text.size() && Printable(static_cast<std::uint8_t>(text[i])); ++i) {
    prefs.slf_version.push_back(text[i]);
  }
  prefs.slf_file_path = StartFolderPath(start_folder, entry.file_name);
  prefs.slf_file_name = entry.file_name;
  prefs.slf_chosen = 1;
  prefs.prefs_changed = 1;
  return FormatText("Using SLF: %s %s", prefs.slf_name.c_str(), prefs.slf_version.c_str());
}

// Needs slf_file_path set beforehand. Name and version change together or, when the file is
// missing or under 255 bytes, not at all.
bool SetupSLFVersionFields(AutoDLPrefRecord& prefs) {
  const auto head = ReadHead(prefs.slf_file_path, kSLFHeaderSize);
  if (!head || head->size() < kSLFHeaderSize) return false;
  const SLFHeaderFields fields = SLFFileReading(*head);
  prefs.slf_name = fields.name;
  prefs.slf_version = fields.version;
  return true;
}

void SetupSecondSLFVersionFields(const std::filesystem::path& path, SLFControls& controls) {
  // Emptied first, so a failure leaves blanks and not the values of an earlier file. A file that
  // cannot be opened adds an error line; one that is too short just leaves the blanks.
  controls.second_slf_name.clear();
  controls.second_slf_version.clear();
  const auto head = ReadFileHead(path, kSLFHeaderSize);
  if (!head) {
    controls.lines.push_back(Line(FormatText("ERROR!!! Cannot Open Second SLF File:%s !!!", path.string().c_str()), kError));
    return;
  }
  if (head->size() < kSLFHeaderSize) return;
  const SLFHeaderFields fields = SLFFileReading(*head);
  controls.second_slf_name = fields.name;
  controls.second_slf_version = fields.version;
}

// Runs the checks in a fixed order, and OK to any question returns at once with the window kept
// open. Saving comes before the port question, so staying for the ports does not hold back the
// save. The record is const here, so prefs_changed is not reset by this function.
bool BackToPrior(const AutoDLPrefRecord& prefs, const BackSteps& steps) {
  const auto question = [&](const char* text) {
    steps.log(Line(text));
    return steps.ask_ok(PrefBox{text, "Preferences Info!"});
  };
  if (prefs.firmware_choice == 0 &&
      question("No Firmware is Selected To Download! Suggest Firmware Before Proceeding!!!")) {
    return false;
  }
  // Asked in addition to the first question: with firmware_choice 0 and download type 2, declining
  // the first brings up the RS232 one.
  const char* type_text = nullptr;
  if (prefs.download_type == 1 && prefs.firmware_choice != 4) {
    type_text = "No Firmware is Selected for Linkara Download!!! Backup and Select Firmware!";
  } else if (prefs.download_type == 2 && prefs.firmware_choice != 5) {
    type_text = "No Firmware is Selected for RS232 Download!!! Backup and Select Firmware!";
  } else if (prefs.download_type == 3 && prefs.firmware_choice != 6) {
    type_text = "No Firmware is Selected for Parallel Download!!! Backup and Select Firmware!";
  }
  if (type_text && question(type_text)) return false;
  // A missing SLF is only reported; the checks go on and the window can still close.
  if (steps.read_templates() == 3) {
    const char* text = "Could Not Open Additional SLF File(s)!!! Use Preferences To Select a Firmware File!";
    steps.log(Line(text));
    steps.show(PrefBox{text, "Startup Info!"});
  }
  if (prefs.prefs_changed == 1) steps.save();
  // Type 3, the parallel download, needs no serial port, so it skips this question.
  if (prefs.download_type != 3 && !steps.any_port_open() &&
      question("No Comm Ports have been Applied! Suggest Applying before Proceeding.")) {
    return false;
  }
  return true;
}

// Builds both groups whatever the download type; the type only decides which group is shown and
// whether its last line is filled.
SelectionLines ViewSelectionLines(const AutoDLPrefRecord& prefs) {
  SelectionLines lines;
  const auto command = [&](std::size_t factory_byte, const char* factory, const char* format, const FactoryCommand& c) {
    if (prefs.use_factory[factory_byte] == 1) return std::string(factory);
    // The stored bytes may contain a zero, so the text is cut at the first one; without a zero the
    // whole command is shown.
    const auto zero = std::find(c.bytes.begin(), c.bytes.end(), std::uint8_t{0});
    return FormatText(format, std::string(c.bytes.begin(), zero).c_str());
  };
  lines.linkara = {command(0, "Using Factory PRNSTAT.NX", "Printer Status Request:%s", prefs.linkara_status_request),
                   command(1, "Using Factory FLUSHBC.NX", "Flush String: %s", prefs.linkara_flush),
                   command(2, "Using Factory FLUSHED.NX", "Printer is Flushed: %s", prefs.linkara_flushed_answer),
                   FormatText("Soft Loader: %s", prefs.linkara_soft_loader_name.c_str()),
                   FormatText("Firmware Version: %s", prefs.linkara_firmware_version.c_str()),
                   FormatText("Firmware File: %s", prefs.linkara_firmware_name.c_str()),
                   ""};
  lines.rs232 = {command(4, "Using Factory ENQ.A", "Printer Status Request:%s", prefs.rs232_status_request),
                 command(5, "Using Factory FLUSHZYM.A", "Flush String: %s", prefs.rs232_flush),
                 command(6, "Using Factory FLUSHED.A", "Printer is Flushed: %s", prefs.rs232_flushed_answer),
                 FormatText("Soft Loader: %s", prefs.rs232_soft_loader_name.c_str()),
                 FormatText("Firmware Version: %s", prefs.rs232_firmware_version.c_str()),
                 FormatText("Firmware File: %s", prefs.rs232_firmware_name.c_str()),
                 ""};
  const std::string type_line = FormatText("Firmware Type: %s", prefs.firmware_type_text.c_str());
  // An empty type text matches neither letter below, so the last line stays blank.
  const char lead = prefs.firmware_type_text.empty() ? '\0' : prefs.firmware_type_text[0];
  if (prefs.download_type == 2) {
    // The type line appears only when its first letter fits the group, R here and N for Linkara,
    // so a type text left from the other group is not shown.
    if (lead == 'R') lines.rs232[6] = type_line;
    lines.show_rs232 = true;
  } else if (prefs.download_type == 1) {
    if (lead == 'N') lines.linkara[6] = type_line;
    lines.show_rs232 = false;
  }
  return lines;
}

}  // namespace zav::printer::download
