/*
 * Exercises LauncherCore with its real worker thread against simulated validators behind scripted
 * ports, a fake window and a fake tool runner. A test sets up ports, port table and tool
 * behaviour, calls Start, and from then on waits for conditions, because the worker goes on by
 * itself: it searches the ports, reads the validator's information, polls it, and hands over to a
 * tool after a choice. Time is that of a ManualClock shared by the core, the lines and the view,
 * so intervals can be compared exactly. Recorded times and problem lines have their own mutexes.
 */
#include "validator/toolsuite/core/launcher_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/validator/validator_engine.h"
#include "platform/profile.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/wait.h"
#include "validator/common/port_table.h"
#include "validator/toolsuite/testing/launcher_fakes.h"

namespace zav::suite {
namespace {

using namespace std::chrono_literals;
using platform::testing::ScriptedLine;
using platform::testing::ScriptedPorts;
using platform::testing::ScriptedReply;
using platform::testing::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

// The first request a port gets in the search; a validator that answers it is also polled with it.
const Bytes kQueryMode{0xAA, 0x03, 0x00};
// Sent when the mode query stays unanswered, and used as the poll of a download-only validator.
const Bytes kStatusRequestBytes{0xD0, 0x00};

// With info.enabled the model answers the information commands; a default ValidatorModel does not
// and is taken for a download-only device.
standin::ValidatorModel InfoValidator(std::uint8_t mode = 0) {
  standin::ValidatorModel model;
  model.info.enabled = true;
  model.info.service_mode = mode;
  return model;
}

// A channel whose time-outs cannot be set (a port that is not a terminal).
class NoTimeoutsChannel final : public platform::testing::ForwardingSerialChannel {
 public:
  using ForwardingSerialChannel::ForwardingSerialChannel;
  // Other calls go to the wrapped channel, so a write to the port would still be recorded by its
  // line.
  std::error_code set_timeouts(const platform::CommTimeouts&) override {
    return std::make_error_code(std::errc::inappropriate_io_control_operation);
  }
};

class LauncherCoreTest : public ::testing::Test {
 protected:
  // A validator on port `name`, answering from `model`; the time of every write is recorded.
  ScriptedLine& AddValidator(const std::string& name, standin::ValidatorModel model) {
    auto engine = std::make_shared<standin::ValidatorEngine>(std::move(model));
    engines_[name] = engine;
    auto& line = AddLine(name);
    line.set_responder([this, engine, name](std::span<const std::uint8_t> written) {
      {
        const std::lock_guard lock(times_mutex_);
        write_times_[name].push_back(clock_.now());
      }
      Bytes reply = engine->Feed(written).reply;
      // A muted validator still takes the request and has its time recorded; just the answer is
      // dropped.
      if (muted_.load()) reply.clear();
      return ScriptedReply{reply};
    });
    return line;
  }
  // Without a responder the line stays silent. The reference remains valid after the move, since
  // the map takes over the pointer and not the object.
  ScriptedLine& AddLine(const std::string& name) {
    auto line = std::make_unique<ScriptedLine>(clock_);
    ScriptedLine& ref = *line;
    lines_[name] = std::move(line);
    ports_.add(name, ref);
    return ref;
  }
  // Fills every position, so no default name comes in: with two names given, position 3 gets
  // "NONE3", which no test adds as a port.
  void WriteTable(const std::vector<std::string>& names) {
    for (int position = 1; position <= kPortTableEntries; ++position) {
      const std::size_t index = static_cast<std::size_t>(position - 1);
      platform::write_private_profile_string(
          kPortTableSection, PortTableKey(position),
          index < names.size() ? names[index] : std::string("NONE") + std::to_string(position),
          kPortTableFile);
    }
  }
  std::string Stored(int position) const {
    return platform::get_private_profile_string(kPortTableSection, PortTableKey(position), "",
                                                kPortNameBuffer, kPortTableFile);
  }
  // Ports, table and hooks must be ready before this call, as the worker begins searching on its
  // own. core_ is assigned before the thread starts, so a hook on the worker's thread can use it.
  // The last argument collects the core's problem lines under a lock.
  void Start(platform::SerialOpener opener = {}) {
    core_ = std::make_unique<LauncherCore>(view_, clock_, opener ? opener : ports_.opener(), tools_, "/suite",
                                           [this](const std::string& line) {
                                             const std::lock_guard lock(problems_mutex_);
                                             problems_.push_back(line);
                                           });
    core_->StartLauncherThread();
  }
  std::vector<std::string> Problems() {
    const std::lock_guard lock(problems_mutex_);
    return problems_;
  }
  bool WaitState(LauncherState state) {
    return WaitUntil([&] { return core_->State() == state; });
  }
  // State, combo and status text change in separate calls, so a test that waited for one of them
  // could act before the others are in place.
  bool WaitConnected() {
    return WaitUntil([&] {
      return core_->State() == LauncherState::kPoll && view_.ComboEnabled() &&
             view_.Field(InfoField::kCommunicationStatus) == "Connected";
    });
  }
  std::vector<platform::Clock::TimePoint> WriteTimes(const std::string& name) {
    const std::lock_guard lock(times_mutex_);
    return write_times_[name];
  }
  // Compares whole writes, so a switch request does not count as a mode query.
  static std::size_t Count(const ScriptedLine& line, const Bytes& request) {
    std::size_t count = 0;
    for (const auto& write : line.writes()) count += (write == request);
    return count;
  }

  platform::ManualClock clock_;
  // Points WINDIR to a folder of this test, so the port table read and written is its own.
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  ScriptedPorts ports_;
  std::map<std::string, std::unique_ptr<ScriptedLine>> lines_;
  std::map<std::string, std::shared_ptr<standin::ValidatorEngine>> engines_;
  std::atomic<bool> muted_{false};  // every validator stops answering
  std::mutex times_mutex_;
  std::map<std::string, std::vector<platform::Clock::TimePoint>> write_times_;
  testing::FakeView view_{clock_};
  testing::FakeToolRunner tools_;
  std::mutex problems_mutex_;
  std::vector<std::string> problems_;   // what went to standard error
  std::unique_ptr<LauncherCore> core_;  // last: its worker uses everything above
};

// The found port moves to the front and those before it shift back by one: ABSENT, SILENT, ZAV,
// OTHER becomes ZAV, ABSENT, SILENT, OTHER.
TEST_F(LauncherCoreTest, FoundAtPositionThreeShowsEverythingAndMovesThePortFirst) {
  AddLine("SILENT");
  AddValidator("ZAV", InfoValidator(6));
  WriteTable({"ABSENT", "SILENT", "ZAV", "OTHER"});
  Start();
  ASSERT_TRUE(WaitConnected());

  EXPECT_EQ(Stored(1), "ZAV");
  EXPECT_EQ(Stored(2), "ABSENT");
  EXPECT_EQ(Stored(3), "SILENT");
  EXPECT_EQ(Stored(4), "OTHER");
  // A silent port gets both questions once, first the mode query and then the status request,
  // before the search goes on.
  EXPECT_EQ(lines_["SILENT"]->writes(), (std::vector<Bytes>{kQueryMode, kStatusRequestBytes}));
  EXPECT_EQ(core_->Kind(), DeviceKind::kComplete);
  EXPECT_EQ(view_.Field(InfoField::kDeviceType), "ZAV");
  EXPECT_EQ(view_.Field(InfoField::kBootRomVersion), "B1.02");
  EXPECT_EQ(view_.Field(InfoField::kFlashStatus), "OK");
  EXPECT_EQ(view_.Field(InfoField::kSerialNumber), "ZAV000012345");
  EXPECT_EQ(view_.Field(InfoField::kFlashVersion), "ZAV-SIM V1.00");
  EXPECT_EQ(view_.Field(InfoField::kFlashCrc), "0x1234");
  EXPECT_EQ(view_.Field(InfoField::kProtocolId), "007");
  ASSERT_EQ(view_.Combo().size(), 4u);
  EXPECT_EQ(view_.Selected(), 3);
  // 00 found it, then 01, 03, 04, 05, 06, 07, 08, 09 in this order.
  const auto writes = lines_["ZAV"]->writes();
  ASSERT_GE(writes.size(), 9u);
  for (std::uint8_t i = 0; i < 9; ++i) {
    // Skips 2, the switch command, which reading must not send: i = 0, 1, 2, 8 gives 0, 1, 3, 9.
    const std::uint8_t command = i == 0 ? 0 : (i == 1 ? 1 : static_cast<std::uint8_t>(i + 1));
    EXPECT_EQ(writes[i], (Bytes{0xAA, 0x03, command})) << "request " << int{i};
  }
}

// No table exists, and the search begins with COM1 by default. A port that is already first needs
// no rewrite, so the file is still missing afterwards.
TEST_F(LauncherCoreTest, FoundAtPositionOneLeavesTheTableFileAlone) {
  AddValidator("COM1", InfoValidator());
  Start();
  ASSERT_TRUE(WaitConnected());
  EXPECT_FALSE(std::filesystem::exists(windir_.path() / kPortTableFile));
}

TEST_F(LauncherCoreTest, PollsEveryHundredMillisecondsAndPausesASecondWhenSilent) {
  ScriptedLine& line = AddValidator("COM1", InfoValidator());
  Start();
  ASSERT_TRUE(WaitConnected());
  // Four queries are the one that found the validator and three polls, so the last three writes
  // are polls and give two intervals.
  ASSERT_TRUE(WaitUntil([&] { return Count(line, kQueryMode) >= 4; }));
  {
    const auto times = WriteTimes("COM1");
    const auto n = times.size();
    EXPECT_EQ(times[n - 1] - times[n - 2], 100ms);  // 1 ms turn and 99 ms before the poll
    EXPECT_EQ(times[n - 2] - times[n - 3], 100ms);
  }
  const std::size_t resets_before = view_.ResetTimes().size();
  muted_.store(true);
  ASSERT_TRUE(WaitUntil([&] { return view_.ResetTimes().size() > resets_before; }));
  const auto reset = view_.ResetTimes()[resets_before];
  platform::Clock::TimePoint last_poll{};
  // Writes after the reset belong to the next search; the latest one up to it is the poll that
  // went unanswered.
  for (const auto time : WriteTimes("COM1")) {
    if (time <= reset) last_poll = time;
  }
  // The poll's read gives up after 50 * 2 + 300 ms, then the port stays closed for 1000 ms.
  EXPECT_EQ(reset - last_poll, 1400ms);
  EXPECT_EQ(view_.Field(InfoField::kCommunicationStatus), "Connecting");
  EXPECT_FALSE(view_.ComboEnabled());
  EXPECT_EQ(core_->State(), LauncherState::kDetect);
}

// A search tries the 20 table positions, so 40 more attempts span two searches and, wherever the
// count began, two pauses between them.
TEST_F(LauncherCoreTest, ASearchThatFindsNothingPausesBeforeTheNext) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return ports_.open_attempts().size() >= 40; }));
  const auto start = clock_.now();
  const std::size_t attempts = ports_.open_attempts().size();
  ASSERT_TRUE(WaitUntil([&] { return ports_.open_attempts().size() >= attempts + 40; }));
  EXPECT_GE(clock_.now() - start, 2 * timing::kQuietSearchPause);
}

// The window keeps "Connecting"; why each port cannot be opened is said once, however often the
// search comes by, and again when the reason changes.
TEST_F(LauncherCoreTest, WhyAPortCannotBeOpenedIsSaidOncePerPort) {
  std::atomic<bool> permitted{false};
  std::atomic<int> opens{0};
  AddValidator("/dev/ACM0", InfoValidator());
  WriteTable({"/dev/ACM0", "/dev/USB7"});
  platform::SerialOpener scripted = ports_.opener();
  Start([&permitted, &opens, scripted](std::string_view name) {
    ++opens;
    if (name == "/dev/ACM0" && !permitted.load()) {
      // Decided anew on each open, so setting permitted takes effect in the next search without a
      // restart.
      return platform::OpenedChannel{nullptr, std::make_error_code(std::errc::permission_denied)};
    }
    if (name == "/dev/USB7") {
      return platform::OpenedChannel{nullptr, std::make_error_code(std::errc::device_or_resource_busy)};
    }
    return scripted(name);
  });
  ASSERT_TRUE(WaitUntil([&] { return opens.load() >= 60; }));  // three searches
  const std::vector<std::string> expected = {
      "ZAVToolSuite: /dev/ACM0: permission denied: serial ports belong to the group dialout; add "
      "yourself with sudo adduser \"$USER\" dialout and log in again",
      "ZAVToolSuite: /dev/USB7: in use by another program; close it"};
  const auto problems = Problems();
  ASSERT_GE(problems.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(problems.begin(), problems.begin() + 2), expected);
  // Positions 3 to 20 are unknown names: one line each, once.
  EXPECT_EQ(problems.size(), 20u);

  permitted = true;  // the technician joined the group
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(Problems().size(), 20u);
}

// The core sets the time-outs before it writes; when that fails it leaves the port without a byte
// sent and tries the next, which then moves to the front.
TEST_F(LauncherCoreTest, APortWhoseTimeoutsCannotBeSetIsSkippedUntouched) {
  ScriptedLine& odd = AddLine("ODD");
  AddValidator("ZAV", InfoValidator());
  WriteTable({"ODD", "ZAV"});
  platform::SerialOpener scripted = ports_.opener();
  Start([scripted](std::string_view name) {
    platform::OpenedChannel opened = scripted(name);
    if (name == "ODD" && opened.channel) {
      opened.channel = std::make_unique<NoTimeoutsChannel>(std::move(opened.channel));
    }
    return opened;
  });
  ASSERT_TRUE(WaitConnected());
  EXPECT_TRUE(odd.writes().empty());
  EXPECT_EQ(Stored(1), "ZAV");
}

// Statistics is mode 1. The switch request AA 04 02 01 must go out exactly once, and the tool
// starts after the validator confirms it.
TEST_F(LauncherCoreTest, ChoosingStatisticsSwitchesFreesThePortAndStartsTheTool) {
  ScriptedLine& line = AddValidator("COM1", InfoValidator());
  Start();
  ASSERT_TRUE(WaitConnected());
  core_->OnSelchangeServiceMode(ServiceMode::kStatistics);
  ASSERT_TRUE(WaitState(LauncherState::kToolRunning));
  ASSERT_TRUE(WaitUntil([&] { return tools_.Starts().size() == 1; }));

  EXPECT_EQ(tools_.Starts()[0].program, "/suite/Statistics/NewTallix_ZAVSuiteEdition");
  EXPECT_EQ(tools_.Starts()[0].working_directory, "/suite");
  EXPECT_EQ(Count(line, {0xAA, 0x04, 0x02, 0x01}), 1u);
  EXPECT_EQ(core_->CurrentMode(), 1);
  EXPECT_FALSE(view_.ComboEnabled());

  const std::size_t resets = view_.ResetTimes().size();
  const std::size_t opens = line.open_count();
  tools_.EndTool();
  // The first poll finds the port closed: "Connecting", then the validator is read again.
  ASSERT_TRUE(WaitUntil([&] { return view_.ResetTimes().size() > resets; }));
  ASSERT_TRUE(WaitConnected());
  EXPECT_GT(line.open_count(), opens);
  EXPECT_EQ(view_.Field(InfoField::kFlashCrc), "0x1234");
}

TEST_F(LauncherCoreTest, ADownloadOnlyValidatorGetsTheDownloaderWithoutASwitch) {
  ScriptedLine& line = AddValidator("COM1", standin::ValidatorModel{});
  Start();
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(core_->Kind(), DeviceKind::kDownloadOnly);
  ASSERT_EQ(view_.Combo().size(), 1u);
  EXPECT_EQ(view_.Combo()[0].text, "Download");
  EXPECT_EQ(view_.Selected(), 0);
  EXPECT_FALSE(view_.HasField(InfoField::kDeviceType));
  // One status request belongs to the search, so three show at least two polls.
  ASSERT_TRUE(WaitUntil([&] { return Count(line, kStatusRequestBytes) >= 3; }));  // polls D0

  core_->OnSelchangeServiceMode(ServiceMode::kDownload);
  ASSERT_TRUE(WaitUntil([&] { return tools_.Starts().size() == 1; }));
  EXPECT_EQ(tools_.Starts()[0].program, "/suite/Download/ZAVDownloaderSuiteEdition");
  // In this test a four-byte write could only be a switch request; queries have three bytes and
  // status requests two.
  for (const auto& write : line.writes()) EXPECT_NE(write.size(), 4u) << "a switch was sent";
}

// Statistics asks for mode 1 but the model answers 2. The core takes the mismatch as a refusal: no
// tool, a new detection, and 2 as the current mode.
TEST_F(LauncherCoreTest, ASwitchAnsweredWithAnotherModeStartsNothing) {
  standin::ValidatorModel model = InfoValidator();
  model.info.switch_answer = 2;
  AddValidator("COM1", model);
  Start();
  ASSERT_TRUE(WaitConnected());
  const std::size_t resets = view_.ResetTimes().size();
  core_->OnSelchangeServiceMode(ServiceMode::kStatistics);
  ASSERT_TRUE(WaitUntil([&] { return view_.ResetTimes().size() > resets; }));
  ASSERT_TRUE(WaitConnected());
  EXPECT_TRUE(tools_.Starts().empty());
  EXPECT_EQ(core_->CurrentMode(), 2);
}

TEST_F(LauncherCoreTest, AMissingProgramSaysSoAndDetectsAgain) {
  tools_.SetExists([](const auto&) { return false; });
  AddValidator("COM1", InfoValidator());
  Start();
  ASSERT_TRUE(WaitConnected());
  const std::size_t resets = view_.ResetTimes().size();
  core_->OnSelchangeServiceMode(ServiceMode::kSensorAdjX4);
  ASSERT_TRUE(WaitUntil([&] { return view_.ResetTimes().size() > resets; }));
  // Checked without a wait: the message has to come before the reset that starts the new
  // detection.
  ASSERT_EQ(view_.Messages().size(), 1u);
  EXPECT_EQ(view_.Messages()[0].text, "Application Open Error.");
  EXPECT_EQ(tools_.Starts()[0].program, "/suite/SensorAdjX4/TRIMKIT_ZAVSuiteEdition_x4");
  EXPECT_TRUE(WaitConnected());
}

// Application flags 0x0002 offer Statistics alone, which is also the current mode 1, hence one
// entry with index 0 selected. Reading ends at command 05, so 06 is not sent, yet the validator
// counts as connected.
TEST_F(LauncherCoreTest, FlashStatusNgStopsTheReadingButFillsTheCombo) {
  standin::ValidatorModel model = InfoValidator(1);
  model.info.flash_status = 1;
  model.info.applications = 0x0002;
  ScriptedLine& line = AddValidator("COM1", model);
  Start();
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(core_->Kind(), DeviceKind::kFlashNotOk);
  EXPECT_EQ(view_.Field(InfoField::kFlashStatus), "NG");
  for (const InfoField field :
       {InfoField::kSerialNumber, InfoField::kFlashVersion, InfoField::kFlashCrc, InfoField::kProtocolId}) {
    EXPECT_FALSE(view_.HasField(field)) << static_cast<int>(field);
  }
  ASSERT_EQ(view_.Combo().size(), 1u);
  EXPECT_EQ(view_.Selected(), 0);
  EXPECT_EQ(Count(line, {0xAA, 0x03, 0x06}), 0u);
}

// A reply that is not accepted ends the reading: nothing is connected, detection starts over.
struct Fault {
  const char* name;
  std::uint8_t command;
  // Replaces the model's answer to this one command; empty means silence.
  Bytes reply;
};

class LauncherFaultTest : public LauncherCoreTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(LauncherFaultTest, EndsTheReadingAndDetectsAgain) {
  standin::ValidatorModel model = InfoValidator();
  model.info.replies[GetParam().command] = GetParam().reply;
  AddValidator("COM1", model);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return view_.ResetTimes().size() >= 2; }));
  // Searches the history, since a "Connected" shown briefly would be gone after the reset.
  for (const auto& [field, text] : view_.History()) {
    EXPECT_NE(text, "Connected");
  }
  EXPECT_EQ(Count(*lines_["COM1"], {0xAA, 0x03, 0x00}) >= 2, true);
}

// The cases cover silence, a value outside the allowed set, lengths below the minimum of 3, the
// number of another command, and flags 0x0008, whose bit 3 names no tool.
INSTANTIATE_TEST_SUITE_P(Replies, LauncherFaultTest,
                         ::testing::Values(Fault{"BootSilent", 0x04, {}},
                                           Fault{"FlashStatus2", 0x05, {0xBB, 0x04, 0x05, 0x02}},
                                           Fault{"VersionLength2", 0x07, {0xBB, 0x02, 0x07}},
                                           Fault{"CrcWrongCommand", 0x08, {0xBB, 0x05, 0x09, 1, 2}},
                                           Fault{"ProtocolLength0", 0x09, {0xBB, 0x00, 0x09, 7}},
                                           Fault{"AppsNoneOffered", 0x01, {0xBB, 0x05, 0x01, 0x08, 0x00}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LauncherCoreTest, AChoiceAsSoonAsTheComboIsEnabledIsNotLost) {
  AddValidator("COM1", InfoValidator());
  // The hook runs on the worker's thread inside the call that enables the combo, the earliest
  // moment for a choice, so the core must be ready for one before it makes that call. The check
  // for earlier starts keeps later enabling from choosing again.
  view_.SetComboHook([this](bool enabled) {
    if (enabled && tools_.Starts().empty()) core_->OnSelchangeServiceMode(ServiceMode::kStatistics);
  });
  Start();
  ASSERT_TRUE(WaitUntil([&] { return tools_.Starts().size() == 1; }));
  EXPECT_EQ(core_->ChosenMode(), 1);
}

// Forty more attempts give two further searches in which a choice that had been kept would show as
// a start.
TEST_F(LauncherCoreTest, AChoiceWhileDetectingIsIgnored) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return ports_.open_attempts().size() >= 20; }));
  core_->OnSelchangeServiceMode(ServiceMode::kDownload);
  EXPECT_EQ(core_->State(), LauncherState::kDetect);
  ASSERT_TRUE(WaitUntil([&] { return ports_.open_attempts().size() >= 60; }));
  EXPECT_TRUE(tools_.Starts().empty());
}

// The worker is stopped first: its wait for the tool ends on the stop request while the tool runs
// on. Ending the tool is a separate step.
TEST_F(LauncherCoreTest, ClosingWhileAToolRunsEndsTheWorkerAtOnceAndThenTheTool) {
  AddValidator("COM1", InfoValidator());
  Start();
  ASSERT_TRUE(WaitConnected());
  core_->OnSelchangeServiceMode(ServiceMode::kStatistics);
  ASSERT_TRUE(WaitUntil([&] { return tools_.Running(); }));
  EXPECT_TRUE(core_->StopWorker(2000ms));
  EXPECT_TRUE(tools_.Running());
  EXPECT_TRUE(core_->TerminateTool());
  EXPECT_EQ(tools_.Terminations(), 1);
  EXPECT_FALSE(tools_.Running());
}

// The runner's failure is passed on to the caller. EndTool afterwards leaves no tool running when
// the fixture is destroyed.
TEST_F(LauncherCoreTest, ATerminationThatFailsIsReported) {
  AddValidator("COM1", InfoValidator());
  tools_.SetTerminateSucceeds(false);
  Start();
  ASSERT_TRUE(WaitConnected());
  core_->OnSelchangeServiceMode(ServiceMode::kDownload);
  ASSERT_TRUE(WaitUntil([&] { return tools_.Running(); }));
  ASSERT_TRUE(core_->StopWorker(2000ms));
  EXPECT_FALSE(core_->TerminateTool());
  tools_.EndTool();
}

TEST_F(LauncherCoreTest, ClosingWhileDetectingEndsAtOnce) {
  AddLine("SILENT");
  WriteTable({"SILENT"});
  Start();
  ASSERT_TRUE(WaitUntil([&] { return !lines_["SILENT"]->writes().empty(); }));
  EXPECT_TRUE(core_->StopWorker(2000ms));
  // With no tool running, this succeeds without asking the runner to terminate anything.
  EXPECT_TRUE(core_->TerminateTool());
  EXPECT_EQ(tools_.Terminations(), 0);
}

TEST_F(LauncherCoreTest, AWorkerThatDoesNotEndInTimeIsReported) {
  AddValidator("COM1", InfoValidator());
  // Set before Start, because Wait reads the flag once when it begins.
  tools_.SetStubborn(true);
  Start();
  ASSERT_TRUE(WaitConnected());
  core_->OnSelchangeServiceMode(ServiceMode::kStatistics);
  ASSERT_TRUE(WaitUntil([&] { return tools_.Waiting(); }));  // a stop before the wait ends the worker
  EXPECT_FALSE(core_->StopWorker(50ms));
  tools_.EndTool();  // the worker ends now; the core's destructor joins it
}

// The Offline box is hidden in the dialog; the states behind it work all the same.
TEST_F(LauncherCoreTest, OfflineStartsTheSoftDevToolAndComesBackIdle) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return ports_.open_attempts().size() >= 20; }));
  // Offline puts the core in mode 3 with an empty but enabled combo.
  core_->OnOffline(true);
  EXPECT_EQ(core_->State(), LauncherState::kOfflineIdle);
  EXPECT_EQ(core_->CurrentMode(), 3);
  EXPECT_TRUE(view_.Combo().empty());
  EXPECT_EQ(view_.Selected(), std::nullopt);
  EXPECT_TRUE(view_.ComboEnabled());

  // Offline, the chosen mode does not decide the tool: kDownload is passed, yet the SoftDev
  // program starts.
  core_->OnSelchangeServiceMode(ServiceMode::kDownload);
  ASSERT_TRUE(WaitUntil([&] { return tools_.Running(); }));
  EXPECT_EQ(tools_.Starts()[0].program, "/suite/SoftDev/VigiloSuiteEdition");
  EXPECT_EQ(view_.OfflineEnabled(), false);
  EXPECT_FALSE(view_.ComboEnabled());
  tools_.EndTool();
  // The checks behind it do not wait, so state and combo must be in place before the box is
  // enabled again.
  ASSERT_TRUE(WaitUntil([&] { return view_.OfflineEnabled() == true; }));
  EXPECT_EQ(core_->State(), LauncherState::kOfflineIdle);
  EXPECT_TRUE(view_.ComboEnabled());

  core_->OnOffline(false);
  EXPECT_EQ(core_->State(), LauncherState::kDetect);
  EXPECT_EQ(view_.Field(InfoField::kCommunicationStatus), "Connecting");
  EXPECT_FALSE(view_.ComboEnabled());
}

}  // namespace
}  // namespace zav::suite
