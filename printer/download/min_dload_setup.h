#pragma once
// The minimal download set-up (release option "Minimize GUI 4 Auto DLoad"): the search for usable
// serial ports, the ten "Comm n" boxes and the rules that "Apply" checks before the preferences are
// written. No toolkit; the preferences record and the download window are reached through
// MinDLoadHost.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "printer/core/machine_probe.h"
#include "printer/download/adl_preferences.h"

namespace zav::printer::download {

inline constexpr int kMinDLoadBoxes = 10;  // "Comm 1" to "Comm 10"
inline constexpr int kFoundSlots = 10;     // FoundPorts / FoundPortNames
inline constexpr char kPreferencesInfo[] = "Preferences Info!";

struct MinDLoadBoxes {
  std::array<bool, kMinDLoadBoxes> enabled{};
  std::array<bool, kMinDLoadBoxes> checked{};
};

struct PortSearch {
  std::array<int, kFoundSlots> found{};  // port numbers by slot, 0 = none
  std::array<std::string, kFoundSlots> names{};
  int count = 0;
  MinDLoadBoxes boxes;
  std::vector<std::string> listed;  // the preferences window's list: slots 0 to 8 that hold a port
};

// Whether a port can be used: it opens exclusively and is a serial line (the open path is given).
using PortUsable = std::function<bool(const std::string& open_name)>;

// FindAvailComm4MinDLoad: COM1 to COM255 from slot 0, or with the D-drive option COM3 to COM9 from
// slot 2; the search stops once the slots are full. A port above COM10 is listed but has no box.
PortSearch FindAvailComm4MinDLoad(const PortNameTable& names, const PortUsable& usable, bool d_drive_option,
                                  std::int32_t os_class);

// SetupMinDLoadCkBoxes(): the ticked boxes' numbers in box order, or nothing when more than eight are
// ticked.
std::optional<std::vector<int>> SetupMinDLoadCkBoxes(const MinDLoadBoxes& boxes);

// What "Apply" needs of the preferences and the download.
class MinDLoadHost {
 public:
  virtual ~MinDLoadHost() = default;
  // FoundPorts, FoundPortNames and the preferences window's port list from the search.
  virtual void SetFoundPorts(const PortSearch& search) = 0;
  // Activation step 3: the reload boxes from ReloadSameVersion, PrefsChanged cleared,
  // ADLApplyPreferences.
  virtual void PrepareFirmwareChoice() = 0;
  // SelectingPreferences with selection case 10 (the firmware file); false when none was chosen.
  virtual bool ChooseFirmware() = 0;
  virtual int DownloadType() const = 0;    // 1 Linkara, 2 RS232, 3 parallel
  virtual int FirmwareChoice() const = 0;  // 0 none, 4, 5, 6
  // ADLApplyPreferences, UpdatePreferences, UpdateAutoDownTab and SetupAutoDLTabs with this port list.
  virtual void ApplyPortList(const std::vector<int>& ports) = 0;
  // ReadAllSLFTemplates: 3 when the load selection has SLF files but none is chosen.
  virtual int ReadAllSLFTemplates() = 0;
  // A port the download can run on: its RunRequest is 1 and it is open.
  virtual bool PortReady(int port) const = 0;
  // Clears the stage flags of ports 1 to 9 and writes the whole record; false when it could not be
  // written (the old file then stays).
  virtual bool WritePreferences() = 0;
  // Step 9: the feature on, the download window's panel, tabs, sheet and page control.
  virtual void EnableDownload() = 0;
  virtual void PostEvent(const std::string& text, int level) = 0;
};

// The boxes, messages and questions of the window.
class MinDLoadPrompt {
 public:
  virtual ~MinDLoadPrompt() = default;
  virtual void Tell(const std::string& text, const std::string& caption) = 0;
  // OK and Cancel; true for OK.
  virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
};

enum class ApplyResult {
  kRefused,  // the window stays open with its ticks
  kApplied,  // written: the window closes
};

// "Apply": the port checks, the preferences checks, then the write and the download's start.
ApplyResult ApplyMinDLoad(const MinDLoadBoxes& boxes, std::int32_t os_class, MinDLoadHost& host,
                          MinDLoadPrompt& prompt);

}  // namespace zav::printer::download
