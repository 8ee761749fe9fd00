/*
 * Turns the five status bytes and the last answer text into yes/no tests and into the content of
 * the status window. The bit tests go through BitSet, so the byte numbers here count from 1. A
 * StatusWatch owned by the caller links the two window functions: HasADLPrinterStatusChanged
 * compares the current bytes with it, and UpdatePrinterStatusForm stores them there once it shows
 * a status.
 */
#include "printer/download/printer_status.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "printer/download/format_text.h"
#include "printer/editor/status_texts.h"

namespace zav::printer::download {
namespace {

// The editor's status window shows the same bits with the same texts: one table for both.
std::vector<StatusBit> BitsInLabelOrder() {
  std::vector<StatusBit> bits;
  for (int byte = 1; byte <= 5; ++byte) {
    // The editor's table counts bytes from 0, this one from 1. StatusBit holds views, so the
    // editor's texts must outlive the static table built here.
    for (const editor::StatusBitText& text : editor::StatusBitTexts(byte - 1)) {
      bits.push_back({byte, text.bit, text.set, text.clear});
    }
  }
  return bits;
}

bool BitSet(const StatusBytes& bytes, int byte, std::uint8_t mask) {
  return (bytes[static_cast<std::size_t>(byte - 1)] & mask) != 0;
}

int AnsweredBit(bool answered, const StatusBytes& bytes, int byte, std::uint8_t mask) {
  return answered && BitSet(bytes, byte, mask) ? 1 : 0;
}

// The text between the first "*" and the next one (to the end when there is no second).
std::string_view RawData(std::string_view answer) {
  const auto first = answer.find('*');
  if (first == std::string_view::npos) return {};
  const auto rest = answer.substr(first + 1);
  // Without a second star find returns npos, and substr then gives everything that is left.
  return rest.substr(0, rest.find('*'));
}

// A networked answer has three frame bytes before its star, an RS232 answer begins with it. While
// the mode is unknown any answer passes, even an empty one.
bool ValidForMode(int detected_mode, std::string_view answer) {
  if (detected_mode == 2) return !answer.empty() && answer[0] == '*';
  if (detected_mode == 1) return answer.size() > 3 && answer[3] == '*';
  return true;
}

}  // namespace

std::span<const StatusBit> StatusBitTable() {
  // Built on the first call and kept, so the returned span stays valid for later callers.
  static const std::vector<StatusBit> bits = BitsInLabelOrder();
  return bits;
}

std::string_view StatusBitText(const StatusBit& bit, const StatusBytes& bytes) {
  return BitSet(bytes, bit.byte, bit.mask) ? bit.set_text : bit.clear_text;
}

std::uint8_t PrinterModeOf(const StatusBytes& bytes) { return BitSet(bytes, 4, 0x08) ? 2 : 1; }

bool PrinterOpenFlagged(const StatusBytes& bytes) { return BitSet(bytes, 1, 0x40) && BitSet(bytes, 5, 0x04); }

int IsPaperInChute(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 3, 0x08); }
int IsPaperOut(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x04); }
int IsPlatenOpen(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x08); }
int IsHeadOk(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x02); }
int IsVoltOk(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x01); }
int IsTempOk(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 2, 0x20); }

bool HasADLPrinterStatusChanged(StatusWatch& watch, const StatusBytes& current) {
  // The flag is used up by the first call that sees it. The comparison below does not update
  // `shown`, so differing bytes keep reporting a change until UpdatePrinterStatusForm shows them.
  if (watch.changed) {
    watch.changed = false;
    return true;
  }
  return watch.frozen || watch.shown != current;
}

std::string ErrorCountersText(const ErrorCounters& c) {
  return FormatCut<160>("Break->%d  Frame->%d  RxOverrun->%d  TxFull->%d  Overrun->%d  RxParity->%d", c.brk, c.frame,
                c.rx_overrun, c.tx_full, c.overrun, c.rx_parity);
}

std::optional<std::string> JobLabel(std::string_view answer, const StatusBytes& bytes) {
  const auto star = answer.find('*');
  // The bounds test must come before the byte tests. With the star at index 3, "P" is expected at
  // 28 and the job character at 29, so the answer needs at least 30 bytes.
  if (star == std::string_view::npos || star + 26 >= answer.size() || answer[star + 25] != 'P') {
    return std::nullopt;
  }
  const char job = answer[star + 26];
  if (job == ' ') return std::string("No Print Jobs Processed!");
  return BitSet(bytes, 1, 0x10) ? FormatCut<160>("Print Error in Template %c", job)
                                : FormatCut<160>("Last Batch Job was: %c", job);
}

PrinterStatusContent UpdatePrinterStatusForm(const PrinterStatusInput& input, StatusWatch& watch) {
  PrinterStatusContent content;
  content.group_caption = FormatCut<160>(" Com %c Printer Status ", static_cast<char>('0' + input.port % 10));
  content.label33 = ErrorCountersText(input.counters);
  // Fills in the members set so far and returns a copy; the watch keeps its old bytes on these
  // paths, since no status was shown.
  const auto clear_with = [&](const char* line) {
    content.label1 = line;
    content.cleared = true;
    return content;
  };
  // The order matters: an unanswered port is reported as such even if its flushed flag is still
  // set, and the answer text is looked at last.
  if (!input.answered) return clear_with("No Printer Found. Status NOT Current!!!");
  if (input.flushed) return clear_with("Printer is Flushed! No Status Data!");
  if (!ValidForMode(input.detected_mode, input.answer)) {
    return clear_with("Printer is NOT Flushed! No Valid Status Data!");
  }
  content.label1 = "Raw Data: " + std::string(RawData(input.answer)) + " ";
  const auto bits = StatusBitTable();
  // Entry i of the table feeds label i, so the table's order is the window's order and it must not
  // outgrow the 26 labels.
  for (std::size_t i = 0; i < bits.size(); ++i) content.bit_labels[i] = StatusBitText(bits[i], input.bytes);
  content.job_label = JobLabel(input.answer, input.bytes);
  watch.shown = input.bytes;
  if (input.templates_found) content.memo = std::string(input.inventory);
  return content;
}

}  // namespace zav::printer::download
