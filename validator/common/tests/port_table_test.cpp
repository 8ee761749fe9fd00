#include "validator/common/port_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/profile.h"

namespace zav {
namespace {

// A private Windows directory for the port table file.
class PortTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("WINDIR")) old_windir_ = old;
    char pattern[] = "/tmp/zav-windir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    windir_ = pattern;
    setenv("WINDIR", windir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_windir_) {
      setenv("WINDIR", old_windir_->c_str(), 1);
    } else {
      unsetenv("WINDIR");
    }
    std::filesystem::remove_all(windir_);
  }

  std::filesystem::path TableFile() const { return windir_ / kPortTableFile; }

  void WriteTableFile(const std::string& content) const {
    std::ofstream(TableFile(), std::ios::binary) << content;
  }

  std::string ReadTableFile() const {
    std::ifstream in(TableFile(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static std::string Stored(int position) {
    return platform::get_private_profile_string(kPortTableSection, PortTableKey(position), "<none>",
                                                256, kPortTableFile);
  }

  // Entries "A".."T".
  static PortTable Lettered() {
    PortTable table;
    for (int position = 1; position <= kPortTableEntries; ++position) {
      table.SetEntry(position, std::string(1, static_cast<char>('A' + position - 1)));
    }
    return table;
  }

  std::filesystem::path windir_;
  std::optional<std::string> old_windir_;
};

TEST(PortTableNames, DefaultsAndKeys) {
  const struct {
    int position;
    const char* name;
    const char* key;
  } cases[] = {{1, "COM1", "INDEX1"},
               {9, "COM9", "INDEX9"},
               {10, "\\\\.\\COM10", "INDEX10"},
               {20, "\\\\.\\COM20", "INDEX20"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultPortName(c.position), c.name);
    EXPECT_EQ(PortTableKey(c.position), c.key);
  }
}

TEST_F(PortTableTest, NoFileGivesTheDefaultsAndCreatesNothing) {
  PortTable table;
  table.Load();
  for (int position = 1; position <= kPortTableEntries; ++position) {
    EXPECT_EQ(table.Entry(position), DefaultPortName(position)) << position;
  }
  EXPECT_FALSE(std::filesystem::exists(TableFile()));
}

TEST_F(PortTableTest, LoadTakesValuesDefaultsEmptyKeysAndCutsLongNames) {
  WriteTableFile(
      "[COMPORT]\r\n"
      "INDEX1=COM7\r\n"
      "INDEX2=\r\n"
      "INDEX3=/dev/ttyUSB0123\r\n"
      "INDEX4=\\\\.\\COM12\r\n");
  PortTable table;
  table.Load();
  EXPECT_EQ(table.Entry(1), "COM7");
  EXPECT_EQ(table.Entry(2), "COM2");
  EXPECT_EQ(table.Entry(3), "/dev/ttyU");
  EXPECT_EQ(table.Entry(4), "\\\\.\\COM12");
  EXPECT_EQ(table.Entry(5), "COM5");
  EXPECT_EQ(table.Entry(20), "\\\\.\\COM20");
}

TEST_F(PortTableTest, ClearEmptiesEveryEntry) {
  PortTable table = Lettered();
  table.Clear();
  for (int position = 1; position <= kPortTableEntries; ++position)
    EXPECT_EQ(table.Entry(position), "");
}

TEST_F(PortTableTest, SavePortOrderOutsideTwoToTwentyWritesNothing) {
  const PortTable table = Lettered();
  for (int position : {-1, 0, 1, 21}) {
    table.SavePortOrder(position);
    EXPECT_FALSE(std::filesystem::exists(TableFile())) << position;
  }
}

TEST_F(PortTableTest, SavePortOrderMovesTheFoundPortToTheFront) {
  const struct {
    int found;
    std::string order;
  } cases[] = {
      {2, "BACDEFGHIJKLMNOPQRST"}, {5, "EABCDFGHIJKLMNOPQRST"}, {20, "TABCDEFGHIJKLMNOPQRS"}};
  for (const auto& c : cases) {
    std::filesystem::remove(TableFile());
    Lettered().SavePortOrder(c.found);
    for (int position = 1; position <= kPortTableEntries; ++position) {
      EXPECT_EQ(Stored(position), std::string(1, c.order[static_cast<std::size_t>(position - 1)]))
          << "found " << c.found << ", key " << position;
    }
  }
}

TEST_F(PortTableTest, SavedNamesAreWrittenBackVerbatim) {
  PortTable table;
  table.Load();
  table.SavePortOrder(12);
  EXPECT_NE(ReadTableFile().find("INDEX1=\\\\.\\COM12"), std::string::npos) << ReadTableFile();

  PortTable reloaded;
  reloaded.Load();
  EXPECT_EQ(reloaded.Entry(1), "\\\\.\\COM12");
  EXPECT_EQ(reloaded.Entry(2), "COM1");
  EXPECT_EQ(reloaded.Entry(12), "\\\\.\\COM11");
  EXPECT_EQ(reloaded.Entry(13), "\\\\.\\COM13");
}

TEST_F(PortTableTest, SavePortOrderKeepsOtherContent) {
  WriteTableFile("[OTHER]\nKEEP=1\n[COMPORT]\nINDEX3=COM33\n");
  PortTable table;
  table.Load();
  table.SavePortOrder(3);
  EXPECT_EQ(Stored(1), "COM33");
  EXPECT_EQ(Stored(2), "COM1");
  EXPECT_EQ(Stored(3), "COM2");
  EXPECT_EQ(platform::get_private_profile_string("OTHER", "KEEP", "", 10, kPortTableFile), "1");
}

TEST(PortTableEntries, SetEntryKeepsNineCharacters) {
  PortTable table;
  table.SetEntry(7, "/dev/ttyACM10");
  EXPECT_EQ(table.Entry(7), "/dev/ttyA");
  EXPECT_THROW(table.Entry(0), std::out_of_range);
  EXPECT_THROW(table.Entry(21), std::out_of_range);
}

}  // namespace
}  // namespace zav
