#pragma once
// The download preferences ("AutoDLPref.dat"): the in-memory record, its 37308-byte raw image read
// and written field by field, the automatic load from the start folder, the load of a chosen file
// and the save. No widget here: boxes and event lines go back to the caller.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/download/download_log.h"

namespace zav::printer::download {

inline constexpr std::size_t kPrefRecordSize = 37308;
inline constexpr char kPrefFileName[] = "AutoDLPref.dat";
inline constexpr std::size_t kTextField = 1000;
inline constexpr std::size_t kCommandBuffer = 1000;
inline constexpr std::size_t kMaxCommandLength = 998;  // a command file of 999 bytes is refused
inline constexpr int kPrefPorts = 10;
inline constexpr int kStageSlots = 9;  // stage flags 0-8 are cleared on every load and save
inline constexpr char kNoneSelected[] = "None Selected!";

// A factory command: its bytes and their length (the raw image keeps a 1000-byte buffer).
struct FactoryCommand {
  std::vector<std::uint8_t> bytes;
  bool operator==(const FactoryCommand&) const = default;
};

struct AutoDLPrefRecord {
  std::string app_version;
  std::uint8_t download_type = 2;   // 1 Linkara, 2 RS232, 3 parallel
  std::uint8_t firmware_choice = 0;  // 0 none, 4 Linkara, 5 RS232, 6 parallel
  std::uint8_t test_all_ports = 0;
  std::uint8_t active_page = 0;
  std::uint8_t discover_ports = 1;
  std::uint8_t prefs_changed = 0;
  std::uint8_t selection_case = 8;
  // Linkara status request, flush, flushed answer, soft loader; RS232 the same four.
  std::array<std::uint8_t, 8> use_factory{1, 1, 1, 1, 1, 1, 1, 1};
  std::uint8_t auto_dl_enabled = 0;
  std::uint8_t reload_same_version = 0;
  std::uint8_t load_selection = 1;  // 1 firmware only, 2 SLF only, 3 both
  std::array<std::uint8_t, kPrefPorts> found_ports{};
  std::array<std::uint8_t, kPrefPorts> adl_page_list{};
  std::array<std::string, kPrefPorts> found_port_names;
  std::array<std::uint8_t, kPrefPorts> adl_port_list{};
  std::string initial_drive;
  std::string pref_file_name;
  std::string pref_file_path;
  std::array<std::string, 4> reserved_texts;
  FactoryCommand linkara_status_frame;
  FactoryCommand linkara_status_request;
  FactoryCommand linkara_flush;
  FactoryCommand linkara_flushed_answer;
  std::string linkara_soft_loader_path;
  std::string linkara_soft_loader_name;
  FactoryCommand journal_escape;  // 20-byte buffer
  FactoryCommand enq_request;
  FactoryCommand status_request_text;
  FactoryCommand rs232_status_request;
  FactoryCommand rs232_flush;
  std::string universal_firmware_name;
  std::string universal_firmware_path;
  FactoryCommand rs232_flushed_answer;
  std::string rs232_soft_loader_path;
  std::string rs232_soft_loader_name;
  std::string firmware_type_text;
  std::string linkara_firmware_version;
  std::string rs232_firmware_version;
  std::string parallel_firmware_version;
  std::string linkara_firmware_path;
  std::string linkara_firmware_name;
  std::string rs232_firmware_path;
  std::string rs232_firmware_name;
  std::string parallel_firmware_path;
  std::string parallel_firmware_name;
  std::uint8_t slf_chosen = 0;
  std::string slf_file_name;
  std::string slf_file_path;
  std::string slf_name;
  std::string slf_version;
  std::array<std::uint8_t, kPrefPorts> flush_done{};
  std::array<std::uint8_t, kPrefPorts> load_done{};
  std::array<std::uint8_t, kPrefPorts> slf_done{};
  std::array<std::uint8_t, kPrefPorts> port_done{};
  std::array<std::int32_t, 11> baud_rates{38400, 38400, 38400, 38400, 38400, 38400,
                                          38400, 38400, 38400, 38400, 19200};

  bool operator==(const AutoDLPrefRecord&) const = default;
  void ClearStageFlags();
};

// The record at start-up, its paths in `start_folder`.
AutoDLPrefRecord DefaultPrefs(const std::filesystem::path& start_folder);
// start folder + the file name, as the record stores paths.
std::string StartFolderPath(const std::filesystem::path& start_folder, std::string_view name);

// The factory bytes of the six command files (SelectionCase 1-6).
const std::vector<std::uint8_t>& FactoryCommandBytes(int selection_case);

// The rates a serial line can be set to.
inline constexpr std::int32_t kLowestBaud = 50;
inline constexpr std::int32_t kHighestBaud = 4000000;

// The raw image. Encode writes every field at its offset; Decode reads them back. A text that does
// not end inside its field is cut to it, a command longer than 998 bytes (20 for the journal escape)
// takes its factory value, and a number or flag that the download cannot act on (a download type of
// 250, a baud rate of 0) takes its default; each repair adds an event line to `repairs`.
std::vector<std::uint8_t> EncodePrefs(const AutoDLPrefRecord& record);
AutoDLPrefRecord DecodePrefs(std::span<const std::uint8_t> image, LogLines* repairs = nullptr);

// Port entries outside 1-10 or repeated are dropped, the list stays compacted; one event line each.
LogLines RepairPortList(AutoDLPrefRecord& record);

struct PrefBox {
  std::string text;
  std::string title;
  bool operator==(const PrefBox&) const = default;
};

// Ck4AutoPrefFile, its file part: what happened and what to tell.
struct AutoPrefLoad {
  enum Outcome { kApplied, kNoFile, kUnreadable, kSizeMismatch, kReadError, kVersionMismatch };
  Outcome outcome = kNoFile;
  LogLines lines;
  LogLines repairs;  // what the reading of an applied record had to repair, one line each
  std::optional<PrefBox> box;
  // For an applied record: the comm tick that BaudRates entry 0 (RS232) or 10 (Linkara) gives.
  std::optional<std::chrono::milliseconds> comm_tick;
};
AutoPrefLoad Ck4AutoPrefFile(AutoDLPrefRecord& record, const std::filesystem::path& start_folder,
                             std::string_view version);

// Loading a chosen file ("Load Preferences from a File!"), after the dialog gave `chosen`
// (nullopt: cancelled). `ask_ok` asks an OK/Cancel question and returns true for OK.
struct ChosenPrefLoad {
  bool loaded = false;
  std::optional<std::string> file_label;  // the preferences window's Label1, when it changes
  LogLines lines;
  std::optional<PrefBox> box;
};
ChosenPrefLoad LoadChosenPrefFile(AutoDLPrefRecord& record, const std::optional<std::filesystem::path>& chosen,
                                  const std::function<bool(const PrefBox&)>& ask_ok);

// SaveAutoDLPreferences: always start folder + "AutoDLPref.dat", through a temporary file.
struct PrefSave {
  bool saved = false;
  LogLines lines;
  std::optional<PrefBox> box;
};
PrefSave SaveAutoDLPreferences(AutoDLPrefRecord& record, const std::filesystem::path& start_folder);

}  // namespace zav::printer::download
