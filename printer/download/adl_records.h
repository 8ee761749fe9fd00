#pragma once
// What the automatic download knows about each of its ten port slots (port number n uses slot n-1).
// One structure per slot; the engine's mutex guards all of them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_channel.h"
#include "printer/download/printer_status.h"
#include "printer/download/soft_loader_package.h"

namespace zav::printer::download {

// Load selections 2 and 3 load SLF templates.
inline bool SLFWanted(int load_selection) { return load_selection == 2 || load_selection == 3; }

inline constexpr int kPortSlots = 10;
inline constexpr std::int32_t kCountOff = 0xFFFF;  // PollDelay and FlushWait: not counting
inline constexpr std::uint8_t kPortNotOpened = 53;  // '5'
inline constexpr std::uint8_t kPortOpened = 51;     // '3'
inline constexpr char kNoFileSelected[] = "No File Selected!";

// ADLCommand
enum Phase : std::uint8_t {
  kIdle = 1,
  kAwaitMode = 2,
  kStartRequested = 3,
  kFlushFirst = 7,
  kFlushSecond = 8,
  kSoftLoader = 9,
  kFirmwareImage = 10,
  kSupplemental = 54,
};

// PollSetting: 1 automatic; the manual recovery's requests to the comm pass.
enum PollSetting : std::uint8_t {
  kPollAutomatic = 1,
  kPollNetworked = 2,
  kPollRS232 = 3,
  kSendFlush = 4,
  kSendSoftLoader = 5,
  kSendFirmware = 6,
  kRecoveryEnded = 7,
};
// FlowChar: the last flow character the printer sent, or '1' once it was dealt with.
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
inline constexpr std::uint8_t kFlowDealt = '1';

// RecoveryFlushKind
inline constexpr std::uint8_t kRecoveryNetworked = 8;
inline constexpr std::uint8_t kRecoveryRS232 = 9;

// RunRequest
enum RunRequest : std::uint8_t { kRun = 1, kStopAfterPrinter = 4, kAbort = 5 };

struct ADLPortState {
  std::uint8_t printer_mode = 1;
  bool printer_answered = false;
  std::string printer_version;  // 20 bytes at most
  bool test_ticket_wanted = true;
  bool poll_printer = false;
  std::uint8_t port_open_marker = kPortNotOpened;
  std::uint8_t adl_command = kIdle;
  std::uint8_t saved_command = 0;
  std::uint8_t adl_state = 1;
  std::uint8_t run_request = kRun;
  std::uint8_t failed_command = 0;
  std::uint8_t failed_state = 0;
  std::uint8_t light_state = 255;  // by display slot
  std::uint8_t last_light = 254;   // by display slot
  std::uint8_t port_busy = 0;
  bool port_hold = false;
  std::int32_t poll_delay = kCountOff;
  std::int32_t poll_rounds = 0;
  std::int32_t flush_wait = kCountOff;
  std::int32_t printer_busy_wait = 0;
  std::int32_t slf_wait = 0;
  std::int32_t ticket_wait = 0;
  std::int32_t completed_count = 0;
  std::int32_t stop_count = 0;
  std::int32_t sld_timeout_count = 0;
  bool port_armed = false;
  std::uint8_t flow_char = 0;
  bool printer_flushed = false;
  bool recovery_flush_sent = false, recovery_sld_sent = false, recovery_firmware_sent = false;
  std::uint8_t recovery_flush_kind = 0;  // kRecoveryNetworked or kRecoveryRS232
  std::uint8_t poll_setting = 1;         // PollSetting
  bool inventory_requested = false;
  std::uint8_t slf_phase = 0;
  std::uint8_t poll_type = 1;
  std::uint8_t comm_mode = 1;      // 1 networked, 2 RS232
  std::uint8_t detected_mode = 0;  // 0 unknown, 1 networked, 2 RS232
  std::uint8_t slf_tries = 0;
  std::uint8_t detect_errors = 0;  // wraps after 255, as the operator's red line expects
  bool slf_templates_found = false;
  bool inventory_received = false;
  std::string inventory_text;           // 5000 bytes at most
  std::vector<std::uint8_t> answer_copy;  // 1000 bytes at most
  BroadcastBytes broadcast{1, 1};
  // The boot loader's answer from its STX on, as it came after the last flush sent; the printer's
  // generation is read from it.
  std::vector<std::uint8_t> flushed_answer;
  PackageState package;
  std::uint8_t slf_index = 0;
  std::array<bool, 4> inventory_result{};
  bool flush_done = false, load_done = false, slf_done = false, port_done = false;
  StatusBytes status_bytes{};
  StatusBytes shown_status{};
  ErrorCounters errors;
  bool no_acknowledge = false;  // a networked SLF block waits for its acknowledge
  std::uint32_t poll_calls = 0;  // UpdateTestPanels: the comm pass's calls on the port (its test panel blinks)
};

struct ADLPortBlock {
  std::vector<std::uint8_t> receive;  // the last read, 5000 bytes at most
  std::string firmware_file_name = kNoFileSelected;
  std::string slf_file_name = kNoFileSelected;
  bool need_init = true;
  bool progress_shown = false;  // the page's progress bar is in sight (from a file's start)
  std::uint32_t bytes_sent = 0;
  std::uint32_t bytes_since_refresh = 0;
  std::uint32_t last_block = 0;
  std::uint32_t file_size = 0;
  std::uint32_t package_position = 0;
  std::uint32_t firmware_position = 0;
  std::uint32_t slf_position = 0;
  std::uint32_t block_length = 0;
  std::unique_ptr<platform::SerialChannel> port;  // open and set up by the window's start
  std::uint32_t error_word = 0;
  std::size_t input_queue = 0;
  std::size_t output_queue = 0;
  bool status_failed = false;
  bool test_flag = false;
  bool port_open() const { return port != nullptr; }
};

struct ADLPort {
  ADLPortState state;
  ADLPortBlock block;
};

// The steps (ADLState) that the engine and the comm pass treat alike.
bool InSetA(std::uint8_t step);  // no automatic restart
bool InSetB(std::uint8_t step);  // the SLF phase: the link form is not hunted

}  // namespace zav::printer::download
