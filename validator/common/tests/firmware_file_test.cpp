/*
 * Builds small firmware images byte by byte and checks the verdict, version text and CRC that the
 * firmware check gives for them, first on bytes in memory and then on files on disk. An image
 * starts with the letters VCF and holds, at bytes 14 and 15, the offset of a record with two
 * slots, each pointing to a zero-terminated text; the two texts joined are the version. The table
 * cases start from a well-formed image and spoil one detail, so the order of the helper calls
 * matters: a later one overwrites what an earlier one wrote. The file tests add what bytes alone
 * cannot show, such as size limits, folders and FIFOs.
 */
#include "validator/common/firmware_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/testing/case_name.h"
#include "platform/testing/fifo.h"
#include "platform/testing/temp_folder.h"
#include "validator/common/crc16_kermit.h"

namespace zav {
namespace {

// The fill 0x5A is not zero, so a text without its own terminator does not end by chance. Images
// under three bytes get no magic.
std::vector<std::uint8_t> Image(std::size_t size) {
  std::vector<std::uint8_t> image(size, 0x5A);
  if (size >= 3) image[0] = 'V', image[1] = 'C', image[2] = 'F';
  return image;
}

// High byte first, unlike the slots, which are low byte first. The image must have at least 16
// bytes, as the indexes are not checked.
void PutRecordOffset(std::vector<std::uint8_t>& image, std::size_t record) {
  image[14] = static_cast<std::uint8_t>(record >> 8);
  image[15] = static_cast<std::uint8_t>(record & 0xFF);
}

// Writes a 20-bit offset, low byte first, with its top four bits in the low half of the third
// byte: 0x10010 becomes 10 00 01 00. `unused_bits` fills the upper half of that byte and the whole
// fourth byte, which the reader has to ignore.
void PutSlot(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t offset,
             std::uint8_t unused_bits = 0) {
  image[at] = static_cast<std::uint8_t>(offset & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>(offset >> 8 & 0xFF);
  image[at + 2] = static_cast<std::uint8_t>((offset >> 16 & 0x0F) | (unused_bits & 0xF0));
  image[at + 3] = unused_bits;
}

// Uses at(), so a text that does not fit the image throws instead of writing past its end. Without
// `terminated`, the byte after the text keeps its old value.
void PutText(std::vector<std::uint8_t>& image, std::size_t at, const std::string& text,
             bool terminated = true) {
  for (std::size_t i = 0; i < text.size(); ++i)
    image.at(at + i) = static_cast<std::uint8_t>(text[i]);
  if (terminated) image.at(at + text.size()) = 0;
}

// A well-formed file: the record at 0x20, text 1 at 0x100, text 2 at 0x300.
constexpr std::size_t kRecord = 0x20;
constexpr std::size_t kText1 = 0x100;
constexpr std::size_t kText2 = 0x300;

// The first text has 0x200 bytes before the second one starts, enough for the longest used here,
// 300. With the default size a second text of 256 characters ends with its zero at 0x400, still
// inside the image, so its length alone decides the verdict.
std::vector<std::uint8_t> ValidImage(const std::string& text1, const std::string& text2,
                                     std::size_t size = 0x500) {
  auto image = Image(size);
  PutRecordOffset(image, kRecord);
  PutSlot(image, kRecord, kText1);
  PutSlot(image, kRecord + 4, kText2);
  PutText(image, kText1, text1);
  PutText(image, kText2, text2);
  return image;
}

std::string CrcText(std::span<const std::uint8_t> bytes) {
  // Four hex digits and the terminator fit, since the CRC has 16 bits.
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(Crc16Kermit(0, bytes)));
  return text;
}

struct FirmwareCase {
  const char* name;
  std::vector<std::uint8_t> image;
  FirmwareVerdict verdict;
  std::string version_text;
};

std::vector<FirmwareCase> Cases() {
  std::vector<FirmwareCase> cases;
  cases.push_back(
      {"ValidJoinsBothTexts", ValidImage("ZAV-3", "V1.02"), FirmwareVerdict::kValid, "ZAV-3V1.02"});
  cases.push_back({"EmptyTextsAreValid", ValidImage("", ""), FirmwareVerdict::kValid, ""});
  cases.push_back({"FirstText255Accepted", ValidImage(std::string(255, 'a'), "x"),
                   FirmwareVerdict::kValid, std::string(255, 'a') + "x"});
  cases.push_back({"FirstText256IsVersionNg", ValidImage(std::string(256, 'a'), "x"),
                   FirmwareVerdict::kVersionTextNg, kVersionTextNgText});
  cases.push_back({"SecondText256IsVersionNg", ValidImage("x", std::string(256, 'b')),
                   FirmwareVerdict::kVersionTextNg, kVersionTextNgText});
  // 255 + 255 = 510 characters are cut to 499, which leaves 244 of the second text. Each text is
  // within its own limit of 255, so the verdict stays valid.
  cases.push_back({"JoinedTextsCutTo499", ValidImage(std::string(255, 'a'), std::string(255, 'b')),
                   FirmwareVerdict::kValid, std::string(255, 'a') + std::string(244, 'b')});
  {
    auto image = ValidImage("A", "B", 0x400);
    // The last valid offset is 0x3FF; the length itself is the first one outside.
    PutSlot(image, kRecord, 0x400);  // equals the file length
    cases.push_back({"Slot1OffsetAtFileLength", image, FirmwareVerdict::kVersionRecordNg,
                     kVersionRecordNgText});
  }
  {
    auto image = ValidImage("A", "B", 0x400);
    PutSlot(image, kRecord + 4, 0x400);
    cases.push_back({"Slot2OffsetAtFileLength", image, FirmwareVerdict::kVersionRecordNg,
                     kVersionRecordNgText});
  }
  {
    auto image = ValidImage("A", "B", 0x400);
    // The four letters fill 0x3FC to 0x3FF. The offset is inside the file, so this is a fault of
    // the text and not of the record.
    PutSlot(image, kRecord, 0x3FC);
    PutText(image, 0x3FC, "ABCD", false);  // runs to the end without a NUL
    cases.push_back(
        {"FirstTextNotEndingInFile", image, FirmwareVerdict::kVersionTextNg, kVersionTextNgText});
  }
  {
    auto image = ValidImage("A", "B", 0x400);
    // The text starts on the last byte, which is not zero, so it has no room to end.
    PutSlot(image, kRecord + 4, 0x3FF);
    image[0x3FF] = 'Z';
    cases.push_back(
        {"SecondTextNotEndingInFile", image, FirmwareVerdict::kVersionTextNg, kVersionTextNgText});
  }
  {
    // Both halves are bad: the first text is too long and the second offset lies outside the file.
    // The text verdict shows that the first text is checked before the second slot's offset.
    auto image = ValidImage(std::string(300, 'a'), "B", 0x400);
    PutSlot(image, kRecord + 4, 0x10000);
    cases.push_back(
        {"FirstFailureWins", image, FirmwareVerdict::kVersionTextNg, kVersionTextNgText});
  }
  {
    auto image = ValidImage("ZAV", "-4", 0x400);
    PutSlot(image, kRecord, kText1, 0xF0);
    PutSlot(image, kRecord + 4, kText2, 0xA0);
    cases.push_back({"UnusedSlotBitsIgnored", image, FirmwareVerdict::kValid, "ZAV-4"});
  }
  {
    auto image = ValidImage("A", "B", 0x20000);
    // Needs the bits above 16: cut to 16 bits the offset would be 0x0010, and "HIGH" would not be
    // found.
    PutSlot(image, kRecord, 0x10010);
    PutText(image, 0x10010, "HIGH");
    cases.push_back({"TwentyBitOffset", image, FirmwareVerdict::kValid, "HIGHB"});
  }
  {
    auto image = ValidImage("A", "B", 0x400);
    PutRecordOffset(image, 0x400 - 8);  // the record fills the last 8 bytes exactly
    PutSlot(image, 0x400 - 8, kText1);
    PutSlot(image, 0x400 - 4, kText2);
    cases.push_back({"RecordAtTheVeryEnd", image, FirmwareVerdict::kValid, "AB"});
  }
  {
    auto image = ValidImage("A", "B", 0x400);
    // From 0x3F9 the 8-byte record would need one byte more than the file has.
    PutRecordOffset(image, 0x400 - 7);
    cases.push_back(
        {"RecordCutByEndOfFile", image, FirmwareVerdict::kVersionRecordNg, kVersionRecordNgText});
  }
  {
    auto image = ValidImage("A", "B", 0x400);
    PutRecordOffset(image, 0xFFFF);
    cases.push_back(
        {"RecordBeyondFile", image, FirmwareVerdict::kVersionRecordNg, kVersionRecordNgText});
  }
  // Byte 14 is there but byte 15 is not, so the record offset cannot be read whole.
  cases.push_back({"HeaderCutBeforeRecordOffset", Image(15), FirmwareVerdict::kVersionRecordNg,
                   kVersionRecordNgText});
  cases.push_back({"MagicOnly", Image(3), FirmwareVerdict::kVersionRecordNg, kVersionRecordNgText});
  {
    auto image = ValidImage("A", "B");
    // The record and both texts are still in order, so the magic alone turns the file away.
    image[2] = 'E';
    cases.push_back({"WrongMagic", image, FirmwareVerdict::kNotTarget, ""});
  }
  cases.push_back({"TwoBytes", {'V', 'C'}, FirmwareVerdict::kNotTarget, ""});
  cases.push_back({"Empty", {}, FirmwareVerdict::kNotTarget, ""});
  return cases;
}

class FirmwareCheckTable : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareCheckTable, VerdictTextAndCrc) {
  const FirmwareCase& c = GetParam();
  const FirmwareCheck check = CheckFirmwareBytes(c.image);
  EXPECT_EQ(check.verdict, c.verdict);
  EXPECT_EQ(check.version_text, c.version_text);
  // A file that is not a target shows no CRC. One with a bad version record or text still does, so
  // both remaining verdicts are checked for it.
  if (c.verdict == FirmwareVerdict::kNotTarget) {
    EXPECT_EQ(check.crc_text, "");
  } else {
    EXPECT_EQ(check.crc, Crc16Kermit(0, c.image));
    EXPECT_EQ(check.crc_text, CrcText(c.image));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareCheckTable, ::testing::ValuesIn(Cases()),
                         platform::testing::CaseName());

TEST(FirmwareCheck, CrcTextIsFourUpperCaseHexDigits) {
  // These four bytes have no version record, yet their CRC text is given. The value 0x001E shows
  // that leading zeros are kept.
  const std::vector<std::uint8_t> leading_zeros{'V', 'C', 'F', 6};
  EXPECT_EQ(CheckFirmwareBytes(leading_zeros).crc_text, "001E");
  const std::vector<std::uint8_t> letters{'V', 'C', 'F', 172};
  EXPECT_EQ(CheckFirmwareBytes(letters).crc_text, "0A4E");
}

TEST(FirmwareCheck, VersionSlotOffsetKeepsTwentyBits) {
  // 0x34, 0x12 and the low half of 0xF5 give 0x51234; the upper half F and the fourth byte are
  // dropped.
  const std::array<std::uint8_t, 4> slot{0x34, 0x12, 0xF5, 0xFF};
  EXPECT_EQ(VersionSlotOffset(slot), 0x51234u);
}

class FirmwareFileTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = folder_.path() / name;
    // The stream is a temporary, so it is closed, and the file complete, before the path is
    // returned. Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  platform::testing::TempFolder folder_;
};

TEST_F(FirmwareFileTest, FileGivesTheSameCheckAsItsBytes) {
  auto image = ValidImage("ZAV-3", "V1.02");
  // These bytes lie between the two texts, so the CRC is what would reveal a change. A text-mode
  // read on Windows would turn the first two into one and end the file at 0x1A.
  image[0x200] = 0x0D, image[0x201] = 0x0A, image[0x202] = 0x1A;  // no text translation
  const FirmwareCheck check = CheckFirmwareFile(Write("fw.vcf", image));
  EXPECT_EQ(check.verdict, FirmwareVerdict::kValid);
  EXPECT_EQ(check.version_text, "ZAV-3V1.02");
  EXPECT_EQ(check.crc, Crc16Kermit(0, image));
}

TEST_F(FirmwareFileTest, CrcOfBytesCoversOnlyTheFirstOnes) {
  auto image = ValidImage("A", "B", kFirmwareCheckLimit + 1000);
  // The changed byte lies beyond the limit, so it must not affect the check's CRC.
  image.back() = 0x77;
  const std::span<const std::uint8_t> prefix = std::span(image).first(kFirmwareCheckLimit);
  EXPECT_EQ(CheckFirmwareBytes(image).crc, Crc16Kermit(0, prefix));
  // Makes sure that the two CRCs differ, as the comparison above would otherwise prove nothing.
  EXPECT_NE(Crc16Kermit(0, prefix), Crc16Kermit(0, image));
}

// The validator takes at most 2,098,176 bytes: a larger file, whatever its header, is no firmware
// file, and nothing of it is held in memory (the 2 GiB file is sparse).
TEST_F(FirmwareFileTest, AFileLargerThanTheValidatorTakesIsRefused) {
  const struct {
    const char* name;
    std::uintmax_t size;
    bool taken;
  } cases[] = {
      {"at the limit", 2098176, true},
      {"one byte over", 2098177, false},
      {"2 GiB", std::uintmax_t{2} << 30, false},
  };
  const auto header = ValidImage("ZAV-3", "V1.02");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Write("fw.vcf", header);
    // Growing the file adds zeros and leaves the header valid, so the size alone decides. Write
    // starts the file afresh in each round.
    std::filesystem::resize_file(path, c.size);
    const FirmwareCheck check = CheckFirmwareFile(path);
    EXPECT_EQ(check.verdict, c.taken ? FirmwareVerdict::kValid : FirmwareVerdict::kNotTarget);
    EXPECT_EQ(check.crc_text.empty(), !c.taken);
    const FirmwareImage image = ReadFirmwareImage(path);
    // The same refusal has two names: the check calls the file no target, and the image read
    // reports that it could not be opened.
    EXPECT_EQ(image.status, c.taken ? ImageRead::kDone : ImageRead::kOpenFailed);
    EXPECT_EQ(image.bytes.size(), c.taken ? c.size : 0u);
  }
}

TEST_F(FirmwareFileTest, UnreadableShowsNothing) {
  // A folder exists and has a path like a file, but must count as unreadable just as a missing
  // file does.
  for (const auto& path : {folder_.path() / "missing.vcf", folder_.path()}) {
    const FirmwareCheck check = CheckFirmwareFile(path);
    EXPECT_EQ(check.verdict, FirmwareVerdict::kUnreadable) << path;
    EXPECT_EQ(check.crc_text, "");
    EXPECT_EQ(check.version_text, "");
  }
}

// A FIFO (which the file dialog can pick) would hold an open for reading until a writer comes: it
// counts as a file that cannot be opened, at once.
TEST_F(FirmwareFileTest, FifoIsUnreadableWithoutWaitingForAWriter) {
  const auto fifo = folder_.path() / "fw.vcf";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  // Runs on another thread so that an open that blocks can be noticed here instead of stopping the
  // test.
  auto check = std::async(std::launch::async, [&] { return CheckFirmwareFile(fifo); });
  const bool returned = check.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // If the check does hang, this lets it go on; otherwise get() below, or the future's destructor,
  // would wait without end.
  if (!returned) platform::testing::ReleaseFifoReader(fifo);
  EXPECT_TRUE(returned) << "the check waited for a writer";
  EXPECT_EQ(check.get().verdict, FirmwareVerdict::kUnreadable);
}

TEST_F(FirmwareFileTest, ImageIsTheWholeRegularFile) {
  auto image = ValidImage("A", "B", kFirmwareCheckLimit);
  // The last byte differs from the fill, so an image cut short or padded would not compare equal.
  image.back() = 0x77;
  const FirmwareImage read = ReadFirmwareImage(Write("big.vcf", image));
  EXPECT_EQ(read.status, ImageRead::kDone);
  EXPECT_EQ(read.bytes, image);
  // An empty file reads without error here; it is the check that calls it no target.
  EXPECT_EQ(ReadFirmwareImage(Write("empty.vcf", {})).status, ImageRead::kDone);
}

TEST_F(FirmwareFileTest, ImageOfAnythingButARegularFileCannotBeOpened) {
  const auto fifo = folder_.path() / "fifo.vcf";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  // One path for each way of not being a regular file: missing, a folder and a FIFO. The FIFO is
  // the one whose open could wait, but all three go through the same timed call.
  for (const auto& path : {folder_.path() / "missing.vcf", folder_.path(), fifo}) {
    auto read = std::async(std::launch::async, [&] { return ReadFirmwareImage(path); });
    const bool returned = read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!returned) platform::testing::ReleaseFifoReader(path);
    EXPECT_TRUE(returned) << path << ": waited for a writer";
    // Ends the thread before the next round, which matters because its lambda holds a reference to
    // `path`.
    const FirmwareImage image = read.get();
    EXPECT_EQ(image.status, ImageRead::kOpenFailed) << path;
    EXPECT_TRUE(image.bytes.empty()) << path;
  }
}

// The same verdict as for the bytes in the table, but reached through a file. An empty file can be
// read, so it is no target rather than unreadable.
TEST_F(FirmwareFileTest, NotTargetFile) {
  EXPECT_EQ(CheckFirmwareFile(Write("text.txt", {'h', 'e', 'l', 'l', 'o'})).verdict,
            FirmwareVerdict::kNotTarget);
  EXPECT_EQ(CheckFirmwareFile(Write("empty.vcf", {})).verdict, FirmwareVerdict::kNotTarget);
}

}  // namespace
}  // namespace zav
