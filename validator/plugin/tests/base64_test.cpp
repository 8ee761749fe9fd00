/*
 * Checks Base64Encode and Base64Decode against fixed pairs in both directions, then by a round
 * trip over many lengths, and last pins down what the decoder returns for malformed text.
 * Malformed input has no error result here: each such case expects plain bytes, possibly none.
 */
#include "validator/plugin/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Rfc4648Vector {
  const char* plain;
  const char* encoded;
};

constexpr Rfc4648Vector kRfc4648Vectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, EncodesAndDecodesTheRfc4648Vectors) {
  for (const auto& vector : kRfc4648Vectors) {
    SCOPED_TRACE(vector.plain);
    EXPECT_EQ(Base64Encode(Bytes(vector.plain)), vector.encoded);
    EXPECT_EQ(Base64Decode(vector.encoded), Bytes(vector.plain));
  }
}

TEST(Base64Test, EncodesEveryByteValueAndDecodesItBack) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  // Prefix lengths 0 to 256 pass through each remainder modulo 3, so endings with no, one and two
  // pads occur, and the last prefix holds each byte value once.
  for (std::size_t length = 0; length <= all.size(); ++length) {
    const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos);
    ASSERT_EQ(Base64Decode(text), bytes) << "length " << length;
  }
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>{0xFC, 0x05, 0x01, 0xA6, 0x46}), "/AUBpkY=");
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

struct LenientCase {
  const char* what;
  std::string text;
  std::vector<std::uint8_t> bytes;
};

TEST(Base64Test, DecodesLenientlyWithoutEverUnderflowing) {
  // Whole groups of four characters give three bytes each, with pads and unknown characters as
  // zero bits; then one byte is cut from the end for each pad in those groups. "QQ==QUJD" gives 41
  // 00 00 41 42 43 and loses two bytes; "========" has eight pads against six bytes and ends at
  // nothing.
  const LenientCase cases[] = {
      {"a tail shorter than a group is ignored", "Zm9vYg", {0x66, 0x6F, 0x6F}},
      {"a pad in the ignored tail does not count", "Zm9vYQ=", Bytes("foo")},
      {"one pad gives two bytes", "Zm8=", {0x66, 0x6F}},
      {"two pads give one byte", "Zg==", {0x66}},
      {"a line break inside a group is zero bits", "Zm\n8", {0x66, 0x60, 0x3C}},
      {"characters outside the alphabet are zero bits", "Zm9v!!!!", {0x66, 0x6F, 0x6F, 0, 0, 0}},
      {"a line break after the groups is ignored", "Zm9vYmFy\r\n", Bytes("foobar")},
      {"pads in the middle still cut the end", "QQ==QUJD", {0x41, 0x00, 0x00, 0x41}},
      {"as many pads as bytes leave nothing", "A===", {}},
      {"more pads than bytes leave nothing", "====", {}},
      {"twice as many pads leave nothing", "========", {}},
      {"fewer than four characters", "QQ=", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace ostrel
