/*
 * Checks the release configuration record and its 7628-byte file image: where fields sit, what is
 * written and read back, which of the two files is used, when the user is asked, and how the
 * release check boxes and the record's flags follow each other. The file tests share a fixture
 * with a temporary folder, a prompt that records its questions, an exception log and one record;
 * they write the files first, run the reader and then look at the flags, texts and questions. The
 * check-box tests need no files and pass a local record and its boxes through the click and
 * read-back functions.
 */
#include "printer/core/app_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;

// Answers with the preset answer_ok and keeps every question as "text | caption", so one string
// comparison checks both parts.
class RecordingPrompt final : public ConfigPrompt {
 public:
  bool AskOkCancel(const std::string& text, const std::string& caption) override {
    // Recorded before the throw, so a box that fails still counts as asked.
    asked.push_back(text + " | " + caption);
    if (box_fails) throw std::runtime_error("window gone");
    return answer_ok;
  }
  void RequestTerminate() override { terminated = true; }

  bool answer_ok = true;
  bool box_fails = false;  // the box cannot be shown: asking throws
  bool terminated = false;
  std::vector<std::string> asked;
};

// Replaces any earlier content. An empty vector leaves an empty file, which the mismatch case of
// size 0 needs.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// App() and Master() only name paths. Neither file exists until a test writes it, so each test
// decides which of the two the reader finds.
class ReleaseFiles : public ::testing::Test {
 protected:
  fs::path App() const { return folder_.path() / "QVDApplication.cfg"; }
  fs::path Master() const { return folder_.path() / "QVDMasterApp.cfg"; }

  platform::testing::TempFolder folder_;
  RecordingPrompt prompt_;
  ExceptionLog exceptions_;
  AppConfigRecord record_;
};

// A flag is one byte at its own number (3 and 13 here) and the loaded mark is byte 100. The five
// texts lie 256 bytes apart: 124, 380, 636, 892 and 1148, so the last one ends before byte 1404.
TEST(AppConfigRecord, FieldsSitAtTheirOffsets) {
  AppConfigRecord record;
  record.SetFlag(kZymEditor, true);
  record.SetFlag(kQzl80Download, true);
  record.SetLoaded(true);
  record.SetText(ConfigText::kStartDirectory, "/start");
  record.SetText(ConfigText::kAppConfigPath, "/start/QVDApplication.cfg");
  record.SetText(ConfigText::kMasterConfigPath, "/start/QVDMasterApp.cfg");
  record.SetText(ConfigText::kDistributionName, "QVDAppDistrib.dat");
  record.SetText(ConfigText::kOsText, "Linux");
  const auto bytes = record.Bytes();
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[13], 1);
  EXPECT_EQ(bytes[100], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[124])), "/start");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[380])), "/start/QVDApplication.cfg");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[636])), "/start/QVDMasterApp.cfg");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[892])), "QVDAppDistrib.dat");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1148])), "Linux");

  // A text longer than its field keeps its terminating zero inside the field.
  record.SetText(ConfigText::kOsText, std::string(400, 'x'));
  // 400 characters are cut to 255. The field's last byte, 1148 + 255 = 1403, stays zero, and byte
  // 1404 just past the field is not overrun.
  EXPECT_EQ(record.Text(ConfigText::kOsText).size(), 255u);
  EXPECT_EQ(record.Bytes()[1148 + 255], 0);
  EXPECT_EQ(record.Bytes()[1404], 0);
}

TEST_F(ReleaseFiles, WrittenImageReadsBackTheSame) {
  record_.SetFlag(kPrinterDownload, true);
  record_.SetText(ConfigText::kOsText, "Linux test");
  ASSERT_TRUE(WriteConfigImage(App(), record_));
  // The size the reader insists on: 7627, 7629 and 0 bytes are all mismatches in the cases further
  // down.
  EXPECT_EQ(fs::file_size(App()), 7628u);
  AppConfigRecord read;
  ASSERT_EQ(ReadConfigImage(App(), read), ConfigRead::kLoaded);
  EXPECT_TRUE(std::equal(read.Bytes().begin(), read.Bytes().end(), record_.Bytes().begin()));
}

TEST_F(ReleaseFiles, ApplicationFileLoadsAndSetsTheLoadedFlag) {
  std::vector<std::uint8_t> image(7628, 0);
  image[5] = 1;
  image[8] = 1;
  WriteBytes(App(), image);
  // A valid master file lies beside it. Reading that one would force gaming on and firmware
  // release off, so the flags checked below show that only the application file was used.
  WriteBytes(Master(), std::vector<std::uint8_t>(7628, 0));
  ReadAppConfig(App(), Master(), record_, prompt_, exceptions_);
  EXPECT_TRUE(record_.Flag(kPrinterDownload));
  EXPECT_TRUE(record_.Flag(kFirmwareRelease));  // only the master reader clears it
  EXPECT_FALSE(record_.Flag(kGamingDownload));
  EXPECT_TRUE(record_.Loaded());
  EXPECT_TRUE(prompt_.asked.empty());
}

struct MismatchCase {
  std::size_t size;
  bool ok;
};

class Mismatch : public ReleaseFiles, public ::testing::WithParamInterface<MismatchCase> {};

// A wrong size turns on every flag except firmware release and automatic download, whichever
// answer is given. The answer only decides whether the program is asked to end.
TEST_P(Mismatch, AsksAndGivesTheFullToolOrEnds) {
  WriteBytes(App(), std::vector<std::uint8_t>(GetParam().size, 0));
  std::vector<std::uint8_t> master(7628, 0);
  // A marker in the master's OS text, at offset 1148, that would turn up in the record if that
  // file were read.
  master[1148] = 'M';
  WriteBytes(Master(), master);
  prompt_.answer_ok = GetParam().ok;
  ReadAppConfig(App(), Master(), record_, prompt_, exceptions_);
  ASSERT_EQ(prompt_.asked, std::vector<std::string>{"Configuration Version Mismatch! | File Information"});
  EXPECT_EQ(prompt_.terminated, !GetParam().ok);
  for (std::size_t flag = 0; flag < kFlagCount; ++flag) {
    const bool expected = flag != kFirmwareRelease && flag != kAutomaticDownload;
    EXPECT_EQ(record_.Flag(flag), expected) << "flag " << flag;
  }
  EXPECT_FALSE(record_.Loaded());
  // The master file was not read: its text is not in the record.
  EXPECT_EQ(record_.Text(ConfigText::kOsText), "");
}

// One byte short, one byte over and empty, each answered OK, and one byte short answered Cancel.
INSTANTIATE_TEST_SUITE_P(Sizes, Mismatch,
                         ::testing::Values(MismatchCase{7627, true}, MismatchCase{7629, true},
                                           MismatchCase{7627, false}, MismatchCase{0, true}));

// A mismatch box that fails is logged under the reader that asked; that file counts as read, so
// no other file is tried and the program is not ended.
TEST_F(ReleaseFiles, AFailedMismatchBoxIsLoggedUnderItsReader) {
  struct Case {
    bool app_mismatched;  // else only the master file is there, mismatched
    std::string line;
    bool gaming;  // the master file counted as read
  };
  const Case cases[] = {
      {true, "window gone - ReadXKVAppCfg", false},
      {false, "window gone - ReadXKVMasterAppCfg", true},
  };
  for (const auto& c : cases) {
    // Removing a file that is not there is no error, so the first round may start with an empty
    // folder.
    fs::remove(App());
    fs::remove(Master());
    WriteBytes(c.app_mismatched ? App() : Master(), std::vector<std::uint8_t>(7627, 0));
    // Prompt and record are new in each round. The log is shared, so TakeLines has to empty it for
    // the second round to find a single line.
    RecordingPrompt prompt;
    prompt.box_fails = true;
    AppConfigRecord record;
    ReadAppConfig(App(), Master(), record, prompt, exceptions_);
    EXPECT_EQ(exceptions_.TakeLines(), std::vector<std::string>{c.line});
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"Configuration Version Mismatch! | File Information"})
        << c.line;
    EXPECT_FALSE(prompt.terminated) << c.line;
    // Gaming tells the readers apart: after the throw the application reader leaves it clear,
    // without the full set of flags, while the master reader still turns it on.
    EXPECT_EQ(record.Flag(kGamingDownload), c.gaming) << c.line;
  }
}

// Flag 8 is set in the file and must come out clear, and gaming is clear in the file and must come
// out set; flag 3 passes through as stored.
TEST_F(ReleaseFiles, MasterAloneForcesGamingOnAndFirmwareReleaseOff) {
  std::vector<std::uint8_t> image(7628, 0);
  image[8] = 1;
  image[3] = 1;
  WriteBytes(Master(), image);
  ReadAppConfig(App(), Master(), record_, prompt_, exceptions_);
  EXPECT_TRUE(record_.Flag(kGamingDownload));
  EXPECT_FALSE(record_.Flag(kFirmwareRelease));
  EXPECT_TRUE(record_.Flag(kZymEditor));
  EXPECT_TRUE(record_.Loaded());
  EXPECT_FALSE(prompt_.terminated);
}

// The preset answer is OK and the program is still asked to end, unlike after a size mismatch.
TEST_F(ReleaseFiles, NoFileAsksOnceAndEnds) {
  ReadAppConfig(App(), Master(), record_, prompt_, exceptions_);
  EXPECT_EQ(prompt_.asked,
            std::vector<std::string>{"No Configuration Files Found!!! | Cannot Launch Application!"});
  EXPECT_TRUE(prompt_.terminated);
}

TEST_F(ReleaseFiles, AFolderInPlaceOfTheFileCountsAsAbsent) {
  fs::create_directory(App());
  WriteBytes(Master(), std::vector<std::uint8_t>(7628, 0));
  ReadAppConfig(App(), Master(), record_, prompt_, exceptions_);
  EXPECT_TRUE(record_.Flag(kGamingDownload));
  EXPECT_TRUE(prompt_.asked.empty());
}

TEST_F(ReleaseFiles, AFileHeldByAnotherProgramCountsAsAbsent) {
  WriteBytes(App(), std::vector<std::uint8_t>(7628, 0));
  WriteBytes(Master(), std::vector<std::uint8_t>(7628, 0));
  const int holder = ::open(App().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, so a second open in the same process
  // conflicts with it just as another program's would. The holder must stay open until the read is
  // done, because closing it drops the lock.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ReadAppConfig(App(), Master(), record_, prompt_, exceptions_);
  ::close(holder);
  EXPECT_TRUE(record_.Flag(kGamingDownload));  // the master file was used
  EXPECT_TRUE(prompt_.asked.empty());
}

TEST_F(ReleaseFiles, AFailedWriteKeepsTheOldFile) {
  WriteBytes(App(), std::vector<std::uint8_t>(10, 7));
  EXPECT_FALSE(WriteConfigImage(folder_.path() / "missing" / "QVDApplication.cfg", record_));
  EXPECT_EQ(ReadBytes(App()), std::vector<std::uint8_t>(10, 7));
}

// The module boxes follow the record in both directions: printer_dl starts checked and is cleared
// because its flag is off. The second call starts with flag 13 cleared, to show that activation
// sets it whatever it was.
TEST(ReleaseBoxes, ActivationChecksTheModuleBoxesAndAlwaysSetsFlag13) {
  AppConfigRecord record;
  record.SetFlag(kZymEditor, true);
  record.SetFlag(kConfigurePrinters, true);
  ReleaseBoxes boxes;
  boxes.printer_dl = true;
  boxes.gaming = true;
  SetupConfigAppCkBoxes(record, boxes);
  EXPECT_TRUE(boxes.zym_edit);
  EXPECT_TRUE(boxes.config_prn);
  EXPECT_FALSE(boxes.printer_dl);
  EXPECT_TRUE(boxes.gaming);  // boxes of flags 9 to 12 keep their state
  EXPECT_TRUE(boxes.qzl80);
  EXPECT_TRUE(record.Flag(kQzl80Download));
  record.SetFlag(kQzl80Download, false);
  SetupConfigAppCkBoxes(record, boxes);
  EXPECT_TRUE(record.Flag(kQzl80Download));
}

// Flags 0 to 2 stay clear with one module checked and are set with three. The next test covers
// two, which is already enough.
TEST(ReleaseBoxes, SeveralModuleFlagsFollowTheCountOfCheckedModules) {
  for (int checked : {1, 3}) {
    AppConfigRecord record;
    ReleaseBoxes boxes;
    const ConfigFlag modules[] = {kZymEditor, kPrinterDownload, kConfigurePrinters};
    bool* box[] = {&boxes.zym_edit, &boxes.printer_dl, &boxes.config_prn};
    for (int i = 0; i < checked; ++i) {
      *box[i] = true;
      ClickModuleBox(modules[i], true, record, boxes);
    }
    ReadConfigAppCkBoxes(boxes, record);
    for (std::size_t flag : {0, 1, 2}) EXPECT_EQ(record.Flag(flag), checked > 1) << checked << " " << flag;
    EXPECT_TRUE(record.Flag(kZymEditor));
  }
}

// The click clears flags 3 to 7 and automatic download but leaves the Kelvra drive flag alone.
// Firmware release itself is looked at only after the boxes are read back.
TEST(ReleaseBoxes, FirmwareReleaseSavesFlag8AndClearsTheModules) {
  AppConfigRecord record;
  ReleaseBoxes boxes;
  boxes.zym_edit = boxes.printer_dl = true;
  ClickModuleBox(kZymEditor, true, record, boxes);
  ClickModuleBox(kPrinterDownload, true, record, boxes);
  boxes.auto_dl = true;
  ClickAutoDownload(true, record, boxes);
  boxes.kelvra = true;
  ClickOptionBox(kKelvraDDrive, true, record);
  EXPECT_EQ(ClickFirmwareRelease(true, record, boxes), "Reminder: Requires Special Download Files!!!");
  EXPECT_FALSE(boxes.modules_enabled);
  boxes.qzl80 = false;
  ReadConfigAppCkBoxes(boxes, record);
  EXPECT_TRUE(record.Flag(kFirmwareRelease));
  for (std::size_t flag : {3, 4, 5, 6, 7, 9}) EXPECT_FALSE(record.Flag(flag)) << flag;
  EXPECT_TRUE(record.Flag(kKelvraDDrive));
  EXPECT_FALSE(record.Flag(kQzl80Download));
  // Two module boxes stay checked though disabled: flags 0 to 2 follow them.
  for (std::size_t flag : {0, 1, 2}) EXPECT_TRUE(record.Flag(flag)) << flag;

  // A module click takes the firmware release choice back and enables the module boxes again.
  ClickModuleBox(kZymEditor, true, record, boxes);
  EXPECT_FALSE(boxes.firmware_rel);
  EXPECT_TRUE(boxes.modules_enabled);
}

// The gaming box can be used only while automatic download is on. Turning that off gives an empty
// reminder, whereas the gaming option returns a text for both states.
TEST(ReleaseBoxes, AutomaticDownloadEnablesGamingAndReminds) {
  AppConfigRecord record;
  ReleaseBoxes boxes;
  EXPECT_EQ(ClickAutoDownload(true, record, boxes),
            "Reminder: Requires Flush,ST200.SLD and Binary Download Files!!!");
  EXPECT_TRUE(boxes.gaming_enabled);
  EXPECT_TRUE(record.Flag(kAutomaticDownload));
  EXPECT_EQ(ClickAutoDownload(false, record, boxes), "");
  EXPECT_FALSE(boxes.gaming_enabled);
  EXPECT_EQ(ClickOptionBox(kGamingDownload, true, record), "For Linkara and RS232!");
  EXPECT_EQ(ClickOptionBox(kGamingDownload, false, record), "For RS232 Only!");
}

}  // namespace
}  // namespace zav::printer
