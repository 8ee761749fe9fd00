#include "printer/download/printer_status.h"

#include <algorithm>
#include <cstdio>

namespace zav::printer::download {
namespace {

constexpr StatusBit kBits[] = {
    {1, 0x20, "Printer is Busy!!!", "Printer is Idle."},
    {1, 0x10, "System Error!!!", "System OK."},
    {1, 0x08, "Platten is UP!!!", "Platten Engaged."},
    {1, 0x04, "Paper Out!!!", "Paper Loaded."},
    {1, 0x02, "Head Error!!!", "Head is OK."},
    {1, 0x01, "Voltage Error!!!", "Voltage is OK."},
    {2, 0x20, "Temperature Error!!!", "Temperature is OK."},
    {2, 0x10, "Library Reference Error!!!", "Library Reference OK."},
    {2, 0x08, "Print Region Data Error!!!", "Print Region Data OK."},
    {2, 0x04, "Library Load Error!!!", "Library Load OK."},
    {2, 0x02, "Buffer Overflow", "Buffer Space OK."},
    {2, 0x01, "Job Memory Overflow!!!", "Job Memory OK."},
    {3, 0x20, "Command Error!!!", "Command OK."},
    {3, 0x10, "Print Libraries Corrupted!!!", "Print Libraries OK."},
    {3, 0x08, "Paper In Chute!!!", "Chute Clear."},
    {3, 0x04, "Flash Program Error!!!", "Flash OK."},
    {3, 0x02, "Printer Offline!!!", "Printer Online."},
    {3, 0x01, "Missing Supply Index!!!", "Supply Index OK."},
    {4, 0x08, "Journal Printing.", "ZYM Print Mode."},
    {4, 0x04, "Cutter Error!!!", "Cutter OK."},
    {4, 0x02, "Paper Jam May Exist!!!", "Paper Path OK."},
    {4, 0x01, "Paper Low!!!", "Paper Full."},
    {5, 0x20, "Barcode Done.", "Barcode Clear."},
    {5, 0x10, "At Top of Form.", "NOT at Top of Form."},
    {5, 0x08, "XOFF", "Ready To Receive."},
    {5, 0x04, "Printer is Open.", "Printer Pocketed."},
};
static_assert(std::size(kBits) == 26);

bool BitSet(const StatusBytes& bytes, int byte, std::uint8_t mask) {
  return (bytes[static_cast<std::size_t>(byte - 1)] & mask) != 0;
}

int AnsweredBit(bool answered, const StatusBytes& bytes, int byte, std::uint8_t mask) {
  return answered && BitSet(bytes, byte, mask) ? 1 : 0;
}

std::string Format(const char* format, auto... values) {
  char text[160];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(std::min<int>(length, sizeof text - 1)));
}

// The text between the first "*" and the next one (to the end when there is no second).
std::string_view RawData(std::string_view answer) {
  const auto first = answer.find('*');
  if (first == std::string_view::npos) return {};
  const auto rest = answer.substr(first + 1);
  return rest.substr(0, rest.find('*'));
}

bool ValidForMode(int detected_mode, std::string_view answer) {
  if (detected_mode == 2) return !answer.empty() && answer[0] == '*';
  if (detected_mode == 1) return answer.size() > 3 && answer[3] == '*';
  return true;
}

}  // namespace

std::span<const StatusBit> StatusBitTable() { return kBits; }

std::string_view StatusBitText(const StatusBit& bit, const StatusBytes& bytes) {
  return BitSet(bytes, bit.byte, bit.mask) ? bit.set_text : bit.clear_text;
}

std::uint8_t PrinterModeOf(const StatusBytes& bytes) { return BitSet(bytes, 4, 0x08) ? 2 : 1; }

bool PrinterOpenFlagged(const StatusBytes& bytes) {
  return BitSet(bytes, 1, 0x40) && BitSet(bytes, 5, 0x04);
}

int IsPaperInChute(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 3, 0x08); }
int IsPaperOut(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x04); }
int IsPlatenOpen(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x08); }
int IsHeadOk(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x02); }
int IsVoltOk(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 1, 0x01); }
int IsTempOk(bool answered, const StatusBytes& bytes) { return AnsweredBit(answered, bytes, 2, 0x20); }

bool HasADLPrinterStatusChanged(StatusWatch& watch, const StatusBytes& current) {
  if (watch.changed) {
    watch.changed = false;
    return true;
  }
  return watch.frozen || watch.shown != current;
}

std::string ErrorCountersText(const ErrorCounters& c) {
  return Format("Break->%d  Frame->%d  RxOverrun->%d  TxFull->%d  Overrun->%d  RxParity->%d", c.brk, c.frame,
                c.rx_overrun, c.tx_full, c.overrun, c.rx_parity);
}

std::optional<std::string> JobLabel(std::string_view answer, const StatusBytes& bytes) {
  const auto star = answer.find('*');
  if (star == std::string_view::npos || star + 26 >= answer.size() || answer[star + 25] != 'P') {
    return std::nullopt;
  }
  const char job = answer[star + 26];
  if (job == ' ') return std::string("No Print Jobs Processed!");
  return BitSet(bytes, 1, 0x10) ? Format("Print Error in Template %c", job) : Format("Last Batch Job was: %c", job);
}

PrinterStatusContent UpdatePrinterStatusForm(const PrinterStatusInput& input, StatusWatch& watch) {
  PrinterStatusContent content;
  content.group_caption = Format(" Com %c Printer Status ", static_cast<char>('0' + input.port % 10));
  content.label33 = ErrorCountersText(input.counters);
  const auto clear_with = [&](const char* line) {
    content.label1 = line;
    content.cleared = true;
    return content;
  };
  if (!input.answered) return clear_with("No Printer Found. Status NOT Current!!!");
  if (input.flushed) return clear_with("Printer is Flushed! No Status Data!");
  if (!ValidForMode(input.detected_mode, input.answer)) {
    return clear_with("Printer is NOT Flushed! No Valid Status Data!");
  }
  content.label1 = "Raw Data: " + std::string(RawData(input.answer)) + " ";
  const auto bits = StatusBitTable();
  for (std::size_t i = 0; i < bits.size(); ++i) content.bit_labels[i] = StatusBitText(bits[i], input.bytes);
  content.job_label = JobLabel(input.answer, input.bytes);
  watch.shown = input.bytes;
  if (input.templates_found) content.memo = std::string(input.inventory);
  return content;
}

}  // namespace zav::printer::download
