#pragma once
// The release configuration: the 7628-byte image of "QVDApplication.cfg" and "QVDMasterApp.cfg"
// (little-endian, zero-terminated texts), read and written field by field at its offsets, and the
// rules that read it at start-up and map it to and from the release window's check boxes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "printer/core/event_log.h"

namespace zav::printer {

inline constexpr std::size_t kAppConfigSize = 7628;
inline constexpr char kAppConfigFile[] = "QVDApplication.cfg";
inline constexpr char kMasterConfigFile[] = "QVDMasterApp.cfg";
inline constexpr char kDistributionFile[] = "QVDAppDistrib.dat";

// Flag bytes 0 to 13.
enum ConfigFlag : std::size_t {
  kSeveralModules = 0,
  kSetupPorts = 1,
  kConfigureRelease = 2,
  kZymEditor = 3,
  kManualDownload = 4,
  kPrinterDownload = 5,
  kConfigurePrinters = 6,
  kAddPrinterClass = 7,
  kFirmwareRelease = 8,
  kAutomaticDownload = 9,
  kGamingDownload = 10,
  kMinimizeGui = 11,
  kKelvraDDrive = 12,
  kQzl80Download = 13,
};
inline constexpr std::size_t kFlagCount = 14;

// Text fields: offset, 256 bytes each.
enum class ConfigText : std::size_t {
  kStartDirectory = 124,
  kAppConfigPath = 380,
  kMasterConfigPath = 636,
  kDistributionName = 892,
  kOsText = 1148,
};
inline constexpr std::size_t kConfigTextSize = 256;
inline constexpr std::size_t kLoadedFlagOffset = 100;

class AppConfigRecord {
 public:
  // A fresh record: every byte 0.
  AppConfigRecord() = default;

  bool Flag(std::size_t flag) const { return flag < kFlagCount && bytes_[flag] == 1; }
  std::uint8_t FlagByte(std::size_t flag) const { return flag < kFlagCount ? bytes_[flag] : 0; }
  void SetFlag(std::size_t flag, bool on);
  bool Loaded() const { return bytes_[kLoadedFlagOffset] == 1; }
  void SetLoaded(bool loaded) { bytes_[kLoadedFlagOffset] = loaded ? 1 : 0; }

  // The text before the field's first 00 (all 256 bytes when none).
  std::string Text(ConfigText field) const;
  // Stores the text zero-terminated, cut to 255 bytes; the rest of the field becomes 00.
  void SetText(ConfigText field, std::string_view text);

  // How many of flags 3 to 13 are set.
  int ModuleCount() const;

  std::span<const std::uint8_t, kAppConfigSize> Bytes() const { return bytes_; }
  void Assign(std::span<const std::uint8_t, kAppConfigSize> image);

 private:
  std::array<std::uint8_t, kAppConfigSize> bytes_{};
};

// The distribution file is always the bare name in the start folder, whatever a release file stored.
inline std::filesystem::path DistributionFilePath(const std::filesystem::path& start_directory) {
  return start_directory / kDistributionFile;
}

// What reading one configuration file found.
enum class ConfigRead {
  kAbsent,    // missing, not a regular file, or locked by another program
  kLoaded,    // exactly 7628 bytes, read whole
  kMismatch,  // any other size, or a read that came up short
};
// Reads the file into `record` when it is exactly the record's size; leaves `record` alone otherwise.
ConfigRead ReadConfigImage(const std::filesystem::path& path, AppConfigRecord& record);

// Writes the whole record through a temporary file renamed over `path`. False when it could not be
// written whole; the old file is then left as it was.
bool WriteConfigImage(const std::filesystem::path& path, const AppConfigRecord& record);

// What the readers ask of the operator and the application.
class ConfigPrompt {
 public:
  virtual ~ConfigPrompt() = default;
  // An OK/Cancel box; true for OK.
  virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
  virtual void RequestTerminate() = 0;
};

inline constexpr char kMismatchText[] = "Configuration Version Mismatch!";
inline constexpr char kFileInformation[] = "File Information";
inline constexpr char kNoConfigText[] = "No Configuration Files Found!!!";
inline constexpr char kNoConfigCaption[] = "Cannot Launch Application!";
inline constexpr char kWriteErrorText[] = "Error Writting To File!";

// ReadXKVAppCfgFile / ReadXKVMasterAppCfg: false only when the file is absent. A mismatch asks
// whether to go on (Cancel asks the application to end) and gives a full tool: flags 0 to 13 set
// except the two that would make it a single-window release (8 and 9), loaded flag 0.
bool ReadAppConfigFile(const std::filesystem::path& path, AppConfigRecord& record, ConfigPrompt& prompt,
                       ExceptionLog& log);
bool ReadMasterConfigFile(const std::filesystem::path& path, AppConfigRecord& record, ConfigPrompt& prompt,
                          ExceptionLog& log);
// ReadXKVAppCfg: the application file, else the master file (flag 10 forced on), else the
// no-configuration box and the end.
void ReadAppConfig(const std::filesystem::path& app_path, const std::filesystem::path& master_path,
                   AppConfigRecord& record, ConfigPrompt& prompt, ExceptionLog& log);

// The check boxes of the release window.
struct ReleaseBoxes {
  bool zym_edit = false;        // flag 3
  bool firm_dl = false;         // flag 4
  bool printer_dl = false;      // flag 5
  bool config_prn = false;      // flag 6
  bool add_printer = false;     // flag 7
  bool setup_ports = false;     // flag 1
  bool config_rel = false;      // flag 2
  bool firmware_rel = false;    // flag 8
  bool auto_dl = false;         // flag 9
  bool gaming = false;          // flag 10
  bool min_gui = false;         // flag 11
  bool kelvra = false;          // flag 12
  bool qzl80 = false;           // flag 13
  bool modules_enabled = true;  // the seven module boxes (off while "Firmware Release" is checked)
  bool gaming_enabled = false;
};

// SetupConfigAppCkBoxes: the module boxes from the record, then flag 13 set and its box checked.
void SetupConfigAppCkBoxes(AppConfigRecord& record, ReleaseBoxes& boxes);
// ReadConfigAppCkBoxes: flags 0, 1 and 2 from how many of the five module boxes are checked, flags
// 10 to 13 from their boxes.
void ReadConfigAppCkBoxes(const ReleaseBoxes& boxes, AppConfigRecord& record);

// The click handlers of the release window's boxes. Each returns the reminder to show, if any.
std::string ClickModuleBox(ConfigFlag flag, bool checked, AppConfigRecord& record, ReleaseBoxes& boxes);
std::string ClickFirmwareRelease(bool checked, AppConfigRecord& record, ReleaseBoxes& boxes);
std::string ClickAutoDownload(bool checked, AppConfigRecord& record, ReleaseBoxes& boxes);
// Gaming and minimal interface: the new hint of the box.
std::string ClickOptionBox(ConfigFlag flag, bool checked, AppConfigRecord& record);

inline constexpr char kReleaseInfoCaption[] = "Release Info.";
inline constexpr char kFirmwareReminder[] = "Reminder: Requires Special Download Files!!!";
inline constexpr char kAutoDownloadReminder[] =
    "Reminder: Requires Flush,ST200.SLD and Binary Download Files!!!";

}  // namespace zav::printer
