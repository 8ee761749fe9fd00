/*
 * Checks how template ids are pulled out of SLF files and compared with the inventory a printer
 * reports. The ids found in each file are joined with commas into a table entry, the printer's
 * text is reduced to the same form, and the two are compared. The tests dwell on short input,
 * files that cannot be opened, and indexes out of range.
 */
#include "printer/download/slf_templates.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"

namespace zav::printer::download {
namespace {

std::vector<std::uint8_t> Of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SLFTemplatesTest, TemplateListSkipsXIdsAndTheLastFiveBytes) {
  EXPECT_EQ(TemplateList(Of("head^T|A1|data^T|xB|^T|C3|more")), "A1,C3");
  EXPECT_EQ(TemplateList(Of("no templates")), "");
  EXPECT_EQ(TemplateList(Of("^T|AB")), "");  // too short: no position 0 to size-6
  // Six bytes leave position 0 as the one place to look. The id then runs to the end of the data,
  // without a closing bar.
  EXPECT_EQ(TemplateList(Of("^T|ABC")), "ABC");
  const std::string many = [] {
    std::string s;
    // Ten ids of 3 characters, ninety of 4 and 99 commas make 489 characters, well past 255.
    for (int i = 0; i < 100; ++i) s += "^T|ID" + std::to_string(i) + "|";
    return s;
  }();
  EXPECT_GT(TemplateList(Of(many)).size(), 255u);  // kept whole
}

TEST(SLFTemplatesTest, ReadAllSLFTemplates) {
  platform::testing::TempFolder folder;
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. It holds 12 bytes, so the second marker, at position 6, is at the last place
  // searched.
  std::ofstream(folder.path() / "A.SLF") << "^T|A1|^T|A2|";
  const std::array<std::string, 4> names{"A.SLF", "MISSING.SLF", "", ""};
  EXPECT_EQ(ReadAllSLFTemplates(1, 0, names, folder.path()).result, 0);
  // A first argument of 3 with no files to read gives result 3, while 1 in the same place gives 0.
  EXPECT_EQ(ReadAllSLFTemplates(3, 0, names, folder.path()).result, 3);
  const auto read = ReadAllSLFTemplates(3, 2, names, folder.path());
  // The missing file is logged but does not turn the result into an error, and the first file's
  // entry is still filled.
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.table.lists[0], "A1,A2");
  EXPECT_EQ(read.table.counts[0], 2);
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0].text, "CANNOT Open  MISSING.SLF");
}

// A name that leads to a folder, or to nothing at all, is a file that cannot be opened, never a
// read that throws.
TEST(SLFTemplatesTest, AFolderOrNoNameIsLoggedAsNotOpened) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directory(folder.path() / "LogFiles");
  const std::array<std::string, 4> names{"LogFiles", "", "", ""};
  const auto read = ReadAllSLFTemplates(3, 2, names, folder.path());
  ASSERT_EQ(read.lines.size(), 2u);
  EXPECT_EQ(read.lines[0].text, "CANNOT Open  LogFiles");
  // The empty name lies within the count of two, so it is tried and logged like any other.
  EXPECT_EQ(read.lines[1].text, "CANNOT Open  ");
  EXPECT_EQ(read.table.lists[0], "");
}

TEST(SLFTemplatesTest, InventoryIdsDropBreaksAndStopAtX) {
  EXPECT_EQ(InventoryIds("A1,\r\n A2|rest", 0), "A1,A2");
  // The x ends the list, and the comma in front of it is dropped too.
  EXPECT_EQ(InventoryIds("A1,A2,xB9,C", 0), "A1,A2");
  // An x in the very first place is skipped and does not end the list.
  EXPECT_EQ(InventoryIds("xA1|", 0), "A1");
  EXPECT_EQ(InventoryIds("..A1", 2), "A1");
  // A start beyond the end of the text gives an empty list.
  EXPECT_EQ(InventoryIds("A1", 9), "");
}

TEST(SLFTemplatesTest, TestAgainstTheExpectedList) {
  SLFTemplateTable table;
  table.lists = {"A1,A2", "B1", "", ""};
  std::array<bool, 4> results{};
  EXPECT_TRUE(TestSLFTemplates("A1,\r\nA2|", 0, table, 0, 2, true, results));
  EXPECT_TRUE(results[0]);
  // A failed comparison is written to the results too, so the true left by the call before is
  // replaced.
  EXPECT_FALSE(TestSLFTemplates("A1|", 0, table, 0, 2, true, results));
  EXPECT_FALSE(results[0]);
  // Without retransmission the last SLF's list is expected.
  EXPECT_TRUE(TestSLFTemplates("B1|", 0, table, 0, 2, false, results));
  EXPECT_TRUE(results[1]);
  // An empty expected entry fails even against empty text, although the two would compare equal.
  EXPECT_FALSE(TestSLFTemplates("", 0, table, 2, 3, true, results));  // empty entry
  // Index 7 is beyond the four entries, and the answer is false.
  EXPECT_FALSE(TestSLFTemplates("A1", 0, table, 7, 2, true, results));
}

}  // namespace
}  // namespace zav::printer::download
