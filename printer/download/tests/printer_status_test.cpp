/*
 * Checks how the five status bytes of a printer become texts, flags and the content of the status
 * form. The bit table, the helpers and the change watch are tested first by themselves. The form
 * tests then fill a PrinterStatusInput, call UpdatePrinterStatusForm and look at both the returned
 * content and the bytes it left in the StatusWatch. Bytes are numbered from 1 in the bit table but
 * from 0 in the array, so an index is the number less one.
 */
#include "printer/download/printer_status.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zav::printer::download::printer_status_test {
namespace {

// A networked status answer as the comm thread keeps it: three bytes of frame head, "*", fields.
std::string StatusAnswer(char job_marker, char job) {
  std::string payload = "*S|1|QJX2-1.07|";
  payload += "\x41|\x40|\x40|\x40|\x40|";
  // The head and version take 15 bytes and the five fields 10, so the length is already 25 here;
  // the resize holds the marker in place if the version text changes length.
  payload.resize(25, '?');  // "P" lies 25 bytes after the "*"
  payload += job_marker;
  payload += job;
  payload += "?*";
  return payload;
}

TEST(PrinterStatusTest, EveryBitShowsItsSetAndClearText) {
  struct Row {
    int byte;
    std::uint8_t mask;
    const char* set;
    const char* clear;
  };
  const Row rows[] = {
      {1, 0x20, "Printer is Busy!!!", "Printer is Idle."},
      {1, 0x01, "Voltage Error!!!", "Voltage is OK."},
      {2, 0x02, "Buffer Overflow", "Buffer Space OK."},
      {3, 0x08, "Paper In Chute!!!", "Chute Clear."},
      {4, 0x08, "Journal Printing.", "ZYM Print Mode."},
      {4, 0x01, "Paper Low!!!", "Paper Full."},
      {5, 0x08, "XOFF", "Ready To Receive."},
      {5, 0x04, "Printer is Open.", "Printer Pocketed."},
  };
  for (const Row& row : rows) {
    const auto table = StatusBitTable();
    const auto bit = std::find_if(table.begin(), table.end(), [&](const StatusBit& b) {
      return b.byte == row.byte && b.mask == row.mask;
    });
    ASSERT_NE(bit, table.end()) << row.set;
    StatusBytes bytes{};
    EXPECT_EQ(StatusBitText(*bit, bytes), row.clear);
    // Bit 0x40 is set along with the tested one to show that it does not affect the text. For byte
    // 1 and mask 0x20 this stores 0x60 at index 0.
    bytes[static_cast<std::size_t>(row.byte - 1)] = static_cast<std::uint8_t>(0x40 | row.mask);
    EXPECT_EQ(StatusBitText(*bit, bytes), row.set);
  }
}

TEST(PrinterStatusTest, BytesFourAndFiveShowFourBitsEach) {
  // Six entries let the byte numbers 1 to 5 be used directly as an index; entry 0 stays unused.
  int per_byte[6] = {};
  for (const StatusBit& bit : StatusBitTable()) ++per_byte[bit.byte];
  EXPECT_EQ(per_byte[1], 6);
  EXPECT_EQ(per_byte[3], 6);
  EXPECT_EQ(per_byte[4], 4);
  EXPECT_EQ(per_byte[5], 4);
  for (const StatusBit& bit : StatusBitTable()) {
    // The table has no text for bits 0x30 of byte 4 or bits 0x03 of byte 5, which leaves the four
    // entries counted above.
    if (bit.byte == 4) {
      EXPECT_EQ(bit.mask & 0x30, 0);
    }
    if (bit.byte == 5) {
      EXPECT_EQ(bit.mask & 0x03, 0);
    }
  }
}

TEST(PrinterStatusTest, HelpersAreZeroWithoutAnAnswerAndOneForTheError) {
  const StatusBytes errors{0x4F, 0x60, 0x48, 0x40, 0x40};
  // Despite names such as IsHeadOk, 1 means that the error is present. A 0 means either no error
  // or no answer, so a caller has to check for an answer separately.
  for (auto helper : {IsPaperInChute, IsPaperOut, IsPlatenOpen, IsHeadOk, IsVoltOk, IsTempOk}) {
    EXPECT_EQ(helper(false, errors), 0);
    EXPECT_EQ(helper(true, errors), 1);
    EXPECT_EQ(helper(true, StatusBytes{0x40, 0x40, 0x40, 0x40, 0x40}), 0);
  }
}

TEST(PrinterStatusTest, ModeAndOpenFlag) {
  EXPECT_EQ(PrinterModeOf({0x40, 0x40, 0x40, 0x48, 0x40}), 2);
  EXPECT_EQ(PrinterModeOf({0x40, 0x40, 0x40, 0x40, 0x40}), 1);
  EXPECT_TRUE(PrinterOpenFlagged({0x40, 0, 0, 0, 0x44}));
  // Bit 0x04 alone is not enough: 0x40 is missing from the first and the last byte here, and the
  // flag is not reported.
  EXPECT_FALSE(PrinterOpenFlagged({0x00, 0, 0, 0, 0x04}));
}

TEST(PrinterStatusTest, ChangeWatchFollowsTheFlagsAndTheBytes) {
  StatusWatch watch;
  const StatusBytes same{};
  EXPECT_FALSE(HasADLPrinterStatusChanged(watch, same));
  watch.changed = true;
  // The bytes still equal those in the watch, so this result comes from the flag alone, and asking
  // uses the flag up.
  EXPECT_TRUE(HasADLPrinterStatusChanged(watch, same));
  EXPECT_FALSE(watch.changed);
  // With the flag used up, a difference in a single byte is enough.
  EXPECT_TRUE(HasADLPrinterStatusChanged(watch, StatusBytes{0, 0, 0, 0, 1}));
  watch.frozen = true;
  EXPECT_TRUE(HasADLPrinterStatusChanged(watch, same));
}

struct FormCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  bool answered;
  bool flushed;
  int mode;
  std::string answer;
  const char* label1;
  // True when the form shows a message instead of status data; the bit texts are then not
  // compared.
  bool cleared;
};

class StatusFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(StatusFormTest, AnswerLine) {
  const FormCase& c = GetParam();
  StatusWatch watch;
  PrinterStatusInput input;
  input.port = 3;
  input.answered = c.answered;
  input.flushed = c.flushed;
  input.detected_mode = c.mode;
  input.answer = c.answer;
  // Byte 1 is 0x41: bit 0x01 is set, which gives the voltage error at label 5, and bit 0x20 is
  // clear, which gives the idle text at label 0.
  input.bytes = {0x41, 0x40, 0x40, 0x40, 0x40};
  const auto content = UpdatePrinterStatusForm(input, watch);
  EXPECT_EQ(content.label1, c.label1);
  EXPECT_EQ(content.cleared, c.cleared);
  // The caption and the line error counts are expected in each case, even when the status itself
  // is cleared.
  EXPECT_EQ(content.group_caption, " Com 3 Printer Status ");
  EXPECT_EQ(content.label33, "Break->0  Frame->0  RxOverrun->0  TxFull->0  Overrun->0  RxParity->0");
  if (!c.cleared) {
    EXPECT_EQ(content.bit_labels[0], "Printer is Idle.");
    EXPECT_EQ(content.bit_labels[5], "Voltage Error!!!");
    EXPECT_EQ(watch.shown, input.bytes);
  } else {
    // The input bytes were not zero, so zeros here show that a cleared form does not record them
    // as shown.
    EXPECT_EQ(watch.shown, StatusBytes{});
  }
}

// A missing or flushed printer is reported first, even with an answer that would pass. Otherwise
// the "*" must stand at index 0 for RS232 and at index 3, after the frame head, for the networked
// form, so "*A*" fails in mode 1. The raw text drops that star and shows the closing one as a
// space: "*S|1|V*" becomes "S|1|V ".
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFormTest,
    ::testing::Values(
        FormCase{"NoPrinter", false, false, 2, "*A*", "No Printer Found. Status NOT Current!!!", true},
        FormCase{"Flushed", true, true, 2, "*A*", "Printer is Flushed! No Status Data!", true},
        FormCase{"Rs232NoStar", true, false, 2, "xA*", "Printer is NOT Flushed! No Valid Status Data!", true},
        FormCase{"NetworkedNoStar", true, false, 1, "*A*", "Printer is NOT Flushed! No Valid Status Data!",
                 true},
        FormCase{"Rs232", true, false, 2, "*S|1|V*", "Raw Data: S|1|V ", false},
        FormCase{"Networked", true, false, 1, "\x02\x92\x22*S|2|*", "Raw Data: S|2| ", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PrinterStatusTest, JobLabelCases) {
  const StatusBytes ok{0x40, 0x40, 0x40, 0x40, 0x40};
  // 0x50 is the normal 0x40 with bit 0x10 added, and this bit alone turns the batch text into the
  // error text.
  const StatusBytes system_error{0x50, 0x40, 0x40, 0x40, 0x40};
  EXPECT_EQ(JobLabel(StatusAnswer('P', ' '), ok), "No Print Jobs Processed!");
  // A blank job means that nothing was printed, so the error bit has no template to name and is
  // ignored.
  EXPECT_EQ(JobLabel(StatusAnswer('P', ' '), system_error), "No Print Jobs Processed!");
  EXPECT_EQ(JobLabel(StatusAnswer('P', 'B'), ok), "Last Batch Job was: B");
  EXPECT_EQ(JobLabel(StatusAnswer('P', 'B'), system_error), "Print Error in Template B");
  EXPECT_EQ(JobLabel(StatusAnswer('Q', 'B'), ok), std::nullopt);
  // Bytes 0 to 25 remain, which keeps the marker at 25 but loses the job at 26; the result is
  // empty, not a label without a job.
  EXPECT_EQ(JobLabel(StatusAnswer('P', 'B').substr(0, 26), ok), std::nullopt);  // cut before the job
}

TEST(PrinterStatusTest, InventoryShownWhenTemplatesFound) {
  StatusWatch watch;
  PrinterStatusInput input;
  input.answered = true;
  input.detected_mode = 2;
  input.answer = "*S*";
  input.templates_found = true;
  input.inventory = "^T|A1|";
  EXPECT_EQ(UpdatePrinterStatusForm(input, watch).memo, "^T|A1|");
  // The inventory text stays in the input, so the flag alone decides whether it is shown.
  input.templates_found = false;
  EXPECT_EQ(UpdatePrinterStatusForm(input, watch).memo, std::nullopt);
}

}  // namespace
}  // namespace zav::printer::download::printer_status_test
