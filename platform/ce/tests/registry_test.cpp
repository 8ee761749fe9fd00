/*
 * Exercises the registry through its public calls on a real file in a temporary Windows directory,
 * and the text format directly through parse and format. The file tests cover reading back, file
 * mode, deletion, missing keys and damaged content. Some write the file by hand to get content
 * that the calls themselves would not produce.
 */
#include "platform/ce/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"

namespace platform::ce {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  platform::testing::TempFolder folder_;
  // Declared after folder_ because it uses its path; destruction in reverse order restores the
  // variable before the folder goes.
  platform::testing::ScopedEnv windir_{"WINDIR", folder_.path().string()};
};

TEST_F(RegistryTest, ValuesOfEveryTypeReadBackWithCaseFreeNames) {
  // Two strings, "a" and "b", each with its NUL, then the closing NUL: ten bytes.
  const RegValue multi{RegType::kMultiString, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}};
  // Holds a zero byte and a newline byte, which would cut or split the line if the data were not
  // written as hex.
  const RegValue binary{RegType::kBinary, {0x00, 0xFF, 0x0A}};
  ASSERT_TRUE(RegSetValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Dll", StringValue(u"zavdownload.dll")));
  // Four different bytes, so a mistake in the byte order shows.
  ASSERT_TRUE(RegSetValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Count", DwordValue(0x12345678)));
  ASSERT_TRUE(RegSetValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Multi", multi));
  ASSERT_TRUE(RegSetValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Blob", binary));
  EXPECT_EQ(RegQueryString(u"DRIVERS\\usb\\clientdrivers\\tamrel", u"DLL"), u"zavdownload.dll");
  EXPECT_EQ(RegQueryValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"dll")->data.size(), 32u) << "(15 + 1) * 2";
  EXPECT_EQ(RegQueryDword(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"count"), 0x12345678u);
  EXPECT_EQ(RegQueryValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Multi"), multi);
  EXPECT_EQ(RegQueryValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Blob"), binary);
  // The parent key was never created itself; its child is found by path alone.
  EXPECT_EQ(RegSubKeys(u"Drivers\\USB\\ClientDrivers"), std::vector<std::u16string>{u"Tamrel"});
}

TEST_F(RegistryTest, TheFileIsPrivateAndSurvivesARewrite) {
  ASSERT_TRUE(RegSetValue(u"Tamrel\\Ports", u"Port1", StringValue(u"ZAV1:")));
  // The second write meets an existing file, so the mode checked below is the one after a rewrite.
  ASSERT_TRUE(RegSetValue(u"Tamrel\\Ports", u"Port2", StringValue(u"ZAV2:")));
  struct stat info {};
  ASSERT_EQ(::stat(RegistryFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(RegDeleteValue(u"tamrel\\ports", u"PORT1"));
  // The same value under other casing is already gone, so there is nothing to delete.
  EXPECT_FALSE(RegDeleteValue(u"Tamrel\\Ports", u"Port1"));
  EXPECT_FALSE(RegQueryValue(u"Tamrel\\Ports", u"Port1").has_value());
  EXPECT_EQ(RegQueryString(u"Tamrel\\Ports", u"Port2"), u"ZAV2:");
  // "Tamrel" has no entry of its own; the call succeeds because "Tamrel\\Ports" lies below it.
  EXPECT_TRUE(RegDeleteKey(u"Tamrel"));
  EXPECT_FALSE(RegKeyExists(u"Tamrel\\Ports"));
}

TEST_F(RegistryTest, AValueIsWrittenIntoAMissingKeyOnlyWhenAsked) {
  // The refused write must not leave an empty key behind either, as the next line checks.
  EXPECT_FALSE(RegSetValue(u"Missing", u"Name", StringValue(u"x"), false));
  EXPECT_FALSE(RegKeyExists(u"Missing"));
  EXPECT_TRUE(RegSetValue(u"Missing", u"Name", StringValue(u"x"), true));
}

TEST_F(RegistryTest, DamagedLinesReadAsMissingValues) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"wrong header", "REGEDIT4\nK 6100\nV 1 6100 610000000\n"},
      {"odd hex", "ZAVREG 1\nK 6100\nV 1 6100 6100000\n"},
      {"unknown type", "ZAVREG 1\nK 6100\nV 9 6100 61000000\n"},
      {"short number", "ZAVREG 1\nK 6100\nV 4 6100 0102\n"},
      {"value before a key", "ZAVREG 1\nV 1 6100 61000000\n"},
      {"not hex", "ZAVREG 1\nK 6100\nV 1 6100 zz000000\n"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(RegistryFile(), std::ios::trunc) << content;
    // In the cases, 6100 is "a" and 61000000 is "a" with its NUL, so an accepted line would show
    // up as value "a" of key "a".
    EXPECT_FALSE(RegQueryValue(u"a", u"a").has_value());
  }
  // The garbage line does not end the current key, so the value after it, 6200 or "b", still
  // belongs to "a".
  std::ofstream(RegistryFile(), std::ios::trunc) << "ZAVREG 1\nK 6100\nV 1 6100 61000000\ngarbage\nV 4 6200 01000000\n";
  EXPECT_EQ(RegQueryString(u"a", u"a"), u"a");
  EXPECT_EQ(RegQueryDword(u"a", u"b"), 1u) << "a damaged line costs only itself";
}

// Needs no fixture, since both functions work on text and touch no file.
TEST(RegistryFormat, ParseReadsWhatFormatWrote) {
  const std::vector<RegKey> keys = {
      {u"Drivers\\Active\\01", {{u"Name", StringValue(u"ZAV1:")}, {u"ClientInfo", DwordValue(7)}}},
      {u"Schl\u00fcssel \u20ac", {{u"", RegValue{RegType::kBinary, {}}}}},
  };
  const auto parsed = ParseRegistry(FormatRegistry(keys));
  ASSERT_EQ(parsed.size(), 2u);
  // Compared member by member because RegKey has no equality operator; RegValue has one.
  EXPECT_EQ(parsed[0].path, keys[0].path);
  EXPECT_EQ(parsed[0].values, keys[0].values);
  // This path has characters outside ASCII, and its one value has neither name nor data, so empty
  // fields must survive the round trip.
  EXPECT_EQ(parsed[1].path, keys[1].path);
  EXPECT_EQ(parsed[1].values, keys[1].values);
}

}  // namespace
}  // namespace platform::ce
