/*
 * Takes the application shell through probing the machine, starting up, choosing the first window
 * and quitting, with a fake view that records what the user would see. Most start-up tests first
 * write a master configuration into a temporary folder, then run StartUp with hooks that note
 * order or throw. The quit tests check that the worker threads end before the ports close and that
 * a failing step does not stop the rest. A separate stress test shares one event log between
 * posting threads, short-lived workers and a reader.
 */
#include "printer/core/printer_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stores what the shell last showed, and collects each question as "text | caption" so that one
// string comparison covers both. Questions are answered with OK.
class FakeView final : public ShellView {
 public:
  bool AskOkCancel(const std::string& text, const std::string& box_caption) override {
    asked.push_back(text + " | " + box_caption);
    return true;
  }
  void RequestTerminate() override { terminated = true; }
  void SetFastTimerText(const std::string& text) override { fast_timer = text; }
  void SetOsText(const std::string& text) override { os_text = text; }
  void SetMainCaption(const std::string& text) override { caption = text; }
  void SetReadMeText(const std::string& text) override { read_me = text; }
  void SetVersionTexts(const std::string& version, const std::string& date,
                       const std::string& line) override {
    versions = version + "|" + date + "|" + line;
  }
  void SetDialogFolders(const fs::path& folder) override { dialog_folder = folder; }
  void SetReleaseDialogFolders(const fs::path& folder) override { release_folder = folder; }
  void LoadPictures(const fs::path& folder) override { picture_folder = folder; }

  std::vector<std::string> asked;
  bool terminated = false;
  std::string fast_timer, os_text, caption, read_me, versions;
  fs::path dialog_folder, release_folder, picture_folder;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the shell a configuration to find; without it StartUp asks to end the application. The
// assertion leaves only this helper, so after a failed write the calling test still runs on.
void WriteMaster(const fs::path& folder) {
  AppConfigRecord record;
  for (std::size_t flag : {0, 3, 5, 6, 7}) record.SetFlag(flag, true);
  ASSERT_TRUE(WriteConfigImage(folder / "QVDMasterApp.cfg", record));
}

class ShellTest : public ::testing::Test {
 protected:
  // The last member is an empty port opener; the test that needs ports builds its own setup.
  ShellSetup MakeSetup() { return ShellSetup{clock_, calendar_, folder_.path(), {}}; }

  platform::testing::TempFolder folder_;
  // With false the clock does not advance by itself: the stamps stay fixed, and a sleeping worker
  // stays asleep until a test advances the time or stops it.
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 14, 32, 7, 0}};
  FakeView view_;
};

TEST_F(ShellTest, StartUpLogsItsLinesInTheMonthsFile) {
  WriteMaster(folder_.path());
  std::ofstream(folder_.path() / "DLoadReadMe.txt") << "read me\r\nplease";
  PrinterShell shell(MakeSetup());
  shell.ProbeMachine(view_);
  shell.StartUp(view_, {});
  EXPECT_EQ(view_.fast_timer, "Fast Timer OK!");
  EXPECT_EQ(shell.fallback_pause_ms, 2);
  EXPECT_EQ(shell.os.os_class, 4);
  EXPECT_EQ(view_.caption, "Pervane Inc Downloader - " + shell.os.text);
  EXPECT_FALSE(shell.os.text.empty());
  EXPECT_EQ(view_.read_me, "read me\r\nplease");
  EXPECT_EQ(view_.versions, "2.00.019BetaD|12/4/2008|Version 2.00.019BetaD for Windows Date: 12/4/2008");
  EXPECT_EQ(view_.dialog_folder, folder_.path());
  EXPECT_EQ(view_.release_folder, folder_.path());
  EXPECT_EQ(view_.picture_folder, folder_.path());
  EXPECT_TRUE(view_.asked.empty());
  EXPECT_FALSE(view_.terminated);
  EXPECT_EQ(shell.config.Text(ConfigText::kStartDirectory), folder_.path().string());
  EXPECT_EQ(shell.config.Text(ConfigText::kOsText), shell.os.text);
  EXPECT_TRUE(shell.config.Flag(kGamingDownload));
  EXPECT_FALSE(shell.switches.debug);
  EXPECT_TRUE(shell.switches.test_panel);

  const std::string stamp = "  12/04/2008 - 14:32:07";
  // Four log lines are expected: two rules of 72 stars, the version and the start message. Each
  // has two leading spaces, a stamp and a CR LF.
  const std::string expected = "  " + std::string(72, '*') + stamp + "\r\n" + "  " + std::string(72, '*') +
                               stamp + "\r\n" + "  QVDDownload Version: 2.00.019BetaD" + stamp + "\r\n" +
                               "  Application Started!   12/04/2008 - 14:32:07\r\n";
  // The file name carries month and year but no day: 12 and 2008 give "122008", so the entries of
  // one month share a file.
  EXPECT_EQ(ReadFile(folder_.path() / "LogFiles" / "QVODownload122008.log"), expected);
  EXPECT_EQ(shell.events.TakeLines().size(), 4u);
}

TEST_F(ShellTest, AnOversizedReadMeIsCut) {
  WriteMaster(folder_.path());
  // Ten bytes too many: the text is still shown, cut to exactly the limit.
  std::ofstream(folder_.path() / "DLoadReadMe.txt") << std::string(kMaxReadMeBytes + 10, 'r');
  PrinterShell shell(MakeSetup());
  shell.StartUp(view_, {});
  EXPECT_EQ(view_.read_me.size(), kMaxReadMeBytes);
}

TEST_F(ShellTest, ThreadsAreReleasedRightAfterThePortDefaults) {
  WriteMaster(folder_.path());
  PrinterShell shell(MakeSetup());
  std::vector<std::string> order;
  ShellHooks hooks;
  // Each hook notes whether the workers are running. The port defaults see them idle and the
  // download hook sees them running, so port state can be set without a worker beside it, while
  // later hooks have to expect one.
  hooks.port_defaults = [&] { order.push_back(shell.threads.Started() ? "ports:running" : "ports:idle"); };
  hooks.init_download_process = [&] {
    order.push_back(shell.threads.Started() ? "download:running" : "download:idle");
  };
  hooks.printer_classes = [&] { order.push_back("classes"); };
  shell.StartUp(view_, hooks);
  EXPECT_EQ(order, (std::vector<std::string>{"ports:idle", "download:running", "classes"}));
}

TEST_F(ShellTest, NoConfigurationAsksToEndAndStartUpRunsOn) {
  // No master file is written. The shell asks to end, but StartUp still carries on and opens the
  // log, so a caller must look at TerminateRequested itself.
  PrinterShell shell(MakeSetup());
  shell.StartUp(view_, {});
  EXPECT_EQ(view_.asked,
            std::vector<std::string>{"No Configuration Files Found!!! | Cannot Launch Application!"});
  EXPECT_TRUE(view_.terminated);
  EXPECT_TRUE(shell.TerminateRequested());
  EXPECT_TRUE(shell.events.LogFileOpen());
}

TEST_F(ShellTest, AccessCodesComeFromTheSettingInTheStartFolder) {
  WriteMaster(folder_.path());
  // The third and fourth codes differ only in case, so getting index 3 for the fourth shows that
  // the match respects case. Code1 lands in slot 0, and slot 4 is empty because there is no fifth
  // entry.
  std::ofstream(folder_.path() / "PervaneAccess.ini")
      << "[ExpertMode]\r\nCode1=first\r\nCode2=second\r\nCode3=tulq\r\nCode4=TULQ\r\n";
  PrinterShell shell(MakeSetup());
  shell.StartUp(view_, {});
  EXPECT_EQ(shell.access_codes.Slot(0), "first");
  EXPECT_EQ(shell.access_codes.Match("TULQ"), 3);
  EXPECT_EQ(shell.access_codes.Slot(4), "");
}

TEST_F(ShellTest, AHookThatThrowsEndsStartUpThere) {
  WriteMaster(folder_.path());
  PrinterShell shell(MakeSetup());
  ShellHooks hooks;
  bool later = false;
  // The exception does not leave StartUp. It skips the hooks that would follow and leaves no log
  // file open, unlike the missing configuration above.
  hooks.download_defaults = [] { throw std::runtime_error("boom"); };
  hooks.editor_defaults = [&] { later = true; };
  shell.StartUp(view_, hooks);
  EXPECT_FALSE(later);
  EXPECT_FALSE(shell.events.LogFileOpen());
}

// The last field is the kSeveralModules flag after the choice, because ChooseLaunchMode may change
// the record it is given.
struct LaunchCase {
  std::vector<std::size_t> flags;
  LaunchPlan plan;
  bool several_modules_after;
};

class LaunchTable : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTable, FlagsChooseTheFirstWindow) {
  AppConfigRecord record;
  for (std::size_t flag : GetParam().flags) record.SetFlag(flag, true);
  EXPECT_EQ(ChooseLaunchMode(record), GetParam().plan);
  EXPECT_EQ(record.Flag(kSeveralModules), GetParam().several_modules_after);
}

// One module flag opens that module alone, while two open the main window and set kSeveralModules:
// {5, 6} starts without that flag and ends with it. Flag 8 wins over the module flags, as {8, 3,
// 5} shows, and flag 9 wins over {5, 0}. Flag 4 by itself still gives the main window.
INSTANTIATE_TEST_SUITE_P(
    Flags, LaunchTable,
    ::testing::Values(LaunchCase{{}, {Launch::kMainWindow, kSeveralModules}, false},
                      LaunchCase{{5}, {Launch::kModuleAlone, kPrinterDownload}, false},
                      LaunchCase{{6}, {Launch::kModuleAlone, kConfigurePrinters}, false},
                      LaunchCase{{3}, {Launch::kModuleAlone, kZymEditor}, false},
                      LaunchCase{{7}, {Launch::kModuleAlone, kAddPrinterClass}, false},
                      LaunchCase{{0, 5}, {Launch::kMainWindow, kSeveralModules}, true},
                      LaunchCase{{5, 6}, {Launch::kMainWindow, kSeveralModules}, true},
                      // Option flags count too: one module saved with the QZL-80 option opens the launcher.
                      LaunchCase{{5, 13}, {Launch::kMainWindow, kSeveralModules}, true},
                      LaunchCase{{4}, {Launch::kMainWindow, kSeveralModules}, false},
                      LaunchCase{{8, 3, 5}, {Launch::kFirmwareWizardAlone, kFirmwareRelease}, false},
                      LaunchCase{{9}, {Launch::kAutoDownloadAlone, kAutomaticDownload}, false},
                      LaunchCase{{9, 5, 0}, {Launch::kAutoDownloadAlone, kAutomaticDownload}, true}));

TEST_F(ShellTest, AutoDownloadAloneIsNotFromTheMainWindow) {
  PrinterShell shell(MakeSetup());
  // The flag is set directly in the shell's configuration, since the choice needs no StartUp
  // before it.
  shell.config.SetFlag(kAutomaticDownload, true);
  EXPECT_EQ(shell.ChooseLaunch().launch, Launch::kAutoDownloadAlone);
  EXPECT_FALSE(shell.download_from_main_form);
}

TEST_F(ShellTest, QuitWithNoPortSelectedDeletesTheTemporaryPackages) {
  WriteMaster(folder_.path());
  PrinterShell shell(MakeSetup());
  shell.StartUp(view_, {});
  // Port 11 is the counter-example: its file has to survive, while those of ports 1, 4 and 10 are
  // deleted.
  for (int port : {1, 4, 10, 11}) std::ofstream(SoftLoaderTempFile(folder_.path(), port)) << "x";
  bool ports_closed_after_threads = false;
  ShellHooks hooks;
  // Records whether the threads had already ended when the ports were closed; otherwise a comm
  // pass could still be using a port that is going away.
  hooks.close_download_ports = [&] { ports_closed_after_threads = shell.threads.Ended(); };
  // A throwing step must not cut the quit short: the files are still deleted, the log is closed
  // and the view is asked to terminate.
  hooks.monitor_recording_off = [] { throw std::runtime_error("failing step"); };
  shell.QuitApplication(view_, hooks);
  EXPECT_TRUE(ports_closed_after_threads);
  for (int port : {1, 4, 10})
    EXPECT_FALSE(fs::exists(folder_.path() / ("Comm" + std::to_string(port) + "SLD.TMP")));
  EXPECT_TRUE(fs::exists(folder_.path() / "Comm11SLD.TMP"));
  EXPECT_FALSE(shell.events.LogFileOpen());
  EXPECT_TRUE(view_.terminated);
}

// Exit while the comm thread waits inside its pass: the threads end at once, well inside the bound.
TEST_F(ShellTest, QuitEndsTheThreadsMidPass) {
  WriteMaster(folder_.path());
  PrinterShell shell(MakeSetup());
  std::atomic<bool> in_pass{false};
  // The pass sleeps for a day on a clock that moves only by the 20 ms below, so nothing but the
  // stop token can end it.
  shell.threads.SetCommPass([&](std::stop_token stop) {
    in_pass = true;
    clock_.sleep_for(24h, stop);
  });
  shell.StartUp(view_, {});
  // First both workers must be asleep, so that the advance wakes them. The second wait then needs
  // in_pass as well, because two sleepers alone would also fit the state before the pass began.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(20ms);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return in_pass && clock_.sleepers() == 2; }));
  // Measured on the real clock, as the manual one stands still during the quit.
  const auto begin = std::chrono::steady_clock::now();
  shell.QuitApplication(view_, {});
  EXPECT_TRUE(shell.threads.Ended());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kThreadStopBound);
}

TEST_F(ShellTest, PortNamesFromTrialOpensAndTheDeviceFolder) {
  platform::testing::TempEnvFolder devices("DOSDEVICES");
  // COM3, COM5 and COM12 are in the device folder, but COM5 gets no line and cannot be opened, so
  // it counts as absent. COM2 is in no folder and is found by its trial open alone.
  for (const char* name : {"COM3", "COM5", "COM12"}) fs::create_symlink("/dev/null", devices.path() / name);
  platform::testing::ScriptedLine com2(clock_), com3(clock_), com12(clock_);
  platform::testing::ScriptedPorts ports;
  ports.add("COM2", com2);
  ports.add("COM3", com3);
  ports.add("\\\\.\\COM3", com3);
  ports.add("\\\\.\\COM12", com12);
  PrinterShell shell(ShellSetup{clock_, calendar_, folder_.path(), ports.opener()});
  shell.ProbeMachine(view_);
  EXPECT_EQ(shell.port_names.OpenName(2), "COM2");
  // COM3 opens under both spellings, and the device form is the one kept for opening. The plain
  // name stays separate, for both COM3 and COM12.
  EXPECT_EQ(shell.port_names.OpenName(3), "\\\\.\\COM3");
  EXPECT_EQ(shell.port_names.PlainName(3), "COM3");
  EXPECT_EQ(shell.port_names.OpenName(12), "\\\\.\\COM12");
  EXPECT_EQ(shell.port_names.PlainName(12), "COM12");
  EXPECT_FALSE(shell.port_names.Present(5));
  EXPECT_FALSE(shell.port_names.Present(1));
  EXPECT_EQ(view_.os_text, shell.os.text);
}

}  // namespace
}  // namespace zav::printer

namespace zav::printer {
namespace {

// Three threads post while the window side takes lines, clears and switches the viewer, and the
// shell's workers are started and stopped again and again, their passes posting too.
TEST(ShellStress, WorkersStartAndStopWhileLinesFlow) {
  platform::ManualClock clock;
  clock.set_participants(2);
  ClockCalendar calendar(clock, CivilTime{2008, 12, 4, 9, 0, 0, 0});
  SharedClockRecord record;
  // The record gets its date before a thread posts, because the check of the stamp below expects
  // month 12.
  record.TakeDate(calendar.Now());
  EventLog log(record);
  std::atomic<bool> stop{false};
  std::atomic<bool> lines_taken{false};
  std::vector<std::jthread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; !stop; ++i)
        log.Post("poster " + std::to_string(t) + " " + std::to_string(i), i % 5 ? 1 : 2);
    });
  }
  std::jthread cycles([&] {
    for (int cycle = 0; cycle < 20; ++cycle) {
      // Each cycle builds new workers, waits for a service pass and requires Stop to finish within
      // its bound.
      ShellThreads threads(clock, calendar, record);
      threads.SetCommPass([&](std::stop_token) { log.Post("comm pass"); });
      threads.SetServicePass([&](std::stop_token) { log.Post("service pass", kError, kRed); });
      threads.Start();
      platform::testing::WaitUntil([&] { return threads.ServicePasses() >= 1; });
      EXPECT_TRUE(threads.Stop(kThreadStopBound));
    }
    lines_taken.wait(false);  // the window side has looked at some lines before the posters stop
    stop = true;
  });
  std::size_t taken = 0;
  for (int round = 0; !stop; ++round) {
    for (const EventLine& line : log.TakeLines()) {
      ++taken;
      // The shortest line is two leading spaces plus a 23-character stamp, "  12/04/2008 -
      // 09:00:00", which makes 25.
      EXPECT_GE(line.text.size(), 25u);
      // A failed EXPECT does not end the test, so this guard keeps the subtraction from wrapping
      // on a short line. The last 22 characters start with one space and the month, hence " 12".
      if (line.text.size() >= 25) {
        EXPECT_EQ(line.text.substr(line.text.size() - 22, 3), " 12");
      }
      lines_taken = true;
      lines_taken.notify_all();
    }
    // The periods 40, 97 and 13 share no factor, so the three viewer actions keep falling together
    // in different ways.
    if (round % 40 == 39) log.ToggleViewer();
    if (round % 97 == 0) log.ClearViewer();
    if (round % 13 == 0) log.ViewerActivated();
    std::this_thread::yield();
  }
  cycles.join();
  // Destroying the jthreads joins them. The posters watch the shared stop flag and not their own
  // stop token, so that flag has to be set by now.
  posters.clear();
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace zav::printer
