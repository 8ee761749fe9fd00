/*
 * Pins the byte layout of the preference file and the rules for loading and saving it. EncodePrefs
 * turns a record into a fixed image of 37308 bytes and DecodePrefs turns it back, repairing
 * damaged texts and command lengths on the way. On top of that, the automatic load insists on
 * exact size and version and repairs values, while the load of a chosen file may go on after a
 * size question and checks no version. The fixture tests write real files into a temporary folder,
 * then compare the record, the messages and the bytes on disk.
 */
#include "printer/download/auto_dl_pref_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"

namespace zav::printer::download::auto_dl_pref_file_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins four bytes with the lowest first: E6 03 00 00 gives 0x3E6, which is 998. The casts come
// before the shifts because a byte promotes to int, where a high byte moved by 24 could reach the
// sign bit. The offset is not checked, so all four bytes must lie inside the image.
std::uint32_t Int32At(const Bytes& image, std::size_t offset) {
  return static_cast<std::uint32_t>(image[offset]) | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
         static_cast<std::uint32_t>(image[offset + 2]) << 16 | static_cast<std::uint32_t>(image[offset + 3]) << 24;
}
// Reads up to the first zero byte, so the text must be terminated inside the image.
std::string TextAt(const Bytes& image, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(image.data() + offset));
}
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  // Binary mode keeps newline bytes unchanged, and an existing file is replaced. The temporary
  // stream closes at the end of the statement, so the bytes are written before a test loads the
  // file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators copy raw bytes and do not skip white space. A file that cannot be
  // opened gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A record whose every field differs from the defaults.
AutoDLPrefRecord EveryFieldSet() {
  AutoDLPrefRecord r = DefaultPrefs("/start");
  // Has the same text as the version the automatic load tests pass in, so this record is accepted
  // there without change.
  r.app_version = "2.00.019BetaD";
  r.download_type = 1;
  r.firmware_choice = 4;
  r.test_all_ports = 1;
  r.active_page = 3;
  r.discover_ports = 0;
  r.prefs_changed = 1;
  r.selection_case = 10;
  r.use_factory = {0, 1, 0, 1, 0, 1, 0, 1};
  r.auto_dl_enabled = 1;
  r.reload_same_version = 1;
  r.load_selection = 3;
  // 200 fits in the byte of a found port, although the list of download ports stops at 10.
  r.found_ports = {3, 5, 7, 200, 0, 0, 0, 0, 0, 0};
  r.adl_page_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  r.found_port_names = {"COM3", "COM5", "COM7", "COM200", "", "", "", "", "", ""};
  r.adl_port_list = {3, 5, 10, 0, 0, 0, 0, 0, 0, 0};
  r.initial_drive = "D:\\";
  r.pref_file_name = "x.dat";
  r.pref_file_path = "/somewhere/x.dat";
  r.reserved_texts = {"a", "b", "c", "d"};
  // 998 bytes is the longest command length that decoding accepts for the large command fields, so
  // this checks the upper edge.
  r.linkara_status_frame.bytes = Bytes(998, 0x41);
  r.linkara_status_request.bytes = {1, 2};
  // The zero in the middle shows that a command is bounded by its stored length and not by a
  // terminator.
  r.linkara_flush.bytes = {3, 0, 4};
  r.linkara_flushed_answer.bytes = {5};
  r.linkara_soft_loader_path = "/l/sl";
  r.linkara_soft_loader_name = "sl";
  // This field is smaller than the other commands and accepts at most 20 bytes, which this value
  // fills.
  r.journal_escape.bytes = Bytes(20, 0x1B);
  r.enq_request.bytes = {6, 6};
  r.status_request_text.bytes = {7};
  r.rs232_status_request.bytes = {8, 9, 10};
  r.rs232_flush.bytes = {11};
  r.universal_firmware_name = "U.A";
  r.universal_firmware_path = "/u/U.A";
  r.rs232_flushed_answer.bytes = {12, 13};
  r.rs232_soft_loader_path = "/r/sl";
  r.rs232_soft_loader_name = "rsl";
  r.firmware_type_text = "NLINK";
  r.linkara_firmware_version = "LV1";
  r.rs232_firmware_version = "RV1";
  r.parallel_firmware_version = "PV1";
  r.linkara_firmware_path = "/l/f.vfx";
  r.linkara_firmware_name = "f.vfx";
  r.rs232_firmware_path = "/r/g.vfx";
  r.rs232_firmware_name = "g.vfx";
  r.parallel_firmware_path = "/p/h.vfx";
  r.parallel_firmware_name = "h.vfx";
  r.slf_chosen = 1;
  r.slf_file_name = "a.slf";
  r.slf_file_path = "/s/a.slf";
  r.slf_name = "NAME";
  r.slf_version = "V2";
  r.flush_done = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  r.load_done = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  r.slf_done = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  r.port_done = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // Eleven rates, of which the comm tick uses the first for type 2 and the last for type 1.
  r.baud_rates = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 14400};
  return r;
}

TEST(AutoDLPrefFileTest, GoldenOffsetsOfTheRawImage) {
  const Bytes image = EncodePrefs(EveryFieldSet());
  // An assertion that stops the test, because the offsets below would otherwise index past the end
  // of a shorter image.
  ASSERT_EQ(image.size(), 37308u);
  EXPECT_EQ(TextAt(image, 0), "2.00.019BetaD");
  EXPECT_EQ(image[1000], 1);   // DownloadType
  EXPECT_EQ(image[1015], 1);   // AutoDLEnabled
  EXPECT_EQ(image[1016], 0);   // reserved
  EXPECT_EQ(image[1139], 3);   // ADLPortList
  EXPECT_EQ(image[1141], 10);
  // The fourth name lies 30 bytes in, so each name takes 10 bytes, and ten of them end at 1139,
  // where the port list starts.
  EXPECT_EQ(TextAt(image, 1039 + 30), "COM200");
  EXPECT_EQ(image[8159], 0x41);  // LinkaraStatusFrame
  // The frame fills 8159 to 9158. One pad byte then brings the 32-bit length to 9160, a multiple
  // of four.
  EXPECT_EQ(image[9159], 0);     // pad
  EXPECT_EQ(Int32At(image, 9160), 998u);
  EXPECT_EQ(Int32At(image, 14196), 20u);  // JournalEscape's length
  EXPECT_EQ(image[33220], 1);             // SLFChosen
  EXPECT_EQ(TextAt(image, 33221), "a.slf");
  EXPECT_EQ(image[37221], 1);  // FlushDone
  // The four flag arrays of 10 bytes start at 37221, 37231, 37241 and 37251, so this is the last
  // flag, at 37260.
  EXPECT_EQ(image[37251 + 9], 1);
  // Three bytes after the last flag are skipped to reach a multiple of four. Eleven rates of 4
  // bytes then end at 37308, the size of the image.
  EXPECT_EQ(Int32At(image, 37264), 600u);  // BaudRates
  EXPECT_EQ(Int32At(image, 37264 + 40), 14400u);
}

TEST(AutoDLPrefFileTest, DefaultsInTheRawImage) {
  const Bytes image = EncodePrefs(DefaultPrefs("/start"));
  EXPECT_EQ(image[1000], 2);
  EXPECT_EQ(image[1004], 1);
  EXPECT_EQ(image[1006], 8);
  EXPECT_EQ(image[1018], 1);
  // Eight bytes, 1007 to 1014, directly before AutoDLEnabled, all start as 1.
  for (std::size_t i = 1007; i < 1015; ++i) EXPECT_EQ(image[i], 1) << i;
  EXPECT_EQ(Bytes(image.begin() + 8159, image.begin() + 8171),
            (Bytes{0x02, 0x30, 0x0C, '^', 'l', '|', 'I', 'c', '|', '^', 0x8B, 0xAC}));
  EXPECT_EQ(Int32At(image, 9160), 12u);
  // No pad is needed here: 10168 is already a multiple of four, so the length follows the 1000
  // command bytes directly.
  EXPECT_EQ(Int32At(image, 10168 + 1000), 18u);  // LinkaraFlush
  EXPECT_EQ(Int32At(image, 17212 + 1000), 13u);  // RS232Flush
  EXPECT_EQ(TextAt(image, 13176), "st800a.sld");
  EXPECT_EQ(TextAt(image, 12176), "/start/st800a.sld");
  EXPECT_EQ(TextAt(image, 18216), "QVOUNIV.A");
  EXPECT_EQ(TextAt(image, 24220), "None Selected!");
  EXPECT_EQ(TextAt(image, 28220), "7RQ48000.NX");
  EXPECT_EQ(TextAt(image, 4159 + 3000), "No File Selected!");
  // Index 9 holds 38400, while index 10, the rate used for type 1, has its own default of 19200.
  EXPECT_EQ(Int32At(image, 37264 + 36), 38400u);
  EXPECT_EQ(Int32At(image, 37264 + 40), 19200u);
}

TEST(AutoDLPrefFileTest, EveryFieldRoundTrips) {
  const AutoDLPrefRecord record = EveryFieldSet();
  LogLines repairs;
  // No repair line may appear, so decoding accepts the full command lengths and the unusual values
  // of this record as they are.
  EXPECT_EQ(DecodePrefs(EncodePrefs(record), &repairs), record);
  EXPECT_TRUE(repairs.empty());
  EXPECT_EQ(DecodePrefs(EncodePrefs(DefaultPrefs("/start"))), DefaultPrefs("/start"));
}

TEST(AutoDLPrefFileTest, DecodeRepairsTextsAndCommandLengths) {
  Bytes image = EncodePrefs(DefaultPrefs("/start"));
  // Overwrites the terminator as well. The field keeps its last byte for the end of the text, so
  // 1000 letters decode to 999 and cost one repair line.
  std::fill_n(image.begin() + 33221, 1000, std::uint8_t{'Z'});  // SLFFileName without its end
  struct Row {
    // The pairs sit on both sides of a limit: 998 is kept and 999 is not, 20 is kept and 21 is
    // not. The largest unsigned value checks that a huge length is refused before it is used for
    // copying.
    std::size_t length_offset;
    std::uint32_t length;
    bool factory;
  } rows[] = {{10168 + 1000, 998, false}, {10168 + 1000, 999, true}, {14196, 20, false}, {14196, 21, true},
              {9160, 0xFFFFFFFFu, true}};
  for (const Row& row : rows) {
    Bytes copy = image;
    // Writes the length lowest byte first, as Int32At reads it: 999 becomes E7 03 00 00.
    for (int i = 0; i < 4; ++i) copy[row.length_offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(row.length >> (8 * i));
    LogLines repairs;
    const AutoDLPrefRecord r = DecodePrefs(copy, &repairs);
    EXPECT_EQ(r.slf_file_name, std::string(999, 'Z'));
    const FactoryCommand& command = row.length_offset == 14196 ? r.journal_escape
                                    : row.length_offset == 9160 ? r.linkara_status_frame
                                                                : r.linkara_flush;
    if (row.factory) {
      // One line is for the unterminated text and one for the length.
      EXPECT_EQ(repairs.size(), 2u) << row.length;
      // A refused length brings back the factory command, and 18 is the default length of the
      // Linkara flush.
      EXPECT_LE(command.bytes.size(), 18u);
    } else {
      EXPECT_EQ(repairs.size(), 1u);
      // An accepted length is taken literally: 998 returns 998 bytes although the default flush is
      // just 18 long.
      EXPECT_EQ(command.bytes.size(), row.length);
    }
  }
}

TEST(AutoDLPrefFileTest, PortListRepairDropsOutOfRangeAndRepeatedEntries) {
  AutoDLPrefRecord r;
  // 11 and 255 lie above 10 and the second 3 repeats the first, which makes the three lines. The
  // zero in slot 1 is a free slot and is closed up without a line.
  r.adl_port_list = {3, 0, 11, 5, 3, 255, 10, 1, 0, 0};
  const LogLines lines = RepairPortList(r);
  EXPECT_EQ(r.adl_port_list, (std::array<std::uint8_t, 10>{3, 5, 10, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lines.size(), 3u);
}

class PrefFileTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return folder.path() / "AutoDLPref.dat"; }
  // Must stay declared before record, whose initialiser calls folder.path(); members are built in
  // the order of declaration.
  platform::testing::TempFolder folder;
  AutoDLPrefRecord record = DefaultPrefs(folder.path());
};

TEST_F(PrefFileTest, AutomaticLoadAppliesAValidFile) {
  AutoDLPrefRecord stored = EveryFieldSet();
  // With type 2 the tick comes from the first rate, and 9600 gives the 60 ms expected below. Left
  // at type 1, the load would use the last rate, 14400, which has no tick.
  stored.download_type = 2;
  stored.baud_rates[0] = 9600;
  WriteFile(File(), EncodePrefs(stored));
  const AutoPrefLoad load = Ck4AutoPrefFile(record, folder.path(), "2.00.019BetaD");
  EXPECT_EQ(load.outcome, AutoPrefLoad::kApplied);
  EXPECT_FALSE(load.box);
  EXPECT_EQ(load.comm_tick, std::chrono::milliseconds(60));
  EXPECT_EQ(record.slf_file_name, "a.slf");
  EXPECT_EQ(record.pref_file_name, "AutoDLPref.dat");
  EXPECT_EQ(record.pref_file_path, File().string());
  // The load clears the first nine stage flags and keeps the tenth: all ten were stored as 1 and
  // just the last survives.
  EXPECT_EQ(record.flush_done, (std::array<std::uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(record.port_done[9], 1);
  EXPECT_EQ(record.load_done[8], 0);
}

// A file of the right size and version whose numbers and flags the download cannot act on: each
// takes its default, with one line that says so.
TEST_F(PrefFileTest, AutomaticLoadRepairsWhatTheDownloadCannotActOn) {
  AutoDLPrefRecord stored = DefaultPrefs(folder.path());
  // Seven of the bad values come before the rates, from the type to the factory flag, and three
  // rates follow. That gives the ten repair lines, and the first rate is therefore at index 7.
  stored.download_type = 250;
  stored.firmware_choice = 3;
  stored.load_selection = 9;
  stored.selection_case = 77;
  stored.active_page = 42;
  stored.auto_dl_enabled = 7;
  stored.use_factory[2] = 9;
  stored.baud_rates[0] = 0;
  stored.baud_rates[3] = -9600;
  stored.baud_rates[10] = 10000000;
  stored.baud_rates[5] = 14400;  // an uncommon rate the line can still be set to
  WriteFile(File(), EncodePrefs(stored));
  const AutoPrefLoad load = Ck4AutoPrefFile(record, folder.path(), "2.00.019BetaD");
  ASSERT_EQ(load.outcome, AutoPrefLoad::kApplied);
  EXPECT_EQ(record.download_type, 2);
  EXPECT_EQ(record.firmware_choice, 0);
  EXPECT_EQ(record.load_selection, 1);
  EXPECT_EQ(record.selection_case, 8);
  EXPECT_EQ(record.active_page, 0);
  EXPECT_EQ(record.auto_dl_enabled, 0);
  EXPECT_EQ(record.use_factory[2], 1);
  EXPECT_EQ(record.baud_rates[0], 38400);
  EXPECT_EQ(record.baud_rates[3], 38400);
  // The last rate falls back to 19200 and not to 38400, since it has its own default.
  EXPECT_EQ(record.baud_rates[10], 19200);
  EXPECT_EQ(record.baud_rates[5], 14400);
  ASSERT_EQ(load.repairs.size(), 10u);
  EXPECT_EQ(load.repairs[0].text, "Preference DownloadType 250 Out of Range, 2 Used!");
  EXPECT_EQ(load.repairs[7].text, "Preference BaudRates 0 Out of Range, 38400 Used!");
  EXPECT_EQ(load.repairs[8].text, "Preference BaudRates -9600 Out of Range, 38400 Used!");
  // The tick is worked out after the repairs: the type is back at 2 and the zero rate has become
  // 38400, which gives 20 ms.
  EXPECT_EQ(load.comm_tick, std::chrono::milliseconds(20));
}

// Type 2 reads the first rate and type 1 the last, and the unused rate is set differently so that
// a mix-up would show. 1200 gives 320 ms and 4800 gives 80 ms, while 14400 gives none although it
// is a valid stored rate. Type 3 has no tick at all.
TEST_F(PrefFileTest, AutomaticLoadCommTickFollowsTheType) {
  struct Row {
    int type;
    std::int32_t rs232, linkara;
    std::optional<std::chrono::milliseconds> tick;
  } rows[] = {{2, 14400, 600, std::nullopt},
              {2, 1200, 14400, std::chrono::milliseconds(320)},
              {1, 600, 14400, std::nullopt},
              {1, 14400, 4800, std::chrono::milliseconds(80)},
              {3, 600, 600, std::nullopt}};
  for (const Row& row : rows) {
    AutoDLPrefRecord stored = DefaultPrefs(folder.path());
    stored.download_type = static_cast<std::uint8_t>(row.type);
    stored.baud_rates[0] = row.rs232;
    stored.baud_rates[10] = row.linkara;
    WriteFile(File(), EncodePrefs(stored));
    EXPECT_EQ(Ck4AutoPrefFile(record, folder.path(), "2.00.019BetaD").comm_tick, row.tick) << row.type;
  }
}

TEST_F(PrefFileTest, AutomaticLoadRefusesWrongSizesAndVersions) {
  const Bytes good = EncodePrefs(EveryFieldSet());
  struct Row {
    // The files are one byte short, one byte long, and of the right size with the last letter of
    // the version changed from D to E, at index 12.
    Bytes file;
    AutoPrefLoad::Outcome outcome;
    std::string text;
  } rows[] = {
      {Bytes(good.begin(), good.end() - 1), AutoPrefLoad::kSizeMismatch,
       "Load Size Mismatch, Setup and Save Your Preferences!"},
      {[&] { Bytes b = good; b.push_back(0); return b; }(), AutoPrefLoad::kSizeMismatch,
       "Load Size Mismatch, Setup and Save Your Preferences!"},
      {[&] { Bytes b = good; b[12] = 'E'; return b; }(), AutoPrefLoad::kVersionMismatch,
       "Version in AutoDLPref.dat does not Match this App! Setup and Save Your Preferences!"},
  };
  for (const Row& row : rows) {
    WriteFile(File(), row.file);
    const AutoDLPrefRecord before = record;
    const AutoPrefLoad load = Ck4AutoPrefFile(record, folder.path(), "2.00.019BetaD");
    EXPECT_EQ(load.outcome, row.outcome);
    ASSERT_EQ(load.lines.size(), 1u);
    EXPECT_EQ(load.lines[0].text, row.text);
    EXPECT_EQ(load.box, (PrefBox{row.text, "Version Conflict!"}));
    // A refused load changes nothing in the record, not even the file names, which the load does
    // set when there is no file.
    EXPECT_EQ(record, before);
  }
}

TEST_F(PrefFileTest, AutomaticLoadWithoutAFileOnlySetsTheNames) {
  record.pref_file_name = "other.dat";
  const AutoPrefLoad load = Ck4AutoPrefFile(record, folder.path(), "2.00.019BetaD");
  EXPECT_EQ(load.outcome, AutoPrefLoad::kNoFile);
  EXPECT_TRUE(load.lines.empty());
  EXPECT_EQ(record.pref_file_name, "AutoDLPref.dat");
  // A folder under the file's name passes an existence check but cannot be read, which separates
  // kUnreadable from kNoFile.
  std::filesystem::create_directory(File());  // exists, cannot be read as a file
  EXPECT_EQ(Ck4AutoPrefFile(record, folder.path(), "2.00.019BetaD").outcome, AutoPrefLoad::kUnreadable);
  EXPECT_EQ(record.pref_file_name, "No File Selected!");
  EXPECT_EQ(record.pref_file_path, "No File Selected!");
}

TEST_F(PrefFileTest, AStoredFileCarriesZeroStageFlags) {
  AutoDLPrefRecord r = EveryFieldSet();
  const PrefSave save = SaveAutoDLPreferences(r, folder.path());
  ASSERT_TRUE(save.saved);
  // The record came in with 1, so a successful save is what resets it.
  EXPECT_EQ(r.prefs_changed, 0);
  const Bytes stored = ReadFile(File());
  ASSERT_EQ(stored.size(), 37308u);
  for (std::size_t flags : {37221u, 37231u, 37241u, 37251u}) {
    // The tenth flag of each array is left out of the check; the automatic load treats that slot
    // apart as well.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(stored[flags + i], 0) << flags + i;
  }
  // The record held x.dat before, so the save puts the real name and path into the record before
  // encoding it.
  EXPECT_EQ(TextAt(stored, 2159), "AutoDLPref.dat");
  EXPECT_EQ(TextAt(stored, 3159), File().string());
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename().string().find("rewrite"), std::string::npos);  // no temporary left
  }
}

TEST_F(PrefFileTest, AFailedSaveKeepsTheOldFileAndReports) {
  // A folder in the file's place makes the save fail without changing any permissions.
  std::filesystem::create_directory(File());
  record.prefs_changed = 1;
  const PrefSave save = SaveAutoDLPreferences(record, folder.path());
  EXPECT_FALSE(save.saved);
  // The flag stays at 1, so the changes still count as unsaved after the failure.
  EXPECT_EQ(record.prefs_changed, 1);
  ASSERT_EQ(save.lines.size(), 1u);
  EXPECT_EQ(save.lines[0].text, "Error Writting To File! AutoDLPreference Help");
  EXPECT_EQ(save.box, (PrefBox{"Error Writting To File!", "AutoDLPreference Help"}));
}

TEST_F(PrefFileTest, ChosenFileCancelledOrMissing) {
  // An absent path means that the file dialog was cancelled: there is a label but no loading, and
  // the record's file name is reset.
  ChosenPrefLoad load = LoadChosenPrefFile(record, std::nullopt, [](const PrefBox&) { return true; });
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.file_label, "No Preference File Loaded!");
  EXPECT_EQ(record.pref_file_name, "No File Selected!");
  load = LoadChosenPrefFile(record, folder.path() / "none.dat", [](const PrefBox&) { return true; });
  EXPECT_EQ(load.box, (PrefBox{"Cannot Open File!!!", "AutoDLPreference Help"}));
  ASSERT_EQ(load.lines.size(), 1u);
  EXPECT_EQ(load.lines[0].text, "Cannot Open File " + (folder.path() / "none.dat").string() + "!!! AutoDLPref.dat");
}

TEST_F(PrefFileTest, ChosenShortFileWithCancelKeepsTheOldTail) {
  const AutoDLPrefRecord chosen = EveryFieldSet();
  const Bytes image = EncodePrefs(chosen);
  // The cut at 20000 falls between the fields checked below. The RS232 flush at 17212 and the name
  // at 18216 are wholly inside the file, while the soft loader name at 22220 lies past its end and
  // keeps the value the record had.
  WriteFile(folder.path() / "short.dat", Bytes(image.begin(), image.begin() + 20000));
  record.prefs_changed = 1;
  std::vector<PrefBox> asked;
  const ChosenPrefLoad load = LoadChosenPrefFile(record, folder.path() / "short.dat", [&](const PrefBox& box) {
    asked.push_back(box);
    return false;  // Cancel goes on
  });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (PrefBox{"Load Size Mismatch, Cancel and Save Preferences!", "Version Conflict!"}));
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(load.file_label, "short.dat");
  EXPECT_EQ(record.download_type, chosen.download_type);       // from the file
  EXPECT_EQ(record.universal_firmware_name, "U.A");            // 18216: from the file
  EXPECT_EQ(record.rs232_soft_loader_name, "st800a.sld");      // 22220: the old value
  EXPECT_EQ(record.slf_file_name, "");                         // old
  EXPECT_EQ(record.baud_rates[0], 38400);                      // old
  EXPECT_EQ(record.rs232_flush, chosen.rs232_flush);           // 17212: from the file
  EXPECT_EQ(record.pref_file_path, (folder.path() / "short.dat").string());
  // Both the record and the file held 1 here, so the load itself must clear the flag after taking
  // in the bytes.
  EXPECT_EQ(record.prefs_changed, 0);
}

TEST_F(PrefFileTest, ChosenWrongSizeWithOkEndsTheLoad) {
  // One byte more than the image. OK ends the load before the record is touched, whereas Cancel in
  // the previous test carried on.
  WriteFile(folder.path() / "long.dat", Bytes(37309, 1));
  const AutoDLPrefRecord before = record;
  const ChosenPrefLoad load = LoadChosenPrefFile(record, folder.path() / "long.dat", [](const PrefBox&) { return true; });
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(record, before);
}

TEST_F(PrefFileTest, ChosenFileIsLoadedWithoutVersionCheckAndKeepsStageFlags) {
  AutoDLPrefRecord chosen = EveryFieldSet();
  chosen.app_version = "1.0";
  WriteFile(folder.path() / "mine.dat", EncodePrefs(chosen));
  // A file of the right size must raise no question, so any call is reported as a failure, even
  // though the version is 1.0.
  const ChosenPrefLoad load = LoadChosenPrefFile(record, folder.path() / "mine.dat", [](const PrefBox&) {
    ADD_FAILURE();
    return true;
  });
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(record.app_version, "1.0");
  // All ten flags arrive as stored, unlike in the automatic load, which clears the first nine.
  EXPECT_EQ(record.flush_done, chosen.flush_done);
}

}  // namespace
}  // namespace zav::printer::download::auto_dl_pref_file_test
