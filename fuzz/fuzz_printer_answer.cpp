// The download's answer ladder on arbitrary printer answers: every copy and position stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "printer/download/printer_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::printer::download;
  if (size == 0) return 0;
  // One byte carries all the choices: its remainder by 3 is the mode, and bits 2, 3 and 4 are
  // separate flags. 0x0D gives mode 1 with bits 2 and 3 set.
  const std::uint8_t mode = data[0] % 3;
  const std::span<const std::uint8_t> answer(data + 1, size - 1);
  const AnswerKind kind = ClassifyAnswer(answer, mode, (data[0] & 4) != 0);
  if (kind == AnswerKind::kTooShort && answer.size() >= 2) std::abort();
  const StatusAnswer status = ParseStatusAnswer(answer);
  if (status.copy.size() > kAnswerCopySize || status.version.size() > kPrinterVersionSize) std::abort();
  // Twelve bytes from the reported position must lie inside the answer, so one of 20 bytes allows
  // positions up to 8.
  if (const auto flushed = CkString4Flush(answer); flushed && flushed->at + 12 > answer.size()) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
  // The count to keep may equal the text's size, unlike the list starts below, which must point at
  // a character.
  if (const auto keep = InventoryComplete(text, data[0] & 8, data[0] & 16); keep && *keep > text.size()) std::abort();
  if (LinkaraInventoryText(answer).size() > kInventoryTextSize) std::abort();
  for (const auto start : {RS232TemplateListStart(text), LinkaraTemplateListStart(text)}) {
    if (start && *start >= text.size()) std::abort();
  }
  return 0;
}
