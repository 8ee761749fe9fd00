#pragma once
// The texts of the printer's five status bytes, as the status window shows them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zav::printer::editor {

struct StatusBitText {
  std::uint8_t bit;
  const char* set;
  const char* clear;
};

// Bytes 1 to 5 (index 0 to 4): the bits with meaning and their texts, highest bit first.
std::span<const StatusBitText> StatusBitTexts(int byte_index);
// The shown texts of one byte, one per bit of StatusBitTexts.
std::vector<std::string> DecodeStatusByte(int byte_index, std::uint8_t value);

// The job label from the answer: nothing when no 'P' stands 25 bytes after the first '*'.
std::string JobText(std::span<const std::uint8_t> answer, bool system_error, bool& has_text);

}  // namespace zav::printer::editor
