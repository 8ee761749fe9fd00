#include "validator/downloader/ui/downloader_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "devices/validator/testing/firmware_image.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/fifo.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/port_table.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/testing/qt_application.h"
#include "validator/common/ui/testing/layout_check.h"
#include "validator/downloader/ui/about_dialog.h"

namespace zav::downloader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kTimeScale = 0.05;       // the worker's 5 s wait lasts 250 ms
constexpr int kWaitMs = 10000;            // upper bound for anything to show up
constexpr char kNowhere[] = "/zav-none";  // an absolute port name that never opens
// The validator's port. Linked to nothing until the stand-in is plugged in, and a high number, so
// that the name never falls back to a serial port of the machine (also while the stand-in reboots
// and its link is gone).
constexpr char kValidatorPort[] = "COM250";

// An image of 70000 bytes that passes the file check. The first text ends in a space, so the
// version field shows the two joined as "ZAV-TEST V1.23".
std::vector<std::uint8_t> SampleImage() {
  return *standin::testing::MakeFirmwareImage({70000, "ZAV-TEST ", "V1.23"});
}

// Formats a CRC as the dialog's CRC fields show it, with leading zeros and capitals: 0x1A gives
// "001A". Four digits and the closing zero fit well within the 8 bytes.
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

class DownloaderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The validator is looked for on its port only: the other entries name nothing that exists.
    for (int position = 1; position <= kPortTableEntries; ++position) {
      // The temporary folders are members and so exist before SetUp runs; the table is therefore
      // written under the test's own WINDIR and not into the operator's settings.
      platform::write_private_profile_string(kPortTableSection, PortTableKey(position),
                                             position == 1 ? kValidatorPort : kNowhere, kPortTableFile);
    }
    fs::create_symlink(kNowhere, devices_.path() / kValidatorPort);
  }

  void TearDown() override {
    dialog_.reset();
    validator_.reset();
  }

  // The stream is closed when the function returns, so the file is complete on disk before a
  // caller hands its path to the dialog. Binary mode keeps the bytes as they are.
  fs::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = firmware_.path() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Call it before OpenDialog, as the dialog reads these values only while it is built. The filter
  // is a string so that a test can also store something that is no number.
  void StoreSettings(const std::string& path, const std::string& filter) {
    platform::write_private_profile_string("USBDOWNLOAD", "DOWN LOAD FILE", path, "USBDOWNLOAD.INI");
    platform::write_private_profile_string("USBDOWNLOAD", "FILE EXTENSION TYPE", filter, "USBDOWNLOAD.INI");
  }

  std::string StoredSetting(const char* key) {
    return platform::get_private_profile_string("USBDOWNLOAD", key, "<none>", 300, "USBDOWNLOAD.INI");
  }

  void PlugValidator(standin::ValidatorModel model = {}) {
    // Far below the 8 s of the dialog's reboot timer, so a validator that does come back is seen
    // before the timer fires.
    model.reboot_time = 500ms;
    model.request_gap = std::chrono::minutes(10);  // a writer held up by a loaded machine is no cut
    validator_ = std::make_unique<standin::StandinValidator>(clock_, std::move(model));
    validator_->Start(devices_.path(), kValidatorPort);
  }

  // The new dialog is built before the assignment destroys an old one. A test that opens a second
  // dialog resets dialog_ first, or two workers would be running at once.
  DownloaderDialog& OpenDialog() {
    // The port's time-outs run in real time, so a loaded machine that lets the stand-in answer
    // late never looks like a pulled cable; the worker's waits and the timer run scaled.
    dialog_ = std::make_unique<DownloaderDialog>(
        clock_, prompt_, nullptr, platform::serial_port_opener(platform::SystemClock::instance()));
    // Shown with show() and not exec(), so control returns to the test, which runs the event loop
    // itself while it waits.
    dialog_->show();
    return *dialog_;
  }

  // Finds a control at any depth by its object name and type. A missing control is reported but
  // null is still returned, so a caller that goes on to use the pointer would crash after the
  // message.
  template <typename Widget = QLineEdit>
  Widget* W(const char* id) {
    auto* widget = dialog_->findChild<Widget*>(id);
    EXPECT_NE(widget, nullptr) << "no control " << id;
    return widget;
  }
  QString Text(const char* id) { return W<QLineEdit>(id)->text(); }
  // Reads the whole list and not just the selection, so a refill that forgot to clear the old
  // entries would show up as four items instead of two.
  QStringList ResetModes() {
    QStringList items;
    auto* combo = W<QComboBox>(control::kResetMode);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }

  // Runs the event loop between looks at the condition. A plain sleep would not do: the worker's
  // calls are carried out on this thread and would stay queued, so the controls would never
  // change.
  template <typename Condition>
  bool WaitFor(Condition condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
  }
  // Matches the whole text at the moment of a look. A status that is replaced quickly can slip by
  // between two looks; tests that need such texts record textChanged instead.
  bool WaitForStatus(const char* text) {
    return WaitFor([&] { return Text(control::kStatus) == text; });
  }
  // Download is enabled only in the ready state, so this waits for both a valid file and an
  // answering validator.
  bool WaitUntilReady() {
    return WaitFor([&] { return W<QPushButton>(control::kDownload)->isEnabled(); });
  }

  // Lists the boxes shown so far, for the failure text of a download that did not finish.
  std::string Messages() const {
    std::string all;
    for (const auto& m : prompt_.Messages())
      all += " [" + m.caption.toStdString() + ": " + m.text.toStdString() + "]";
    return all;
  }

  // The answer is queued before the click, because the click's handler asks the prompt before
  // mouseClick returns. With nothing queued the prompt answers as a cancelled dialog.
  void AnswerBrowse(const fs::path& file, int filter_index = 1) {
    prompt_.QueueFileAnswer({true, QString::fromStdString(file.string()), filter_index});
    QTest::mouseClick(W<QPushButton>(control::kBrowse), Qt::LeftButton);
  }

  // The operator picks an entry of the reset combo with the keyboard.
  void ChooseResetMode(int index) {
    // Needs an enabled combo and an index that exists. A disabled widget ignores keys, the index
    // would not move and the loops would not end, so callers wait until the dialog is ready.
    auto* combo = W<QComboBox>(control::kResetMode);
    combo->setFocus();
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
  }

  // Members are destroyed in reverse order, so the clock, the prompt and the folders outlive the
  // validator and the dialog, which hold references to them or work in them.
  platform::ScaledClock clock_{kTimeScale};
  ui::ScriptedPrompt prompt_;
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::testing::TempEnvFolder devices_{"DOSDEVICES"};
  platform::testing::TempFolder firmware_;
  std::unique_ptr<standin::StandinValidator> validator_;
  std::unique_ptr<DownloaderDialog> dialog_;
};

TEST_F(DownloaderDialogTest, StartsEmptyWithoutSettingsAndKeepsDownloadOffWithoutAFile) {
  PlugValidator();
  DownloaderDialog& dialog = OpenDialog();
  EXPECT_EQ(dialog.windowTitle(), "ZAV Downloader Version 3.02");
  for (const char* id : {control::kFile, control::kHostCrc, control::kVersion, control::kDeviceCrc}) {
    EXPECT_TRUE(Text(id).isEmpty()) << id;
  }
  EXPECT_EQ(dialog.FilterIndex(), 1);
  EXPECT_EQ(ResetModes(), (QStringList{"Auto", "Manual"}));
  EXPECT_TRUE(W(control::kStatus)->isVisible());
  EXPECT_FALSE(W<QProgressBar>(control::kProgress)->isVisible());

  // The validator is found, but without a valid file nothing can be downloaded, however often the
  // connection is checked.
  ASSERT_TRUE(WaitForStatus("USB Connection Established."));
  const auto checks = [&] {
    // One snapshot is kept in a local, so that begin and end belong to the same container; two
    // calls of Observe could give two different ones.
    const auto codes = validator_->Observe().request_codes;
    return std::count(codes.begin(), codes.end(), kConnectionCheckRequest);
  };
  // Four requests mean that the worker has gone round its connection check several times. A single
  // check would not show that a later one leaves Download disabled too.
  ASSERT_TRUE(WaitFor([&] { return checks() >= 4; }));
  EXPECT_FALSE(W<QPushButton>(control::kDownload)->isEnabled());
  EXPECT_TRUE(W<QPushButton>(control::kBrowse)->isEnabled());
  EXPECT_FALSE(W<QComboBox>(control::kResetMode)->isEnabled());
  EXPECT_FALSE(W<QPushButton>(control::kManualReset)->isEnabled());
  EXPECT_FALSE(W<QCheckBox>(control::kAutoDownload)->isEnabled());
  EXPECT_FALSE(W<QCheckBox>(control::kAutoDownload)->isChecked());
}

TEST_F(DownloaderDialogTest, ControlsSitInTheirGroupsAndLabelsNameTheirFields) {
  OpenDialog();
  struct Placement {
    const char* group;
    const char* label;  // nullptr: the control has no label
    const char* id;
  };
  // "CRC" stands in both the Host and the Device group, so a control is looked up by its group
  // first and its label is then searched inside that group only.
  const Placement placements[] = {
      {"Host", "File", control::kFile},          {"Host", "CRC", control::kHostCrc},
      {"Host", "Version", control::kVersion},    {"Host", nullptr, control::kBrowse},
      {"Device", "CRC", control::kDeviceCrc},    {"Reset", nullptr, control::kResetMode},
      {"Reset", nullptr, control::kManualReset},
  };
  for (const Placement& p : placements) {
    QWidget* widget = W<QWidget>(p.id);
    ASSERT_NE(widget, nullptr);
    QGroupBox* group = nullptr;
    for (QGroupBox* box : dialog_->findChildren<QGroupBox*>())
      if (box->title() == p.group) group = box;
    ASSERT_NE(group, nullptr) << p.group;
    EXPECT_TRUE(group->isAncestorOf(widget)) << p.id << " outside " << p.group;
    if (!p.label) continue;
    bool labelled = false;
    // The text alone is not enough: the label must also have the control as its buddy, which ties
    // it to that field and not merely to a place near it.
    for (QLabel* label : group->findChildren<QLabel*>())
      labelled = labelled || (label->text() == p.label && label->buddy() == widget);
    EXPECT_TRUE(labelled) << "no label \"" << p.label << "\" for " << p.id;
  }
  EXPECT_EQ(W<QPushButton>(control::kDownload)->text(), "Download");
  EXPECT_EQ(W<QCheckBox>(control::kAutoDownload)->text(), "Auto Download Mode");
}

TEST_F(DownloaderDialogTest, StoredValidFileIsCheckedAtStartAndReadyOnceTheValidatorAnswers) {
  const std::vector<std::uint8_t> image = SampleImage();
  // Linux file names are case-sensitive: the field keeps the case of the stored path.
  const fs::path file = WriteFile("Demo_Firmware.Bin", image);
  StoreSettings(file.string(), "3");
  DownloaderDialog& dialog = OpenDialog();

  EXPECT_EQ(Text(control::kFile).toStdString(), file.string());
  EXPECT_EQ(Text(control::kHostCrc).toStdString(), Hex4(Crc16Kermit(0, image)));
  EXPECT_EQ(Text(control::kVersion), "ZAV-TEST V1.23");
  EXPECT_EQ(dialog.FilterIndex(), 3);
  // No wait is needed here: the constructor has already checked the stored file, and with no
  // validator plugged in the state cannot move on to ready.
  EXPECT_EQ(dialog.Core().GetUiState(), UiState::kFileNoDevice);
  EXPECT_FALSE(W<QPushButton>(control::kDownload)->isEnabled());
  EXPECT_TRUE(W<QCheckBox>(control::kAutoDownload)->isEnabled());
  EXPECT_FALSE(W<QComboBox>(control::kResetMode)->isEnabled());

  PlugValidator();
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_EQ(dialog.Core().GetUiState(), UiState::kReady);
  EXPECT_EQ(Text(control::kStatus), "USB Connection Established.");
  EXPECT_TRUE(W<QComboBox>(control::kResetMode)->isEnabled());
  EXPECT_FALSE(W<QPushButton>(control::kManualReset)->isEnabled());  // "Auto" is selected
}

// A stored path that names a FIFO would hold the start in the file check until a writer comes.
TEST_F(DownloaderDialogTest, StoredFifoIsNotReadAndTheDialogStarts) {
  const fs::path fifo = firmware_.path() / "fw.bin";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  StoreSettings(fifo.string(), "1");
  // Should the start wait for a writer, a writer comes after 2 s, so the test still ends.
  std::jthread releaser([&](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any opened;
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for returns false both after 2 s and as soon as a
    // stop is requested. The test of stop_requested below tells the two apart, and only the
    // time-out opens the FIFO.
    if (!opened.wait_for(lock, stop, 2s, [] { return false; })) {
      if (!stop.stop_requested()) platform::testing::ReleaseFifoReader(fifo);
    }
  });
  QElapsedTimer starting;
  starting.start();
  DownloaderDialog& dialog = OpenDialog();
  releaser.request_stop();
  // The limit lies below the releaser's 2 s. A start that was held up lasts at least 2 s and fails
  // here, while one that skips the FIFO has time to spare.
  EXPECT_LT(starting.elapsed(), 1500) << "the start waited for a writer";
  EXPECT_EQ(Text(control::kFile).toStdString(), fifo.string());
  EXPECT_TRUE(Text(control::kHostCrc).isEmpty());
  EXPECT_TRUE(Text(control::kVersion).isEmpty());
  EXPECT_EQ(dialog.Core().GetUiState(), UiState::kNoFile);
  EXPECT_TRUE(prompt_.Messages().empty());
}

TEST_F(DownloaderDialogTest, StoredFilterIndexOtherThanOneToThreeGivesTheFirst) {
  const struct {
    const char* stored;
    int index;
  } cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"0", 1}, {"4", 1}, {"x", 1}, {"", 1}, {"23", 2}};
  // A stored value of more than one character still gives an index by its first digit, as "23"
  // gives 2. Text that is no number, an empty value and digits out of range fall back to 1.
  for (const auto& c : cases) {
    StoreSettings("", c.stored);
    EXPECT_EQ(OpenDialog().FilterIndex(), c.index) << "stored \"" << c.stored << "\"";
    dialog_.reset();
  }
}

TEST_F(DownloaderDialogTest, BrowseAsksForAFileAndTakesTheFilterChosen) {
  const fs::path file = WriteFile("fw.bin", SampleImage());
  DownloaderDialog& dialog = OpenDialog();
  for (int round = 0; round < 3; ++round) {
    // The filters chosen are 2, 3 and 2. Each dialog is offered the choice of the one before, so
    // the requests below carry 1, 2 and 3, and the last choice, 2, remains in FilterIndex.
    AnswerBrowse(file, 2 + round % 2);
    EXPECT_EQ(ResetModes(), (QStringList{"Auto", "Manual"})) << "after Browse " << round + 1;
    EXPECT_EQ(Text(control::kFile).toStdString(), file.string());
    EXPECT_EQ(Text(control::kVersion), "ZAV-TEST V1.23");
    EXPECT_EQ(dialog.Core().GetUiState(), UiState::kFileNoDevice);
  }
  const auto& requests = prompt_.FileRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].title, "Download File");
  ASSERT_EQ(requests[0].filters.size(), 3u);
  EXPECT_EQ(requests[0].filters[0].label, "All (*.*)");
  EXPECT_EQ(requests[0].filters[1].label, "COM (*.com)");
  EXPECT_EQ(requests[0].filters[2].label, "BIN (*.bin)");
  EXPECT_TRUE(requests[0].must_exist);
  EXPECT_EQ(requests[0].filter_index, 1);
  EXPECT_EQ(requests[1].filter_index, 2);  // what the previous dialog chose
  EXPECT_EQ(requests[2].filter_index, 3);
  EXPECT_EQ(dialog.FilterIndex(), 2);
  EXPECT_TRUE(prompt_.Messages().empty());
}

TEST_F(DownloaderDialogTest, BrowseCancelledKeepsTheFileOrSaysThereIsNone) {
  OpenDialog();
  // Nothing is queued, so the prompt reports a cancel. The box appears only because there is no
  // file yet; the second cancel further down leaves the chosen file alone and says nothing.
  QTest::mouseClick(W<QPushButton>(control::kBrowse), Qt::LeftButton);
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "No File Name !");
  EXPECT_EQ(prompt_.Messages()[0].caption, "File");
  EXPECT_EQ(dialog_->Core().GetUiState(), UiState::kNoFile);

  const fs::path file = WriteFile("fw.bin", SampleImage());
  AnswerBrowse(file);
  // Drops what has been recorded so far, the box of the first cancel included, so that the check
  // below sees only what the second cancel does.
  prompt_.ClearRecords();
  QTest::mouseClick(W<QPushButton>(control::kBrowse), Qt::LeftButton);  // cancelled
  EXPECT_TRUE(prompt_.Messages().empty());
  EXPECT_EQ(Text(control::kFile).toStdString(), file.string());
  EXPECT_EQ(Text(control::kVersion), "ZAV-TEST V1.23");
  EXPECT_EQ(dialog_->Core().GetUiState(), UiState::kFileNoDevice);
}

TEST_F(DownloaderDialogTest, BrowseShowsWhatTheCheckFindsInABadFile) {
  std::vector<std::uint8_t> not_target = SampleImage();
  // Changing the very first byte spoils the header, so the file is turned down before a CRC or
  // version is shown.
  not_target[0] = 'X';
  std::vector<std::uint8_t> record_outside = SampleImage();
  record_outside[32] = 0xFF;  // slot 1 points past the end of the file
  record_outside[33] = 0xFF;
  record_outside[34] = 0x0F;
  // The cases differ in how far the check gets. A bad header or size gives a box and empty fields;
  // a bad version record gives no box, shows the CRC and puts the complaint in the version field.
  // In all three the state stays at no file.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uintmax_t grow_to;  // 0: as written; else a tail of zeros up to this size
    const char* message;     // nullptr: no box
    bool crc_shown;
    const char* version;
  } cases[] = {
      {"not_target.bin", not_target, 0, "Not a target file!", false, ""},
      {"record.bin", record_outside, 0, nullptr, true, "Download File Version NG!"},
      // A sound header on more than the validator can take.
      {"too_large.bin", SampleImage(), std::uintmax_t{2} << 30, "Not a target file!", false, ""},
  };
  OpenDialog();
  for (const auto& c : cases) {
    prompt_.ClearRecords();
    const fs::path file = WriteFile(c.name, c.bytes);
    // Extends the file to 2 GiB (2147483648 bytes) without writing them. File systems with sparse
    // files need hardly any time or space for it.
    if (c.grow_to != 0) fs::resize_file(file, c.grow_to);
    AnswerBrowse(file);
    if (c.message) {
      ASSERT_EQ(prompt_.Messages().size(), 1u) << c.name;
      EXPECT_EQ(prompt_.Messages()[0].text, c.message);
      EXPECT_EQ(prompt_.Messages()[0].caption, "File");
    } else {
      EXPECT_TRUE(prompt_.Messages().empty()) << c.name;
    }
    EXPECT_EQ(!Text(control::kHostCrc).isEmpty(), c.crc_shown) << c.name;
    EXPECT_EQ(Text(control::kVersion), c.version) << c.name;
    EXPECT_EQ(dialog_->Core().GetUiState(), UiState::kNoFile) << c.name;
    EXPECT_FALSE(W<QCheckBox>(control::kAutoDownload)->isEnabled()) << c.name;
  }
}

// Browse clears the status line unless detection is running and says so.
TEST_F(DownloaderDialogTest, BrowseClearsTheStatusLineExceptWhileDetecting) {
  const fs::path file = WriteFile("fw.bin", SampleImage());
  OpenDialog();  // no validator: detection runs
  ASSERT_TRUE(WaitForStatus("Detecting COM port for device."));
  AnswerBrowse(file);
  EXPECT_EQ(Text(control::kStatus), "Detecting COM port for device.");

  PlugValidator();
  ASSERT_TRUE(WaitForStatus("USB Connection Established."));
  AnswerBrowse(file);
  EXPECT_TRUE(Text(control::kStatus).isEmpty()) << Text(control::kStatus).toStdString();
  // The wait lets the worker go through another connection check after the Browse. The line must
  // still be empty then: a connection that was already there is not announced a second time.
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_TRUE(Text(control::kStatus).isEmpty()) << Text(control::kStatus).toStdString();
}

TEST_F(DownloaderDialogTest, BrowseWhileAutoDownloadModeIsTickedUnticksIt) {
  const fs::path file = WriteFile("fw.bin", SampleImage());
  StoreSettings(file.string(), "1");
  DownloaderDialog& dialog = OpenDialog();  // no validator: nothing is downloaded
  auto* box = W<QCheckBox>(control::kAutoDownload);
  ASSERT_TRUE(box->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(box->isChecked());
  EXPECT_TRUE(dialog.Core().AutoMode());

  AnswerBrowse(file);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(dialog.Core().AutoMode());
  EXPECT_TRUE(box->isEnabled());  // the valid file makes it available again
}

TEST_F(DownloaderDialogTest, ManualEnablesManualResetAndAutoDisablesIt) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  PlugValidator();
  DownloaderDialog& dialog = OpenDialog();
  ASSERT_TRUE(WaitUntilReady());
  auto* manual_reset = W<QPushButton>(control::kManualReset);
  // "Auto" is selected at the start, so the test goes to "Manual" first and then back; both
  // directions are real changes of the selection.
  ChooseResetMode(1);
  EXPECT_TRUE(manual_reset->isEnabled());
  EXPECT_EQ(dialog.Core().GetResetMode(), ResetMode::kManual);
  ChooseResetMode(0);
  EXPECT_FALSE(manual_reset->isEnabled());
  EXPECT_EQ(dialog.Core().GetResetMode(), ResetMode::kAuto);
}

TEST_F(DownloaderDialogTest, DownloadThroughTheDialogShowsProgressAndTheValidatorsCrc) {
  const std::vector<std::uint8_t> image = SampleImage();
  StoreSettings(WriteFile("fw.bin", image).string(), "1");
  standin::ValidatorModel model;
  model.busy_polls_after_block = 2;
  PlugValidator(model);
  DownloaderDialog& dialog = OpenDialog();
  auto* progress = W<QProgressBar>(control::kProgress);
  int highest = 0;
  bool shown = false;
  // The bar is hidden again when the download ends, so its highest value and whether it was
  // visible are caught at each change and not read afterwards.
  QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
    highest = std::max(highest, value);
    shown = shown || progress->isVisible();
  });
  QStringList statuses;
  // Collects each text the line takes. Some, such as "Downloading : 100%", may stand too briefly
  // for a wait to catch them.
  QObject::connect(W(control::kStatus), &QLineEdit::textChanged,
                   [&](const QString& text) { statuses << text; });

  ASSERT_TRUE(WaitUntilReady());
  QTest::mouseClick(W<QPushButton>(control::kDownload), Qt::LeftButton);
  // Checked without waiting: the click itself has to turn both buttons off, before the worker has
  // taken up the command, so that no second command can follow it.
  EXPECT_FALSE(W<QPushButton>(control::kDownload)->isEnabled());
  EXPECT_FALSE(W<QPushButton>(control::kBrowse)->isEnabled());
  // The core's state can be read before the matching text has been brought to the window thread,
  // so the status line gets a wait of its own.
  ASSERT_TRUE(WaitFor([&] { return dialog.Core().State() == DownloaderState::kDone; }))
      << statuses.join(" | ").toStdString() << Messages();
  ASSERT_TRUE(WaitForStatus("Download Success. Reset Done. Waiting for USB Cable Disconnection."));

  EXPECT_TRUE(prompt_.Messages().empty());
  EXPECT_TRUE(shown);
  EXPECT_EQ(highest, 100);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_EQ(Text(control::kDeviceCrc), Text(control::kHostCrc));
  EXPECT_EQ(Text(control::kDeviceCrc).toStdString(), Hex4(Crc16Kermit(0, image)));
  const standin::Observations seen = validator_->Observe();
  EXPECT_EQ(seen.image, image);
  EXPECT_EQ(seen.resets, 1u);
  for (const char* expected :
       {"Downloading.", "Downloading : 100%", "Getting and Verifying CRC and Version information.",
        "ZAV is rebooting.", "Download Success. Reset Done. Waiting for USB Cable Disconnection."}) {
    EXPECT_TRUE(statuses.contains(expected)) << expected;
  }
}

TEST_F(DownloaderDialogTest, ManualResetModeDownloadsThenResetsOnTheButton) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  PlugValidator();
  DownloaderDialog& dialog = OpenDialog();
  ASSERT_TRUE(WaitUntilReady());
  ChooseResetMode(1);
  QTest::mouseClick(W<QPushButton>(control::kDownload), Qt::LeftButton);
  ASSERT_TRUE(WaitForStatus("Download Success. Reset NOT Done."));
  // The download has ended without a reset, so the single reset counted at the end can only come
  // from the button.
  EXPECT_EQ(validator_->Observe().resets, 0u);
  auto* manual_reset = W<QPushButton>(control::kManualReset);
  // The status text and the enabling of the button are separate updates from the worker, so the
  // button may still be disabled when the text is already there.
  ASSERT_TRUE(WaitFor([&] { return manual_reset->isEnabled(); }));
  QTest::mouseClick(manual_reset, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] {
    return dialog.Core().State() == DownloaderState::kDone &&
           Text(control::kStatus) == "Download Success. Reset Done. Waiting for USB Cable Disconnection.";
  }));
  EXPECT_EQ(validator_->Observe().resets, 1u);
  EXPECT_TRUE(prompt_.Messages().empty());
}

TEST_F(DownloaderDialogTest, TickingAutoDownloadModeWhileReadyDownloadsAtOnce) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  PlugValidator();
  DownloaderDialog& dialog = OpenDialog();
  ASSERT_TRUE(WaitUntilReady());
  // Download is never clicked in this test: ticking the box in the ready state has to start the
  // transfer by itself.
  QTest::mouseClick(W<QCheckBox>(control::kAutoDownload), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return dialog.Core().State() == DownloaderState::kDone; }));
  EXPECT_EQ(Text(control::kDeviceCrc), Text(control::kHostCrc));
  EXPECT_EQ(validator_->Observe().resets, 1u);
}

TEST_F(DownloaderDialogTest, RebootTimerEndsTheWaitForAValidatorThatDoesNotComeBack) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  standin::ValidatorModel model;
  model.returns_after_reset = false;
  PlugValidator(model);
  DownloaderDialog& dialog = OpenDialog();
  ASSERT_TRUE(WaitUntilReady());
  QTest::mouseClick(W<QPushButton>(control::kDownload), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return dialog.Core().State() == DownloaderState::kWaitReboot; }));
  // Timer 1 (8 s of the clock, 400 ms here) fires on the window thread, never early, and sends the
  // worker back to detection.
  auto* timer = dialog.findChild<QTimer*>("RebootTimer");
  ASSERT_NE(timer, nullptr);
  // The worker enters the waiting state on its own thread, while the timer is started on this one.
  // It may therefore not run yet when the state is first seen.
  ASSERT_TRUE(WaitFor([&] { return timer->isActive(); }));
  QElapsedTimer since_start;
  since_start.start();
  // For example, with 390 ms left when the timer is first seen, 10 ms have already run. If it
  // fires 390 ms later, the length comes to 390 + 10 = 400 ms.
  const qint64 run_before = timer->interval() - timer->remainingTime();  // already run when seen
  // Stays at -1 if the timer never fires, which fails the check of the length below.
  qint64 length = -1;
  QObject::connect(timer, &QTimer::timeout, [&] { length = since_start.elapsed() + run_before; });
  EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(timer->interval(), 400);
  ASSERT_TRUE(WaitFor([&] { return dialog.Core().State() == DownloaderState::kDetect; }));
  EXPECT_GE(length, 400 - 1);  // remainingTime() counts whole milliseconds
  // Going back to detection leaves the last message in place, so the operator can still read how
  // the download ended.
  EXPECT_EQ(Text(control::kStatus), "Download Success. Reset Done. Waiting for USB Cable Disconnection.");
}

// The name buffer of the open dialog holds 260 bytes: a longer name is no choice (as a cancel),
// so it is neither taken nor saved, and what fits is saved whole.
TEST_F(DownloaderDialogTest, ChosenNameLongerThanThePathFieldIsRefused) {
  // The length counts the whole path in bytes. With a folder of 30 bytes, 31 go to the folder and
  // its slash and 4 to ".bin", so 259 leaves 224 letters: 31 + 224 + 4 = 259.
  const auto named = [&](std::size_t length) {
    const std::size_t folder = firmware_.path().string().size() + 1;
    return WriteFile(std::string(length - folder - 4, 'f') + ".bin", SampleImage());
  };
  // With the closing zero, 259 bytes fill the buffer of 260 exactly; one byte more is the shortest
  // name that no longer fits.
  const fs::path fits = named(259);
  const fs::path too_long = named(260);
  OpenDialog();
  AnswerBrowse(too_long);
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "No File Name !");
  EXPECT_TRUE(Text(control::kFile).isEmpty());
  EXPECT_EQ(dialog_->Core().GetUiState(), UiState::kNoFile);

  AnswerBrowse(fits);
  EXPECT_EQ(Text(control::kFile).toStdString(), fits.string());
  AnswerBrowse(too_long);  // the file chosen before stays
  EXPECT_EQ(Text(control::kFile).toStdString(), fits.string());
  // Still the one box from the first refusal. With a file already chosen, a refused name passes
  // silently, just as a cancel does.
  EXPECT_EQ(prompt_.Messages().size(), 1u);
  dialog_->close();
  EXPECT_EQ(StoredSetting("DOWN LOAD FILE"), fits.string());

  // The old dialog is destroyed first; the new one then has to find the file through the saved
  // settings alone.
  dialog_.reset();
  OpenDialog();
  EXPECT_EQ(Text(control::kFile).toStdString(), fits.string());
  EXPECT_EQ(dialog_->Core().GetUiState(), UiState::kFileNoDevice);
}

TEST_F(DownloaderDialogTest, CloseSavesTheSettings) {
  const fs::path file = WriteFile("Mixed_Case.BIN", SampleImage());
  OpenDialog();
  AnswerBrowse(file, 2);
  // close() runs the close handler before it returns, so the settings can be read back at once.
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_EQ(StoredSetting("DOWN LOAD FILE"), file.string());
  EXPECT_EQ(StoredSetting("FILE EXTENSION TYPE"), "2");
}

TEST_F(DownloaderDialogTest, CloseDuringADownloadEndsWithinASecond) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  standin::ValidatorModel model;
  model.byte_rate = 500;  // the transfer would take 140 s of the clock, 7 s of real time
  PlugValidator(model);
  OpenDialog();
  ASSERT_TRUE(WaitUntilReady());
  QTest::mouseClick(W<QPushButton>(control::kDownload), Qt::LeftButton);
  // The colon appears only in the texts that carry a percentage, so the close falls in the middle
  // of the transfer and not before its start.
  ASSERT_TRUE(WaitFor([&] { return Text(control::kStatus).startsWith("Downloading :"); }));
  QElapsedTimer closing;
  closing.start();
  dialog_->close();
  // Well below the 7 s the transfer would still need, so the close must have broken it off rather
  // than waited for its end.
  EXPECT_LT(closing.elapsed(), 1000);
  EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(DownloaderDialogTest, CloseReleasesAWorkerWaitingForAMessageBox) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  DownloaderCore& core = OpenDialog().Core();  // no validator: a download makes the worker ask
  // Goes straight to the core, because the Download button is disabled while no validator answers.
  core.OnDownload();
  // The worker's next turn takes the command and waits for its box, which the window thread does
  // not serve meanwhile.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return dialog_->WorkerWaitsForWindow(); }));
  QElapsedTimer closing;
  closing.start();
  dialog_->close();
  EXPECT_LT(closing.elapsed(), 1000);
  // Gives a box request still in the queue the chance to run. Nothing may appear: the close has to
  // withdraw the request as well as release the worker.
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompt_.Messages().empty());
}

// RefreshUiState's table, row by row, with each reset mode chosen before the state is set.
TEST_F(DownloaderDialogTest, ControlsFollowUiState) {
  DownloaderDialog& dialog = OpenDialog();
  dialog.Core().Stop();  // the test alone moves UiState
  // Carries out what the worker had already sent to this thread before it stopped; run later, it
  // could change the controls in the middle of a row.
  QCoreApplication::processEvents();
  const struct Row {
    UiState state;
    bool download;
    bool browse;
    bool reset_mode;
    bool manual_reset_with_manual;  // Manual Reset while "Manual" is chosen ("Auto": never)
    bool auto_download;
  } rows[] = {
      {UiState::kNoFile, false, true, false, false, false},
      {UiState::kBusy, false, false, false, false, true},
      {UiState::kFileNoDevice, false, true, false, false, true},
      {UiState::kReady, true, true, true, true, true},
  };
  auto* download = W<QPushButton>(control::kDownload);
  auto* browse = W<QPushButton>(control::kBrowse);
  auto* reset_mode = W<QComboBox>(control::kResetMode);
  auto* manual_reset = W<QPushButton>(control::kManualReset);
  auto* auto_download = W<QCheckBox>(control::kAutoDownload);
  for (const Row& row : rows) {
    for (const int chosen : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << "UiState " << static_cast<int>(row.state) << (chosen ? ", Manual" : ", Auto"));
      // Set anew on each pass, because the no-file state puts the combo back to "Auto" and unticks
      // the box. Without this the next pass would start from what the last one left.
      reset_mode->setCurrentIndex(chosen);
      auto_download->setChecked(true);
      // Called on the window thread, so the controls have changed by the time it returns and the
      // checks need no wait.
      dialog.Core().SetUiState(row.state);
      EXPECT_EQ(download->isEnabled(), row.download);
      EXPECT_EQ(browse->isEnabled(), row.browse);
      EXPECT_EQ(reset_mode->isEnabled(), row.reset_mode);
      // In the ready state, Manual Reset is on for entry 1 ("Manual") and off for entry 0
      // ("Auto"); in the other states it is off for both.
      EXPECT_EQ(manual_reset->isEnabled(), row.manual_reset_with_manual && chosen == 1);
      EXPECT_EQ(auto_download->isEnabled(), row.auto_download);
      if (row.state == UiState::kNoFile) {  // refilled, "Auto" chosen, the box unticked
        EXPECT_EQ(ResetModes(), (QStringList{"Auto", "Manual"}));
        EXPECT_EQ(reset_mode->currentIndex(), 0);
        EXPECT_FALSE(auto_download->isChecked());
      } else {  // as they were
        EXPECT_EQ(ResetModes(), (QStringList{"Auto", "Manual"}));
        EXPECT_EQ(reset_mode->currentIndex(), chosen);
        EXPECT_TRUE(auto_download->isChecked());
      }
    }
  }
}

TEST_F(DownloaderDialogTest, EnterAndEscapeDoNothing) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  DownloaderDialog& dialog = OpenDialog();
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    // A QDialog would normally close on Escape and press a button on Enter. The keys go to Browse
    // and to a text field, as the focus might be on either; Browse must not open its file dialog.
    QTest::keyClick(W<QPushButton>(control::kBrowse), key);
    QTest::keyClick(W<QLineEdit>(control::kFile), key);
    EXPECT_TRUE(dialog.isVisible()) << key;
  }
  EXPECT_TRUE(prompt_.FileRequests().empty());
}

TEST_F(DownloaderDialogTest, AboutEntryShowsTheAboutBox) {
  DownloaderDialog& dialog = OpenDialog();
  QAction* about = dialog.AboutAction();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About ZAVDownloader...");
  EXPECT_TRUE(dialog.actions().contains(about));
  EXPECT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
  QString caption, version, notice;
  // trigger() below does not return while the modal About box is open, so the look inside is
  // queued beforehand and runs in the box's own event loop. An ASSERT in here leaves only the
  // lambda.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    // The texts are copied out while the box is open, since it may be gone once trigger() returns.
    caption = box->windowTitle();
    version = box->findChild<QLabel*>("1011")->text();
    notice = box->findChild<QLabel*>("1012")->text();
    // Closes the box; without this click trigger() would not return and the test would hang.
    QTest::mouseClick(box->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  about->trigger();
  EXPECT_EQ(caption, "About ZAV Downloader");
  EXPECT_EQ(version, "ZAV Downloader Version 3.02");
  EXPECT_FALSE(notice.isEmpty());
  EXPECT_TRUE(dialog.isVisible());
}

// The dialog and its About box as a person sees them: ready at start, and after a whole download.
TEST_F(DownloaderDialogTest, LaidOutForPeopleAtStartAndAfterADownload) {
  StoreSettings(WriteFile("fw.bin", SampleImage()).string(), "1");
  PlugValidator();
  DownloaderDialog& dialog = OpenDialog();
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&dialog));
  QTest::mouseClick(W<QPushButton>(control::kDownload), Qt::LeftButton);
  ASSERT_TRUE(WaitForStatus("Download Success. Reset Done. Waiting for USB Cable Disconnection."));
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&dialog));
  // Built directly and not through the menu entry, so no modal loop runs and the layout can be
  // checked in line.
  AboutDialog about;
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&about));
}

}  // namespace
}  // namespace zav::downloader
