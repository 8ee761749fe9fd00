/*
 * Runs the minimal download set-up against a real session and download engine, with a temporary
 * folder and scripted ports COM3 and COM5 in place of serial lines. SetUpAndApply takes the port
 * search, the firmware choice and the apply step in that order. The tests then compare its result
 * with the preference file in the folder, the messages kept by the prompt, and the state of
 * session and engine.
 */
#include "printer/download/min_dload_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/null_download_view.h"
#include "printer/download/testing/vfx_writer.h"

namespace zav::printer::download {
namespace {

namespace fs = std::filesystem;

// Answers every question with Cancel (go on) and keeps what was told.
struct GoOnPrompt : MinDLoadPrompt {
  void Tell(const std::string& text, const std::string& caption) override {
    told.push_back(caption + ": " + text);
  }
  // Questions go into the same list and form as plain messages, so a test sees their order but not
  // which kind of box was shown.
  bool AskOkCancel(const std::string& text, const std::string& caption) override {
    told.push_back(caption + ": " + text);
    return false;
  }
  std::vector<std::string> told;
};

// A file that cannot be opened gives an empty vector, because the stream iterator is then at its
// end from the start.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MinDLoadHostTest : public ::testing::Test {
 protected:
  MinDLoadHostTest() {
    const auto firmware =
        testing::WriteContainer({testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST"),
                                 std::vector<std::uint8_t>(1001, 7),
                                 {},
                                 0x0BADF00D});
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(folder.path() / "FW.VFX", std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
    ports.add("COM3", com3);
    ports.add("COM5", com5);
    for (int port : {3, 5}) names.Set(port, "COM" + std::to_string(port), "COM" + std::to_string(port));
    SessionSwitches switches;
    switches.minimal_interface = true;
    // The session member was built with default switches, so this one has to be set before a test
    // activates the session.
    session.SetSwitches(switches);
  }

  MinDLoadHostHooks Hooks() {
    // Called while host is being built, before chosen, logged, shown and refreshed exist, so no
    // hook may run until the fixture is complete.
    MinDLoadHostHooks hooks;
    hooks.log = [this](const LogLine& line) { logged.push_back(line.text); };
    hooks.show = [this](const PrefBox& box) { shown.push_back(box.title + ": " + box.text); };
    // An empty chosen plays a dialog that was left without a file.
    hooks.choose_file = [this](const SelectionDialog&) { return chosen; };
    hooks.refresh_download_window = [this] { ++refreshed; };
    return hooks;
  }

  // The window's activation and "Apply" with the boxes as the search ticked them.
  ApplyResult SetUpAndApply() {
    // Each port name counts as usable, and class 4 allows several ports, so boxes 3 and 5 both
    // come back ticked.
    const PortSearch search = FindAvailComm4MinDLoad(
        names, [](const std::string&) { return true; }, false, 4);
    host.SetFoundPorts(search);
    host.PrepareFirmwareChoice();
    // This refusal comes from the helper itself: without a file ApplyMinDLoad is not reached.
    if (!host.ChooseFirmware()) return ApplyResult::kRefused;
    return ApplyMinDLoad(search.boxes, 4, host, prompt);
  }

  // The order of these members matters: the lines take the clock, the engine takes the folder and
  // view, and the host takes the session, so each stands after what it uses.
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  platform::testing::ScriptedLine com3{clock}, com5{clock};
  platform::testing::ScriptedPorts ports;
  PortNameTable names;
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  ContainerReader read = [](const fs::path& path) { return ReadContainer(path); };
  AutoDLSession session{engine, codes, folder.path(), ports.opener(), SessionSwitches{}, read};
  SessionMinDLoadHost host{session, read, Hooks()};
  GoOnPrompt prompt;
  std::optional<fs::path> chosen = folder.path() / "FW.VFX";
  std::vector<std::string> logged, shown;
  int refreshed = 0;
};

TEST_F(MinDLoadHostTest, ApplyWritesTheRecordThatTheDownloadThenLoads) {
  // Ones are put in first, so that the zeros read from the file show that applying cleared these
  // flags.
  session.prefs().flush_done.fill(1);
  session.prefs().port_done.fill(1);
  ASSERT_EQ(SetUpAndApply(), ApplyResult::kApplied);
  EXPECT_EQ(prompt.told, std::vector<std::string>{});
  const std::vector<std::uint8_t> image = ReadAll(folder.path() / "AutoDLPref.dat");
  // This also stops the test when the file is missing, since ReadAll then returns nothing to
  // decode.
  ASSERT_EQ(image.size(), 37308u);
  const AutoDLPrefRecord written = DecodePrefs(image);
  for (const auto* flags : {&written.flush_done, &written.load_done, &written.slf_done, &written.port_done}) {
    for (int slot = 0; slot < 9; ++slot) EXPECT_EQ((*flags)[static_cast<std::size_t>(slot)], 0) << slot;
  }
  EXPECT_EQ(written.adl_port_list, (std::array<std::uint8_t, 10>{3, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(written.found_port_names[0], "COM3");
  EXPECT_EQ(written.firmware_choice, 5);
  EXPECT_EQ(written.rs232_firmware_name, "FW.VFX");
  EXPECT_EQ(written.selection_case, 10);
  EXPECT_EQ(written.auto_dl_enabled, 1);
  EXPECT_GE(refreshed, 2);  // the port list and the download's start
  EXPECT_TRUE(engine.settings().auto_dl_enabled);

  // The download window's next activation reads the file back: same choices, ports open.
  session.prefs() = DefaultPrefs(folder.path());
  const ActivationResult activation = session.Activate(false);
  EXPECT_TRUE(activation.reread);
  EXPECT_EQ(session.prefs().adl_port_list, written.adl_port_list);
  EXPECT_EQ(session.prefs().auto_dl_enabled, 1);
  EXPECT_TRUE(session.container_loaded());
  EXPECT_EQ(session.HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_TRUE(activation.tabs.pages_enabled);
}

TEST_F(MinDLoadHostTest, NoFirmwareChosenEndsTheSetUpAndWritesNothing) {
  chosen.reset();
  EXPECT_EQ(SetUpAndApply(), ApplyResult::kRefused);
  EXPECT_FALSE(fs::exists(folder.path() / "AutoDLPref.dat"));
}

TEST_F(MinDLoadHostTest, AReadyPortIsOpenAndAskedToRun) {
  ASSERT_EQ(SetUpAndApply(), ApplyResult::kApplied);
  EXPECT_TRUE(host.PortReady(3));
  EXPECT_FALSE(host.PortReady(4));  // never opened
  // 0 and 11 lie just outside ports 1 to 10 and must give false.
  EXPECT_FALSE(host.PortReady(0));
  EXPECT_FALSE(host.PortReady(11));
  {
    // The run request belongs to the engine's port record and is changed under its mutex; the
    // inner block releases the lock before PortReady is called.
    std::scoped_lock lock(engine.mutex());
    engine.Port(3).state.run_request = kAbort;
  }
  EXPECT_FALSE(host.PortReady(3));
}

TEST_F(MinDLoadHostTest, AFailedWriteKeepsTheOldFileAndTheFeatureOff) {
  fs::create_directory(folder.path() / "AutoDLPref.dat");  // cannot be replaced by a file
  EXPECT_EQ(SetUpAndApply(), ApplyResult::kRefused);
  // A successful apply leaves 1 here, so 0 shows that the failed write did not leave the feature
  // on.
  EXPECT_EQ(session.prefs().auto_dl_enabled, 0);
  EXPECT_TRUE(fs::is_directory(folder.path() / "AutoDLPref.dat"));
  EXPECT_EQ(prompt.told, std::vector<std::string>{"AutoDLPreference Help: Error Writting To File!"});
}

TEST_F(MinDLoadHostTest, AnUnreadableFirmwareFileIsWarnedAboutBeforeAnyWrite) {
  std::ofstream(folder.path() / "BAD.VFX") << "not a container";
  // ChooseFirmware still accepts this file, or the helper would end with kRefused; the bad content
  // shows up only as a warning.
  chosen = folder.path() / "BAD.VFX";
  EXPECT_EQ(SetUpAndApply(), ApplyResult::kApplied);  // Cancel on each warning goes on
  ASSERT_FALSE(prompt.told.empty());
  EXPECT_EQ(prompt.told.front(),
            "Preferences Info!: No Firmware is Selected To Download! Suggest Firmware Before Proceeding!!!");
}

}  // namespace
}  // namespace zav::printer::download
