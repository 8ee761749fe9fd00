/*
 * Answers the editor's requests from a byte stream that may be cut anywhere. Feed collects bytes,
 * cuts out complete commands and passes each to Command, which either changes the status bits or
 * job character without a reply, or builds an answer. Answers go through Answer, where the current
 * mode may replace, lengthen, split or drop them, so StatusAnswer and InventoryAnswer themselves
 * stay free of faults.
 */
#include "devices/printer/editor_link_engine.h"

#include <algorithm>
#include <string_view>

namespace zav::devices::printer {

namespace {
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kJournalBit = 0x08;  // byte 4

std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }
}  // namespace

// The prefix is 15 characters and the five status bytes with their bars add 10, giving 25; the
// long form's four more give 29. A length other than kLongStatus yields the short form.
std::vector<std::uint8_t> EditorLinkEngine::StatusAnswer(std::size_t length) const {
  // "*S|0000000000|" then the five bytes, each followed by '|'; the long form adds 'P', the job
  // character and its end.
  auto out = Bytes("*S|0000000000|0");
  out.resize(15);
  for (std::size_t i = 0; i < 5; ++i) {
    // Keeps the byte within 0x40 to 0x7F: bits 0x08 go out as 0x48, 'H'.
    out.push_back(static_cast<std::uint8_t>(0x40 | (bits_[i] & 0x3F)));
    out.push_back('|');
  }
  if (length == kLongStatus) {
    out.push_back('P');
    out.push_back(static_cast<std::uint8_t>(job_));
    out.push_back('*');
    out.push_back('^');
  }
  return out;
}

std::vector<std::uint8_t> EditorLinkEngine::InventoryAnswer(bool condensed) const {
  auto out = Bytes(condensed ? "*l|Ic|T0|R1|R3|F0|" : "*l|I|T0|R1|R3|F0|G1|L0|");
  // The total including the closing '*': the filler stops one byte short, at 119 or 699. It is
  // capital letters only, so no '*' comes before the end.
  const std::size_t length = long_inventory_ ? 700 : 120;
  while (out.size() + 1 < length) out.push_back(static_cast<std::uint8_t>('A' + out.size() % 26));
  out.push_back('*');
  return out;
}

void EditorLinkEngine::Answer(std::vector<std::uint8_t> bytes, EditorLinkReply& reply) const {
  switch (mode_) {
    case EditorLinkMode::kSilent: return;
    case EditorLinkMode::kFlushed:
      // Whatever was asked, the answer becomes these 11 bytes padded with '0' to 24.
      bytes = {0x02, 'x', 'y', 'S', 0xC0, 0x80, 0x80, '0', '0', '0', '0'};
      bytes.resize(24, '0');
      break;
    case EditorLinkMode::kWrongLength: bytes.resize(bytes.size() + 3, '#'); break;
    // A 25-byte status grows to 120, while an inventory, already 120 or 700 long, stays as it is.
    case EditorLinkMode::kTooLarge: bytes.resize(std::max<std::size_t>(bytes.size(), 120), '#'); break;
    case EditorLinkMode::kSplit: {
      // A 29-byte status splits into 14 and 15. Returning here keeps the append below from sending
      // the whole answer again.
      const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
      reply.bytes.insert(reply.bytes.end(), bytes.begin(), bytes.begin() + half);
      reply.later.insert(reply.later.end(), bytes.begin() + half, bytes.end());
      return;
    }
    case EditorLinkMode::kNormal: break;
  }
  reply.bytes.insert(reply.bytes.end(), bytes.begin(), bytes.end());
}

void EditorLinkEngine::Command(std::span<const std::uint8_t> command, EditorLinkReply& reply) {
  const auto text = Text(command);
  if (text == "^Se|^" || text == "\x05") return Answer(StatusAnswer(kLongStatus), reply);
  if (text == "^S|^") return Answer(StatusAnswer(kShortStatus), reply);
  if (text == "^l|Ic|^") return Answer(InventoryAnswer(true), reply);
  if (text == "^l|I|^") return Answer(InventoryAnswer(false), reply);
  if (text == "^r|^") return Answer(Bytes("*r|OK*"), reply);
  // From here on nothing is answered. "^C|^" clears all bits but the journal bit, so a fourth byte
  // of 0x18 becomes 0x08. "^P|A^" sets the job to 'A'; the size check skips "^P|^", whose fourth
  // character is only the end mark.
  if (text == "^j|^")
    bits_[3] |= kJournalBit;
  else if (text == "\x1b[^]\x1b")
    bits_[3] &= static_cast<std::uint8_t>(~kJournalBit);
  else if (text == "^C|^")
    bits_ = {0, 0, 0, static_cast<std::uint8_t>(bits_[3] & kJournalBit), 0};
  else if (text.starts_with("^P|") && text.size() > 4)
    job_ = text[3];
}

EditorLinkReply EditorLinkEngine::Feed(std::span<const std::uint8_t> bytes) {
  EditorLinkReply reply;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::size_t start = 0;
  while (start < pending_.size()) {
    const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(start);
    const std::uint8_t first = *begin;
    std::size_t length = 0;
    if (first == kEnq) {
      length = 1;
    } else if (first == '^' || first == kEsc) {
      // A '^' command ends at the next '^'; ESC "[^]" ESC at the next ESC; ESC x is two bytes.
      const bool bracket = first == kEsc && pending_.size() > start + 1 && pending_[start + 1] == '[';
      const std::uint8_t end = first == '^' ? '^' : kEsc;
      // An ESC that is the last byte so far falls to the search below, finds no end and waits,
      // since the next byte decides its form.
      if (first == kEsc && pending_.size() > start + 1 && !bracket) {
        length = 2;
      } else {
        const auto found = std::find(begin + 1 + (bracket ? 1 : 0), pending_.end(), end);
        if (found == pending_.end()) break;
        length = static_cast<std::size_t>(found - begin) + 1;
      }
      if (length == 0) break;
    } else {
      ++start;  // line ends and other single bytes are taken without an answer
      continue;
    }
    // The span points into pending_, so Command must not change that buffer.
    Command(std::span(pending_).subspan(start, length), reply);
    start += length;
  }
  // An unfinished command stays for the next call: "^S" now and "|^" later make one request.
  pending_.erase(pending_.begin(),
                 pending_.begin() + static_cast<std::ptrdiff_t>(std::min(start, pending_.size())));
  // Bounds what a command that never ends can pile up; the whole remainder is dropped.
  if (pending_.size() > 4096) pending_.clear();
  return reply;
}

}  // namespace zav::devices::printer
