/*
 * Checks how the tool's settings and counter files are read and how its log line is built and
 * appended. The parsing rules are tried on strings in memory first, then the same readers run on
 * real files below a temporary folder that each fixture test gets for itself. The series profile
 * decides which folder and settings file are read and which keys count. For the log, a filled
 * image is formatted and compared with a line built by hand, and appending is tried on regular
 * files, links, folders and FIFOs.
 */
#include "validator/adjust/core/adjust_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <numeric>

#include "platform/testing/fifo.h"
#include "platform/testing/temp_folder.h"
#include "platform/unique_fd.h"

namespace zav::adjust {
namespace {

using platform::testing::TempFolder;

// Creates the parent folders first, since opening a stream does not. Binary mode keeps CR LF as
// written, and the temporary stream closes at the end of the statement, so the content is in the
// file when the function returns.
void WriteFile(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ParseIniValue, FollowsTheLengthAndPositionRules) {
  struct Case {
    const char* key;
    // A std::string and not a char pointer, so that the NUL row can pass its nine characters by
    // length. A pointer would end at the NUL.
    std::string content;
    int value;
  };
  // A line needs the key's length plus two characters and a line end: "MODE=7\n" has 7 and is
  // skipped, "MODE=03\n" has 8. The value is taken at the key's length wherever the key stands, so
  // "XMODE=3" yields characters 5-6, "=3", and thus 0, while "xxxxx12MODE=" yields 12.
  const Case cases[] = {
      {"MODE=", "MODE=3", 0},      // last line without a line end: too short
      {"MODE=", "MODE=3\n", 0},    // one digit and the line end: too short
      {"MODE=", "MODE=3\r\n", 0},  // CR LF counts as LF
      {"MODE=", "MODE=03\n", 3},
      {"MODE=", "MODE= 3\n", 3},
      {"MODE=", "MODE=03\r\nEXIT=01\r\n", 3},
      {"MODE=", "MODE=7\n\nMODE=02\n", 2},  // "MODE=7\n" is too short; the next line counts
      {"MODE=", "MODE=07\nMODE=02\n", 7},   // the first qualifying line wins
      {"MODE=", "XMODE=3\n", 0},            // the value is read at the key's length
      {"MODE=", "ABMODE=\n", 0},
      {"MODE=", "12345MODE=\n", 0},  // "MODE" at 5: the characters 5-6 are "MO"
      {"MODE=", "xxxxx12MODE=\n", 12},
      {"MODE=", "MODE=ab\n", 0},
      {"MODE=", "MODE=123\n", 12},  // two characters at most
      {"EXIT=", "EXIT=01\n", 1},
      {"MODEL=", "MODEL=40\n", 40},
      {"MODEL=", "MODE=03\n", 0},
      {"MODE=", "", 0},
      {"MODE=", std::string(300, 'x') + "MODE=03\n", 0},  // the key straddles two pieces
      {"MODE=", std::string(254, 'x') + "MODE=03\n", 3},  // a new piece begins at 254
      {"MODE=", std::string("MO\0DE=03\n", 9), 0},        // a NUL ends the line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIniValueText(c.key, c.content), c.value) << c.key << " in \"" << c.content << "\"";
  }
}

class ToolFilesTest : public ::testing::Test {
 protected:
  TempFolder root_;
};

TEST_F(ToolFilesTest, IniKeysPerSeries) {
  WriteFile(root_.path() / "SensorAdjX4/adj_x4.ini", "MODE=03\r\nEXIT=01\r\nMODEL=40\r\n");
  // Both files exist at once with different values, so a profile that picked the wrong folder
  // would be noticed. EXIT= 2 shows that a number other than 1 does not switch the exit sensor on.
  WriteFile(root_.path() / "SensorAdj/adj.ini", "MODE=07\nEXIT= 2\nMODEL=30\n");
  const auto x4 = ReadAdjustmentIni(SeriesProfile::X4(), root_.path());
  ASSERT_TRUE(x4);
  EXPECT_EQ(x4->checker_mode, 3);
  EXPECT_TRUE(x4->exit_sensor);
  EXPECT_EQ(x4->model_family, 40);
  const auto zav3x = ReadAdjustmentIni(SeriesProfile::Zav3x(), root_.path());
  ASSERT_TRUE(zav3x);
  EXPECT_EQ(zav3x->checker_mode, 0);  // 7 counts as 0
  EXPECT_FALSE(zav3x->exit_sensor);
  EXPECT_EQ(zav3x->model_family, 0);  // the ZAV-3x build does not read MODEL=
}

// The README's example settings file, and its one-digit values, read as the README says.
TEST_F(ToolFilesTest, TheReadmesSettingsFileReadsAsItSays) {
  const std::string readme = ReadAll(ZAV_README);
  const std::size_t example = readme.find("```\nMODE=");
  ASSERT_NE(example, std::string::npos) << "no example settings file in the README";
  // Skips the three fence characters and the line end after them, so the text starts at MODE= and
  // runs up to the closing fence.
  const std::size_t begin = example + 4;
  const std::string text = readme.substr(begin, readme.find("```", begin) - begin);
  WriteFile(root_.path() / "SensorAdjX4/adj_x4.ini", text);
  const auto ini = ReadAdjustmentIni(SeriesProfile::X4(), root_.path());
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->checker_mode, 0);
  EXPECT_TRUE(ini->exit_sensor);
  EXPECT_EQ(ini->model_family, 40);
  for (const auto& [line, mode] : {std::pair{"MODE=03\n", 3}, {"MODE= 3\n", 3}, {"MODE=3\n", 0}}) {
    // The length minus one drops the line end, because the README shows the setting inline. This
    // ties the parser to the document: changing either one alone fails the test.
    ASSERT_NE(readme.find("`" + std::string(line, std::strlen(line) - 1) + "`"), std::string::npos) << line;
    EXPECT_EQ(ParseIniValueText("MODE=", line), mode) << line;
  }
}

TEST_F(ToolFilesTest, IniNameIsFoundWhateverItsCase) {
  // Folder and file name both differ in case from the usual spelling, so on a case-sensitive file
  // system a plain open of the expected path would fail.
  WriteFile(root_.path() / "sensoradjx4/ADJ_X4.INI", "MODE=02\n");
  const auto ini = ReadAdjustmentIni(SeriesProfile::X4(), root_.path());
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->checker_mode, 2);
}

TEST_F(ToolFilesTest, MissingIniIsReported) {
  EXPECT_FALSE(ReadAdjustmentIni(SeriesProfile::X4(), root_.path()));
  // An existing path with the right name is not enough, it has to be a file.
  std::filesystem::create_directories(root_.path() / "SensorAdj/adj.ini");  // a folder, not a file
  EXPECT_FALSE(ReadAdjustmentIni(SeriesProfile::Zav3x(), root_.path()));
}

TEST_F(ToolFilesTest, CounterFile) {
  struct Case {
    std::string content;
    int counter;
  };
  // The first DATA: counts, even in the middle of a line. Reading stops at the first character
  // that is not a digit or after six, so 12x456 gives 12 and 1234567 gives 123456.
  const Case cases[] = {
      {"DATA:000123\r\nMODE:ON\r\n", 123},
      {"header\nDATA:999999\n", 999999},
      {"DATA:12x456\n", 12},
      {"DATA:12", 12},  // a short DATA:
      {"DATA:\n", 0},
      {"DATA:1234567\n", 123456},  // six characters
      {"MODE:ON\n", 0},
      {"x DATA:000042\nDATA:000001\n", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCounterText(c.content), c.counter) << c.content;

  const auto file = root_.path() / "ZAVNO.DAT";
  EXPECT_EQ(ReadCounterFile(file), 0);  // missing
  WriteFile(file, "DATA:000777\r\n");
  // Without write permission, an open for reading and writing would fail for an ordinary user and
  // the counter would not come back as 777.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadCounterFile(file), 777);  // read-only is enough
}

// Neighbouring groups get different values, so swapped or shifted fields change the log line. The
// tail has 4 of its 12 characters, which shows the padding on the left, and 255 is the largest
// value a byte can print.
EepromImage Sample() {
  EepromImage image;
  SetField(image.manufacture_no, "250100001457");
  SetField(image.date, "250117");
  SetField(image.model_id, "ZAV400");
  SetField(image.tail, "M400");
  std::iota(image.da.begin(), image.da.end(), std::uint8_t{0});
  image.gains.fill(7);
  image.second_levels.fill(102);
  image.second_gains.fill(6);
  image.black.fill(9);
  image.offsets = {1, 2, 3, 4, 5, 255};
  image.mag_means = {20, 26, 32, 38, 44, 50, 56, 62};
  image.pwm_point = 12;
  image.speed = 180;
  image.width_da = 201;
  image.pbin_da = 199;
  image.down_bar_da = 77;  // not logged
  return image;
}

TEST(LogLine, GoldenLine) {
  std::string expected = "250100001457,250117,ZAV400,        M400";
  // The index goes up to 50, so two zeros or one are enough to make three digits.
  for (int i = 0; i < 51; ++i) expected += "," + std::string(i < 10 ? "00" : "0") + std::to_string(i);
  for (int i = 0; i < 51; ++i) expected += ",007";
  for (int i = 0; i < 24; ++i) expected += ",102";
  for (int i = 0; i < 24; ++i) expected += ",006";
  for (int i = 0; i < 50; ++i) expected += ",009";
  expected += ",001,002,003,004,005,255";
  expected += ",020,026,032,038,044,050,056,062";
  expected += ",012,180,201,199\r\n";
  EXPECT_EQ(FormatLogLine(Sample()), expected);
}

TEST(LogLine, FullFieldsWithoutNulStayTheirWidth) {
  EepromImage image;
  image.manufacture_no.fill('9');
  image.date.fill('1');
  image.model_id.fill('Z');
  image.tail.fill('T');
  const std::string line = FormatLogLine(image);
  EXPECT_EQ(line.substr(0, 39), "999999999999,111111,ZZZZZZ,TTTTTTTTTTTT");
  // The text part is 12 + 6 + 6 + 12 characters and 3 commas, 39 in all. Then come 51 + 51 + 24 +
  // 24 + 50 + 6 + 8 + 4 = 218 values of a comma and three digits, and CR LF.
  EXPECT_EQ(line.size(), 39 + 218 * 4 + 2u);
}

TEST_F(ToolFilesTest, LogIsAppendedLineByLine) {
  const auto file = root_.path() / "ZAV30.DAT";
  EXPECT_EQ(AppendAdjustmentLog(file, "a\r\n"), LogWrite::kOk);
  EXPECT_EQ(AppendAdjustmentLog(file, "b\r\n"), LogWrite::kOk);
  EXPECT_EQ(ReadAll(file), "a\r\nb\r\n");
  // The log file is created when missing, but its folder is not.
  EXPECT_EQ(AppendAdjustmentLog(root_.path() / "missing/ZAV30.DAT", "x"), LogWrite::kCannotOpen);
}

// A FIFO in the log's place, with a reader or without, and a folder cannot be opened, at once;
// a link to a regular file is written.
TEST_F(ToolFilesTest, OnlyARegularFileIsALog) {
  const auto fifo = root_.path() / "ZAV30.DAT";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  const auto append = [](const std::filesystem::path& file) {
    // The append runs on a thread of its own because opening a FIFO for writing can block until a
    // reader comes. The test can then report the wait after two seconds and does not hang.
    auto written = std::async(std::launch::async, [file] { return AppendAdjustmentLog(file, "line\r\n"); });
    const bool returned = written.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!returned) {  // free the open that waits for a reader
      // A non-blocking open for reading returns at once and releases the waiting writer. Without
      // it the future from std::async would block in its destructor. The reader stays open until
      // the writer is done.
      const platform::UniqueFd reader(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      written.wait();
    }
    EXPECT_TRUE(returned) << file << ": the open waited";
    return written.get();
  };
  EXPECT_EQ(append(fifo), LogWrite::kCannotOpen);
  {
    // With a reader present even a non-blocking open for writing succeeds, so the refusal has to
    // come from the file's type.
    const platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(append(fifo), LogWrite::kCannotOpen);
    char byte = 0;
    // 0 means no writer and -1 means no data yet. Either is fine, while 1 would be a byte of the
    // log line.
    EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "nothing was written into the FIFO";
  }
  EXPECT_EQ(append(root_.path()), LogWrite::kCannotOpen);
  const auto real = root_.path() / "real.dat";
  const auto link = root_.path() / "link.dat";
  // The target does not exist yet, so the append must also create the file through the link.
  std::filesystem::create_symlink(real, link);
  EXPECT_EQ(append(link), LogWrite::kOk);
  EXPECT_EQ(ReadAll(real), "line\r\n");
}

}  // namespace
}  // namespace zav::adjust
