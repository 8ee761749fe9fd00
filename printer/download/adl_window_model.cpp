/*
 * Works out the texts, strip pieces, traffic light and page layout of the download window as plain
 * values from the preferences and one port's state. ComposeStatusLine also writes to that state:
 * at step 46 it stores the verdict in test_ticket_wanted and clears printer_flushed.
 * StatusLineRed, StripPieces and StatisticsCaption read those fields, so a refresh at step 46 has
 * to compose the status line first if they are to show the same outcome.
 */
#include "printer/download/adl_window_model.h"

#include <algorithm>
#include <initializer_list>

#include "printer/download/completion_text.h"
#include "printer/download/format_text.h"
#include "printer/download/one_of.h"

namespace zav::printer::download {
namespace {

// The busy set of the light rules.
bool Busy(int value) {
  // LightFor applies this one set to the command, the run request and the step, whose numbers
  // differ in meaning. Run requests 4 and 5 count as busy and 1 does not; commands 10 and 54 are
  // outside, so there the step decides.
  return (value >= 3 && value <= 9) || value == 19 || (value >= 24 && value <= 45) || value == 48 || value == 49 ||
         (value >= 55 && value <= 57);
}

// Steps without a text give an empty string and drop out of the line; 18 and 46 depend on more
// than the number and are handled in ComposeStatusLine.
const char* StateText(int state) {
  switch (state) {
    case 1: return "D/Load Inactive -";
    case 3: return "Starting D/Load -";
    case 19: return "D/Load Started -";
    case 20: return "D/Load In Progress -";
    case 21: return "D/Load Stopped -";
    case 22: return "D/Load Aborted-";
    case 23: return "D/Load Terminated -";
    case 24: return "OK To Send Flush -";
    case 25: return "Flush Sent -";
    case 26: return "Flush Delay -";
    case 27: return "Checking Flush Status -";
    case 28: return "Checking To ReFlush -";
    case 29: return "Flushing Again -";
    case 30: return "Flush is OK -";
    case 31: return "Ok To InitSLD -";
    case 32: return "Sending SLD -";
    case 33: return "SLD Sent -";
    case 34: return "SLD Delay -";
    case 35: return "Checking SLD Status -";
    case 36: return "SLD Time Out -";
    case 37: return "SLD Status OK -";
    case 38: return "OK To Init. Binary -";
    case 39: return "OK To Send Binary -";
    case 40: return "Sending Binary -";
    case 41: return "Binary Sent -";
    case 42: return "Wait 4 Binary To Boot -";
    case 43: return "Checking Binary -";
    case 44: return "Binary Time Out -";
    case 45: return "Binary Checks OK -";
    default: return "";
  }
}

const char* CommandText(int command) {
  switch (command) {
    case 3: return "Start Requested -";
    case 4: return "Stop Request -";
    case 5: return "Abort Request -";
    case 6: return "Terminate Request -";
    default: return "";
  }
}

std::string PrinterPart(const ADLPortState& s, const std::string& printer_text) {
  // These three steps win over the answer flag, so a printer that is silent during them still
  // reads as found.
  if (OneOf(s.adl_state, {32, 39, 40})) return FormatText("**Printer Found** %s-", printer_text.c_str());
  if (s.printer_answered || OneOf(s.adl_command, {7, 9, 10})) {
    return FormatText(s.detected_mode == 1 ? "**Lynka Printer Found** %s -" : "**RS232 Printer Found** %s -",
                  printer_text.c_str());
  }
  return FormatText("??No Printer?" "?- %s-", printer_text.c_str());
}

// State 46: the completion is judged and the result flag written.
std::string CompletionText(const AutoDLPrefRecord& prefs, ADLPortState& s) {
  const Completion judged =
      JudgeCompletion({s.printer_answered, s.printer_version, prefs.download_type, prefs.linkara_firmware_version,
                       prefs.rs232_firmware_version, prefs.load_selection, s.slf_templates_found});
  // This flag carries the verdict on to StatusLineRed and StripPieces.
  s.test_ticket_wanted = judged.good;
  // With this cleared, the recovery's serial soft loader button needs a new flush unless
  // recovery_flush_sent is set.
  s.printer_flushed = false;
  return judged.text;
}

}  // namespace

int ConvertPortToImageNumber(const std::array<std::uint8_t, kPrefPorts>& page_list, int port) {
  for (int i = 0; i < kPrefPorts; ++i) {
    // Port 0 marks an unused entry, so asking for 0 gives -1 rather than the first free slot. With
    // a list of 3, 5, 0, port 5 gives 1.
    if (page_list[static_cast<std::size_t>(i)] == port && port != 0) return i;
  }
  return -1;
}

std::string StatisticsCaption(int port, std::int32_t baud, const ADLPortState& s) {
  const char* flow = s.flow_char == 0x11 ? " XOn  " : s.flow_char == 0x13 ? " XOff " : "OK ";
  return FormatText(" Comm %d Stats: Baud Rate=%d DownLoads Completed= %d  Errors= %d  Stopped= %d  Transmitter = %s"
                "  Flushed: %s",
                port, baud, s.completed_count, s.sld_timeout_count, s.stop_count, flow,
                s.printer_flushed ? " True " : " False ");
}

VersionTexts VersionLabel(const AutoDLPrefRecord& prefs, const ADLPortState& s) {
  VersionTexts texts;
  if (prefs.selection_case == 8) {
    texts.version = FormatText("Firmware Version: %s ", prefs.linkara_firmware_version.c_str());
    if (s.printer_answered) texts.printer = FormatText("Ver:%s", s.printer_version.c_str());
  } else {
    texts.version = FormatText("Firmware Version: %s", prefs.rs232_firmware_version.c_str());
  }
  texts.version += prefs.firmware_type_text;
  return texts;
}

std::string FileLabel(const AutoDLPrefRecord& prefs, const ADLPortBlock& block, int container_model) {
  // A nonzero size is taken to mean that the port has its own file, which wins; until then the
  // name comes from the preferences.
  if (block.file_size != 0) {
    return FormatText("Download File: %s Size: %d", block.firmware_file_name.c_str(), static_cast<int>(block.file_size));
  }
  const std::string& name = container_model == 2 ? prefs.rs232_firmware_name : prefs.linkara_firmware_name;
  return FormatText("Download File: %s ", name.c_str());
}

std::string SupplementalLabel(const AutoDLPrefRecord& prefs, bool slf_box_checked, const std::string& port_slf_file) {
  if (!slf_box_checked || (prefs.download_type != 1 && prefs.download_type != 2)) return "";
  if (!prefs.slf_name.empty() && prefs.slf_name[0] == ' ') return "";
  return FormatText("SLF:  %s (%s)", prefs.slf_name.c_str(), port_slf_file.c_str());
}

std::string Label62Text(const AutoDLPrefRecord& prefs, const std::string& version_text) {
  const bool firmware = prefs.firmware_choice != 0;
  const bool slf = prefs.slf_chosen != 0;
  // The leading space separates this from the version text when load selection 3 joins them.
  const std::string slf_text = FormatText(" %s %s", prefs.slf_name.c_str(), prefs.slf_version.c_str());
  switch (prefs.load_selection) {
    case 1: return firmware ? version_text : " No Firmware Selected! ";
    case 2: return slf ? FormatText(" Using SLF:  %s %s", prefs.slf_name.c_str(), prefs.slf_version.c_str())
                       : " No SLF Selected!! ";
    case 3:
      if (firmware && slf) return version_text + slf_text;
      if (firmware) return version_text + "  No SLF Selected! ";
      if (slf) return FormatText(" No Firmware Selected!  %s %s", prefs.slf_name.c_str(), prefs.slf_version.c_str());
      return " No Firmware Selected!  No SLF Selected!!";
    default: return "";
  }
}

std::string Label63Text(int load_selection) {
  switch (load_selection) {
    case 1: return "Firmware Only";
    case 2: return "SLF Only";
    case 3: return "Firmware and SLF";
    default: return "";
  }
}

// Joins the printer, command and step parts, and an empty part leaves no gap. Command 7 at step 25
// with detected_mode 1 and printer text P gives "**Lynka Printer Found** P -Flush Sent -".
std::string ComposeStatusLine(const AutoDLPrefRecord& prefs, ADLPortState& s, const std::string& printer_text) {
  std::string state;
  if (s.adl_state == 46) {
    state = CompletionText(prefs, s);
  } else if (s.adl_state == 18) {
    state = s.printer_answered ? "Same Version, Nothing To Do -" : "";
  } else {
    state = StateText(s.adl_state);
  }
  return PrinterPart(s, printer_text) + CommandText(s.adl_command) + state;
}

bool StatusLineRed(const AutoDLPrefRecord& prefs, const ADLPortState& s) {
  return s.adl_state == 46 && (!s.test_ticket_wanted || (SLFWanted(prefs.load_selection) && !s.slf_templates_found));
}

// Builds the strip stage by stage: printer, flush, load, SLF and end. The first stage adds exactly
// one piece, the others one or none.
std::vector<StripPiece> StripPieces(const AutoDLPrefRecord& prefs, const ADLPortState& s) {
  std::vector<StripPiece> pieces;
  if (!s.printer_answered && !OneOf(s.adl_command, {7, 9, 10, 54})) {
    pieces.push_back(StripPiece::kNoPrinter);
  } else if (s.adl_state == 58) {
    pieces.push_back(StripPiece::kPrinterError);
  } else {
    switch (prefs.download_type) {
      case 1: pieces.push_back(StripPiece::kLinkara); break;
      case 2: pieces.push_back(StripPiece::kRS232); break;
      case 3: pieces.push_back(StripPiece::kParallel); break;
      default: pieces.push_back(StripPiece::kNoPrinter); break;
    }
  }
  // Work in progress is tested before the done flag, so a repeated flush shows as flushing. Steps
  // 41 to 45 count as flushed even with flush_done false.
  if (s.adl_command == 7 || s.adl_command == 8) {
    pieces.push_back(StripPiece::kFlushing);
  } else if (s.flush_done || (s.adl_state >= 41 && s.adl_state <= 45)) {
    pieces.push_back(StripPiece::kFlushed);
  }
  if (OneOf(s.adl_state, {9, 32, 39, 40})) {
    pieces.push_back(StripPiece::kLoading);
  } else if (s.load_done) {
    pieces.push_back(StripPiece::kLoaded);
  }
  const bool slf_wanted = SLFWanted(prefs.load_selection);
  if (slf_wanted) {
    if (OneOf(s.adl_state, {47, 48, 49, 54, 55, 56})) {
      pieces.push_back(StripPiece::kSLFLoading);
    } else if (s.slf_done) {
      pieces.push_back(s.slf_templates_found ? StripPiece::kSLFConfirmed : StripPiece::kSLFUnconfirmed);
    }
  }
  if (s.port_done) {
    // Without an SLF load there is nothing to confirm. With load selection 3 and a good verdict,
    // missing templates still give kFailed.
    const bool confirmed = !slf_wanted || s.slf_templates_found;
    pieces.push_back(s.test_ticket_wanted && confirmed ? StripPiece::kDone : StripPiece::kFailed);
  }
  return pieces;
}

// The order of the rules is their priority: the early returns are final, and below them a later
// assignment overrides an earlier one, so reordering changes the light.
Light LightFor(const LightInput& in, const ADLPortState& s) {
  const int c = s.adl_command, st = s.adl_state, u = s.run_request, k = s.slf_index;
  if (in.download_type != 3 && (!in.port_open || s.failed_command != 0) && c != 1) return kStop;
  if (st != 32 && st != 39 && !Busy(st) && st != 46 && !s.printer_answered) return kStop;
  // SLF index 0 holds caution even at step 46; 1 to 3 release it at 46, and 4 or more skip this
  // rule.
  if (c != 1 && (in.slf_mode == 6 || in.slf_mode == 7) && (k == 0 || (k >= 1 && k <= 3 && st != 46))) {
    return kCaution;
  }
  Light light = kGo;
  if (Busy(c) || Busy(u) || Busy(st)) {
    light = kCaution;
    // Returning here keeps step 46 from turning the light to go. If no rule above applied, command
    // 9 at step 46 with load selection 3 gives caution without templates and go with them.
    if (SLFWanted(in.load_selection) && !s.slf_templates_found) return kCaution;
  }
  if (st == 20 || st == 46) light = kGo;
  if (st == 21 || st == 22 || st == 23) light = kStop;
  // An idle port at step 46 whose printer is silent would otherwise keep the go set above.
  if (!s.printer_answered && c == 1 && st == 46) light = kStop;
  return light;
}

TabsLayout SetupAutoDLTabs(const AutoDLPrefRecord& prefs, bool minimal_interface, bool test_panel) {
  TabsLayout layout;
  layout.only_overview = minimal_interface;
  if (prefs.download_type != 3) {
    layout.copy_firmware = true;
    const bool linkara = prefs.selection_case == 8;
    layout.firmware_name = linkara ? prefs.linkara_firmware_name : prefs.rs232_firmware_name;
    layout.firmware_path = linkara ? prefs.linkara_firmware_path : prefs.rs232_firmware_path;
  }
  std::size_t pages = 0;
  for (std::size_t k = 0; k < kDisplaySlots; ++k) {
    const int port = prefs.adl_port_list[k];
    if (port == 0) continue;
    layout.slot_used[k] = true;
    // The page list is packed, while the arrays indexed by k keep the preference slot: ports 0, 4,
    // 6 put 4 and 6 in page_list entries 0 and 1 but their captions in slots 1 and 2.
    layout.page_list[pages++] = static_cast<std::uint8_t>(port);
    layout.tab_captions[k] = FormatText("Comm %d", port);
    layout.tab_visible[k] = !minimal_interface;
    if (test_panel) layout.indicator_hints[k] = layout.tab_captions[k];
  }
  // Up to nine ports can be in use; eight or nine get the taller control.
  layout.page_control_height = pages < 8 ? 480 : 507;
  layout.pages_enabled = prefs.auto_dl_enabled != 0;
  if (prefs.auto_dl_enabled) {
    if (prefs.download_type == 3) {
      layout.parallel_tab_visible = true;
    } else {
      layout.panel2_lines = {"There are NO Comm Ports Selected for Downloading!",
                             "Click the Preferences Button on the Toolbar to Select",
                             "Comm Ports, then return to this page to Use Download!"};
      layout.panel2_visible = pages == 0;
    }
  } else {
    layout.panel2_lines = {"The Auto Download feature is Disabled!",
                           "Click the Preferences Button on the Toolbar to Enable and",
                           "Select Comm Ports, then return to this page to Use Download!"};
    layout.panel2_visible = true;
    layout.panel2_disabled_notice = true;
  }
  return layout;
}

std::string PortButtonHint(int port, bool open) {
  const char digit = static_cast<char>('0' + port % 10);
  return FormatText(open ? "Com%c Initialized OK!" : "Com%c NOT Initialized!", digit);
}

std::uint8_t ActivePageFor(int page_index) {
  // Index 9 gives 10, while index 10, the parallel page, gives 0 just as -1 does.
  if (page_index == 0) return 1;
  if (page_index >= 1 && page_index <= 9) return static_cast<std::uint8_t>(page_index + 1);
  return 0;
}

}  // namespace zav::printer::download
