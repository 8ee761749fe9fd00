/*
 * Checks how raw printer answers are recognised and taken apart, in both the RS232 and the
 * networked form. Small helpers build the answers as bytes, LinkaraFrame wraps those of the
 * networked form, and the tests compare the kind, the fields or the offset that comes back.
 * Several cases are cut short or lack one required character, to fix where an answer stops being
 * valid.
 */
#include "printer/download/printer_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "printer/download/linkara_frame.h"

namespace zav::printer::download::printer_answer_test {
namespace {

std::vector<std::uint8_t> Of(const std::string& text) { return {text.begin(), text.end()}; }

// "*S|1|" version "|" five status bytes each with a separator, "?", "P", job, "?*": 29 bytes.
std::string StatusPayload(const std::string& version = "QJX2-107", const std::string& bits = "ABCDE") {
  // The 29 bytes hold for the default arguments: 5 for the head, 8 for the version, 1 separator,
  // 10 for the status fields and 5 for the end.
  std::string payload = "*S|1|" + version + "|";
  // The braces make a string of two characters; round brackets would mean b copies of the
  // separator.
  for (const char b : bits) payload += std::string{b, '|'};
  return payload + "?P ?*";
}

// Gives 25 bytes: 0x02, the two broadcast bytes at 1 and 2, "S" at 3, four digits at 7 to 10 and
// 14 fillers.
std::vector<std::uint8_t> Flushed(std::uint8_t b1, std::uint8_t b2) {
  auto answer = Of(std::string("\x02") + "..S...1234" + std::string(14, 'x'));
  answer[1] = b1;
  answer[2] = b2;
  return answer;
}

TEST(PrinterAnswerTest, FlushedAnswerNeedsItsStructureAnd24Bytes) {
  const auto flushed = CkString4Flush(Flushed(0x11, 0x22));
  ASSERT_TRUE(flushed);
  EXPECT_EQ(flushed->at, 0u);
  EXPECT_EQ(flushed->broadcast, (std::array<std::uint8_t, 2>{0x11, 0x22}));
  auto shifted = Of("zz");
  const auto tail = Flushed(1, 2);
  shifted.insert(shifted.end(), tail.begin(), tail.end());
  // The answer is found behind two bytes of noise, and its offset is counted from the start of the
  // buffer.
  EXPECT_EQ(CkString4Flush(shifted)->at, 2u);
  auto short_one = Flushed(1, 2);
  // 23 bytes is one less than the least length, though the structure is still whole.
  short_one.resize(23);
  EXPECT_FALSE(CkString4Flush(short_one));
  auto no_digit = Flushed(1, 2);
  // Index 9 is the third of the four digits.
  no_digit[9] = 'x';
  EXPECT_FALSE(CkString4Flush(no_digit));
}

TEST(PrinterAnswerTest, StatusAnswerVersionAndBytes) {
  const auto rs232 = ParseStatusAnswer(Of(StatusPayload()));
  EXPECT_EQ(rs232.version, "QJX2-107");
  EXPECT_EQ(rs232.bytes, (StatusBytes{'A', 'B', 'C', 'D', 'E'}));
  EXPECT_EQ(rs232.printer_mode, 1);  // 'D' = 0x44: bit 0x08 clear

  const auto networked = ParseStatusAnswer(LinkaraFrame(Of(StatusPayload("V", "@@@H@")), 0x92));
  EXPECT_EQ(networked.version, "V");
  // The fourth byte "H" is 0x48, so bit 0x08 is set and the mode is 2.
  EXPECT_EQ(networked.printer_mode, 2);

  // An answer that stops inside the status fields gives 0 for the missing bytes.
  const auto cut = ParseStatusAnswer(Of("*S|1|V|A|B"));
  EXPECT_EQ(cut.bytes, (StatusBytes{'A', 'B', 0, 0, 0}));
  // A version runs 20 bytes at most; the copy keeps 1000 bytes.
  std::string long_answer = "*S|1|" + std::string(40, 'v') + "|" + std::string(2000, 'x');
  // The input has 5 + 40 + 1 + 2000 = 2046 bytes, well over both limits.
  const auto bounded = ParseStatusAnswer(Of(long_answer));
  EXPECT_EQ(bounded.version, std::string(20, 'v'));
  EXPECT_EQ(bounded.copy.size(), 1000u);
}

TEST(PrinterAnswerTest, Ladder) {
  const auto status_frame = LinkaraFrame(Of(StatusPayload()), 0x92);
  // A text literal works here because it holds no zero byte; the refusal below is given as a byte
  // list, since a string would end at its 0x00.
  auto ack_inside_garbage = Of("\x02\x01\x05\xCD\xFB");
  std::vector<std::uint8_t> long_inventory = LinkaraFrame(Of("^T|A1|" + std::string(40, 'x') + "|*"), 0x92);
  const struct {
    const char* name;
    std::vector<std::uint8_t> answer;
    int mode;
    // Asking for an inventory does not turn each frame into one: a status frame is still taken as
    // status.
    bool inventory_requested;
    AnswerKind kind;
  } cases[] = {
      {"one byte", {0x02}, 1, false, AnswerKind::kTooShort},
      {"flushed in either mode", Flushed(1, 2), 1, false, AnswerKind::kFlushed},
      {"flushed rs232", Flushed(1, 2), 2, false, AnswerKind::kFlushed},
      {"networked noise", Of("abcdefgh"), 1, false, AnswerKind::kDropped},
      {"acknowledge", ack_inside_garbage, 1, false, AnswerKind::kAcknowledge},
      {"refusal", {0x02, 0x00}, 1, false, AnswerKind::kNak},
      {"inventory", long_inventory, 1, true, AnswerKind::kInventory},
      {"networked status", status_frame, 1, false, AnswerKind::kStatus},
      {"networked status while inventory asked", status_frame, 1, true, AnswerKind::kStatus},
      {"rs232 status", Of(StatusPayload()), 2, false, AnswerKind::kStatus},
      {"rs232 open end", Of("*S|1|V"), 2, false, AnswerKind::kNotStatus},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyAnswer(c.answer, c.mode, c.inventory_requested), c.kind) << c.name;
}

TEST(PrinterAnswerTest, InventoryCompleteness) {
  // Two entries of 6 characters and the closing "*" make 13, so the length counts the star but not
  // the tail.
  EXPECT_EQ(InventoryComplete("^T|A1|^T|B2|*tail", false, false), 13u);
  EXPECT_EQ(InventoryComplete("line\r\nmore", false, false), 10u);
  // The first flag alone makes a line end insufficient; with the second flag set as well, the
  // whole length of 10 is given again.
  EXPECT_EQ(InventoryComplete("line\r\nmore", true, false), std::nullopt);
  EXPECT_EQ(InventoryComplete("line\r\nmore", true, true), 10u);
  EXPECT_EQ(InventoryComplete("*S|1|x|*", false, false), std::nullopt);
  EXPECT_EQ(InventoryComplete("partial", false, false), std::nullopt);
}

TEST(PrinterAnswerTest, InventoryTextsAndTemplateLists) {
  EXPECT_TRUE(IsRS232Inventory(Of(std::string(20, '-') + "\r\n")));
  // This text lacks both the twentieth dash and the line end.
  EXPECT_FALSE(IsRS232Inventory(Of(std::string(19, '-'))));
  EXPECT_EQ(LinkaraInventoryText(LinkaraFrame(Of("^T|A1|"))), "^T|A1|");
  EXPECT_EQ(LinkaraInventoryText(Of("abc")), "");
  // "head", the line end and "Lib:" take 9 characters, so the result points at the first "^".
  EXPECT_EQ(RS232TemplateListStart("head\rLib:^T|A1|"), 9u);
  EXPECT_EQ(RS232TemplateListStart("head\rLib:\r"), std::nullopt);
  EXPECT_EQ(RS232TemplateListStart("no line end"), std::nullopt);
  const std::string linkara = "x\rLI5" + std::string(12, '.') + ":^T|A1|";
  // The line begins at 2, and "LI5" with its 12 dots takes 15 characters, so the result is the
  // colon itself, not the character after it as in the RS232 list.
  EXPECT_EQ(LinkaraTemplateListStart(linkara), 2u + 15u);
  EXPECT_EQ(LinkaraTemplateListStart("x\rLI5:"), std::nullopt);
}

}  // namespace
}  // namespace zav::printer::download::printer_answer_test
