/*
 * Builds firmware containers in memory with WriteContainer, varies or damages them and checks what
 * ParseContainer reports: the introduction's texts, the place of the image, the SLF names and, for
 * a refused file, the exact message. Parsing leaves the image scrambled; its bytes are cut out by
 * offset and length and given to UnscrambleBlock with the word used for writing. For a combined
 * container the parsed info then drives UnloadSlfFilesFmVfx, which writes temporary files, and
 * CleanupSLFTempFiles, which removes them. The last tests read from disk, where a FIFO or a folder
 * is refused like a missing file.
 */
#include "printer/download/vfx_container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include "platform/testing/temp_folder.h"
#include "printer/download/testing/vfx_writer.h"

namespace zav::printer::download::vfx_container_test {
namespace {

using testing::ContainerSpec;
using testing::Introduction;
using testing::WriteContainer;

constexpr std::uint32_t kWord = 0x12345678;

std::vector<std::uint8_t> Image(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

// Here the tag comes before the type, but in Introduction it comes after it; both are strings, so
// a swap would compile.
std::vector<std::uint8_t> Container(const std::string& tail, const std::string& tag = "QZL81ST",
                                    const std::string& type = "QJX2 RS232") {
  return WriteContainer({Introduction("QJX2-01.07", type, tag, tail), Image(50), {}, kWord});
}

TEST(VfxContainerTest, ReadsTheIntroductionAndWhereTheImageLies) {
  const auto file = Container("[APP.SLF]");
  const auto read = ParseContainer(file, "a.vfx");
  ASSERT_TRUE(read.loaded) << read.message;
  EXPECT_EQ(read.info.version_text, "QJX2-01.07");
  EXPECT_EQ(read.info.type_text, "QJX2 RS232");
  EXPECT_EQ(read.info.product_tag, "QZL81ST");
  EXPECT_EQ(read.info.model, 2);
  EXPECT_EQ(read.info.firmware_length, 50u);
  std::vector<std::uint8_t> image(file.begin() + read.info.firmware_offset,
                                  file.begin() + read.info.firmware_offset + 50);
  UnscrambleBlock(image, kWord);
  EXPECT_EQ(image, Image(50));
}

// The messages also show the order of the checks. Changing the first byte, or the one after the
// second star, breaks the byte sum as well, yet neither file is called corrupt, so the
// introduction is examined first.
TEST(VfxContainerTest, RefusedFilesSayWhy) {
  auto good = Container("[]");
  auto not_star = good;
  not_star[0] = '#';
  auto bad_marker = Container("[]");
  // The search starts at 1 to skip the opening star, and the + 1 then steps onto the byte behind
  // the next one.
  const auto marker_at = std::string(bad_marker.begin(), bad_marker.end()).find('*', 1) + 1;
  bad_marker[marker_at] = 0;
  auto changed = good;
  changed[good.size() - 20] ^= 1;
  auto cut = good;
  cut.pop_back();
  const auto no_copyright = WriteContainer({"<<COPYRIGHT (X)>>1.0 T<<<QZL81ST>>>", Image(8), {}, kWord});
  std::vector<std::uint8_t> no_second_star(300, 'x');
  no_second_star[0] = '*';
  const struct {
    std::vector<std::uint8_t> file;
    const char* message;
  } cases[] = {
      {{}, "ERROR Reading Introduction to *.VFX File: f.vfx"},
      {not_star, "This is NOT a Valid *.VFX File: f.vfx"},
      {bad_marker, "INVALID Introduction for type *.VFX File: f.vfx"},
      {no_copyright, "INVALID Introduction for type *.VFX File: f.vfx"},
      {no_second_star, "INVALID Introduction for type *.VFX File: f.vfx"},
      {changed, "Corrupt File for type *.VFX File: f.vfx"},
      {cut, "Corrupt File for type *.VFX File: f.vfx"},
      {Container("[22{5}[A.SLF][B.SLF][C.SLF][D.SLF][E.SLF]"),
       "This Version does NOT support more than 4 SLF Files-> *.VFX File: f.vfx"},
  };
  for (const auto& c : cases) {
    const auto read = ParseContainer(c.file, "f.vfx");
    EXPECT_FALSE(read.loaded) << c.message;
    EXPECT_EQ(read.message, c.message);
  }
}

TEST(VfxContainerTest, AnyChangedByteOfIntroductionOrImageIsCorrupt) {
  const auto good = Container("[APP.SLF]");
  // One position lies in the introduction, one just before the eight-byte trailer and one in the
  // middle. Adding 1 shifts the byte sum by 1, or by 255 if the byte wraps, so the stored sum no
  // longer matches.
  for (std::size_t at : {std::size_t{20}, good.size() - 9, good.size() / 2}) {
    auto file = good;
    file[at] = static_cast<std::uint8_t>(file[at] + 1);
    EXPECT_EQ(ParseContainer(file, "f").message, "Corrupt File for type *.VFX File: f") << at;
  }
}

struct FormCase {
  const char* tail;
  int mode;
  int count;
  std::vector<std::string> names;
  std::string first;
};

// Small differences in the brackets choose the mode. The form [22[ keeps the full names and gives
// 6, while [22{3}[ with a count in braces drops the .SLF ending and gives 1, the same as a single
// [APP.SLF]. A form such as [PICK.SLF] has a first name although its count is 0.
TEST(VfxContainerTest, SLFNameForms) {
  const FormCase cases[] = {
      {"[APP.SLF]", 1, 1, {"APP.SLF"}, "APP.SLF"},
      {"[[ONE.SLF]]", 2, 1, {"ONE.SLF"}, "ONE.SLF"},
      {"[PICK.SLF]", 3, 0, {}, "PICK.SLF"},
      {"[]", 4, 0, {}, ""},
      {"[[]]", 5, 0, {}, ""},
      {"[22[A.SLF][B.SLF]", 6, 2, {"A.SLF", "B.SLF"}, "A.SLF"},
      {"[22{3}[A.SLF][BB.SLF][C.SLF]", 1, 3, {"A", "BB", "C"}, "A"},
      {"[21]A.SLF]B.SLF]", 7, 2, {"A.SLF", "B.SLF"}, "A.SLF"},
      {"no names", kNoSLFMode, 0, {}, ""},
  };
  for (const FormCase& c : cases) {
    const auto read = ParseContainer(Container(c.tail), "f");
    ASSERT_TRUE(read.loaded) << c.tail << ": " << read.message;
    EXPECT_EQ(read.info.slf_mode, c.mode) << c.tail;
    EXPECT_EQ(read.info.slf_count, c.count) << c.tail;
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(read.info.slf_names[i], c.names[i]) << c.tail;
    EXPECT_EQ(read.info.first_slf_name, c.first) << c.tail;
  }
  EXPECT_TRUE(ParseContainer(Container("[[X]]"), "f").info.clear_reload_same_version);
  EXPECT_TRUE(ParseContainer(Container("[PICK.SLF]"), "f").info.prefs_changed);
}

// Separators of either kind, absolute paths and a bare .. are refused, because unloading uses
// these names for files on disk. One bad name spoils the whole list: in the last case ok.slf is
// plain, yet no name is kept.
TEST(VfxContainerTest, SLFNamesThatAreNotPlainFileNamesAreRefused) {
  for (const char* tail : {"[../x.slf]", "[22[a/b][c]", "[22{2}[..\\x.slf][y.slf]", "[[/etc/passwd]]",
                           "[[SLF\\ST200.SLD]]", "[22{2}[ok.slf][..]"}) {
    const auto read = ParseContainer(Container(tail), "f");
    EXPECT_EQ(read.message, "INVALID Introduction for type *.VFX File: f") << tail;
    // Nothing is left for the template reader to open.
    EXPECT_EQ(read.info.slf_count, 0) << tail;
    EXPECT_EQ(read.info.slf_names, (std::array<std::string, kMaxSLFFiles>{})) << tail;
    EXPECT_EQ(read.info.first_slf_name, "") << tail;
  }
  const auto five = ParseContainer(Container("[22{5}[a][b][c][d][e]"), "f");
  EXPECT_EQ(five.message, "This Version does NOT support more than 4 SLF Files-> *.VFX File: f");
  EXPECT_EQ(five.info.slf_count, 0);
}

// In these rows the tag QZL81ST alone gives model 2, a tag ending in N or n gives 1, and the
// others give 0. A type with QJX2U in upper or lower case is universal; one with a QJX2 not
// followed by U sets qjx2_only, so a type naming both sets both flags.
TEST(VfxContainerTest, ModelAndGeneration) {
  const struct {
    const char* tag;
    const char* type;
    int model;
    bool universal;
    bool qjx2_only;
  } cases[] = {
      {"QZL81ST", "QJX2 RS232", 2, false, true},    {"QZL81ST000N", "qjx2U net", 1, true, false},
      {"QZL81ST001N", "Net QJx2U", 1, true, false}, {"OTHERn", "plain", 1, false, false},
      {"QZL80", "QJX2U and QJX2", 0, true, true},   {"QZL81STX", "QJX", 0, false, false},
  };
  for (const auto& c : cases) {
    const auto read = ParseContainer(Container("[]", c.tag, c.type), "f");
    ASSERT_TRUE(read.loaded) << read.message;
    EXPECT_EQ(read.info.model, c.model) << c.tag;
    EXPECT_EQ(read.info.universal, c.universal) << c.type;
    EXPECT_EQ(read.info.qjx2_only, c.qjx2_only) << c.type;
  }
}

TEST(VfxContainerTest, CombinedContainerUnloadsItsSLFFilesAndCleansThemUp) {
  platform::testing::TempFolder folder;
  // The version line leaves out the star and ends before the second space, so the Z is lost and
  // V1.2 AB remains. In the second file the control byte 0x01 is dropped, giving SLF2.
  const std::vector<std::uint8_t> first{'*', 'V', '1', '.', '2', ' ', 'A', 'B', ' ', 'Z', '\n'};
  const std::vector<std::uint8_t> second{'S', 'L', 'F', 0x01, '2'};
  ContainerSpec spec{Introduction("QJX2-01.07", "QJX2 net", "QZL81ST000N", "<<<<COMBOVFX[21]A.SLF]B.SLF]"),
                     Image(33),
                     {first, second},
                     kWord,
                     true};
  const auto file = WriteContainer(spec);
  const auto read = ParseContainer(file, "c.vfx");
  ASSERT_TRUE(read.loaded) << read.message;
  EXPECT_TRUE(read.info.combined);
  EXPECT_EQ(read.info.firmware_length, 33u);
  // Parsing already appends .tmp to the names, so unloading and cleanup work on the same files.
  EXPECT_EQ(read.info.slf_names[0], "A.SLF.tmp");
  EXPECT_EQ(read.info.first_slf_name, "A.SLF.tmp");
  EXPECT_EQ(read.info.slf_lengths[1], second.size());

  const auto unload = UnloadSlfFilesFmVfx(file, read.info, folder.path());
  EXPECT_EQ(unload.failures, std::vector<std::string>{});
  EXPECT_EQ(unload.version_lines[0], "V1.2 AB");
  EXPECT_EQ(unload.version_lines[1], "SLF2");
  std::ifstream in(folder.path() / "B.SLF.tmp", std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), second);

  CleanupSLFTempFiles(read.info, folder.path());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "A.SLF.tmp"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "B.SLF.tmp"));
}

TEST(VfxContainerTest, DirectoryPastTheDataIsCorrupt) {
  ContainerSpec spec{
      Introduction("V", "T", "QZL81ST000N", "<<<<COMBOVFX[APP.SLF]"), Image(16), {{1, 2, 3}}, kWord, true};
  auto file = WriteContainer(spec);
  // The SLF's length word points past the directory; fix the trailer so only the directory is wrong.
  const std::size_t length_word = file.size() - 8 - 4;
  // The word is stored low byte first, so the length of 3 becomes 200, more than the bytes stored
  // for the SLF.
  file[length_word] = 200;
  file.resize(file.size() - 8);
  // The sum covers the file without its trailer, but the size counts the trailer too: the four sum
  // bytes are appended by then, and the + 4 stands for the size word itself.
  const auto sum = ByteSum(file);
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<std::uint8_t>(sum >> shift));
  const auto size = static_cast<std::uint32_t>(file.size() + 4);
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<std::uint8_t>(size >> shift));
  EXPECT_EQ(ParseContainer(file, "d").message, "Corrupt File for type *.VFX File: d");
}

// A last partial word is treated as if padded with zeros, so 5 bytes must equal the first 5 of the
// padded 8. Applying the same word twice restores the data, so one function both scrambles and
// unscrambles.
TEST(VfxContainerTest, UnscramblingALengthNotAMultipleOfFour) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 7u, 24u, 25u}) {
    const auto plain = Image(size);
    auto block = plain;
    UnscrambleBlock(block, kWord);
    std::vector<std::uint8_t> padded = plain;
    padded.resize((size + 3) / 4 * 4, 0);
    UnscrambleBlock(padded, kWord);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), padded.begin())) << size;
    UnscrambleBlock(block, kWord);
    EXPECT_EQ(block, plain) << size;
  }
  // Zeros come out as the word itself, low byte first.
  std::vector<std::uint8_t> zeros(4, 0);
  UnscrambleBlock(zeros, kWord);
  EXPECT_EQ(zeros, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST(VfxContainerTest, ScrambleWordFromTheSetting) {
  platform::testing::TempFolder folder;
  EXPECT_EQ(ReadScrambleWord(folder.path()), kDefaultScrambleWord);
  // The temporary stream is closed at the end of the statement, so the setting is in the file
  // before it is read.
  std::ofstream(folder.path() / "PervaneAccess.ini") << "[Container]\nScrambleWord=0x0BADF00D\n";
  EXPECT_EQ(ReadScrambleWord(folder.path()), 0x0BADF00Du);
  std::ofstream(folder.path() / "PervaneAccess.ini") << "[Container]\nScrambleWord=nonsense\n";
  EXPECT_EQ(ReadScrambleWord(folder.path()), kDefaultScrambleWord);
}

TEST(VfxContainerTest, ReadContainerFromAFile) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "F.VFX";
  EXPECT_EQ(ReadContainer(path).message, "CkVFXLoadFile Called with Invalid Handle! File " + path.string());
  const auto file = Container("[APP.SLF]");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  EXPECT_TRUE(ReadContainer(path).loaded);
}

TEST(VfxContainerTest, AFifoOrAFolderIsNoContainerAndTheReadDoesNotWait) {
  platform::testing::TempFolder folder;
  const auto fifo = folder.path() / "PIPE.VFX";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, so the read runs on another thread and
  // a hang becomes a failed test. The future from std::async waits in its destructor, which is why
  // a stuck read must be released before FAIL leaves the function.
  auto read = std::async(std::launch::async, [&] { return ReadContainer(fifo); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the stuck read go
    read.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(read.get().message, "CkVFXLoadFile Called with Invalid Handle! File " + fifo.string());
  EXPECT_EQ(ReadContainer(folder.path()).message,
            "CkVFXLoadFile Called with Invalid Handle! File " + folder.path().string());
}

}  // namespace
}  // namespace zav::printer::download::vfx_container_test
