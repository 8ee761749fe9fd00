// The reader's flows (read, initialise, save, load) on a scripted validator, and its files.
#include "validator/statistics/core/statistics_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "devices/validator/statistics_stream.h"
#include "platform/testing/temp_folder.h"
#include "validator/statistics/testing/statistics_testing.h"

namespace zav::statistics {
namespace {

namespace fs = std::filesystem;
using standin::StatisticsModel;
using testing::FakePrompt;
using testing::SampleModel;
using testing::ScriptedValidator;

// Binary mode keeps line feeds and image bytes exactly as they are on disk, so this serves for
// both the text export and the .DAT files. A file that cannot be opened reads as an empty text.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line keeps its line feed, so tests can check how it ends. Text after the last line feed is
// not returned but fails the test, because an export must end with a complete line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start + 1));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return lines;
}

// Fields ended by commas, outside double quotes.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    // The quotes stay in the field. A doubled quote inside a quoted text switches the state twice
    // and so leaves it as it was: "a""b",c, gives the two fields "a""b" and c. A field without a
    // closing comma is dropped, which shows as a wrong count in the tests.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else if (c != '\n') {
      field.push_back(c);
    }
  }
  return fields;
}

// Holds one reader with a scripted validator, a prompt and an empty folder for its files. reader_
// is built from validator_ and prompt_, so it must stay declared after both of them.
class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest()
      : validator_(SampleModel(2)), reader_(validator_.opener(), ScriptedValidator::today(), prompt_) {}

  // kGoOn does not mean that data arrived: a read that timed out returns it as well, and only a
  // port that does not open gives another outcome. Tests that depend on the data check the prompt
  // or the display afterwards.
  void Read() { ASSERT_EQ(reader_.RunRead(), CommandOutcome::kGoOn); }
  // The answer for the file dialog has to be queued before the call. With no answer waiting, the
  // dialog counts as cancelled.
  void Save(const fs::path& path) {
    prompt_.file_answers.push_back(path.string());
    reader_.SaveFiles();
  }
  void Load(const fs::path& path) {
    prompt_.file_answers.push_back(path.string());
    reader_.LoadFile();
  }
  const DisplayModel& shown() const { return reader_.Display(); }

  ScriptedValidator validator_;
  FakePrompt prompt_;
  StatisticsReader reader_;
  platform::testing::TempFolder folder_;
};

TEST_F(ReaderTest, ReadShowsTheReadingAndAddsASummaryRow) {
  Read();
  EXPECT_TRUE(prompt_.errors.empty());
  EXPECT_EQ(reader_.Format(), 2);
  EXPECT_EQ(reader_.Denominations(), 20u);
  EXPECT_EQ(shown().machine_number, "MC-000123           ");
  EXPECT_EQ(shown().start_date, "01/02/2025");
  EXPECT_EQ(shown().download_date, "17/12/2026");
  EXPECT_FALSE(shown().numbers_gray);
  EXPECT_FALSE(shown().history_gray);
  EXPECT_EQ(shown().grid("DenomiGrid").At(0, 0), "$1");
  EXPECT_EQ(shown().grid("DenomiGrid").At(0, 9), "$1K");
  EXPECT_EQ(shown().grid("StringGrid3").At(1, 19), "EUR");
  EXPECT_EQ(shown().grid("StringGrid3").At(4, 0), "USD");
  EXPECT_EQ(shown().model_type, "2");
  EXPECT_EQ(shown().revision, "1");
  ASSERT_EQ(shown().summary.size(), 1u);
  EXPECT_EQ(shown().summary[0].label, "Data1");
  EXPECT_EQ(shown().summary[0].values[3], "ZAV");
  // A second reading replaces what is on the sheets but adds to the summary, where rows are
  // numbered in the order they came.
  Read();
  ASSERT_EQ(shown().summary.size(), 2u);
  EXPECT_EQ(shown().summary[1].label, "Data2");
}

TEST_F(ReaderTest, FailedReadKeepsWhatWasShown) {
  Read();
  const DisplayModel before = shown();
  // The failing validator speaks format 1 and delivers three blocks before it goes silent. Data
  // from this broken read would therefore be visible as a change of format or figures if the
  // reader took it over before the read was complete.
  StatisticsModel failing = SampleModel(1);
  failing.faults = {{0x12, 4, 0, -1, standin::StatisticsFault::kSilent, 0}};
  validator_.SetModel(failing);
  Read();
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Rx Time Out"});
  EXPECT_EQ(shown().machine_number, before.machine_number);
  EXPECT_EQ(shown().grid("FAGrid").cells, before.grid("FAGrid").cells);
  EXPECT_EQ(shown().summary.size(), 1u);
  EXPECT_EQ(reader_.Format(), 2);
}

TEST_F(ReaderTest, BadChecksumIsReportedAndTheDataShown) {
  StatisticsModel model = SampleModel(2);
  model.wrong_checksum = true;
  validator_.SetModel(model);
  Read();
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"Acceptance Data CheckSum ERROR"});
  EXPECT_EQ(shown().machine_number, "MC-000123           ");
  EXPECT_EQ(shown().summary.size(), 1u);
}

TEST_F(ReaderTest, ALateAnswerNeverShiftsTheRejectHistory) {
  // Every answer comes 250 ms after its request; the first answer to block 20 comes 600 ms after
  // it, when the read (540 ms) has given it up and asked again. Block 20 lies in the history.
  using namespace std::chrono_literals;
  // The request for block 20 is given up at 540 ms and sent again. The late answer to the first
  // request arrives 60 ms after that, while the answer to the second is due at 790 ms. Two answers
  // are then on their way for one block, and the surplus one must not be stored as block 21, which
  // would shift all the data after it.
  StatisticsModel model = SampleModel(2);
  model.late_by = 600ms;
  model.faults = {{0x12, 20, 0, 1, standin::StatisticsFault::kLate, 0}};
  validator_.SetModel(model);
  validator_.line().set_reply_timing(250ms);
  Read();
  EXPECT_TRUE(prompt_.errors.empty());
  const auto& sent = model.content.history;
  for (std::size_t b = 0; b < 2; ++b) {
    const RejectBlock& got = reader_.Blocks().history.blocks[b];
    EXPECT_EQ(got.planes, sent[b].planes) << "block " << b;
    EXPECT_EQ(got.barcode, sent[b].barcode) << "block " << b;
    EXPECT_EQ(got.last_word, sent[b].last_word) << "block " << b;
  }
  // Sheet5 and Sheet6 show the validator's own history.
  const char* grids[] = {"FRejectGrid", "SRejectGrid"};
  for (std::size_t b = 0; b < 2; ++b) {
    for (int d = 0; d < 20; ++d) {
      for (int r = 0; r < 10; ++r) {
        unsigned sum = 0;
        // A history block has four planes of 20 denominations with 10 reasons each, so the index
        // steps by 200, 10 and 1; the last one is 600 + 190 + 9 = 799. The sheet shows the sum
        // over the planes, cut to 16 bits. Its first row and column are taken, hence the + 1 for
        // both.
        for (int plane = 0; plane < 4; ++plane) sum += sent[b].planes[static_cast<std::size_t>(200 * plane + 10 * d + r)];
        ASSERT_EQ(shown().grid(grids[b]).At(r + 1, d + 1), std::to_string(sum & 0xFFFFu)) << grids[b] << d << r;
      }
    }
  }
  EXPECT_EQ(validator_.blocks_asked().size(), 31u) << "block 20 asked twice";
}

TEST_F(ReaderTest, FormatOneAfterTwoLeavesTheHistorySheetsGrayAndEmpty) {
  Read();
  // The cell must hold something first, or its being empty after the second read would prove
  // nothing.
  EXPECT_NE(shown().grid("FRejectGrid").At(1, 1), "");
  validator_.SetModel(SampleModel(1));
  Read();
  EXPECT_TRUE(shown().history_gray);
  EXPECT_EQ(shown().grid("FRejectGrid").At(1, 1), "");
  EXPECT_EQ(shown().grid("SBarRejectGrid").At(1, 0), "");
  EXPECT_EQ(shown().grid("FAGrid").At(1, 17), "");  // slot 17 is beyond format 1
  EXPECT_EQ(shown().summary.back().values[3], "ZWQ");
  // A format-1 reading keeps no reject history from the reading before.
  EXPECT_EQ(reader_.Blocks().history, RejectHistory{});
}

// An empty number is sent as 20 blanks in bytes 12 to 31. Afterwards the display falls back to its
// empty state, with counters at 0 and the default names of the reasons, but the summary rows of
// earlier readings stay.
TEST_F(ReaderTest, InitializeSendsBlankPaddedNumberAndClearsTheDisplay) {
  Read();
  ASSERT_EQ(reader_.RunInitialize(""), CommandOutcome::kGoOn);
  const auto& request = validator_.observed().statistics_requests.back();
  ASSERT_EQ(request.size(), 33u);
  EXPECT_EQ(std::string(request.begin() + 12, request.begin() + 32), std::string(20, ' '));
  EXPECT_TRUE(shown().numbers_gray);
  EXPECT_EQ(shown().machine_number, "");
  EXPECT_EQ(shown().inserted_notes, "0");
  EXPECT_EQ(shown().note_rejects[1].reason, "RejectErrorReason2");
  EXPECT_EQ(shown().grid("FAGrid").At(1, 1), "");
  EXPECT_EQ(shown().summary.size(), 1u);
}

TEST_F(ReaderTest, NoDenominationLabelOutlivesItsReading) {
  Read();
  ASSERT_EQ(shown().grid("FAGrid").At(0, 17), "200K");
  ASSERT_EQ(shown().grid("DirctionGrid").At(0, 17), "200K");
  validator_.SetModel(SampleModel(1));
  Read();
  EXPECT_EQ(shown().grid("FAGrid").At(0, 1), "$1");
  for (int slot = 17; slot <= 20; ++slot) {
    EXPECT_EQ(shown().grid("FAGrid").At(0, slot), "") << slot;
    EXPECT_EQ(shown().grid("DirctionGrid").At(0, slot), "") << slot;
  }
  const fs::path text = folder_.path() / "after-two.txt";
  Save(text);
  // An export line starts with 7 general fields, followed by 80 accepted and then 80 rejected
  // counts, 20 slots for each of the four directions. Index 7 + 16 is therefore slot 17 of FA. The
  // two blanks in its title show where the label of the slot is missing.
  const std::vector<std::string> header = Fields(Lines(ReadText(text)).at(0));
  EXPECT_EQ(header[7 + 16], "FA  Accepted notes");
  EXPECT_EQ(header[7 + 80 + 16], "FA  Rejected notes");

  // The labels are filled again first, so that initialising has something to clear. Row 21 is no
  // denomination and keeps its "Total".
  Read();
  ASSERT_EQ(reader_.RunInitialize("X"), CommandOutcome::kGoOn);
  for (const char* name : {"FAGrid", "DirctionGrid"}) {
    for (int slot = 1; slot <= 20; ++slot) EXPECT_EQ(shown().grid(name).At(0, slot), "") << name << slot;
    EXPECT_EQ(shown().grid(name).At(0, 21), "Total") << name;
  }
}

// A longer number is cut after its twentieth byte, here the letter T, and the request keeps its
// fixed length of 33 bytes.
TEST_F(ReaderTest, InitializeTakesAtMost20Bytes) {
  ASSERT_EQ(reader_.RunInitialize("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), CommandOutcome::kGoOn);
  const auto& request = validator_.observed().statistics_requests.back();
  EXPECT_EQ(std::string(request.begin() + 12, request.begin() + 32), "ABCDEFGHIJKLMNOPQRST");
}

// Unlike a read that times out, a port that cannot be opened ends the program, for reading and for
// initialising alike.
TEST_F(ReaderTest, UnopenablePortEndsTheProgram) {
  validator_.ports().remove("COM7");
  EXPECT_EQ(reader_.RunRead(), CommandOutcome::kExitProgram);
  EXPECT_EQ(reader_.RunInitialize("X"), CommandOutcome::kExitProgram);
  EXPECT_EQ(prompt_.errors, (std::vector<std::string>{"Error opening COM port", "Error opening COM port"}));
}

TEST_F(ReaderTest, TwoSavesGiveOneHeaderTwoLinesAndTwoImagesAndALoadShowsTheFirst) {
  Read();
  const fs::path text = folder_.path() / "stats.txt";
  Save(text);
  // The validator keeps the new number, so the second reading can be told from the first in the
  // files.
  ASSERT_EQ(reader_.RunInitialize("SECOND"), CommandOutcome::kGoOn);
  Read();
  Save(text);
  EXPECT_TRUE(prompt_.errors.empty());

  const std::vector<std::string> lines = Lines(ReadText(text));
  // One header and two data lines: the second save finds the file there and adds only its line.
  // Each has 183 fields, made up of 7 general ones, 160 counts, the unknown rejects and 15 error
  // reasons.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.ends_with(",\n"));
    EXPECT_EQ(Fields(line).size(), 183u);
  }
  EXPECT_TRUE(
      lines[0].starts_with("M/C #,Start Date,DownLoad Date,Total Insertion notes,Accepted "
                           "notes,Rate,Rejected notes,FA $1 Accepted notes,"));
  EXPECT_TRUE(
      lines[0].ends_with("Unknowm,Error1,Error2,Error3,Error4,Error5,Error6,Error7,Error8,Error9,Error10,"
                         "Error11,Error12,Error13,Error14,Error15,\n"));
  EXPECT_TRUE(lines[1].starts_with("\"MC-000123           \",01/02/2025,17/12/2026,"));
  EXPECT_TRUE(lines[2].starts_with("\"SECOND              \","));
  // The image file grows as well, by 7868 bytes a save, so two saves give 15736. Loading takes the
  // first image, which is why the number of the first reading comes back below.
  EXPECT_EQ(fs::file_size(folder_.path() / "stats.DAT"), 15736u);

  Load(folder_.path() / "stats.DAT");
  EXPECT_EQ(shown().machine_number, "MC-000123           ");
  // Two readings and one load: a load adds a summary row just as a reading does.
  EXPECT_EQ(shown().summary.size(), 3u);
  EXPECT_EQ(shown().summary.back().values[2], "17/12/2026");
}

TEST_F(ReaderTest, FileReadChecksTheLoadedRecordByItsFormat) {
  // A byte of the saved record changed on disk: within the record's checksum the load reports it
  // and shows the data all the same; the words of slots 17 to 20 lie outside a format-1 checksum.
  constexpr std::size_t kInsertedNotes = 0x0FC;
  // Slot 17 has 16 slots before it at 34 bytes each, which puts its word 544 bytes after 0x0FE, at
  // 0x31E. In format 2 the checksum covers that place, in format 1 it does not.
  constexpr std::size_t kFaSlot17Accepted = 0x0FE + 2 * 17 * 16;
  const struct {
    int format;
    std::optional<std::size_t> changed;
    bool reported;
  } cases[] = {{2, std::nullopt, false}, {2, kInsertedNotes, true}, {2, kFaSlot17Accepted, true},
               {1, std::nullopt, false}, {1, kInsertedNotes, true}, {1, kFaSlot17Accepted, false}};
  int n = 0;
  for (const auto& c : cases) {
    validator_.SetModel(SampleModel(c.format));
    Read();
    // Each case needs a file name of its own. Saving to the same name would add a second image,
    // and the load would go on showing the first.
    const fs::path text = folder_.path() / ("case" + std::to_string(++n) + ".txt");
    Save(text);
    const fs::path dat = folder_.path() / ("case" + std::to_string(n) + ".DAT");
    std::string image = ReadText(dat);
    // Only the low byte of the word changes, with no carry into the high byte. The stored checksum
    // is left as it was, so it no longer fits when the changed byte lies within its range.
    if (c.changed) image[*c.changed] = static_cast<char>(image[*c.changed] + 1);
    std::ofstream(dat, std::ios::binary | std::ios::trunc) << image;
    // The expected count is computed from the changed image, low byte first. This shows that a
    // reported checksum error does not keep the changed figure from the display.
    const std::string inserted = std::to_string(static_cast<std::uint8_t>(image[kInsertedNotes]) |
                                                static_cast<std::uint8_t>(image[kInsertedNotes + 1]) << 8);
    prompt_.errors.clear();
    Load(dat);
    const std::vector<std::string> box{"Acceptance Data CheckSum ERROR"};
    EXPECT_EQ(prompt_.errors, c.reported ? box : std::vector<std::string>{}) << "case " << n;
    EXPECT_EQ(shown().inserted_notes, inserted) << "case " << n;
  }
}

TEST_F(ReaderTest, ExportFieldsOfTheStatisticsSheetAndTheGrids) {
  Read();
  const fs::path text = folder_.path() / "one.txt";
  Save(text);
  const std::vector<std::string> fields = Fields(Lines(ReadText(text)).at(1));
  EXPECT_EQ(fields[3], shown().inserted_notes);
  EXPECT_EQ(fields[5], shown().note_rate);
  // The blocks of counts start at 7 for accepted and at 87 for rejected, with 20 fields to a
  // direction. FAGrid has the labels in column 0 and its counts from column 1, while FBGrid has no
  // label column and starts with the accepted notes at 0.
  EXPECT_EQ(fields[7], shown().grid("FAGrid").At(1, 1));   // FA accepted, slot 1
  EXPECT_EQ(fields[27], shown().grid("FBGrid").At(0, 1));  // FB accepted, slot 1
  EXPECT_EQ(fields[87], shown().grid("FAGrid").At(2, 1));  // FA rejected, slot 1
  EXPECT_EQ(fields[167], shown().unknown);
  EXPECT_EQ(fields[168], shown().grid("RejectedGrid").At(1, 0));
}

// The header is written only for a file that did not exist. What an existing file contains is not
// looked at and stays unchanged.
TEST_F(ReaderTest, ExistingFileWithoutHeaderGainsOnlyALine) {
  Read();
  const fs::path text = folder_.path() / "old.txt";
  std::ofstream(text, std::ios::binary) << "kept,\n";
  Save(text);
  const std::vector<std::string> lines = Lines(ReadText(text));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "kept,\n");
}

TEST_F(ReaderTest, FormatOneExportsEmptySlots17To20) {
  validator_.SetModel(SampleModel(1));
  Read();
  const fs::path text = folder_.path() / "f1.txt";
  Save(text);
  const std::vector<std::string> lines = Lines(ReadText(text));
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> header = Fields(lines[0]);
  EXPECT_EQ(header[7 + 16], "FA  Accepted notes");
  EXPECT_EQ(header[7 + 19], "FA  Accepted notes");
  // 7 + 80 + 60 + 19 = 166 is slot 20 of the last direction, the final count field before the
  // unknown rejects. Format 1 keeps all these columns, so lines of both formats can stand in the
  // same file.
  EXPECT_EQ(header[7 + 80 + 60 + 19], "BB  Rejected notes");
  const std::vector<std::string> data = Fields(lines[1]);
  for (int slot = 16; slot < 20; ++slot) {
    EXPECT_EQ(data[static_cast<std::size_t>(7 + slot)], "");
    EXPECT_EQ(data[static_cast<std::size_t>(7 + 80 + slot)], "");
  }
  // Slot 16 is the last one that format 1 uses, so the empty fields must begin right after it.
  EXPECT_NE(data[7 + 15], "");
}

// The image goes to the text name with the extension .DAT. A text file that already ends so would
// share one path with its image, so the save is refused before a file is created.
TEST_F(ReaderTest, TextNameEndingInDatIsRefused) {
  Read();
  const fs::path text = folder_.path() / "both.DAT";
  Save(text);
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"File Save Error"});
  EXPECT_FALSE(fs::exists(text));
}

TEST_F(ReaderTest, NameWithoutExtensionGetsTxtAndDat) {
  Read();
  Save(folder_.path() / "plain");
  EXPECT_TRUE(fs::exists(folder_.path() / "plain.TXT"));
  EXPECT_TRUE(fs::exists(folder_.path() / "plain.DAT"));
  // The dot belongs to the folder name and must not be taken for an extension of "x".
  Save(folder_.path() / "dir.v" / "x");  // no such folder: the export fails
  EXPECT_EQ(prompt_.errors, std::vector<std::string>{"File Save Error"});
}

TEST_F(ReaderTest, CancelledDialogsDoNothing) {
  Read();
  // No answers are queued, so both dialogs are cancelled. Loading clears the window only once a
  // file has been chosen, and the figures of the last reading stay.
  reader_.SaveFiles();
  reader_.LoadFile();
  EXPECT_EQ(shown().summary.size(), 1u);
  EXPECT_FALSE(shown().numbers_gray);
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(ReaderTest, LoadShowsFiguresDerivedAnewFromTheRecord) {
  Read();
  // This is a copy, so the changes below reach the file but not the reader. The altered totals no
  // longer fit the record; the display must come from the record and ignore them, while the ticket
  // count is taken over as loaded.
  StatisticsBlocks blocks = reader_.Blocks();
  blocks.totals.total_accepted = 1;
  blocks.totals.overall_rate = 3;
  blocks.tickets.kept = 0x0707;
  const fs::path dat = folder_.path() / "odd.dat";
  // SaveDatFile returns an error value, so false means that the image was written.
  ASSERT_FALSE(SaveDatFile(dat, blocks));
  const std::string accepted = shown().accepted_notes;
  const std::string rate = shown().note_rate;
  Load(dat);
  EXPECT_EQ(shown().accepted_notes, accepted);
  EXPECT_EQ(shown().note_rate, rate);
  EXPECT_EQ(reader_.Blocks().tickets.kept, 0x0707);
}

TEST_F(ReaderTest, ShortOrMissingDatFileLeavesTheWindowCleared) {
  Read();
  const fs::path dat = folder_.path() / "short.dat";
  // One byte less than the 7868 of an image. Such a file raises no message: the window is cleared,
  // the history emptied and no summary row added.
  std::ofstream(dat, std::ios::binary) << std::string(7867, 'x');
  Load(dat);
  EXPECT_TRUE(prompt_.errors.empty());
  EXPECT_TRUE(shown().numbers_gray);
  EXPECT_EQ(shown().summary.size(), 1u);
  EXPECT_EQ(reader_.Blocks().history, RejectHistory{});
  Read();
  Load(folder_.path() / "missing.dat");
  EXPECT_TRUE(shown().numbers_gray);
  // The two rows come from the two readings; neither the short nor the missing file has added one.
  EXPECT_EQ(shown().summary.size(), 2u);
}

TEST_F(ReaderTest, LoadedUnknownFormatWordKeepsFormatAndCount) {
  Read();
  StatisticsBlocks blocks = reader_.Blocks();
  // 9 is neither of the two formats. The load then leaves out the checksum test, keeps format 2
  // with its 20 denominations from the reading before, and still adds a summary row, with its
  // format-dependent text empty.
  blocks.record.format_word = 9;
  const fs::path dat = folder_.path() / "nine.dat";
  ASSERT_FALSE(SaveDatFile(dat, blocks));
  Load(dat);
  EXPECT_TRUE(prompt_.errors.empty());  // no check for an unknown format
  EXPECT_EQ(reader_.Format(), 2);
  EXPECT_EQ(reader_.Denominations(), 20u);
  EXPECT_EQ(shown().summary.back().values[3], "");
}

// Pins the layout of the file, on which older images depend. The five blocks start at 0, 3192,
// 3696, 3736 and 7004, and the last ends at 7868. Each value has bytes of its own, so a field at a
// wrong offset or with its bytes swapped is found.
TEST(StatisticsFilesTest, ImageHoldsTheFiveBlocksAtTheirOffsets) {
  StatisticsBlocks blocks;
  blocks.record.format_word = 0x0102;
  blocks.record.barcode_without_mark[15] = 0x0304;
  blocks.record.further_counters[0] = 0x05060708;
  blocks.record.checksum = 0x090A;
  blocks.totals.overall_rate = 0x0B0C;
  blocks.totals.direction_rate_total[3] = 0x0D0E;
  blocks.tickets.inserted = 0x0F10;
  blocks.tickets.barcode_by_reason[15] = 0x1112;
  blocks.history.blocks[0].planes[0] = 0x1314;
  blocks.history.blocks[1].last_word = {0x15, 0x16};
  blocks.history_sums.blocks[0].sums[0] = 0x1718;
  blocks.history_sums.blocks[1].barcode[15] = 0x191A;
  DatImage image;
  // Filled with a value that is not expected anywhere, so a byte that WriteDatImage fails to
  // write, such as a gap between fields, differs from the expected 0.
  image.fill(0xEE);
  WriteDatImage(blocks, image);
  std::vector<std::uint8_t> expected(7868, 0);
  auto put = [&expected](std::size_t at, std::uint8_t low, std::uint8_t high) {
    expected[at] = low;
    expected[at + 1] = high;
  };
  put(0, 0x02, 0x01);
  put(0xC48, 0x04, 0x03);
  // The 32-bit counter 0x05060708 is stored low byte first across four bytes: 08 07 at 0xC4C and
  // 06 05 at 0xC4E.
  put(0xC4C, 0x08, 0x07);
  put(0xC4E, 0x06, 0x05);
  put(0xC74, 0x0A, 0x09);
  put(3192, 0x0C, 0x0B);
  put(3192 + 502, 0x0E, 0x0D);
  put(3696, 0x10, 0x0F);
  put(3696 + 38, 0x12, 0x11);
  put(3736, 0x14, 0x13);
  // last_word is a pair of bytes and not a number, so it is stored in its own order. The second
  // history block starts 1634 bytes after the first, and its last two bytes are these.
  put(3736 + 1634 + 1632, 0x15, 0x16);
  put(7004, 0x18, 0x17);
  put(7004 + 862, 0x1A, 0x19);
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), expected);
  StatisticsBlocks back;
  ReadDatImage(image, back);
  EXPECT_EQ(back.record, blocks.record);
  EXPECT_EQ(back.totals, blocks.totals);
  EXPECT_EQ(back.tickets, blocks.tickets);
  EXPECT_EQ(back.history, blocks.history);
  EXPECT_EQ(back.history_sums, blocks.history_sums);
}

TEST(StatisticsFilesTest, DeviceTextsAreWrittenSafelyForSpreadsheets) {
  DisplayModel model;
  // The leading equals sign gets an apostrophe before it, so that a spreadsheet takes the text as
  // text and not as a formula. Quotes are doubled, and carriage return and line feed each become a
  // blank, because a line break within a field would split the export line.
  model.machine_number = "=1+2 \"x\"\r\n,";
  model.start_date = "1,/2\"/3";
  const std::vector<std::string> fields = Fields(ExportDataLine(model));
  ASSERT_EQ(fields.size(), 183u);
  EXPECT_EQ(fields[0], "\"'=1+2 \"\"x\"\"  ,\"");
  EXPECT_EQ(fields[1], "\"1,/2\"\"/3\"");
  model.machine_number = "AB 12";
  model.start_date = "01/02/2025";
  const std::vector<std::string> plain = Fields(ExportDataLine(model));
  EXPECT_EQ(plain[0], "\"AB 12\"");
  // A date without special characters is written bare, while the machine number is in quotes even
  // when it is plain.
  EXPECT_EQ(plain[1], "01/02/2025");
}

TEST(StatisticsFilesTest, DatPathReplacesTheLastExtension) {
  EXPECT_EQ(DatPathFor("/a/stats.txt"), fs::path("/a/stats.DAT"));
  // Only a dot in the last part of the path begins an extension; the one in the folder name "a.b"
  // does not count. WithDefaultSuffix adds its suffix only where there is none, and leaves the
  // case of an existing one alone.
  EXPECT_EQ(DatPathFor("/a.b/stats"), fs::path("/a.b/stats.DAT"));
  EXPECT_EQ(DatPathFor("x.y.TXT"), fs::path("x.y.DAT"));
  EXPECT_EQ(WithDefaultSuffix("/a.b/stats", "TXT"), fs::path("/a.b/stats.TXT"));
  EXPECT_EQ(WithDefaultSuffix("s.txt", "TXT"), fs::path("s.txt"));
}

}  // namespace
}  // namespace zav::statistics
