/*
 * Checks the store through which the class editor lists and saves the classes of a printer class
 * table. A scripted prompt answers the file name question and keeps the texts it was shown. The
 * tests run with no table, with unnamed classes and with a few named ones, then read the prompt's
 * records and the remembered file name.
 */
#include "printer/tools/class_table_store.h"

#include <gtest/gtest.h>

namespace zav::printer::tools {
namespace {

class ScriptedClassPrompt final : public ClassFilePrompt {
 public:
  void ShowOkCancel(const std::string& text, const std::string& caption) override {
    boxes.push_back(text + " | " + caption);
  }
  std::optional<std::string> AskSaveName(const std::string& proposed) override {
    proposals.push_back(proposed);
    return answer;
  }
  std::optional<std::string> answer;
  std::vector<std::string> boxes, proposals;
};

class ClassTableStoreTest : public ::testing::Test {
 protected:
  // The store is built while this is still null and sees the table a test creates later, so it
  // must refer to this very pointer; being declared first, the pointer also outlives the store.
  std::unique_ptr<PrinterClassTable> table;
  ScriptedClassPrompt prompt;
  std::string remembered;
  ExceptionLog exceptions;
  ClassTableStore store{table, prompt, remembered, exceptions};
  ClassEditor editor;
};

TEST_F(ClassTableStoreTest, NoPrinterBeforeAndAfterStartUpBuildsTheTable) {
  EXPECT_EQ(store.ClassNames(), std::vector<std::string>(256));
  table = std::make_unique<PrinterClassTable>();
  EXPECT_TRUE(editor.EditExistingClass(store).empty());
  store.SaveThisPC(3);  // an unnamed class
  EXPECT_EQ(prompt.boxes,
            std::vector<std::string>{"No Printer Exists for this Selection!!! | Printer Class Information."});
}

TEST_F(ClassTableStoreTest, NamedClassesAreListedAndSavedByName) {
  table = std::make_unique<PrinterClassTable>();
  table->At(7)->SetName("WQB80");
  table->At(200)->SetName("WQB112");
  EXPECT_EQ(editor.EditExistingClass(store), (std::vector<std::string>{"WQB80", "WQB112"}));

  prompt.answer = "/home/user/classes/WQB80.spc";
  store.SaveThisPC(7);
  EXPECT_EQ(prompt.proposals, std::vector<std::string>{"WQB80"});
  // Only the file name is remembered, without its folder.
  EXPECT_EQ(remembered, "WQB80.spc");
  // An empty answer is a cancelled dialog: the remembered name is replaced, not kept.
  prompt.answer.reset();
  store.SaveThisPC(200);
  EXPECT_EQ(remembered, "No File Selected!");
  // 256 is one past the last of the 256 classes.
  store.SaveThisPC(256);
  EXPECT_EQ(prompt.boxes.back(), "Printer Class Is Out of Range!!! | Printer Class Information.");
}

}  // namespace
}  // namespace zav::printer::tools
