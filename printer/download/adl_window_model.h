#pragma once
// What the automatic download window shows for each port, worked out without any widget: the
// status line and its colour, the statistics caption, the file, version and load labels, the stage
// strip, the traffic light and the layout of the pages.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "printer/download/adl_records.h"
#include "printer/download/auto_dl_pref_file.h"

namespace zav::printer::download {

inline constexpr int kDisplaySlots = 9;
inline constexpr int kParallelIndex = 9;

// ConvertPortToImageNumber: the slot whose ADLPageList entry is `port`, or -1.
int ConvertPortToImageNumber(const std::array<std::uint8_t, kPrefPorts>& page_list, int port);

// The statistics line of the overview frame and the page's control frame.
std::string StatisticsCaption(int port, std::int32_t baud, const ADLPortState& state);

// ADLUpdateAllLabels step 5: "Firmware Version: ..." with the type text, and the printer's "Ver:%s".
struct VersionTexts {
  std::string version;
  std::string printer;
};
VersionTexts VersionLabel(const AutoDLPrefRecord& prefs, const ADLPortState& state);

// "Download File: ..." (step 4); `container_model` is the chosen container's ContainerModel.
std::string FileLabel(const AutoDLPrefRecord& prefs, const ADLPortBlock& block, int container_model);

// "SLF:  %s (%s)" while the type's "Use Supplemental Load File" box is checked.
std::string SupplementalLabel(const AutoDLPrefRecord& prefs, bool slf_box_checked, const std::string& port_slf_file);

// Label62 ("How Much to Download!") from the version text; Label63 (UpdateDLoadSelectionLabel).
std::string Label62Text(const AutoDLPrefRecord& prefs, const std::string& version_text);
std::string Label63Text(int load_selection);

// The status line of step 7. At state 46 the completion is judged: the port's result flag
// (TestTicketWanted) and PrinterFlushed are written, as the window has always done.
std::string ComposeStatusLine(const AutoDLPrefRecord& prefs, ADLPortState& state, const std::string& printer_text);
// ADLUpdateOneLabel: red on a failed completion.
bool StatusLineRed(const AutoDLPrefRecord& prefs, const ADLPortState& state);

// DisplayFriendlyLoadImages: the pieces of the stage strip, left to right.
enum class StripPiece {
  kNoPrinter,
  kPrinterError,
  kLinkara,
  kRS232,
  kParallel,
  kFlushing,
  kFlushed,
  kLoading,
  kLoaded,
  kSLFLoading,      // FxLSLFImage on the page strip, FLSLFImage on the overview strip
  kSLFConfirmed,    // FLSLFImage with the check mark
  kSLFUnconfirmed,  // FLoadSLFCheckImage
  kDone,            // with the check mark and the printer's version
  kFailed,
};
std::vector<StripPiece> StripPieces(const AutoDLPrefRecord& prefs, const ADLPortState& state);

// SetupPortImageState: the light (1 stop, 2 caution, 3 go).
enum Light : std::uint8_t { kStop = 1, kCaution = 2, kGo = 3 };
struct LightInput {
  int download_type = 2;
  bool port_open = false;
  int slf_mode = 255;  // the container's SLFMode
  int load_selection = 1;
};
Light LightFor(const LightInput& input, const ADLPortState& state);

// SetupAutoDLTabs.
struct TabsLayout {
  std::array<std::uint8_t, kPrefPorts> page_list{};  // the new ADLPageList
  std::array<bool, kDisplaySlots> slot_used{};         // row k and tab k+1
  std::array<bool, kDisplaySlots> tab_visible{};
  std::array<std::string, kDisplaySlots> tab_captions;  // "Comm %d"
  std::array<std::string, kDisplaySlots> indicator_hints;  // test panels; empty: hidden
  bool only_overview = false;  // minimal interface
  int page_control_height = 480;
  bool pages_enabled = false;
  bool parallel_tab_visible = false;
  bool panel2_visible = false;
  bool panel2_disabled_notice = false;  // at 70,130
  std::array<std::string, 3> panel2_lines;
  // The firmware that the port records of ports 1-9 take (nothing for type 3).
  bool copy_firmware = false;
  std::string firmware_name;
  std::string firmware_path;
};
TabsLayout SetupAutoDLTabs(const AutoDLPrefRecord& prefs, bool minimal_interface, bool test_panel);

// UpdatePortButtonHints / ADLUpdateAllLabels step 3: "Com%c Initialized OK!" or "Com%c NOT Initialized!".
std::string PortButtonHint(int port, bool open);

// MakeTabSheetSelection: ActivePage for a page index of the page control (0 overview, 1-9 ports,
// 10 parallel).
std::uint8_t ActivePageFor(int page_index);

}  // namespace zav::printer::download
