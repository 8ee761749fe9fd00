/*
 * Runs JudgeCompletion over a table of finished downloads and compares both the text shown and the
 * good flag. Each case depends only on its own row.
 */
#include "printer/download/completion_text.h"

#include <gtest/gtest.h>

namespace zav::printer::download {
namespace {

struct CompletionRow {
  bool answered;
  const char* printer_version;
  int download_type;
  int load_selection;
  bool templates_found;
  const char* text;
  bool good;
};

TEST(JudgeCompletion, OneRuleForTheWindowAndTheEnginesCount) {
  // An unanswered printer passes without a version check. Type 1 expects "L-1", type 2 expects
  // "R-2", and type 3 accepts "other" as well. With a matching version, load selection 2 without
  // templates found is still not good.
  const CompletionRow rows[] = {
      {false, "", 2, 3, false, "Download Complete! Waiting for Next Printer!!!", true},
      {true, "R-2", 2, 1, false, "Download Complete! Waiting for Next Printer!!!", true},
      {true, "L-1", 2, 1, false, "Download Complete! Printer Version DOES NOT MATCH!!!", false},
      {true, "L-1", 1, 1, false, "Download Complete! Waiting for Next Printer!!!", true},
      {true, "R-2", 1, 1, false, "Download Complete! Printer Version DOES NOT MATCH!!!", false},
      {true, "other", 3, 1, false, "Download Complete! Waiting for Next Printer!!!", true},
      {true, "R-2", 2, 2, false, "Download Complete! Cannot Confirm SLF Load!!!", false},
      {true, "R-2", 2, 3, true, "Download Complete! Waiting for Next Printer!!!", true},
      {true, "other", 2, 3, true, "Download Complete! Printer Version DOES NOT MATCH!!!", false},
  };
  for (const CompletionRow& row : rows) {
    // "L-1" and "R-2" are the same for all rows, so swapping these two arguments would turn the
    // type 1 and type 2 results round.
    const Completion judged = JudgeCompletion({row.answered, row.printer_version, row.download_type, "L-1",
                                               "R-2", row.load_selection, row.templates_found});
    EXPECT_EQ(judged.text, row.text) << row.printer_version << " type " << row.download_type;
    EXPECT_EQ(judged.good, row.good) << row.printer_version << " type " << row.download_type;
  }
}

}  // namespace
}  // namespace zav::printer::download
