/*
 * Exercises PortTable against a real profile file. The fixture points WINDIR at a temporary
 * folder, so loads and saves that name just kPortTableFile end up at TableFile(). A typical test
 * writes raw text or starts without a file, builds a table, calls SavePortOrder() and then looks
 * at the result through the profile API, the raw bytes or a fresh Load().
 */
#include "validator/common/port_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/testing/scoped_env.h"

namespace zav {
namespace {

// A private Windows directory for the port table file.
class PortTableTest : public ::testing::Test {
 protected:
  std::filesystem::path TableFile() const { return windir_.path() / kPortTableFile; }

  void WriteTableFile(const std::string& content) const {
    // Binary mode puts the line ends on disk exactly as the test spells them. The temporary stream
    // closes at the end of the statement, so a Load() that follows sees the whole content.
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
      // Position 1 gives 'A' and 20 gives 'T', so a saved order reads as a string of letters.
      table.SetEntry(position, std::string(1, static_cast<char>('A' + position - 1)));
    }
    return table;
  }

  // A table read from the file, as the programs read it.
  static PortTable Loaded() {
    PortTable table;
    table.Load();
    return table;
  }

  // Position and expected name of some entries.
  using Entries = std::vector<std::pair<int, std::string>>;
  static void ExpectEntries(const PortTable& table, const Entries& expected) {
    for (const auto& [position, name] : expected) {
      EXPECT_EQ(table.Entry(position), name) << "entry " << position;
    }
  }

  platform::testing::TempEnvFolder windir_{"WINDIR"};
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
  const PortTable table = Loaded();
  for (int position = 1; position <= kPortTableEntries; ++position) {
    EXPECT_EQ(table.Entry(position), DefaultPortName(position)) << position;
  }
  EXPECT_FALSE(std::filesystem::exists(TableFile()));
}

TEST_F(PortTableTest, LoadTakesValuesDefaultsEmptyKeysAndCutsLongNames) {
  // INDEX3 is cut to nine characters, /dev/ttyU; \\.\COM12 has exactly nine and survives. The
  // empty INDEX2 and the absent INDEX5 and INDEX20 fall back to their defaults.
  WriteTableFile(
      "[COMPORT]\r\n"
      "INDEX1=COM7\r\n"
      "INDEX2=\r\n"
      "INDEX3=/dev/ttyUSB0123\r\n"
      "INDEX4=\\\\.\\COM12\r\n");
  ExpectEntries(Loaded(), {{1, "COM7"},
                           {2, "COM2"},
                           {3, "/dev/ttyU"},
                           {4, "\\\\.\\COM12"},
                           {5, "COM5"},
                           {20, "\\\\.\\COM20"}});
}

TEST_F(PortTableTest, ClearEmptiesEveryEntry) {
  PortTable table = Lettered();
  table.Clear();
  for (int position = 1; position <= kPortTableEntries; ++position)
    EXPECT_EQ(table.Entry(position), "");
}

// Position 1 is already in front, so like the out-of-range values it leaves no file behind.
TEST_F(PortTableTest, SavePortOrderOutsideTwoToTwentyWritesNothing) {
  const PortTable table = Lettered();
  for (int position : {-1, 0, 1, 21}) {
    table.SavePortOrder(position);
    EXPECT_FALSE(std::filesystem::exists(TableFile())) << position;
  }
}

// Finding 5 puts E first, moves A to D down one place and leaves F onward alone.
TEST_F(PortTableTest, SavePortOrderMovesTheFoundPortToTheFront) {
  const struct {
    int found;
    std::string order;
  } cases[] = {
      {2, "BACDEFGHIJKLMNOPQRST"}, {5, "EABCDFGHIJKLMNOPQRST"}, {20, "TABCDEFGHIJKLMNOPQRS"}};
  for (const auto& c : cases) {
    // Without this, keys left by the previous case could hide one that was not written.
    std::filesystem::remove(TableFile());
    Lettered().SavePortOrder(c.found);
    for (int position = 1; position <= kPortTableEntries; ++position) {
      EXPECT_EQ(Stored(position), std::string(1, c.order[static_cast<std::size_t>(position - 1)]))
          << "found " << c.found << ", key " << position;
    }
  }
}

TEST_F(PortTableTest, SavedNamesAreWrittenBackVerbatim) {
  Loaded().SavePortOrder(12);
  EXPECT_NE(ReadTableFile().find("INDEX1=\\\\.\\COM12"), std::string::npos) << ReadTableFile();

  // Entry 12 now holds what was in 11; 13 lies past the found port and is unchanged.
  ExpectEntries(Loaded(),
                {{1, "\\\\.\\COM12"}, {2, "COM1"}, {12, "\\\\.\\COM11"}, {13, "\\\\.\\COM13"}});
}

// The defaults COM1 and COM2 were not in the file, yet the save writes them once COM33 moves ahead
// of them.
TEST_F(PortTableTest, SavePortOrderKeepsOtherContent) {
  WriteTableFile("[OTHER]\nKEEP=1\n[COMPORT]\nINDEX3=COM33\n");
  Loaded().SavePortOrder(3);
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
