/*
 * Sorts the raw bytes of one printer answer and extracts its fields, keeping no state between
 * calls. ClassifyAnswer runs the flush, refusal and acknowledge searches in a fixed order, while
 * ParseStatusAnswer reads version and status bytes from a bounded copy. Inventories take two
 * forms: LinkaraInventoryText unwraps a networked frame, and RS232InventoryWhole tells whether
 * RS232 text has arrived far enough to use. Each form has its own function for finding the
 * template list.
 */
#include "printer/download/printer_answer.h"

#include <algorithm>
#include <cctype>

namespace zav::printer::download {
namespace {

constexpr std::uint8_t kAcknowledge[] = {0x02, 0x01, 0x05, 0xCD, 0xFB};
constexpr std::uint8_t kNak[] = {0x02, 0x00};
constexpr std::uint8_t kStatusHead[] = {0x02, 0x92, 0x22, '*', 'S', '|'};

bool Digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::optional<FlushedAnswer> CkString4Flush(std::span<const std::uint8_t> answer) {
  // The minimum also keeps the unsigned size() - 12 below from wrapping. With 24 bytes k runs from
  // 0 to 11, so the furthest byte read is index 21.
  if (answer.size() < 24) return std::nullopt;
  for (std::size_t k = 0; k < answer.size() - 12; ++k) {
    if (answer[k] == 0x02 && answer[k + 3] == 'S' && Digit(answer[k + 7]) && Digit(answer[k + 8]) &&
        Digit(answer[k + 9]) && Digit(answer[k + 10])) {
      return FlushedAnswer{k, {answer[k + 1], answer[k + 2]}};
    }
  }
  return std::nullopt;
}

bool ContainsBytes(std::span<const std::uint8_t> answer, std::span<const std::uint8_t> pattern) {
  return std::search(answer.begin(), answer.end(), pattern.begin(), pattern.end()) != answer.end();
}

bool CkString4Acknowledge(std::span<const std::uint8_t> answer) { return ContainsBytes(answer, kAcknowledge); }
bool CheckString4InNAK(std::span<const std::uint8_t> answer) { return ContainsBytes(answer, kNak); }

StatusAnswer ParseStatusAnswer(std::span<const std::uint8_t> answer) {
  StatusAnswer status;
  const auto copy = answer.first(std::min(answer.size(), kAnswerCopySize));
  status.copy.assign(copy.begin(), copy.end());
  const auto star = std::find(copy.begin(), copy.end(), '*');
  if (star != copy.end()) {
    const std::size_t at = static_cast<std::size_t>(star - copy.begin());
    // The version begins 5 bytes behind the star and ends at a bar, a zero byte, the 20-byte limit
    // or the end of the copy.
    for (std::size_t i = at + 5; i < copy.size() && status.version.size() < kPrinterVersionSize; ++i) {
      if (copy[i] == '|' || copy[i] == 0) break;
      status.version += static_cast<char>(copy[i]);
    }
    std::size_t bars = 0;
    for (std::size_t p = at + 1; p < copy.size(); ++p) {
      // Short-circuiting counts bars only, and the third one behind the star ends the search. With
      // that bar at index 40, the status bytes come from 41, 43, 45, 47 and 49; the bytes between
      // them are skipped, and fields past the end stay 0.
      if (copy[p] != '|' || ++bars < 3) continue;
      for (std::size_t i = 0; i < status.bytes.size() && p + 1 + 2 * i < copy.size(); ++i) {
        status.bytes[i] = copy[p + 1 + 2 * i];
      }
      break;
    }
  }
  status.printer_mode = PrinterModeOf(status.bytes);
  return status;
}

// The order of the tests decides: a flushed answer is recognised in every mode, and a refusal wins
// over an acknowledge in the same answer. With detected mode 0 whatever is not flushed or too
// short counts as a status.
AnswerKind ClassifyAnswer(std::span<const std::uint8_t> answer, int detected_mode, bool inventory_requested) {
  if (answer.size() < 2) return AnswerKind::kTooShort;
  if (CkString4Flush(answer)) return AnswerKind::kFlushed;
  if (detected_mode == 1) {
    bool any = false;
    // One matching byte at its own position is enough, so a damaged head still passes if, say,
    // only the leading 02 survived.
    for (std::size_t i = 0; i < std::min<std::size_t>(answer.size(), 6); ++i) any |= answer[i] == kStatusHead[i];
    if (!any) return AnswerKind::kDropped;
    if (CheckString4InNAK(answer)) return AnswerKind::kNak;
    if (CkString4Acknowledge(answer)) return AnswerKind::kAcknowledge;
    if (answer.size() > kNetworkedStatusAnswerSize && inventory_requested) return AnswerKind::kInventory;
  }
  if (detected_mode == 2 && (answer.front() != '*' || answer.back() != '*')) return AnswerKind::kNotStatus;
  return AnswerKind::kStatus;
}

std::optional<std::size_t> InventoryComplete(std::string_view text, bool universal, bool qjx2_only) {
  const auto bar_star = text.find("|*");
  const auto line_end = universal && !qjx2_only ? std::string_view::npos : text.find("\r\n");
  // npos is the largest value, so min picks whichever end was found, or the earlier of the two.
  const auto end = std::min(bar_star, line_end);
  if (end == std::string_view::npos) return std::nullopt;
  const auto status = text.find("*S");
  if (status != std::string_view::npos && status < end) return std::nullopt;
  // A text ended by "|*" at index 100 keeps 102 characters; one ended by CR LF is kept whole,
  // including what follows the CR LF.
  return end == bar_star ? bar_star + 2 : text.size();
}

bool RS232InventoryWhole(std::string_view text, bool universal, bool qjx2_only) {
  if (!InventoryComplete(text, universal, qjx2_only)) return false;
  if (text.find("|*") != std::string_view::npos) return true;
  const auto cr = text.find('\r');
  const auto colon = cr == std::string_view::npos ? cr : text.find(':', cr + 1);
  return colon != std::string_view::npos && text.find("\r\n", colon) != std::string_view::npos;
}

bool IsRS232Inventory(std::span<const std::uint8_t> answer) {
  return answer.size() >= 20 && std::all_of(answer.begin(), answer.begin() + 20, [](auto b) { return b == '-'; });
}

std::string LinkaraInventoryText(std::span<const std::uint8_t> answer) {
  if (answer.size() <= kLinkaraInventoryOverhead) return {};
  // Three head bytes are skipped and two CRC bytes left off: a 100-byte answer yields the 95 bytes
  // from index 3 on.
  const auto payload = answer.subspan(3, std::min(answer.size() - kLinkaraInventoryOverhead, kInventoryTextSize));
  return std::string(payload.begin(), payload.end());
}

std::optional<std::size_t> RS232TemplateListStart(std::string_view text) {
  const auto cr = text.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  const auto colon = text.find(':', cr + 1);
  // A CR right behind the colon means an empty list, which is reported like a missing one.
  if (colon == std::string_view::npos || colon + 1 >= text.size() || text[colon + 1] == '\r') return std::nullopt;
  return colon + 1;
}

std::optional<std::size_t> LinkaraTemplateListStart(std::string_view text) {
  const auto cr = text.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  const auto colon = text.find(':', cr + 1);
  const auto library = text.substr(cr + 1, colon == std::string_view::npos ? std::string_view::npos : colon - cr - 1);
  const auto l = library.find("LI5");
  if (l == std::string_view::npos) return std::nullopt;
  // The list starts 15 characters from the "L" of "LI5", so with the CR at index 10 and "LI5"
  // right behind it, start is 26.
  const std::size_t start = cr + 1 + l + 15;
  if (start >= text.size()) return std::nullopt;
  return start;
}

}  // namespace zav::printer::download
