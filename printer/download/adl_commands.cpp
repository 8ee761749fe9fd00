/*
 * Turns the operator's commands into changes of the ports' request fields, or into log lines and a
 * box that say why not. In the start commands the checks run in stages: an if-else chain fills at
 * most one box, and a box found after the chain ends the command. The generation guards and status
 * checks write a red line without a box, so their callers return on the result instead. One-port
 * commands look the port up in the first nine list entries; the others turn those entries into
 * indexes with SlotPorts.
 */
#include "printer/download/adl_commands.h"

#include <algorithm>

#include "printer/download/format_text.h"
#include "printer/download/printer_status.h"

namespace zav::printer::download {
namespace {

constexpr LineColour kBlue = 0x0000FFu;
constexpr char kFeatureDisabled[] = "Feature is Disabled. Goto Preferences and Enable!!!";
constexpr char kInProgress[] = "Auto Download in Progress. Stop or Abort First!!!";
constexpr char kFlushedSLF[] = "Cannot Send SLF to a FLUSHED PRINTER!!! Select a Firmware Option!";
constexpr char kNoFirmware[] =
    "No Firmware is Selected To Download! Goto Preferences and Select Firmware To Download!!!";
constexpr char kNoSLF[] = "No SLF is Selected To Download! Goto Preferences and Select SLF To Download!!!";
constexpr char kNoPortsSelected[] = "No Ports Selected. Nothing To Do!!!";

char PortChar(int index) { return static_cast<char>('1' + index); }

// A message that is logged and shown.
void Tell(CommandOutcome& out, const std::string& text, const char* title = kInfoTitle) {
  out.lines.push_back({text, kNormal, kDefaultColour});
  out.box = PrefBox{text, title};
}
// The preference messages are shown with a trailing blank.
void TellPreferences(CommandOutcome& out, const char* text) {
  out.lines.push_back({text, kNormal, kDefaultColour});
  out.box = PrefBox{std::string(text) + " ", kPreferencesInfoTitle};
}
// Leaves out.box empty, so a caller that refuses with a red line has to return by itself; the
// later test of out.box wouldn't stop it.
void Red(CommandOutcome& out, std::string text) {
  out.lines.push_back({std::move(text), kError, kRed});
  out.show_viewer = true;
}

// Selections 1 and 3 need a firmware choice. Selection 2 is the one Start handles as SLF alone, so
// it passes without one.
bool FirmwareWanted(int load_selection) { return load_selection == 1 || load_selection == 3; }
// Whether port index `index` is in the first nine entries of ADLPortList.
bool InFirstNine(const AutoDLPrefRecord& prefs, int index) {
  // The list holds port numbers, not indexes: index 4 is searched for as 5.
  return std::find(prefs.adl_port_list.begin(), prefs.adl_port_list.begin() + 9, index + 1) !=
         prefs.adl_port_list.begin() + 9;
}

// The port indexes of the used display slots.
std::vector<int> SlotPorts(const AutoDLPrefRecord& prefs) {
  std::vector<int> indexes;
  for (std::size_t slot = 0; slot < 9; ++slot) {
    const int port = prefs.adl_port_list[slot];
    // Empty entries (0) and numbers above kPortSlots are dropped, so each result is a valid index
    // for State; port 3 gives 2. List order and repeated entries are kept.
    if (port >= 1 && port <= kPortSlots) indexes.push_back(port - 1);
  }
  return indexes;
}

// Step 11 of StartOneAutoDL; StartAutoDL leaves PrinterFlushed and the SLF-only flag alone.
void Start(int index, PortAccess& ports, const AutoDLPrefRecord& prefs, bool one_port, CommandOutcome& out) {
  ADLPortState& s = ports.State(index);
  // SLF alone sets its state here and clears its try count. The other selections only post
  // kStartRequested and leave adl_state as it was.
  if (prefs.load_selection == 2) {
    s.adl_command = kSupplemental;
    s.adl_state = 55;
    s.slf_tries = 0;
  } else {
    s.adl_command = kStartRequested;
  }
  // From here on StartOneAutoDL and StartAutoDL refuse this port as already in progress.
  s.port_armed = true;
  s.failed_command = 0;
  s.failed_state = 0;
  s.run_request = kRun;
  s.poll_setting = 1;
  // StartOneAutoDL has already run the checks that read printer_flushed, so clearing it now
  // doesn't affect their outcome.
  if (one_port) {
    ports.ClearSLFOnly(index);
    s.printer_flushed = false;
  }
  out.started.push_back(index);
}

// The generation guards of StartOneAutoDL step 1; false when refused.
bool GuardsAllow(int index, const ADLPortState& s, const StartContext& context, CommandOutcome& out) {
  // At most one of the two guards can refuse: the first passes at once when qjx2_only is clear,
  // the second when it is set.
  if (!CkQJX2FirmwareToQJX1(s, context.qjx2_only)) {
    Red(out, FormatText("***** Comm %d Loading QJX2 Firmware to QJX1 Printer NOT Allowed! ***", index + 1));
    return false;
  }
  if (!CkQJX1FirmwareToQJX2(s, context.qjx2_only, context.universal_firmware)) {
    Red(out, FormatText("***** Comm %d Loading QJX1 Firmware to QJX2 Printer NOT Allowed! ***", index + 1));
    return false;
  }
  return true;
}

// StartAutoDL step 6 on one port: the first status condition that holds, or nothing.
const char* StatusRefusal(const ADLPortState& s) {
  const bool a = s.printer_answered;
  const StatusBytes& b = s.status_bytes;
  // The order decides which message the operator gets: with paper in the chute and the platen
  // open, only the chute is reported. The %d stays in the text for the caller to fill with the
  // port number.
  if (IsPaperInChute(a, b)) return "***** Comm %d Remove Paper From Chute and Try Again ***";
  if (IsPaperOut(a, b)) return "***** Comm %d Need To Load Paper and Try Again ***";
  if (IsPlatenOpen(a, b)) return "***** Comm %d Platen is Open. Close it and Try Again ***";
  if (IsHeadOk(a, b)) return "***** Comm %d Error in head. Try to recycle the power. Print head might be broken***";
  if (IsVoltOk(a, b)) return "***** Comm %d Volt Error. Try to recycle the power. Printer might be broken***";
  if (IsTempOk(a, b)) return "***** Comm %d Temp Error. Try to recycle the power. Printer might be broken***";
  return nullptr;
}

}  // namespace

bool IsQJX2Printer(const ADLPortState& s) {
  // Mode 1 reads offset 8 and any other mode offset 5. The size test makes an answer too short for
  // its offset count as not QJX2: in mode 1, 8 bytes are too few and 9 are enough.
  const std::size_t offset = s.detected_mode == 1 ? 8 : 5;
  return s.answer_copy.size() > offset && s.answer_copy[offset] == kQJX2VersionLead;
}

bool CkQJX2FirmwareToQJX1(const ADLPortState& s, bool qjx2_only) {
  if (!qjx2_only || s.printer_flushed) return true;
  // A printer whose mode is neither 1 nor 2 is refused, since its version can't be placed in the
  // answer.
  return (s.detected_mode == 1 || s.detected_mode == 2) && IsQJX2Printer(s);
}

bool CkQJX1FirmwareToQJX2(const ADLPortState& s, bool qjx2_only, bool universal_firmware) {
  // Universal firmware and a flushed printer pass without a look at the answer copy.
  if (qjx2_only || universal_firmware || s.printer_flushed) return true;
  return (s.detected_mode == 1 || s.detected_mode == 2) && !IsQJX2Printer(s);
}

bool CkQJX2UniversalFirmware(const ADLPortState&) { return true; }

std::optional<CommandOutcome> CheckFirmwareChosen(const AutoDLPrefRecord& prefs) {
  // An empty result lets the caller go on. This refuses choice 0 for every load selection, while
  // StartAutoDL itself accepts it for SLF alone.
  if (prefs.firmware_choice != 0) return std::nullopt;
  CommandOutcome out;
  TellPreferences(out, kNoFirmware);
  return out;
}

// Runs the guards, then the settings and progress checks, then the port's own conditions, and
// starts the port only when all pass. The refresh count shows how far it got: 0 for a refusal in
// the first two stages, 1 in the third, 2 after a start.
CommandOutcome StartOneAutoDL(int index, PortAccess& ports, const StartContext& context) {
  CommandOutcome out;
  const AutoDLPrefRecord& prefs = context.prefs;
  ADLPortState& s = ports.State(index);
  // A refusal here has only its red line to show, so it returns directly.
  if (!s.printer_flushed && !GuardsAllow(index, s, context, out)) return out;
  if (!context.container_loaded) {
    Tell(out, "Cannot Open VFX File!");
  } else if (prefs.load_selection == 2 && s.printer_flushed) {
    Tell(out, kFlushedSLF);
  } else if (s.adl_command != kIdle || s.port_armed) {
    Tell(out, kInProgress);
  } else if (prefs.firmware_choice == 0 && FirmwareWanted(prefs.load_selection)) {
    TellPreferences(out, kNoFirmware);
  } else if (!prefs.slf_chosen && SLFWanted(prefs.load_selection)) {
    TellPreferences(out, kNoSLF);
  }
  if (out.box) return out;
  ++out.sheet_refreshes;
  if (!prefs.auto_dl_enabled) {
    Tell(out, kFeatureDisabled);
  } else if (!InFirstNine(prefs, index)) {
    Tell(out, "Port is NOT Selected. Goto Preferences and Select Port(s)!!!");
  } else if (s.port_open_marker != kPortOpened) {
    Tell(out, "Ports is NOT Ready. Use Comm Button To Initialize!!!");
  }
  if (out.box) return out;
  Start(index, ports, prefs, true, out);
  ++out.sheet_refreshes;
  return out;
}

// Starts the listed ports after checks on the settings, the list, the printers' status and their
// generation. All of these come before the first call of Start, so a refusal in any of them leaves
// no port started.
CommandOutcome StartAutoDL(PortAccess& ports, const StartContext& context) {
  CommandOutcome out;
  const AutoDLPrefRecord& prefs = context.prefs;
  if (!context.container_loaded) {
    Tell(out, "Cannot Open VFX File!");
  } else if (prefs.firmware_choice == 0 && FirmwareWanted(prefs.load_selection)) {
    TellPreferences(out, kNoFirmware);
  } else if (!prefs.slf_chosen && SLFWanted(prefs.load_selection)) {
    TellPreferences(out, kNoSLF);
  }
  if (out.box) return out;
  ++out.sheet_refreshes;
  const auto listed = [&](std::uint8_t port) { return port != 0; };
  // One opened port in the list is enough to go on. The range test has to come first, or an empty
  // entry (0) would ask for State(-1).
  const bool any_ready = std::any_of(prefs.adl_port_list.begin(), prefs.adl_port_list.end(), [&](std::uint8_t port) {
    return port >= 1 && port <= kPortSlots && ports.State(port - 1).port_open_marker == kPortOpened;
  });
  if (!prefs.auto_dl_enabled) {
    Tell(out, kFeatureDisabled);
  } else if (std::none_of(prefs.adl_port_list.begin(), prefs.adl_port_list.end(), listed)) {
    Tell(out, "No Ports Selected. Goto Preferences and Select Port(s)!!!");
  } else if (!any_ready) {
    Tell(out, "No Ports Ready. Goto Comm Tab Sheet and Setup!!!");
  }
  if (out.box) return out;
  // Goes through all port slots, listed or not, and the first refusing status ends the whole
  // command. Notices about flushed printers on lower ports stay in the outcome.
  for (int index = 0; index < kPortSlots; ++index) {
    const ADLPortState& s = ports.State(index);
    if (const char* refusal = StatusRefusal(s)) {
      Red(out, FormatText(refusal, index + 1));
      return out;
    }
    if (s.printer_flushed) {
      out.lines.push_back({FormatText("***** Comm %d Printer is Flushed. Make sure 1) Paper is loaded in the Print Head "
                                  "2) Correct Firmware Downloading 3) Printer is closed. Press ABORT if these "
                                  "conditions aren't met.***",
                                  index + 1),
                           kNormal, kBlue});
    }
  }
  for (int index = 0; index < 9; ++index) {
    const ADLPortState& s = ports.State(index);
    // A port with no detected mode is passed over, because the guards can refuse such a port and
    // that would end the command for all of them.
    if (s.detected_mode == 0) continue;
    if (!CkQJX2UniversalFirmware(s) || !GuardsAllow(index, s, context, out)) return out;
  }
  out.lines.push_back(Line(FormatText("Downloading Firmware: %s", context.container_file_name.c_str())));
  for (const int index : SlotPorts(prefs)) {
    const ADLPortState& s = ports.State(index);
    // An armed port ends the loop, but ports before it stay started and remain in out.started.
    // With ports 1, 2 and 3 listed and 2 armed, port 1 starts and port 3 isn't reached. A port
    // listed twice meets the flag its own start has set.
    if (s.port_armed) {
      ++out.sheet_refreshes;
      Tell(out, kInProgress);
      return out;
    }
    // Skips this port only: the line is logged without a box and the loop goes on.
    if (prefs.load_selection == 2 && s.printer_flushed) {
      out.lines.push_back({kFlushedSLF, kError, kDefaultColour});
      continue;
    }
    Start(index, ports, prefs, false, out);
  }
  ++out.sheet_refreshes;
  return out;
}

// Posts a stop request and leaves the port's command and armed flag alone. A refusal counts one
// sheet refresh, a posted request two. The log line names the port, while the box text is general.
CommandOutcome StopOneAutoDL(int index, PortAccess& ports, const AutoDLPrefRecord& prefs) {
  CommandOutcome out;
  ++out.sheet_refreshes;
  if (!prefs.auto_dl_enabled) {
    out.lines.push_back({FormatText("Com %c :Download Feature is Disabled. Goto Preferences and Enable!!!", PortChar(index))});
    out.box = PrefBox{kFeatureDisabled, kInfoTitle};
  } else if (!InFirstNine(prefs, index)) {
    out.lines.push_back({FormatText("Com %c is NOT Selected!", PortChar(index))});
    out.box = PrefBox{"Port NOT Selected. Nothing To Do!!!", kInfoTitle};
  } else if (ports.State(index).port_open_marker != kPortOpened) {
    out.lines.push_back({FormatText("Com %c is NOT Ready. Use Comm Button To Initialize!", PortChar(index))});
    out.box = PrefBox{"Ports is NOT Ready. Use Comm Button To Initialize!!!", kInfoTitle};
  } else {
    ports.State(index).run_request = kStopAfterPrinter;
    ++out.sheet_refreshes;
  }
  return out;
}

CommandOutcome StopAutoDL(PortAccess& ports, const AutoDLPrefRecord& prefs) {
  CommandOutcome out;
  ++out.sheet_refreshes;
  const std::vector<int> slots = SlotPorts(prefs);
  if (!prefs.auto_dl_enabled) {
    out.lines.push_back({"Stop Auto DL - Feature is Disabled. Goto Preferences and Enable!!!"});
    out.box = PrefBox{kFeatureDisabled, kInfoTitle};
    return out;
  }
  if (slots.empty()) {
    Tell(out, kNoPortsSelected);
    return out;
  }
  if (std::none_of(slots.begin(), slots.end(),
                   [&](int index) { return ports.State(index).port_open_marker == kPortOpened; })) {
    // The empty list has returned above, so front() is valid; the line names just the first listed
    // port.
    out.lines.push_back({FormatText("Com %c is NOT Ready. Goto Comm Tab Sheet and Setup!!!", PortChar(slots.front()))});
    out.box = PrefBox{"Port is NOT Ready. Goto Comm Tab Sheet and Setup!!!", kInfoTitle};
    return out;
  }
  // One opened port was enough to pass, and the request then goes to every listed port.
  for (const int index : slots) ports.State(index).run_request = kStopAfterPrinter;
  ++out.sheet_refreshes;
  return out;
}

CommandOutcome AbortOneAutoDL(int index, PortAccess& ports, const AutoDLPrefRecord& prefs) {
  CommandOutcome out;
  ++out.sheet_refreshes;
  if (!prefs.auto_dl_enabled) {
    out.lines.push_back(
        {FormatText("Abort DL Com %c - Feature is Disabled. Goto Preferences and Enable!!!", PortChar(index))});
    out.box = PrefBox{kFeatureDisabled, kInfoTitle};
  } else if (!InFirstNine(prefs, index)) {
    out.lines.push_back({FormatText("Com %c is NOT Selected. Nothing To Do!", PortChar(index))});
    out.box = PrefBox{"Port is NOT Selected. Nothing To Do!!!", kInfoTitle};
  } else {
    // Unlike StopOneAutoDL, this doesn't test port_open_marker, so an abort can also be posted to
    // a port that isn't open.
    ADLPortState& s = ports.State(index);
    s.poll_setting = 1;
    s.run_request = kAbort;
    s.poll_printer = true;
    // Written only for a port without a valid handle; otherwise flow_char keeps its value.
    if (!ports.HandleValid(index)) s.flow_char = '1';
    ++out.sheet_refreshes;
  }
  return out;
}

CommandOutcome AbortAutoDL(PortAccess& ports, const AutoDLPrefRecord& prefs) {
  CommandOutcome out;
  ++out.sheet_refreshes;
  const std::vector<int> slots = SlotPorts(prefs);
  if (!prefs.auto_dl_enabled) {
    out.lines.push_back({"Abort DL - Feature is Disabled. Goto Preferences and Enable!!!"});
    out.box = PrefBox{kFeatureDisabled, kInfoTitle};
  } else if (slots.empty()) {
    Tell(out, kNoPortsSelected);
  } else {
    // Only the request is written here; poll_setting, poll_printer and flow_char, which
    // AbortOneAutoDL may also set, stay as they are.
    for (const int index : slots) ports.State(index).run_request = kAbort;
    ++out.sheet_refreshes;
  }
  return out;
}

}  // namespace zav::printer::download
