/*
 * Checks trimming and caseless comparison at their edges: text that is all blanks or empty, a
 * caller's own set of blanks, and bytes that only look like a pair of cases.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextTest, TrimTakesBlanksFromBothEndsOnly) {
  EXPECT_EQ(trim("  key = value \t\r\n"), "key = value");
  EXPECT_EQ(trim("\v\fx\f"), "x");
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim("\x01a\x01"), "\x01a\x01") << "only the blanks";
  EXPECT_EQ(trim("--a--", "-"), "a");
  EXPECT_EQ(trim_right("  a \r\n"), "  a");
  EXPECT_EQ(trim_right("\r\n"), "");
}

TEST(TextTest, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(equal_ignoring_case("Port", "pORT"));
  EXPECT_TRUE(equal_ignoring_case("", ""));
  EXPECT_FALSE(equal_ignoring_case("Port", "Ports"));
  // These lie 0x20 apart, as 'A' and 'a' do, so folding by flipping that bit would wrongly match
  // them.
  EXPECT_FALSE(equal_ignoring_case("[", "{")) << "'[' is not a capital of '{'";
  EXPECT_FALSE(equal_ignoring_case("@", "`"));
  EXPECT_FALSE(equal_ignoring_case("\xC4", "\xE4")) << "no locale folds bytes above ASCII";
  EXPECT_TRUE(starts_with_ignoring_case("\\\\.\\com3", "\\\\.\\COM"));
  EXPECT_TRUE(starts_with_ignoring_case("lpt", "LPT"));
  // A text shorter than the prefix never starts with it.
  EXPECT_FALSE(starts_with_ignoring_case("LP", "LPT"));
}

}  // namespace
}  // namespace platform
