#pragma once
// The printer's five status bytes: what each bit means, the tests the download makes on them and
// the content of the printer status window, worked out without any widget.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zav::printer::download {

using StatusBytes = std::array<std::uint8_t, 5>;

struct StatusBit {
  int byte;  // 1 to 5
  std::uint8_t mask;
  std::string_view set_text;
  std::string_view clear_text;
};

// The 26 shown bits in the window's label order (Label3 to Label28).
std::span<const StatusBit> StatusBitTable();
inline constexpr int kFirstBitLabel = 3;
std::string_view StatusBitText(const StatusBit& bit, const StatusBytes& bytes);

// Byte 4 bit 0x08: 2 journal printing, 1 ZYM print mode.
std::uint8_t PrinterModeOf(const StatusBytes& bytes);
// Byte 1 bit 0x40 with byte 5 bit 0x04: the printer is open (before an SLF).
bool PrinterOpenFlagged(const StatusBytes& bytes);

// The start checks' helpers: 0 when the printer has not answered, else 1 when the condition of the
// bit's "set" text holds (so IsHeadOk is 1 for a head error, as its callers expect).
int IsPaperInChute(bool answered, const StatusBytes& bytes);
int IsPaperOut(bool answered, const StatusBytes& bytes);
int IsPlatenOpen(bool answered, const StatusBytes& bytes);
int IsHeadOk(bool answered, const StatusBytes& bytes);
int IsVoltOk(bool answered, const StatusBytes& bytes);
int IsTempOk(bool answered, const StatusBytes& bytes);

// What the status window last showed, and the flags that force a redraw.
struct StatusWatch {
  StatusBytes shown{};
  bool changed = false;  // a printer appeared or left
  bool frozen = false;   // a library inventory is awaited: redraw every time
};

// True when `changed` was set (it is cleared), when frozen, or when any byte differs from the shown one.
bool HasADLPrinterStatusChanged(StatusWatch& watch, const StatusBytes& current);

struct ErrorCounters {
  std::uint8_t brk = 0, frame = 0, rx_overrun = 0, tx_full = 0, overrun = 0, rx_parity = 0;
};
// "Break->%d  Frame->%d  RxOverrun->%d  TxFull->%d  Overrun->%d  RxParity->%d"
std::string ErrorCountersText(const ErrorCounters& counters);

// One port's view of its printer, as the window reads it.
struct PrinterStatusInput {
  int port = 1;  // 1-9
  bool answered = false;
  bool flushed = false;
  int detected_mode = 0;     // 0 unknown, 1 networked, 2 RS232
  std::string_view answer;   // the last status answer copy
  StatusBytes bytes{};
  ErrorCounters counters;
  bool templates_found = false;
  std::string_view inventory;
};

struct PrinterStatusContent {
  std::string group_caption;  // " Com %c Printer Status "
  std::string label1;
  std::string label33;
  // Cleared window (Memo1 and Label3 to Label29 empty) instead of the bit texts.
  bool cleared = false;
  std::array<std::string, 26> bit_labels;
  std::optional<std::string> job_label;  // Label29; unset: left as it was
  std::optional<std::string> memo;       // Memo1 replaced by this one entry
};

// UpdatePrinterStatusForm: the window's content for one port; on a shown status the watch takes the
// current bytes.
PrinterStatusContent UpdatePrinterStatusForm(const PrinterStatusInput& input, StatusWatch& watch);

// The job label from the answer copy: "P" 25 bytes after the first "*" and the job character behind it.
std::optional<std::string> JobLabel(std::string_view answer, const StatusBytes& bytes);

}  // namespace zav::printer::download
