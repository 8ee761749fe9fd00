/*
 * Checks how the expert mode is switched by a typed code or by escape, and which tool buttons show
 * as a result. ExpertEnter and ExpertEscape change expert_mode in the code list passed to them and
 * return the entry's and buttons' new state, so each test looks at both. ActivationButtons is
 * tested alone, from switches and a flag.
 */
#include "printer/download/adl_expert_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace zav::printer::download {
namespace {

// Returns a fresh list each time, because the calls under test change its expert_mode.
AccessCodeList Codes() {
  AccessCodeList codes;
  codes.SetSlot(0, "Feul.Fsbcsea");
  codes.SetSlot(1, "Cmix.Zsmthzckte");
  codes.SetSlot(2, "tulq");
  codes.SetSlot(3, "TULQ");
  return codes;
}

const ToolButtonStates kAllShown{true, false, true, true, true, true};

TEST(ExpertModeTest, EachCodeShowsTheFourButtons) {
  for (const char* code : {"Feul.Fsbcsea", "Cmix.Zsmthzckte", "tulq", "TULQ"}) {
    AccessCodeList codes = Codes();
    const ExpertKeyResult result = ExpertEnter(codes, {true, false, false}, code);
    EXPECT_TRUE(codes.expert_mode) << code;
    EXPECT_TRUE(result.clear_entry);
    EXPECT_TRUE(result.entry_visible);
    EXPECT_EQ(result.buttons, kAllShown) << code;
  }
}

TEST(ExpertModeTest, OtherLinesLeaveTheModeOff) {
  struct Row {
    std::string line;
    bool entry_visible;
  } rows[] = {{"tulQ", true},  // another case
              {"Tulq", true},
              {"", false},  // an empty line hides the entry
              {"wrong", true},
              {std::string(300, 'x'), true},
              {"tulq" + std::string(296, ' '), true}};
  for (const Row& row : rows) {
    AccessCodeList codes = Codes();
    // Starts switched on, so the check below proves that a wrong line turns the mode off and does
    // not merely leave it off.
    codes.expert_mode = true;
    const ExpertKeyResult result = ExpertEnter(codes, {false, false, false}, row.line);
    // Prints the length, as some lines are 300 characters long.
    EXPECT_FALSE(codes.expert_mode) << row.line.size();
    EXPECT_FALSE(result.clear_entry);  // a wrong code stays in the entry
    EXPECT_EQ(result.entry_visible, row.entry_visible);
    EXPECT_EQ(result.buttons, (ToolButtonStates{true, false, false, true, false, false}));
  }
  // A code as long as a slot allows still matches.
  AccessCodeList codes = Codes();
  codes.SetSlot(5, std::string(255, 'k'));
  // The comma makes the call run first; only then is the mode read and tested.
  EXPECT_TRUE((ExpertEnter(codes, {}, std::string(255, 'k')), codes.expert_mode));
}

TEST(ExpertModeTest, EscapeUnderTheMinimalInterfaceShowsNoServiceButton) {
  AccessCodeList codes = Codes();
  // Turns the mode on first, so that escape has something to undo. Unlike a wrong code, escape
  // also hides the entry.
  ExpertEnter(codes, {true, false, false}, "TULQ");
  const ExpertKeyResult result = ExpertEscape(codes, {true, false, false});
  EXPECT_FALSE(codes.expert_mode);
  EXPECT_FALSE(result.entry_visible);
  EXPECT_FALSE(result.buttons.setup);
  EXPECT_FALSE(result.buttons.finish_stop);
  EXPECT_FALSE(result.buttons.stop_polling);
  // A wrong code does the same.
  EXPECT_FALSE(ExpertEnter(codes, {true, false, false}, "nope").buttons.setup);
}

TEST(ExpertModeTest, ActivationFollowsTheSwitches) {
  EXPECT_EQ(ActivationButtons({false, true, false}, false), (ToolButtonStates{true, false, false, true, true, false}));
  EXPECT_EQ(ActivationButtons({true, false, true}, false), (ToolButtonStates{false, false, false, false, false, true}));
  // The same switches as in the first test, yet the third flag is false here and true in
  // kAllShown.
  EXPECT_EQ(ActivationButtons({true, false, false}, true), (ToolButtonStates{true, false, false, true, true, true}));
}

}  // namespace
}  // namespace zav::printer::download
