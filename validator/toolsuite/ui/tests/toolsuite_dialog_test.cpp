#include "validator/toolsuite/ui/toolsuite_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "validator/common/port_table.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/testing/layout_check.h"
#include "validator/common/ui/testing/qt_application.h"
#include "validator/toolsuite/core/process_tools.h"
#include "validator/toolsuite/testing/launcher_fakes.h"
#include "validator/toolsuite/ui/about_dialog.h"

namespace zav::suite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Record = std::map<std::string, std::string>;

// Factors for the two scaled clocks; the smaller one makes the dialog's own waits pass faster than
// the port's time-outs.
constexpr double kTimeScale = 0.1;
constexpr double kPortTimeScale = 0.5;
// Real milliseconds, not scaled. It is an upper limit: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;
constexpr char kNowhere[] = "/zav-none";  // an absolute port name that never opens
// Port table positions 1 to 3: nothing, a validator that never answers, the validator. High
// numbers, so that no name falls back to a serial port of the machine.
constexpr char kAbsentPort[] = "COM201";
constexpr char kSilentPort[] = "COM202";
constexpr char kValidatorPort[] = "COM203";
// Bare program names, which also name the tools' .exit and .record files.
constexpr char kStatisticsTool[] = "NewTallix_ZAVSuiteEdition";
constexpr char kDownloadTool[] = "ZAVDownloaderSuiteEdition";
constexpr char kAdjustTool[] = "TRIMKIT_ZAVSuiteEdition";

// Fixture that owns the simulated surroundings and the dialog under test. Tests plug their
// validators and write exit instructions first as a rule, then call OpenDialog, because the search
// starts with the dialog.
class ToolSuiteDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Download/ZAVDownloaderSuiteEdition", "Statistics/NewTallix_ZAVSuiteEdition",
                             "SensorAdj/TRIMKIT_ZAVSuiteEdition", "SensorAdjX4/TRIMKIT_ZAVSuiteEdition_x4"}) {
      const fs::path path = suite_.path() / tool;
      fs::create_directories(path.parent_path());
      fs::copy_file(ZAV_STANDIN_TOOL, path);
    }
    // The whole table is filled, so the names that a search tries are fixed by the test and not by
    // defaults.
    for (int position = 1; position <= kPortTableEntries; ++position) {
      const char* name = position == 1   ? kAbsentPort
                         : position == 2 ? kSilentPort
                         : position == 3 ? kValidatorPort
                                         : kNowhere;
      platform::write_private_profile_string(kPortTableSection, PortTableKey(position), name, kPortTableFile);
    }
    // Without this dangling link COM201 would fall back to /dev/ttyS200 instead of leading
    // nowhere.
    fs::create_symlink(kNowhere, devices_.path() / kAbsentPort);
  }

  // The dialog goes first because its worker may still be talking to the validators. The pointer
  // is null when a test has already destroyed the dialog or did not create one.
  void TearDown() override {
    if (dialog_) dialog_->close();  // ends a tool that still runs
    dialog_.reset();
    validator_.reset();
    silent_.reset();
  }

  // Starts a simulated validator under the name at table position 3. The pointer keeps it plugged
  // until TearDown.
  void PlugValidator(standin::ValidatorModel model) {
    validator_ = std::make_unique<standin::StandinValidator>(clock_, std::move(model));
    validator_->Start(devices_.path(), kValidatorPort);
  }
  // A validator that answers the information requests. The mode is the one it reports as current;
  // 0 preselects Download.
  void PlugInfoValidator(std::uint8_t mode = 0) {
    standin::ValidatorModel model;
    model.info.enabled = true;
    model.info.service_mode = mode;
    PlugValidator(model);
  }
  // Sits at position 2, so a search meets it before the validator at position 3 and has to get
  // past it.
  void PlugSilent() {
    standin::ValidatorModel model;
    model.info.enabled = true;
    model.silent = true;
    silent_ = std::make_unique<standin::StandinValidator>(clock_, model);
    silent_->Start(devices_.path(), kSilentPort);
  }

  // Call it once the ports are set up as the test wants them. Tests that need another tool runner
  // or port opener construct the dialog themselves and so leave statuses_ empty.
  CZAVToolSuiteDlg& OpenDialog() {
    dialog_ = std::make_unique<CZAVToolSuiteDlg>(clock_, prompt_, platform::serial_port_opener(port_clock_),
                                                 tools_, suite_.path());
    // Connected after construction, so the "Connecting" that the window starts with is not
    // recorded; the first entry in statuses_ is the first change.
    QObject::connect(W(control::kCommunicationStatus), &QLineEdit::textChanged,
                     [this](const QString& text) { statuses_ << text; });
    dialog_->show();
    return *dialog_;
  }

  // Finds a control by its object name. The check is an EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  template <typename Widget = QLineEdit>
  Widget* W(const char* id) {
    auto* widget = dialog_->findChild<Widget*>(id);
    EXPECT_NE(widget, nullptr) << "no control " << id;
    return widget;
  }
  QString Text(const char* id) { return W(id)->text(); }
  QStringList Entries() {
    QStringList items;
    auto* combo = W<QComboBox>(control::kServiceMode);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  // qWaitFor keeps processing events while it waits. A plain sleep would block the window's
  // thread, and the status would not change.
  template <typename Condition>
  bool WaitFor(Condition condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
  }
  // The status text alone is not enough: a mode can be chosen once the combo is enabled too.
  bool WaitConnected() {
    return WaitFor([&] {
      return Text(control::kCommunicationStatus) == "Connected" &&
             W<QComboBox>(control::kServiceMode)->isEnabled();
    });
  }
  // Counts changes to this text, not time spent in it. A second "Connected" therefore proves that
  // the dialog left the state and came back.
  int Count(const QString& status) const { return static_cast<int>(statuses_.count(status)); }

  // The operator picks an entry from the combo's list (also the one already selected).
  void Choose(int index) {
    auto* combo = W<QComboBox>(control::kServiceMode);
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt reserves for a user's choice. Emitting it
    // by hand also covers picking the selected entry again, where the index does not change.
    emit combo->activated(index);
  }

  void SetExit(const std::string& tool, const std::string& instruction) {
    std::ofstream(records_.path() / (tool + ".exit")) << instruction;
  }
  fs::path RecordPath(const std::string& tool) const { return records_.path() / (tool + ".record"); }
  // Reads key=value lines, split at the first equals sign so that a value may contain more of
  // them. Other lines are skipped, and a file that cannot be opened gives an empty record.
  Record ReadRecord(const std::string& tool) const {
    Record record;
    std::ifstream in(RecordPath(tool));
    for (std::string line; std::getline(in, line);) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos) record[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return record;
  }
  bool WaitForRecord(const std::string& tool) {
    return WaitFor([&] { return fs::exists(RecordPath(tool)); });
  }

  // Members are built in this order and destroyed in reverse. The clocks come before their users,
  // and the folders set their environment variables before SetUp writes into them.
  platform::ScaledClock clock_{kTimeScale};
  // The port's time-outs run slower than the worker's waits, so that a loaded machine does not
  // make a poll fail (and the launcher detect again) while a test chooses a mode.
  platform::ScaledClock port_clock_{kPortTimeScale};
  ui::ScriptedPrompt prompt_;
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::testing::TempEnvFolder devices_{"DOSDEVICES"};
  platform::testing::TempFolder suite_;
  // The started tool finds this folder through the environment variable and leaves its record
  // there.
  platform::testing::TempEnvFolder records_{"ZAV_STANDIN_TOOL_DIR"};
  ProcessToolRunner tools_{clock_};
  QStringList statuses_;
  std::unique_ptr<standin::StandinValidator> silent_;
  std::unique_ptr<standin::StandinValidator> validator_;
  std::unique_ptr<CZAVToolSuiteDlg> dialog_;  // last: its worker uses everything above
};

// Follows the main path from start to finish: get past two useless ports, show the device, switch
// the mode, run the tool, and detect again once it ends.
TEST_F(ToolSuiteDialogTest, FoundAtPositionThreeShowsTheValidatorAndStartsStatistics) {
  PlugSilent();
  PlugInfoValidator();
  SetExit(kStatisticsTool, "0");
  OpenDialog();
  ASSERT_TRUE(WaitConnected());

  EXPECT_EQ(Text(control::kDeviceType), "ZAV");
  EXPECT_EQ(Text(control::kBootRomVersion), "B1.02");
  EXPECT_EQ(Text(control::kFlashStatus), "OK");
  EXPECT_EQ(Text(control::kSerialNumber), "ZAV000012345");
  EXPECT_EQ(Text(control::kFlashVersion), "ZAV-SIM V1.00");
  EXPECT_EQ(Text(control::kFlashCrc), "0x1234");
  EXPECT_EQ(Text(control::kProtocolId), "007");
  EXPECT_EQ(Entries(), (QStringList{"Download", "Statistics", "Sensor Adjustment", "Sensor Adjustment"}));
  EXPECT_EQ(W<QComboBox>(control::kServiceMode)->currentIndex(), 0);
  // SetUp listed this port third; after the search INDEX1 names it.
  EXPECT_EQ(platform::get_private_profile_string(kPortTableSection, "INDEX1", "", 10, kPortTableFile),
            kValidatorPort);

  Choose(1);
  ASSERT_TRUE(WaitForRecord(kStatisticsTool));
  const Record record = ReadRecord(kStatisticsTool);
  EXPECT_EQ(record.at("args"), "0");
  // The temporary folder may be reached through a symbolic link, so the expected path is made
  // canonical before it is compared with the tool's working directory.
  EXPECT_EQ(record.at("cwd"), fs::canonical(suite_.path()).string());
  // Just the standard streams: no descriptor of the launcher, such as its open port, may leak into
  // the tool.
  EXPECT_EQ(record.at("fds"), "0,1,2");
  EXPECT_EQ(record.at("port"), kValidatorPort);
  // The tool could open the port itself, so the launcher does not stand in its way.
  EXPECT_EQ(record.at("open"), "ok");
  // The list holds the validator's other information requests too, so the switch is searched for
  // and not expected at a fixed place.
  const auto switches = validator_->Observe().info_requests;
  EXPECT_NE(std::find(switches.begin(), switches.end(), std::vector<std::uint8_t>{0xAA, 0x04, 0x02, 0x01}),
            switches.end());

  // The tool has ended: the validator is taken up again.
  ASSERT_TRUE(WaitFor([&] { return Count("Connected") == 2; }));
  // The exact sequence shows one trip through "Connecting" while the tool had its turn, with no
  // extra drop-out.
  EXPECT_EQ(statuses_, (QStringList{"Connected", "Connecting", "Connected"}));
}

TEST_F(ToolSuiteDialogTest, ADownloadOnlyValidatorGetsTheDownloader) {
  // A default model, on which the test does not turn device information on: Download is the one
  // mode offered and Device Type stays empty.
  PlugValidator({});
  SetExit(kDownloadTool, "0");
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(Entries(), QStringList{"Download"});
  EXPECT_EQ(W<QComboBox>(control::kServiceMode)->currentIndex(), 0);
  EXPECT_EQ(Text(control::kDeviceType), "");
  // The index stays at 0, so the activated signal is the sole trigger for the start.
  Choose(0);  // the entry already selected
  ASSERT_TRUE(WaitForRecord(kDownloadTool));
  EXPECT_EQ(ReadRecord(kDownloadTool).at("open"), "ok");
}

TEST_F(ToolSuiteDialogTest, ASwitchAnsweredWithAnotherModeStartsNoTool) {
  standin::ValidatorModel model;
  model.info.enabled = true;
  // The validator answers the switch with mode 2 although mode 1 is asked for. The launcher must
  // then start nothing and detect again.
  model.info.switch_answer = 2;
  PlugValidator(model);
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  Choose(1);
  ASSERT_TRUE(WaitFor([&] { return Count("Connected") == 2; }));
  EXPECT_EQ(Count("Connecting"), 1);
  EXPECT_FALSE(fs::exists(RecordPath(kStatisticsTool)));
  // Modes 0, 1 and 2 stand at the same positions in the list, so mode 2 is entry 2.
  EXPECT_EQ(W<QComboBox>(control::kServiceMode)->currentIndex(), 2);  // the validator's mode now
}

TEST_F(ToolSuiteDialogTest, AMissingProgramSaysSoAndDetectsAgain) {
  // Removed before the dialog opens, so the mode switch goes through and the start of the program
  // is what fails.
  fs::remove(suite_.path() / "Statistics" / kStatisticsTool);
  PlugInfoValidator();
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  Choose(1);
  // The failure must not strand the dialog: it connects again by itself, and the message appears
  // once.
  ASSERT_TRUE(WaitFor([&] { return Count("Connected") == 2; }));
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Application Open Error.");
}

TEST_F(ToolSuiteDialogTest, FlashStatusNgLeavesTheLaterFieldsEmpty) {
  standin::ValidatorModel model;
  model.info.enabled = true;
  // A flash status of 1 reads as "NG". The fields that depend on the flash stay empty, yet the
  // four modes are still offered.
  model.info.flash_status = 1;
  PlugValidator(model);
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(Text(control::kFlashStatus), "NG");
  for (const char* id :
       {control::kSerialNumber, control::kFlashVersion, control::kFlashCrc, control::kProtocolId}) {
    EXPECT_EQ(Text(id), "") << id;
  }
  EXPECT_EQ(Entries().size(), 4);
  EXPECT_EQ(dialog_->Core().Kind(), DeviceKind::kFlashNotOk);
}

TEST_F(ToolSuiteDialogTest, AModeThatIsNotOfferedSelectsNoEntry) {
  standin::ValidatorModel model;
  model.info.enabled = true;
  model.info.service_mode = 2;
  // Bits 0 and 1 offer Download and Statistics. The reported mode 2 would need bit 2, so the combo
  // shows no selection, which Qt expresses as index -1.
  model.info.applications = 0x0003;
  PlugValidator(model);
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(Entries(), (QStringList{"Download", "Statistics"}));
  EXPECT_EQ(W<QComboBox>(control::kServiceMode)->currentIndex(), -1);
}

TEST_F(ToolSuiteDialogTest, AValidatorUnpluggedWhilePolledShowsConnecting) {
  PlugInfoValidator();
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  validator_->Unplug();
  ASSERT_TRUE(WaitFor([&] { return Text(control::kCommunicationStatus) == "Connecting"; }));
  // No further wait here: by the time the status reads "Connecting", the modes and the device
  // fields must already be cleared.
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_FALSE(W<QComboBox>(control::kServiceMode)->isEnabled());
  EXPECT_EQ(Text(control::kDeviceType), "");
  // The search goes on after the loss, so plugging the validator back in is enough to connect
  // again.
  validator_->Plug();
  EXPECT_TRUE(WaitConnected());
}

// Standard error goes to a file while the object lives.
class CapturedStandardError {
 public:
  // The flush sends text buffered earlier to the old target. The duplicate keeps that target open,
  // so that the destructor can put it back.
  CapturedStandardError() : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  // Flush first, while descriptor 2 still leads to the file; otherwise late output would land on
  // the restored standard error.
  ~CapturedStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  // The lines that begin with `prefix` (Qt may write its own).
  std::vector<std::string> Lines(const std::string& prefix) const {
    // Opens the file separately, so it can be read during the capture without moving the writer's
    // position.
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(prefix)) lines.push_back(line);
    }
    return lines;
  }

 private:
  platform::testing::TempFolder folder_;
  // Needs folder_ to be declared above it, since members are initialized in declaration order.
  fs::path path_ = folder_.path() / "stderr";
  int saved_;
};

// A COM name whose link leads nowhere, COM names without a link and an absolute name that does not
// exist: the window says "Connecting" as it searches, and standard error says once per port why it
// cannot be opened.
TEST_F(ToolSuiteDialogTest, WhyNoPortOpensIsSaidOnStandardErrorOncePerPort) {
  CapturedStandardError errors;
  // Shared and atomic because the dialog keeps the opener until TearDown, after the test body has
  // ended, and calls it from its worker while the test reads the count.
  auto opens = std::make_shared<std::atomic<int>>(0);
  dialog_ = std::make_unique<CZAVToolSuiteDlg>(
      clock_, prompt_,
      [opens, open = platform::serial_port_opener(port_clock_)](std::string_view name) {
        ++*opens;
        return open(name);
      },
      tools_, suite_.path());
  dialog_->show();
  const std::string devices = devices_.path().string();
  // A COM name without a link falls back to the serial port numbered one lower, which is why
  // COM202 is paired with /dev/ttyS201.
  const auto no_link = [&devices](const std::string& port, const std::string& fallback) {
    return "ZAVToolSuite: " + port + ": no such device: there is no link " + devices + "/" + port + " and " +
           fallback + " is not there; link the validator's port (usually /dev/ttyACM0) as " + port +
           ": ln -s /dev/ttyACM0 " + devices + "/" + port;
  };
  // Four lines for the whole table: the positions from 4 on share the name /zav-none, which is
  // reported once.
  const std::vector<std::string> expected = {
      "ZAVToolSuite: COM201: no such device: " + devices +
          "/COM201 leads to /zav-none, which is not there (is the validator plugged in?)",
      no_link("COM202", "/dev/ttyS201"),
      no_link("COM203", "/dev/ttyS202"),
      "ZAVToolSuite: /zav-none: no such device",
  };
  // One search could not show that repeats are suppressed. A call is counted before the port is
  // tried, so at this point at least two searches have run to their end.
  ASSERT_TRUE(WaitFor([&] { return opens->load() >= 3 * kPortTableEntries; }));  // three searches
  EXPECT_EQ(errors.Lines("ZAVToolSuite:"), expected);
  EXPECT_EQ(Text(control::kCommunicationStatus), "Connecting");
  EXPECT_TRUE(prompt_.Messages().empty());
}

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ToolSuiteCloseTest : public ToolSuiteDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToolSuiteCloseTest, ClosingEndsARunningTool) {
  const bool by_menu = GetParam();
  PlugInfoValidator();
  SetExit(kStatisticsTool, "run");
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  Choose(1);
  ASSERT_TRUE(WaitForRecord(kStatisticsTool));
  // Linux keeps the /proc entry of an ended child until its parent has waited for it. A missing
  // entry therefore proves that the tool was both ended and collected.
  const fs::path process = "/proc/" + ReadRecord(kStatisticsTool).at("pid");
  ASSERT_TRUE(fs::exists(process));
  if (by_menu) {
    dialog_->findChild<QAction*>(control::kFileExit)->trigger();
  } else {
    dialog_->close();
  }
  // Checked right after closing, without a wait: ending the tool is part of the close itself.
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_FALSE(fs::exists(process));  // ended and waited for
  EXPECT_TRUE(prompt_.Messages().empty());
}

// The parameter is by_menu: true leaves through the File menu, false through the window's close
// box.
INSTANTIATE_TEST_SUITE_P(Ways, ToolSuiteCloseTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "FileExit" : "CloseBox"; });

TEST_F(ToolSuiteDialogTest, AToolThatCannotBeEndedIsReportedAndTheDialogClosesAnyway) {
  PlugInfoValidator();
  testing::FakeToolRunner stuck;
  // The fake refuses to end its tool, so closing has to report the failure and still go through.
  stuck.SetTerminateSucceeds(false);
  // Built by hand because OpenDialog would pass the real tool runner.
  dialog_ = std::make_unique<CZAVToolSuiteDlg>(clock_, prompt_, platform::serial_port_opener(port_clock_),
                                               stuck, suite_.path());
  dialog_->show();
  ASSERT_TRUE(WaitConnected());
  Choose(1);
  ASSERT_TRUE(WaitFor([&] { return stuck.Running(); }));
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Application Close Error.");
  // The dialog refers to the local runner, so it must be destroyed before that goes out of scope;
  // TearDown then finds a null pointer.
  dialog_.reset();
}

TEST_F(ToolSuiteDialogTest, ClosingWhileDetectingEndsAtOnce) {
  PlugSilent();
  OpenDialog();
  // Once the silent validator has seen a request, the worker is busy detecting on a port that
  // gives no answer.
  ASSERT_TRUE(WaitFor([&] { return !silent_->Observe().info_requests.empty(); }));
  QElapsedTimer timer;
  timer.start();
  dialog_->close();
  // Measured in real time: closing must not sit through the remaining time-outs and ports.
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(ToolSuiteDialogTest, EnterEscapeAndFillingFromCodeStartNothing) {
  PlugInfoValidator();
  SetExit(kAdjustTool, "0");
  OpenDialog();
  ASSERT_TRUE(WaitConnected());
  // By default QDialog closes on Escape and Enter presses a default button; neither may happen in
  // this window.
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QTest::keyClick(dialog_.get(), Qt::Key_Return);
  QTest::keyClick(dialog_.get(), Qt::Key_Enter);
  EXPECT_TRUE(dialog_->isVisible());

  // If a plain index change counted as a choice, Statistics would start here and leave the record
  // that is checked for at the end.
  W<QComboBox>(control::kServiceMode)->setCurrentIndex(1);  // from code: no choice
  Choose(2);
  ASSERT_TRUE(WaitForRecord(kAdjustTool));
  // Waiting for the second "Connected" lets the chosen tool's whole cycle finish before the
  // absence of the other record is judged.
  ASSERT_TRUE(WaitFor([&] { return Count("Connected") == 2; }));
  EXPECT_FALSE(fs::exists(RecordPath(kStatisticsTool)));
}

// No validator is plugged, so the window stays in its searching state while its parts are
// inspected.
TEST_F(ToolSuiteDialogTest, ShowsTheLabelledFieldsAndTheMenu) {
  OpenDialog();
  EXPECT_EQ(dialog_->windowTitle(), "ZAV USB Tool Suite Standard Edition");
  EXPECT_EQ(Text(control::kCommunicationStatus), "Connecting");
  const std::map<std::string, QString> labels = {{control::kCommunicationStatus, "Communication Status"},
                                                 {control::kDeviceType, "Device Type"},
                                                 {control::kBootRomVersion, "BOOT ROM Version"},
                                                 {control::kFlashStatus, "Flash ROM Status"},
                                                 {control::kSerialNumber, "Serial Number"},
                                                 {control::kFlashVersion, "Flash ROM Version"},
                                                 {control::kFlashCrc, "Flash ROM CRC16"},
                                                 {control::kProtocolId, "Protocol ID"},
                                                 {control::kServiceMode, "Service Mode"}};
  auto* group = dialog_->findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Device Information");
  for (const auto& [id, text] : labels) {
    QWidget* field = dialog_->findChild<QWidget*>(QString::fromStdString(id));
    ASSERT_NE(field, nullptr) << id;
    EXPECT_TRUE(group->isAncestorOf(field)) << id;
    bool labelled = false;
    // A text nearby is not enough: the label must be the field's buddy, the link that ties the two
    // together in Qt.
    for (auto* label : dialog_->findChildren<QLabel*>()) {
      labelled |= label->buddy() == field && label->text() == text;
    }
    EXPECT_TRUE(labelled) << id;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
      EXPECT_TRUE(edit->isReadOnly()) << id;
    }
  }
  EXPECT_EQ(Text(control::kCommunicationStatus), "Connecting");
  auto* offline = W<QCheckBox>(control::kOffline);
  EXPECT_EQ(offline->text(), "Offline");
  // The dialog is already shown, so a false result means that the box itself is hidden and not
  // merely that its window is.
  EXPECT_FALSE(offline->isVisible());
  EXPECT_FALSE(offline->isEnabled());
  EXPECT_FALSE(offline->isChecked());
  EXPECT_FALSE(W<QComboBox>(control::kServiceMode)->isEnabled());
  EXPECT_EQ(dialog_->findChild<QAction*>(control::kFileExit)->text(), "E&xit");
  EXPECT_EQ(dialog_->findChild<QAction*>(control::kHelpVersion)->text(), "&Version");
}

TEST_F(ToolSuiteDialogTest, TheContextMenuAndF1ShowTheAboutBox) {
  OpenDialog();
  auto* about = dialog_->findChild<QAction*>(control::kAbout);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About ZAVToolSuite...");
  EXPECT_TRUE(dialog_->actions().contains(about));
  // With this policy Qt builds the context menu from the widget's own actions, so the About action
  // has to be among them.
  EXPECT_EQ(dialog_->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_EQ(about->shortcut(), QKeySequence(Qt::Key_F1));
  QString caption;
  // Queued before the trigger because the About box is modal: trigger does not return until the
  // box is closed, and this callback runs inside the box's event loop.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    // Copied out before closing. If no box is active the caption stays empty and the comparison
    // after the trigger fails.
    caption = box->windowTitle();
    box->close();
  });
  about->trigger();
  EXPECT_EQ(caption, "About ZAV USB Tool Suite");
  EXPECT_TRUE(dialog_->isVisible());
}

TEST(AboutBox, ListsTheSuiteAndEveryTool) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About ZAV USB Tool Suite");
  const std::map<std::string, QString> lines = {
      {"1009", "ZAV USB Tool Suite Standard Edition Version 1.06"},
      {"1010", "ZAV Downloader for ZAV USB Suite Edition Version 2.01\n(ZAV Downloader Version 3.01)"},
      {"1011", "New TALLIX for ZAV USB Tool Suite Edition Version 1.03\n(New TALLIX V1.15)"},
      {"1012",
       "ZAV3x Adjust Tool for ZAV USB Tool Suite Edition Version 1.04\n"
       "(ZAV Adjust Tool Ver2.10.05)"},
      {"1013", ""},
      {"1015", ""},
      {"1016",
       "ZAVx4 Adjust Tool for ZAV USB Tool Suite Edition Version 1.04\n"
       "(ZAV Adjust Tool Ver2.10.05)"}};
  auto* group = about.findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Tool Version Information");
  for (const auto& [id, text] : lines) {
    auto* label = about.findChild<QLabel*>(QString::fromStdString(id));
    ASSERT_NE(label, nullptr) << id;
    EXPECT_EQ(label->text(), text) << id;
    EXPECT_TRUE(group->isAncestorOf(label)) << id;
  }
  EXPECT_FALSE(about.findChild<QLabel*>("1014")->text().isEmpty());
}

// The launcher and its About box as a person sees them: looking for the validator, and showing it.
TEST_F(ToolSuiteDialogTest, LaidOutForPeopleWhileConnectingAndConnected) {
  CZAVToolSuiteDlg& dialog = OpenDialog();
  // Checked before a validator is plugged, so the layout is judged with empty fields first. The
  // running search then finds the validator, and the filled window is judged again.
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&dialog));
  PlugInfoValidator();
  ASSERT_TRUE(WaitConnected());
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&dialog));
  CAboutDlg about;
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&about));
}

}  // namespace
}  // namespace zav::suite
