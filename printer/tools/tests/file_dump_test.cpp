/*
 * Checks a hex dump from file to listing and back. LoadDump reads a file, lists 16 bytes a line in
 * the layout of DumpLine and hands the text to a sink in batches; DumpBytes and SaveDump turn the
 * listing, edited or not, into bytes again. A short last line is padded with zeros, so the file
 * size has to travel with the text for the save to cut the padding off. Smaller tests cover hex
 * input, searching and the file date label.
 */
#include "printer/tools/file_dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "platform/testing/temp_folder.h"

namespace zav::printer::tools {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// The cast wraps values from 0xFF to 0; the default start 0x41 makes the first 16 bytes read A to
// P.
std::vector<std::uint8_t> Counting(std::size_t count, int first = 0x41) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + static_cast<int>(i));
  return bytes;
}

struct LineCase {
  std::uint64_t offset;
  std::vector<std::uint8_t> bytes;
  std::string line;
};

TEST(DumpLine, Table) {
  // The offset takes ten hex digits, and a short line is filled with zero pairs. The text column
  // stops at the first zero byte, so 00 41 42 shows no text at all. CR, LF, FF and VT each become
  // \x01, while tab, 0x80 and 0xFF stay as they are. The "b" stands in its own literal because \x
  // would take it as a hex digit.
  const LineCase cases[] = {
      {0, Counting(16), "0000000000 || 4142 4344 4546 4748  494A 4B4C 4D4E 4F50  || ABCDEFGHIJKLMNOP"},
      {16, Bytes({0x51}), "0000000010 || 5100 0000 0000 0000  0000 0000 0000 0000  || Q"},
      {0x1234567890, Bytes({0x00, 0x41, 0x42}),
       "1234567890 || 0041 4200 0000 0000  0000 0000 0000 0000  || "},
      {32, Bytes({'a', '\r', '\n', '\f', '\v', 'b', 0, 'c'}),
       "0000000020 || 610D 0A0C 0B62 0063  0000 0000 0000 0000  || a\x01\x01\x01\x01"
       "b"},
      {48, Bytes({0xFF, 0x09, 0x80}),
       "0000000030 || FF09 8000 0000 0000  0000 0000 0000 0000  || \xFF\t\x80"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(DumpLine(c.offset, c.bytes), c.line) << c.line;
}

TEST(HexText, ValidationAndUpperCase) {
  for (const char* good : {"0d0a", "0D 0A", "", "   ", "abcdef0123456789"})
    EXPECT_TRUE(IsHexText(good)) << good;
  // Hex digits and spaces pass, and so does empty text, but a 0x prefix or a tab is refused.
  for (const char* bad : {"0x0A", "0g", "0A\t", "4|"}) EXPECT_FALSE(IsHexText(bad)) << bad;
  EXPECT_EQ(UpperCased("0d0a ff"), "0D0A FF");
}

TEST(FindText, FromAPositionToTheEnd) {
  const std::string listing = "0D0A 0D0A\nxx0D0A";
  EXPECT_EQ(FindText(listing, "0D0A", 0), 0u);
  // Searching from 4, just after the first match, finds the next at 5; the newline and "xx" put
  // the third at 12.
  EXPECT_EQ(FindText(listing, "0D0A", 4), 5u);
  EXPECT_EQ(FindText(listing, "0D0A", 9), 12u);
  EXPECT_EQ(FindText(listing, "0D0A", 13), std::nullopt);
  EXPECT_EQ(FindText(listing, "0d0a", 0), std::nullopt);  // case-sensitive
  EXPECT_EQ(FindText(listing, "D0", 0), 1u);              // odd nibbles match too
  EXPECT_EQ(FindText(listing, "0D", 99), std::nullopt);
}

class RecordingSink : public DumpSink {
 public:
  void Opened(std::uint64_t size) override { sizes.push_back(size); }
  void Lines(std::string_view text) override {
    text_ += text;
    ++batches;
  }
  void Progress(std::size_t lines) override { progress.push_back(lines); }
  std::string text_;
  std::vector<std::uint64_t> sizes;
  std::vector<std::size_t> progress;
  int batches = 0;
};

class LoadDumpTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::vector<std::uint8_t>& bytes, const char* name = "f.bin") {
    const auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  platform::testing::TempFolder folder_;
  RecordingSink sink_;
};

TEST_F(LoadDumpTest, LinesPerSize) {
  struct Case {
    std::size_t size;
    std::size_t lines;
  };
  for (const Case c : {Case{0, 0}, Case{16, 1}, Case{17, 2}, Case{1600, 100}}) {
    RecordingSink sink;
    // Batches of 7 lines do not divide 100 evenly, so the last, partly filled batch must be
    // delivered too.
    const auto result = LoadDump(Write(Counting(c.size, 1)), sink, 7);
    EXPECT_EQ(result.status, DumpResult::Status::kLoaded);
    EXPECT_EQ(result.lines, c.lines) << c.size;
    EXPECT_EQ(result.size, c.size);
    EXPECT_EQ(static_cast<std::size_t>(std::count(sink.text_.begin(), sink.text_.end(), '\n')), c.lines);
  }
}

TEST_F(LoadDumpTest, SeventeenBytesEndWithFifteenZeroPairs) {
  LoadDump(Write(Counting(17)), sink_);
  EXPECT_EQ(sink_.text_,
            "0000000000 || 4142 4344 4546 4748  494A 4B4C 4D4E 4F50  || ABCDEFGHIJKLMNOP\n"
            "0000000010 || 5100 0000 0000 0000  0000 0000 0000 0000  || Q\n");
}

TEST_F(LoadDumpTest, ProgressEveryHundredLinesAndBatches) {
  LoadDump(Write(Counting(16 * 250 + 3)), sink_, 100);
  EXPECT_EQ(sink_.progress, (std::vector<std::size_t>{100, 200}));
  EXPECT_EQ(sink_.batches, 3);
}

TEST_F(LoadDumpTest, MissingFileCannotOpenAndDirectoryIsAReadError) {
  EXPECT_EQ(LoadDump(folder_.path() / "none", sink_).status, DumpResult::Status::kCannotOpen);
  // A missing file fails before Opened is called, so the sink has no size to show.
  EXPECT_TRUE(sink_.sizes.empty());
  EXPECT_EQ(LoadDump(folder_.path(), sink_).status, DumpResult::Status::kReadError);
}

TEST_F(LoadDumpTest, UneditedDumpSavedBackIsByteIdentical) {
  for (std::size_t size : {0u, 1u, 16u, 17u, 4099u}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    RecordingSink sink;
    LoadDump(Write(bytes), sink);
    const auto out = folder_.path() / "out.dat";
    // The text column loses information, so equality needs the hex column as the source and the
    // size to trim the padding: 17 bytes are listed as 32.
    ASSERT_EQ(SaveDump(sink.text_, size, out), SaveResult::kSaved);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, bytes) << size;
  }
}

TEST(DumpBytes, EditedHexColumnAndBrokenLines) {
  const std::string line = "0000000000 || 4142 4344 4546 4748  494A 4B4C 4D4E 4F50  || ABCDEFGHIJKLMNOP\n";
  std::string edited = line;
  edited.replace(edited.find("4142"), 4, "0D0A");
  // Only the hex column was changed and the text column still reads ABC, yet the bytes follow the
  // hex; size 3 takes 0D 0A 43.
  const auto bytes = DumpBytes(edited, 3);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, Bytes({0x0D, 0x0A, 0x43}));

  std::string short_line = line;
  short_line.replace(short_line.find("4142"), 4, "41");
  std::string long_line = line;
  long_line.replace(long_line.find("4142"), 4, "414243");
  std::string odd = line;
  odd.replace(odd.find("4142"), 4, "41424");
  // A first group of one, three or two and a half bytes breaks the fixed layout, and the whole
  // listing is refused.
  for (const std::string& bad : {short_line, long_line, odd, std::string("no columns\n")}) {
    EXPECT_EQ(DumpBytes(bad, 16), std::nullopt) << bad;
  }
  EXPECT_EQ(DumpBytes(line, 17), std::nullopt);  // shorter than the loaded size
}

TEST(SaveDump, BadListingWritesNothingAndAFailedWriteIsReported) {
  platform::testing::TempFolder folder;
  const auto out = folder.path() / "out.dat";
  // A listing that does not parse must leave no file, even when the size to write is 0.
  EXPECT_EQ(SaveDump("broken\n", 0, out), SaveResult::kBadListing);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(SaveDump("", 0, folder.path() / "no-folder" / "out.dat"), SaveResult::kWriteFailed);
  EXPECT_EQ(SaveDump("", 0, out), SaveResult::kSaved);
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
  // A single entry in the folder shows that no temporary file is left beside out.dat.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(FileDateText, Layout) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "f";
  std::ofstream(path) << "x";
  const std::string text = FileDateText(path);
  ASSERT_EQ(text.size(), std::string("File Date:12/04/2008 ").size());
  EXPECT_EQ(text.rfind("File Date:", 0), 0u);
  // The label takes 10 characters and the two digits after it end at index 11, so the first slash
  // is at 12.
  EXPECT_EQ(text[12], '/');
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(FileDateText(folder.path() / "none"), "");
}

}  // namespace
}  // namespace zav::printer::tools
