#pragma once
// Recognising what a printer sent back: the flushed answer, acknowledge and refusal, the library
// inventory and the status answer with its version and five status bytes. Answers are taken as
// they came in one read: no CRC check, no rejoining of split answers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/download/printer_status.h"

namespace zav::printer::download {

inline constexpr std::size_t kAnswerCopySize = 1000;
inline constexpr std::size_t kPrinterVersionSize = 20;
inline constexpr std::size_t kInventoryTextSize = 5000;
inline constexpr std::size_t kNetworkedStatusAnswerSize = 34;
// Frame head and CRC around a networked inventory text.
inline constexpr std::size_t kLinkaraInventoryOverhead = 5;

// 02 b1 b2 "S" . . . d d d d: the printer's boot loader after a flush. Answers under 24 bytes never
// match. b1 and b2 are the port's broadcast bytes.
struct FlushedAnswer {
  std::size_t at = 0;
  std::array<std::uint8_t, 2> broadcast{};
};
std::optional<FlushedAnswer> CkString4Flush(std::span<const std::uint8_t> answer);

bool ContainsBytes(std::span<const std::uint8_t> answer, std::span<const std::uint8_t> pattern);
// 02 01 05 CD FB anywhere in the answer.
bool CkString4Acknowledge(std::span<const std::uint8_t> answer);
// 02 00 anywhere in the answer.
bool CheckString4InNAK(std::span<const std::uint8_t> answer);

// What the status answer says, read from a copy of its first 1000 bytes.
struct StatusAnswer {
  std::vector<std::uint8_t> copy;  // AnswerCopy
  std::string version;             // PrinterVersion, 20 bytes at most
  StatusBytes bytes{};             // 0 for every field the answer does not reach
  std::uint8_t printer_mode = 1;   // PrinterMode from status byte 4
};
StatusAnswer ParseStatusAnswer(std::span<const std::uint8_t> answer);

// Step 10 of reading an answer: the first rule that matches.
enum class AnswerKind {
  kTooShort,     // under 2 bytes: the version is cleared
  kFlushed,
  kDropped,      // networked, and nothing at its place of 02 92 22 "*" "S" "|"
  kNak,
  kAcknowledge,
  kInventory,    // networked inventory after the ping that followed the request
  kNotStatus,    // RS232, not "*" at both ends: the status bytes become 0
  kStatus,
};
AnswerKind ClassifyAnswer(std::span<const std::uint8_t> answer, int detected_mode, bool inventory_requested);

// InventoryComplete: the text holds "|*" (cut behind it) or CR LF (unless universal firmware without
// QJX2Only); a "*S" before either means it is no inventory. Returns the length to keep.
std::optional<std::size_t> InventoryComplete(std::string_view text, bool universal, bool qjx2_only);
// Whether an RS232 inventory (dash line first) has come in whole. Its first line ends with CR LF at
// once, so a CR LF counts only once it ends the line of the template list (the line after the first
// CR that holds the ":"): a text cut inside the list is waiting for the rest.
bool RS232InventoryWhole(std::string_view text, bool universal, bool qjx2_only);
// The dash line that begins an RS232 inventory.
bool IsRS232Inventory(std::span<const std::uint8_t> answer);
// The payload of a networked inventory frame (bytes 3 to length - 3), cut to the text's size.
std::string LinkaraInventoryText(std::span<const std::uint8_t> answer);
// Where the template list starts (the position handed to the template test), or nullopt.
std::optional<std::size_t> RS232TemplateListStart(std::string_view text);
std::optional<std::size_t> LinkaraTemplateListStart(std::string_view text);

}  // namespace zav::printer::download
