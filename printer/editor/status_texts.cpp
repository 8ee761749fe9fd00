/*
 * Turns status bytes into display texts and picks the job character out of a printer answer.
 * DecodeStatusByte walks the table that StatusBitTexts selects and takes one of two texts per
 * entry, so the table order is also the row order on display. JobText is independent of the tables
 * and searches the raw answer.
 */
#include "printer/editor/status_texts.h"

#include <algorithm>
#include <array>

namespace zav::printer::editor {

namespace {
// An entry's place is its row number: 0x10 is row 1 here. Reordering entries moves the texts to
// other rows.
constexpr StatusBitText kByte1[] = {
    {0x20, "Printer is Busy!!!", "Printer is Idle."}, {0x10, "System Error!!!", "System OK."},
    {0x08, "Platten is UP!!!", "Platten Engaged."},   {0x04, "Paper Out!!!", "Paper Loaded."},
    {0x02, "Head Error!!!", "Head is OK."},           {0x01, "Voltage Error!!!", "Voltage is OK."}};
constexpr StatusBitText kByte2[] = {{0x20, "Temperature Error!!!", "Temperature is OK."},
                                    {0x10, "Library Reference Error!!!", "Library Reference OK."},
                                    {0x08, "Print Region Data Error!!!", "Print Region Data OK."},
                                    {0x04, "Library Load Error!!!", "Library Load OK."},
                                    {0x02, "Buffer Overflow", "Buffer Space OK."},
                                    {0x01, "Job Memory Overflow!!!", "Job Memory OK."}};
constexpr StatusBitText kByte3[] = {{0x20, "Command Error!!!", "Command OK."},
                                    {0x10, "Print Libraries Corrupted!!!", "Print Libraries OK."},
                                    {0x08, "Paper In Chute!!!", "Chute Clear."},
                                    {0x04, "Flash Program Error!!!", "Flash OK."},
                                    {0x02, "Printer Offline!!!", "Printer Online."},
                                    {0x01, "Missing Supply Index!!!", "Supply Index OK."}};
// With only four entries, 0x01 is row 3 here but row 5 in the first three tables.
constexpr StatusBitText kByte4[] = {{0x08, "Journal Printing.", "ZYM Print Mode."},
                                    {0x04, "Cutter Error!!!", "Cutter OK."},
                                    {0x02, "Paper Jam May Exist!!!", "Paper Path OK."},
                                    {0x01, "Paper Low!!!", "Paper Full."}};
constexpr StatusBitText kByte5[] = {{0x20, "Barcode Done.", "Barcode Clear."},
                                    {0x10, "At Top of Form.", "NOT at Top of Form."},
                                    {0x08, "XOFF", "Ready To Receive."},
                                    {0x04, "Printer is Open.", "Printer Pocketed."}};
}  // namespace

std::span<const StatusBitText> StatusBitTexts(int byte_index) {
  // The spans point at constants with static lifetime, so callers may keep them. An index outside
  // 0 to 4, negative ones included, makes at() throw std::out_of_range.
  static constexpr std::array<std::span<const StatusBitText>, 5> kBytes = {kByte1, kByte2, kByte3, kByte4,
                                                                           kByte5};
  return kBytes.at(static_cast<std::size_t>(byte_index));
}

std::vector<std::string> DecodeStatusByte(int byte_index, std::uint8_t value) {
  std::vector<std::string> texts;
  // Bits without an entry are ignored: 0xC0 for the first byte reads the same as 0.
  for (const auto& bit : StatusBitTexts(byte_index))
    texts.emplace_back((value & bit.bit) ? bit.set : bit.clear);
  return texts;
}

std::string JobText(std::span<const std::uint8_t> answer, bool system_error, bool& has_text) {
  has_text = false;
  const auto star = std::find(answer.begin(), answer.end(), std::uint8_t{'*'});
  if (star == answer.end()) return {};
  const auto s = static_cast<std::size_t>(star - answer.begin());
  // The size test runs first so that neither index passes the end. In a 29-byte answer the star
  // can stand at index 2 at the latest.
  if (s + 26 >= answer.size() || answer[s + 25] != 'P') return {};
  has_text = true;
  const char job = static_cast<char>(answer[s + 26]);
  // A blank job still counts as text, so has_text stays true. A job of '3' gives "Last Batch Job
  // was: 3", or "Print Error in Template 3" with a system error.
  if (job == ' ') return "No Print Jobs Processed!";
  return (system_error ? std::string("Print Error in Template ") : std::string("Last Batch Job was: ")) + job;
}

}  // namespace zav::printer::editor
