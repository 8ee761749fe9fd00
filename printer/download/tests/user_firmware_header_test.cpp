/*
 * Builds distribution files in memory or in a temporary folder and checks what the header reader
 * and its helpers make of them. A DistribSpec goes through DistribImage or WriteDistrib to become
 * bytes, and the reader turns these into an AppDistribHeader whose fields are compared with the
 * numbers put in. Release numbers passed to Release, NotesLength and NotesOffset count from 1,
 * while the arrays count from 0. The date tests change the time zone of the process, so they run
 * in a fixture that puts it back.
 */
#include "printer/download/user_firmware_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/testing/temp_folder.h"
#include "printer/download/testing/distrib_writer.h"

namespace zav::printer::download {
namespace {

using testing::DistribSpec;

// 2008-12-04 03:00:00 UTC as a Windows file time.
constexpr std::uint64_t kDec4At3Utc = (1228359600ull + 11644473600ull) * 10000000ull;

// Gives the numeric fields of the releases values that differ, so a read from a wrong offset shows
// up. With k = 2 and i = 2, for example, the file is R2F2.BIN, its time lies 16 units past the
// base time and its size is 3002.
DistribSpec ThreeReleases() {
  DistribSpec spec;
  spec.download_type = 1;
  spec.version_control = 1;
  for (std::size_t k = 0; k < 3; ++k) {
    auto& release = spec.releases[k];
    // The invalid release still gets full data, because its fields must be read whatever the flag
    // says.
    release.valid = k != 1;
    release.base = 0x01020304u * static_cast<std::uint32_t>(k + 1);
    release.notes_a = 100 + static_cast<std::uint32_t>(k);
    release.notes_b = 200 + static_cast<std::uint32_t>(k);
    for (std::size_t i = 0; i < 4; ++i) {
      release.files[i] = {"R" + std::to_string(k) + "F" + std::to_string(i) + ".BIN", kDec4At3Utc + k * 7 + i,
                          1000 * static_cast<std::uint32_t>(k + 1) + static_cast<std::uint32_t>(i)};
    }
  }
  return spec;
}

TEST(AppDistribHeaderTest, EveryFieldComesFromItsOffset) {
  const AppDistribHeader header = ReadAppDistribHeader(testing::DistribImage(ThreeReleases()));
  EXPECT_EQ(header.download_type, 1);
  EXPECT_EQ(header.version_control, 1);
  EXPECT_EQ(header.path, "C:\\Release\\QVDAppDistrib.dat");
  EXPECT_EQ(header.valid, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(header.ValidCount(), 2);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const auto index = static_cast<std::uint32_t>(k - 1);
    EXPECT_EQ(header.base[index], 0x01020304u * static_cast<std::uint32_t>(k));
    EXPECT_EQ(header.Release(k).notes_a, 100 + index);
    EXPECT_EQ(header.Release(k).notes_b, 200 + index);
    for (std::size_t i = 0; i < 4; ++i) {
      const ReleaseFile& file = header.Release(k).files[i];
      EXPECT_EQ(file.path, "C:\\Release\\R" + std::to_string(index) + "F" + std::to_string(i) + ".BIN");
      EXPECT_EQ(file.file_time, kDec4At3Utc + index * 7 + i);
      EXPECT_EQ(file.size, 1000 * (index + 1) + i);
    }
    // The notes length is the size of the release's fourth file, for example 1003 for release 1.
    EXPECT_EQ(header.NotesLength(k), 1000 * (index + 1) + 3);
  }
}

// A truncated image is no failure: fields past its end read as zero or empty. The cut at 3416
// bytes falls right after the first path of release 1, so files[0] has a path but size 0.
TEST(AppDistribHeaderTest, AShortFileLeavesTheRestZeroAndALongOneOnlyHasItsHeaderRead) {
  auto spec = ThreeReleases();
  spec.size = 3216 + 200;  // the current release's first path, nothing after it
  const AppDistribHeader short_header = ReadAppDistribHeader(testing::DistribImage(spec));
  EXPECT_EQ(short_header.valid, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(short_header.Release(1).files[0].path, "C:\\Release\\R0F0.BIN");
  EXPECT_EQ(short_header.Release(1).files[1].path, "");
  EXPECT_EQ(short_header.Release(1).files[0].size, 0u);
  EXPECT_EQ(short_header.Release(3).notes_a, 0u);

  spec = ThreeReleases();
  auto bytes = testing::DistribImage(spec);
  bytes.resize(bytes.size() + 500, 0xEE);  // notes behind the header must not leak into its fields
  const AppDistribHeader long_header = ReadAppDistribHeader(bytes);
  EXPECT_EQ(long_header.Release(3).files[3].size, 3003u);
  EXPECT_TRUE(ReadAppDistribHeader({}).path.empty());
}

TEST(AppDistribHeaderTest, NotesOffsetIsSummedWithoutWrapping) {
  DistribSpec spec;
  // Two values of 0xFFFFFFFF and a 2 add up to 0x200000000; in 32 bits the sum would wrap to 0.
  spec.releases[0] = {true, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, {}};
  const AppDistribHeader header = ReadAppDistribHeader(testing::DistribImage(spec));
  EXPECT_EQ(header.NotesOffset(1), 0x200000000ull);
}

// A backslash in first position does not count as a separator, so \FW.VFX yields an empty name,
// just as a path without a backslash does.
TEST(ReleaseFileNameTest, TheNameAfterTheLastBackslash) {
  const std::pair<const char*, const char*> table[] = {
      {"C:\\Release\\FW.VFX", "FW.VFX"},
      {"a\\b\\c", "c"},
      {"\\FW.VFX", ""},
      {"FW.VFX", ""},
      {"C:\\dir\\", ""},
      {"", ""},
  };
  for (const auto& [path, name] : table) EXPECT_EQ(ReleaseFileName(path), name) << path;
}

// The part after the last backslash is accepted only as one plain name. Anything else gives
// nullopt, since joining ../../etc/passwd, for example, would lead out of the folder.
TEST(ReleaseFilePathTest, OnlyPlainNamesInTheDistributionFolder) {
  const std::filesystem::path folder = "/dist";
  EXPECT_EQ(ReleaseFilePath(folder, "C:\\x\\ST800A.SLD"), folder / "ST800A.SLD");
  for (const char* stored :
       {"C:\\x\\../../etc/passwd", "C:\\x\\..", "C:\\x\\.", "C:\\x\\", "FW.VFX", "C:\\x\\a/b"}) {
    EXPECT_EQ(ReleaseFilePath(folder, stored), std::nullopt) << stored;
  }
}

// Pins local time to five hours behind UTC without daylight saving, so the expected dates do not
// depend on the machine. Each change of TZ needs a tzset for the C library to take it up.
class FixedZone : public ::testing::Test {
 protected:
  FixedZone() {
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    ::setenv("TZ", "EST5", 1);
    ::tzset();
  }
  ~FixedZone() override {
    saved_.empty() ? ::unsetenv("TZ") : ::setenv("TZ", saved_.c_str(), 1);
    ::tzset();
  }
  std::string saved_;
};

TEST_F(FixedZone, AFileTimeShowsItsLocalDate) {
  EXPECT_EQ(FileTimeDate(kDec4At3Utc), (LocalDate{2008, 12, 3}));  // 22:00 the evening before
  EXPECT_EQ(FileTimeDate(kDec4At3Utc + 5ull * 3600 * 10000000), (LocalDate{2008, 12, 4}));
  EXPECT_EQ(FileTimeDate(0x8000000000000000ull), LocalDate{});
  EXPECT_EQ(FileTimeDate(~0ull), LocalDate{});
}

TEST_F(FixedZone, ReleaseLinesGiveNameDateAndSize) {
  EXPECT_EQ(ReleaseLine({"C:\\Release\\FW.VFX", kDec4At3Utc, 1001}), "FW.VFX  12/03/2008 1001 Bytes   ");
  EXPECT_EQ(ReleaseLine({"FW.VFX", 0xFFFFFFFFFFFFFFFFull, 7}), "  00/00/0000 7 Bytes   ");
}

// The image in front of the tail is 7628 bytes long, so offset 7628 is the tail's first byte.
// Meeting the end of the file early is no error and just gives fewer bytes.
TEST(ReleaseNotesTest, ChunksOfFiftyUntilTheLengthOrTheEnd) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "QVDAppDistrib.dat";
  DistribSpec spec;
  for (int i = 0; i < 130; ++i) spec.tail.push_back(static_cast<std::uint8_t>('a' + i % 26));
  testing::WriteDistrib(path, spec);
  struct Case {
    std::uint64_t offset, length;
    std::vector<std::size_t> sizes;
  };
  const Case table[] = {
      {7628, 120, {50, 50, 20}},   // the notes of 120 bytes
      {7628, 50, {50}},            // exactly one chunk
      {7628 + 100, 1000, {30}},    // the file ends first
      {7628 + 130, 10, {}},        // starts at the end
      {0x1'0000'0000ull, 10, {}},  // far past the end
      {7628, 0, {}},
  };
  for (const Case& c : table) {
    const NotesRead read = ReadReleaseNotes(path, c.offset, c.length);
    EXPECT_EQ(read.error, DistribFileError::kNone);
    std::vector<std::size_t> sizes;
    for (const auto& chunk : read.chunks) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, c.sizes) << c.offset << " " << c.length;
  }
  // The second chunk starts at tail byte 50, and 50 % 26 = 24 is the letter y.
  EXPECT_EQ(ReadReleaseNotes(path, 7628, 120).chunks[1].substr(0, 3), "yza");
  EXPECT_EQ(ReadReleaseNotes(folder.path() / "missing.dat", 0, 10).error, DistribFileError::kOpen);
  EXPECT_EQ(ReadAppDistribFile(folder.path()).error, DistribFileError::kOpen);  // a folder
}

TEST(SubStateTextTest, TheTwentyThreeTexts) {
  const std::pair<int, const char*> table[] = {
      {0, "ServiceThread Not Active"},     {1, "Sending Flush To Printer"},  {3, "PrinterAcknowledged Flush"},
      {8, "SLoader File Read Error"},      {10, "SLWaitForCommSignal"},      {12, "SLoader DL Complete"},
      {17, "BEX File Read Error"},         {19, "BEX For Comm Signal"},      {21, "BEX Down Load Complete"},
      {22, "Services Thread Not Active "}, {23, "ServiceThread Not Active"}, {-1, "ServiceThread Not Active"},
  };
  for (const auto& [sub, text] : table) EXPECT_EQ(SubStateText(sub), text) << sub;
}

// The wanted release wins if valid, then release 1 if valid, and otherwise the selection stays.
// With only release 2 valid, going from 2 to 3 stays on 2, and a selection of 0 stays 0.
TEST(ChooseReleaseTest, AnInvalidChoiceFallsBackToTheCurrentRelease) {
  struct Case {
    std::array<bool, 3> valid;
    int selected, wanted, result;
  };
  const Case table[] = {
      {{true, true, true}, 1, 3, 3},   {{true, true, false}, 2, 3, 1},  {{false, true, false}, 2, 3, 2},
      {{false, true, false}, 0, 1, 0}, {{true, false, false}, 1, 2, 1}, {{true, true, true}, 3, 1, 1},
  };
  for (const Case& c : table) {
    AppDistribHeader header;
    header.valid = c.valid;
    EXPECT_EQ(ChooseRelease(header, c.selected, c.wanted), c.result) << c.selected << "->" << c.wanted;
  }
}

// The first mark starts at 1 and each next one follows after the previous width plus a gap of 1;
// steps not done take no room. With two flags set the lock therefore sits at 1 + 10 + 1 = 12, and
// with all seven set at 37.
TEST(StatusBarLayoutTest, CompletedStepsFromTheLeftInStepOrder) {
  const MarkWidths widths{10, 11, 12, 13, 14, 100, 16};
  StepFlags flags{};
  EXPECT_TRUE(StatusBarLayout(flags, widths).empty());
  flags[kStepFileOpened] = flags[kStepValidRelease] = true;
  EXPECT_EQ(StatusBarLayout(flags, widths),
            (std::vector<MarkPlace>{{StepMark::kOne, 1}, {StepMark::kLock, 12}}));
  flags = {true, true, true, true, true, true, true};
  EXPECT_EQ(StatusBarLayout(flags, widths), (std::vector<MarkPlace>{{StepMark::kOne, 1},
                                                                    {StepMark::kTwo, 12},
                                                                    {StepMark::kThree, 24},
                                                                    {StepMark::kLock, 37},
                                                                    {StepMark::kFour, 51},
                                                                    {StepMark::kLabel4, 66},
                                                                    {StepMark::kSix, 167}}));
}

}  // namespace
}  // namespace zav::printer::download
