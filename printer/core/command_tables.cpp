/*
 * Builds the printer's command tables as byte vectors, each once on first use, and hands out const
 * references, so callers share one copy of each. Join puts an entry together from text and
 * raw-byte pieces, which lets it hold 00 bytes that a C string would end at. The access code list
 * at the end is separate, changeable state without a lock of its own, so an owner that shares it
 * between threads has to guard it.
 */
#include "printer/core/command_tables.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace zav::printer {
namespace {

// One piece of an entry: literal characters or raw bytes.
struct Piece {
  // The length stops at the first 00, so a 00 inside an entry has to come from a raw-byte piece.
  // Both constructors are implicit, which is what allows the short brace form in the tables.
  Piece(const char* text) : bytes(text, text + std::char_traits<char>::length(text)) {}
  Piece(std::initializer_list<std::uint8_t> raw) : bytes(raw) {}
  Bytes bytes;
};

// Appends the pieces in order with no separator or terminator: ESC, "(U" and {01, 00, 14} give the
// six bytes 1B 28 55 01 00 14.
Bytes Join(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece& piece : pieces) out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
  return out;
}

constexpr std::uint8_t kEsc = 0x1B;

}  // namespace

std::string AsText(std::span<const std::uint8_t> entry) {
  // Without a 00, find returns the end and the whole entry becomes the text. The ten-byte
  // linkara_empty_frame gives only its first three characters.
  const auto end = std::find(entry.begin(), entry.end(), std::uint8_t{0});
  return std::string(entry.begin(), end);
}

const std::vector<Bytes>& ZymCommandTable() {
  // Position is part of the table and duplicates stay: "^R|$|DR|^" stands at index 8 and again at
  // 10, so removing one would shift every later index.
  static const std::vector<Bytes> table = [] {
    std::vector<Bytes> t;
    for (const char* text :
         {"^r|^",
          "^j|^",
          "^R|$|DR|^^R|1|R|200|183|300|200|0|0|0|3|1|1|0|1|Hello|^^T|0|R|831|831|1|^^P|0|1|1|^",
          "^P|0|<copies>|<pr1_data>|<pr2_data>|...|<prN_data>|^",
          "^R|1|R|174|96|300|48|0|0|0|3|1|1|0|1|Hello|^",
          "^R|3|R|0|0|80|30||0|0|A|3|0|0|0||^",
          "^T|0|R|831|831|1|^",
          "^P|0|1|1|^",
          "^R|$|DR|^",
          "^R|A^",
          "^R|$|DR|^",
          "^A|8|N|8|X|^",
          "^A|P|^",
          "^L|C|^",
          "^L|2C|^",
          "^O|C|^",
          "^O|D|^",
          "^O|d|^",
          "^|l|^",
          "^l|D|F|$|G|^",
          "^C|^",
          "^C|j|^",
          "\x05",
          "^h|S|^",
          "^b|1|^",
          "^b|0|^",
          "^c|f|^",
          "^c|p|^",
          "^f|1000|^",
          "^f|-100|^",
          "^f|I|^",
          "^f|I|3|^",
          "^s|A|900|^",
          "^s|O|^",
          "^tavg|+|10|%|^",
          "^tavg|-|14|%|^",
          "^z|$|^",
          "^z|V|P|1.20|^",
          "^z|V|S|U|^",
          "^z|P|^",
          "^z|A|1|^",
          "^z|A|0|^",
          "^z|S|0|^",
          "^z|S|1|^",
          "^z|L|J|^",
          "^z|L|T|^",
          "^z|c|100|^"}) {
      t.push_back(Join({text}));
    }
    return t;
  }();
  return table;
}

const std::vector<Bytes>& EscCommandTable() {
  // ESC has to stay a piece of its own before letters such as C or E: a hex escape takes in all
  // hex digits that follow, so "\x1BC" would be read as one number. Entries with a 00 are longer
  // than their AsText form: ESC "(C" 02 00 84 03 has seven bytes but only four as text.
  static const std::vector<Bytes> table = {
      Join({{kEsc}}),
      Join({{kEsc}, "@"}),
      Join({{kEsc}, "(U", {0x01, 0x00, 0x14}}),
      Join({{kEsc}, "(C", {0x02, 0x00, 0x84, 0x03}}),
      Join({{kEsc}, "(c", {0x04, 0x00}}),
      Join({{kEsc}, "@", {kEsc}, "2", {kEsc}, "C", {0x0E}}),
      Join({{kEsc}, "C", {0x00, 0x06}}),
      Join({{kEsc}, "N", {0x10}}),
      Join({{kEsc}, "O"}),
      Join({{kEsc}, "Q", {0x02}}),
      Join({{kEsc}, "l", {0x10}}),
      Join({{kEsc}, "+", {0x20}}),
      Join({{kEsc, 0x20, 0x20}}),
      Join({{kEsc}, "0"}),
      Join({{kEsc}, "2"}),
      Join({{kEsc}, "3", {0x20}}),
      Join({{kEsc, 0x19}, "R"}),
      Join({{0x0E}}),
      Join({{0x0F}}),
      Join({{0x12}}),
      Join({{0x14}}),
      Join({{kEsc}, "!", {0x01}}),
      Join({{kEsc}, "(t", {0x08, 0x00, 0x02, 0x30, 0x78, 0x00}}),
      Join({{kEsc}, "E"}),
      Join({{kEsc}, "F"}),
      Join({{kEsc}, "M"}),
      Join({{kEsc}, "P"}),
      Join({{kEsc}, "W0"}),
      Join({{kEsc}, "W1"}),
      Join({{kEsc}, "X", {0x24, 0x00, 0x15}}),
      Join({{kEsc}, "g"}),
      Join({{kEsc}, "t0"}),
      Join({{kEsc}, "w1"}),
      Join({{kEsc}, "p1"}),
      Join({{0x0D}}),
      Join({{0x0A}}),
      Join({{0x0C}}),
      Join({{0x09}}),
      Join({{0x0B}}),
      Join({{kEsc}, "$"}),
      Join({{kEsc}, "(V"}),
      Join({{kEsc, 0x5C}}),
      Join({{kEsc}, "(v"}),
      Join({{kEsc}, "D"}),
      Join({{kEsc}, "B"}),
      Join({{kEsc}, "c"}),
      Join({{kEsc}, "J", {0x10}}),
      Join({{kEsc}, "(G5c5c1"}),
      Join({{kEsc}, "*"}),
      Join({{kEsc}, "."}),
      Join({{kEsc}, "(^"}),
      Join({{kEsc}, "6"}),
      Join({{kEsc}, "7"}),
      Join({{kEsc}, "-0"}),
      Join({{kEsc}, "S1"}),
      Join({{kEsc}, "T"}),
      Join({{kEsc}, "[F1"}),
      Join({{kEsc}, "[P1"}),
      Join({{kEsc}, "[c"}),
      Join({{kEsc}, "[S"}),
      Join({{kEsc}, "[Se"}),
      Join({{0x20}}),
      Join({{kEsc}, "V", {0x20}}),
      Join({{kEsc}, "[cf"}),
      Join({{kEsc}, "[^]", {kEsc}}),
  };
  return table;
}

const FixedPackets& DownloadPackets() {
  // The frames are stored finished, with nothing here to recalculate them. In linkara_poll the
  // third byte equals the total size, 3 + 4 + 2 = 9, so a change to the text between affects that
  // byte as well as the closing ones.
  static const FixedPackets packets{
      .linkara_poll = Join({{0x02, 0x30, 0x09}, "^r|^", {0xA4, 0x0D}}),
      .serial_poll = Join({"^r|^"}),
      .linkara_empty_frame = Join({{0x02, 0x30, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2B, 0xF4}}),
      .short_packet = Join({{0x02, 0x00}}),
      .acknowledge = Join({{0x02, 0x01, 0x05, 0xCD, 0xFB}}),
      .nak = Join({{0x02, 0x00}}),
      .minimum_inventory_answer = 34,
  };
  return packets;
}

const FactoryCommands& DefaultFactoryCommands() {
  // The last 00 of rs232_status_request counts in its size: four bytes as an entry, three through
  // AsText.
  static const FactoryCommands commands{
      .status_request_text = Join({"^l|Ic|^"}),
      .linkara_status_frame = Join({{0x02, 0x30, 0x0C}, "^l|Ic|^", {0x8B, 0xAC}}),
      .linkara_status_request = Join({{0x02, 0x12, 0x05, 0x34, 0x44}}),
      .linkara_flush = Join({{0x02, 0x30, 0x12}, "^F|XALL-$0$|^", {0x08, 0x6F}}),
      .linkara_flushed_answer = Join({{0x02, 0xFE, 0xFE}}),
      .journal_escape = Join({{kEsc}, "[^]", {kEsc}}),
      .enq_request = Join({{0x05}}),
      .rs232_status_request = Join({{0x05, 0x0D, 0x0A, 0x00}}),
      .rs232_flush = Join({"^F|XALL-$0$|^"}),
      .rs232_flushed_answer = Join({{0x02, 0xFE, 0xFE}}),
  };
  return commands;
}

std::string AboutVersionLine() {
  return std::string("Version ") + kVersionText + " for Windows Date: " + kReleaseDate;
}

void AccessCodeList::Clear() {
  // Clearing the codes also ends expert mode, so the mode does not outlive the codes that unlock
  // it.
  expert_mode = false;
  for (auto& slot : slots_) slot.clear();
}

bool AccessCodeList::SetSlot(std::size_t slot, std::string_view code) {
  if (slot >= kSlots) return false;
  // Match compares with the cut text: of a 300-character code 255 are stored, and typing all 300
  // then finds nothing.
  slots_[slot] = std::string(code.substr(0, std::min(code.size(), kSlotSize - 1)));
  return true;
}

// The view points into the stored string, so use or copy it before the next SetSlot or Clear. An
// empty slot and a slot number out of range both give an empty view.
std::string_view AccessCodeList::Slot(std::size_t slot) const {
  return slot < kSlots ? std::string_view(slots_[slot]) : std::string_view();
}

int AccessCodeList::Match(std::string_view typed) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    // The empty test keeps an empty typed line from matching an unfilled slot. With the same code
    // in two slots the lower number wins. Match only reports the slot; setting expert_mode is left
    // to the caller.
    if (!slots_[i].empty() && slots_[i] == typed) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zav::printer
