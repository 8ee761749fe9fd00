/*
 * Checks the table of 256 printer classes and the saving of one class through a file prompt. The
 * scripted prompt records the boxes and the proposed names and returns a preset answer, so a
 * refusal, a cancelled save and a completed save can be told apart without a dialog.
 */
#include "printer/core/printer_classes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zav::printer {
namespace {

class ScriptedClassPrompt final : public ClassFilePrompt {
 public:
  void ShowOkCancel(const std::string& text, const std::string&) override { boxes.push_back(text); }
  std::optional<std::string> AskSaveName(const std::string& proposed) override {
    proposals.push_back(proposed);
    return answer;
  }
  std::vector<std::string> boxes, proposals;
  // Left empty, it plays a user who cancels the save dialog.
  std::optional<std::string> answer;
};

TEST(PrinterClasses, FreshTableHasNoNamedClass) {
  PrinterClassTable table;
  for (int i = 0; i < 256; ++i) {
    ASSERT_NE(table.At(i), nullptr);
    EXPECT_EQ(table.At(i)->Index(), i);
    EXPECT_TRUE(table.At(i)->Name().empty());
    EXPECT_EQ(table.At(i)->Value(), 0);
  }
  // An index just outside 0 to 255 gives null, so callers have to test the pointer.
  EXPECT_EQ(table.At(256), nullptr);
  EXPECT_EQ(table.At(-1), nullptr);
}

TEST(PrinterClasses, SaveThisPC) {
  PrinterClassTable table;
  ExceptionLog exceptions;
  ScriptedClassPrompt prompt;
  std::string remembered;
  struct Case {
    int index;
    const char* box;
  };
  // Slot 3 is in range but has no name yet, which gets a different text from a bad index.
  for (const Case& c :
       {Case{256, "Printer Class Is Out of Range!!!"}, Case{-1, "Printer Class Is Out of Range!!!"},
        Case{3, "No Printer Exists for this Selection!!!"}}) {
    prompt.boxes.clear();
    EXPECT_FALSE(SaveThisPC(table, c.index, prompt, remembered, exceptions));
    EXPECT_EQ(prompt.boxes, std::vector<std::string>{c.box}) << c.index;
  }
  table.At(3)->SetName("WQB80");
  EXPECT_FALSE(SaveThisPC(table, 3, prompt, remembered, exceptions));
  EXPECT_EQ(remembered, "No File Selected!");
  // A single proposal shows that the three refusals above never reached the save prompt.
  EXPECT_EQ(prompt.proposals, std::vector<std::string>{"WQB80"});
  prompt.answer = "/home/user/classes/WQB80.spc";
  EXPECT_TRUE(SaveThisPC(table, 3, prompt, remembered, exceptions));
  // What is remembered is the file name without its folder.
  EXPECT_EQ(remembered, "WQB80.spc");
}

}  // namespace
}  // namespace zav::printer
