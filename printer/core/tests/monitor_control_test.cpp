/*
 * Drives the serial monitor's control side as its window would: choose a port for a channel,
 * toggle the channel, then let a comm pass read the line and show it. Four scripted lines stand
 * behind COM1 to COM4, and the views record messages, labels and text for comparison. A channel
 * takes its line settings and read size from the printer's serial settings when it is switched on,
 * and both channels and the printer compete for the same ports. The rest covers display modes,
 * recording, and saving and loading monitor files, including files that must be refused without
 * waiting.
 */
#include "printer/core/monitor_control.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <optional>
#include <atomic>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/fifo.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/core/comm_pass.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer::monitor_control_test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Keeps what each channel's window would show: a clear empties the channel's text before the new
// lines are added.
class LinesView final : public MonitorView {
 public:
  void MonitorLines(int channel, bool clear_first, std::vector<std::string> lines, int) override {
    if (clear_first) display[channel].clear();
    display[channel].insert(display[channel].end(), lines.begin(), lines.end());
  }
  std::vector<std::string> display[2];
};

// Records the calls instead of showing them. Clears are counted per channel, so a test can tell
// one clear from two.
class ControlView final : public MonitorControlView {
 public:
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.emplace_back(text, caption);
  }
  void SetChannelLabel(int channel, const std::string& text) override { labels[channel] = text; }
  void ClearPortChoice(int channel) override { ++cleared[channel]; }
  Messages messages;
  std::string labels[2];
  int cleared[2] = {0, 0};
};

class MonitorControlTest : public ::testing::Test {
 protected:
  MonitorControlTest() {
    // Port numbers start at 1 and the array at 0, so COM3 is lines[2].
    for (int i = 0; i < 4; ++i) scripted.add("COM" + std::to_string(i + 1), lines[i]);
    ports.serial.line.baud = 19200;
    // By the Win32 timeout rule, the largest interval with zero totals makes a read return at once
    // with what has already arrived.
    ports.serial.timeouts = {platform::kMaxDword, 0, 0, 0, 0};
    ports.serial.input_size = 30;
  }
  ~MonitorControlTest() override {
    // Runs before any member is destroyed, so the channels let go of their ports while the
    // scripted lines still exist.
    for (auto& channel : monitor.channels) channel.ClosePort();
  }
  // Takes a port number from 1 to 4 and marks the port for both channels, since each keeps its own
  // list.
  void MakeAvailable(int number) {
    for (auto& channel : monitor.channels) channel.available[static_cast<std::size_t>(number - 1)] = true;
  }

  platform::ManualClock clock;
  // The lines share one clock, so advancing it moves time for the ports and the monitor together.
  platform::testing::ScriptedLine lines[4] = {platform::testing::ScriptedLine{clock},
                                              platform::testing::ScriptedLine{clock},
                                              platform::testing::ScriptedLine{clock},
                                              platform::testing::ScriptedLine{clock}};
  platform::testing::ScriptedPorts scripted;
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView port_view;
  PortLayer ports{clock_record, exceptions, port_view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  LinesView lines_view;
  SerialMonitor monitor{lines_view, clock};
  // Built on the monitor, the port layer and the scripted ports, which must all be declared before
  // it.
  MonitorControl control{monitor, ports, scripted.opener()};
  ControlView view;
};

TEST_F(MonitorControlTest, OnWithAnAvailablePortThenOff) {
  MakeAvailable(2);
  control.ChoosePort(0, 2, view);
  control.ToggleChannel(0, view);
  EXPECT_TRUE(monitor.channels[0].on);
  EXPECT_EQ(view.labels[0], "Channel One is On!");
  // The baud rate and the read size of 30 were set only on the printer's serial settings, so the
  // channel must have copied them when it was switched on.
  EXPECT_EQ(lines[1].line_settings().baud, 19200u);
  EXPECT_EQ(monitor.channels[0].read_size, 30);
  EXPECT_EQ(lines[1].purge_count(), 1u);
  control.ToggleChannel(0, view);
  EXPECT_FALSE(monitor.channels[0].on);
  // Switching off gives the port up and does not merely stop the reading.
  EXPECT_FALSE(monitor.channels[0].Port());
  EXPECT_EQ(view.labels[0], "Channel One is Off!");
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(MonitorControlTest, OnRefusals) {
  struct Case {
    int choose;  // 0: no port chosen
    bool available;
    bool unplugged;
    std::pair<std::string, std::string> message;
  };
  // The refusals follow the order of the checks: no choice, a port that is not set up, and a port
  // that is set up but fails to open.
  const Case cases[] = {
      {0, false, false, {"Select a Com Port First!", "Serial Monitor Message!"}},
      {3, false, false, {"Port NOT Available! Goto Tools and Setup Port", "Serial Monitor Message!"}},
      {3, true, true, {"Cannot Open Comm Port 3!", "Serial Monitor Message"}},
  };
  for (const auto& c : cases) {
    // The monitor is shared by the cases, so each one gets a new control and a cleared selection;
    // otherwise an earlier choice would carry over.
    MonitorControl fresh(monitor, ports, scripted.opener());
    monitor.channels[1].port_selected = false;
    monitor.channels[1].available[2] = c.available;
    if (c.unplugged) lines[2].unplug();
    if (c.choose) fresh.ChoosePort(1, c.choose, view);
    // Choosing an unavailable port already shows a message, which is not the one under test. The
    // choice is remembered all the same: the toggle then complains about the port and not about a
    // missing choice.
    view.messages.clear();
    fresh.ToggleChannel(1, view);
    EXPECT_FALSE(monitor.channels[1].on) << c.message.first;
    EXPECT_EQ(view.messages, Messages{c.message});
    // Plugs the line in again, so that an unplugged port does not outlast its case.
    lines[2].plug();
  }
}

TEST_F(MonitorControlTest, SwitchingOnTakesThePrinterPortAway) {
  MakeAvailable(1);
  auto opened = lines[0].open();
  // The printer holds COM1 first. Switching the monitor on must detach that port and reset both
  // flags, or the printer side would go on as if it still had it.
  ports.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(std::move(opened.channel)));
  ports.serial.port_open = true;
  ports.serial.port_ready = true;
  control.ChoosePort(0, 1, view);
  control.ToggleChannel(0, view);
  EXPECT_FALSE(ports.SerialPort());
  EXPECT_FALSE(ports.serial.port_open);
  EXPECT_FALSE(ports.serial.port_ready);
  EXPECT_TRUE(monitor.channels[0].on);
}

TEST_F(MonitorControlTest, SamePortForBothChannelsChangesTheOther) {
  MakeAvailable(1);
  MakeAvailable(2);
  // The channel that chooses last keeps the port. The text names the other one: when channel index
  // 1 chooses, Monitor One is changed.
  const std::pair<int, const char*> cases[] = {
      {1, "Both Monitors Cannnot Use the Same Port! Changing Monitor One."},
      {0, "Both Monitors Cannnot Use the Same Port! Changing Monitor Two."}};
  for (const auto& [chooser, text] : cases) {
    const int other = 1 - chooser;
    // The chooser starts on port 2 and the other channel is switched on with port 1, so the clash
    // arises only at the second choice below.
    control.ChoosePort(chooser, 2, view);
    control.ChoosePort(other, 1, view);
    control.ToggleChannel(other, view);
    ASSERT_TRUE(monitor.channels[static_cast<std::size_t>(other)].on);
    view.messages.clear();
    control.ChoosePort(chooser, 1, view);
    EXPECT_EQ(view.messages, (Messages{{text, "Serial Monitor Message!"}}));
    // The losing channel is switched off, closed and deselected, and its label and list are
    // updated, so window and monitor agree again.
    EXPECT_FALSE(monitor.channels[static_cast<std::size_t>(other)].on);
    EXPECT_FALSE(monitor.channels[static_cast<std::size_t>(other)].Port());
    EXPECT_FALSE(monitor.channels[static_cast<std::size_t>(other)].port_selected);
    EXPECT_EQ(view.labels[other], ChannelLabel(other, false));
    EXPECT_EQ(view.cleared[other], 1);
    view.cleared[other] = 0;
  }
}

TEST_F(MonitorControlTest, ChoosingAnUnavailablePortClearsTheList) {
  control.ChoosePort(0, 4, view);
  EXPECT_EQ(view.messages,
            (Messages{{"Port NOT Available! Goto Tools and Setup Port.", "Serial Monitor Message!"}}));
  // The list is cleared so that it does not go on showing a port the channel cannot use.
  EXPECT_EQ(view.cleared[0], 1);
}

// Both channels on two ports, read by the comm pass; only channel two set up works alone too.
TEST_F(MonitorControlTest, BothChannelsOnTwoPorts) {
  MakeAvailable(3);
  MakeAvailable(4);
  CommPassHooks hooks;
  AttachMonitor(hooks, monitor);
  std::atomic<bool> auto_download{false};
  CommPass pass(ports, auto_download, hooks);
  control.ChoosePort(1, 4, view);
  control.ToggleChannel(1, view);
  lines[3].deliver(Bytes("answer"));
  // Nothing is read until the pass runs, so the 40 ms between delivery and pass become the
  // channel's elapsed time.
  clock.advance(std::chrono::milliseconds(40));
  pass.Run({});
  // Hex is shown in groups of two bytes: a and n are 61 and 6E. An odd last byte stands alone,
  // like the 79 of reply below.
  EXPECT_EQ(lines_view.display[1], std::vector<std::string>{"616E 7377 6572   [-19]"});  // hex by default
  EXPECT_EQ(monitor.channels[1].last_elapsed, 40u);
  control.ChoosePort(0, 3, view);
  control.ToggleChannel(0, view);
  // The mode belongs to one channel: channel 0 turns to ASCII while channel 1 stays in hex.
  control.SetDisplayMode(0, "(1) Display ASCII");
  lines[2].deliver(Bytes("request"));
  lines[3].deliver(Bytes("reply"));
  pass.Run({});
  // The number in brackets moves by one with each byte read: 7 bytes give -18, 6 give -19 and 5
  // give -20.
  EXPECT_EQ(lines_view.display[0], std::vector<std::string>{"request [-18]"});
  EXPECT_EQ(lines_view.display[1].back(), "7265 706C 79   [-20]");
}

TEST_F(MonitorControlTest, DisplayModes) {
  const std::pair<const char*, int> cases[] = {{"(1) Display ASCII", 1}, {"(2) Display Hex", 2}};
  // The digit in the text decides: 1 and 2 set the channel's format, 3 to 5 set its sort hook, and
  // 6 is refused.
  for (const auto& [text, format] : cases) {
    EXPECT_TRUE(control.SetDisplayMode(1, text));
    EXPECT_EQ(static_cast<int>(monitor.channels[1].format.load()), format);
  }
  const std::pair<const char*, int> sorts[] = {{"(3) ZYM", 3}, {"(4) Line Printer Lang.", 4}, {"(5) No Sort", 5}};
  for (const auto& [text, hook] : sorts) {
    EXPECT_TRUE(control.SetDisplayMode(0, text));
    EXPECT_EQ(monitor.channels[0].sort_hook, hook);
  }
  EXPECT_FALSE(control.SetDisplayMode(0, "(6) Other"));
}

TEST_F(MonitorControlTest, RecordModeReadsNothingAndBlocksTheLayoutSwitch) {
  EXPECT_TRUE(control.ToggleLayout(view));
  EXPECT_EQ(monitor.layout, 2);
  EXPECT_TRUE(control.ToggleRecord());
  // Recording raises the read size to 500 on both channels, whichever of them is on.
  EXPECT_EQ(monitor.channels[0].read_size, 500);
  EXPECT_EQ(monitor.channels[1].read_size, 500);
  // A refused switch returns false and leaves the layout at 2; it works again once recording is
  // off.
  EXPECT_FALSE(control.ToggleLayout(view));
  EXPECT_EQ(view.messages, (Messages{{"Disable recording First!", "Serial Monitor Message!"}}));
  EXPECT_EQ(monitor.layout, 2);
  EXPECT_FALSE(control.ToggleRecord());
  EXPECT_TRUE(control.ToggleLayout(view));
  EXPECT_EQ(monitor.layout, 1);
}

TEST_F(MonitorControlTest, DisplayOnlyToggleTouchesNoPort) {
  // With display only set, the toggle needs no chosen port and opens none: the label changes but
  // the open count stays at 0. Closing the window ends this mode.
  monitor.display_only[0] = true;
  control.ToggleChannel(0, view);
  EXPECT_TRUE(monitor.channels[0].on);
  EXPECT_EQ(view.labels[0], "Channel One is On!");
  EXPECT_EQ(lines[0].open_count(), 0u);
  control.Closed();
  EXPECT_FALSE(monitor.DisplayOnly());
}

TEST_F(MonitorControlTest, SaveAndLoadUseTheChosenPath) {
  platform::testing::TempFolder folder;
  // Channel index 1 is proposed as Channel2.dat, as file names count channels from 1.
  const auto file = ProposedMonitorFile(folder.path(), 1);
  EXPECT_EQ(file.filename(), "Channel2.dat");
  ASSERT_TRUE(control.SaveChannel(1, file, {"first [-20]", "second [-19]"}, view));
  EXPECT_EQ(control.SaveName(1), file.string());
  // The file is not tied to its channel: what channel 1 saved loads into channel 0.
  const auto loaded = control.LoadChannel(0, file, view);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Next(), (std::vector<std::string>{"first [-20]", "second [-19]"}));
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(MonitorControlTest, FileRefusals) {
  platform::testing::TempFolder folder;
  // No path means that no file was picked. That is refused without a message and shows only in the
  // save name, so the list at the end holds just two messages.
  EXPECT_FALSE(control.SaveChannel(0, std::nullopt, {}, view));
  EXPECT_EQ(control.SaveName(0), "No File Selected!");
  EXPECT_FALSE(control.LoadChannel(0, folder.path() / "missing.dat", view));
  // A channel that is on cannot be saved, and the check comes before the file is created.
  monitor.channels[1].on = true;
  EXPECT_FALSE(control.SaveChannel(1, folder.path() / "Channel2.dat", {"x"}, view));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Channel2.dat"));
  EXPECT_EQ(view.messages, (Messages{{"Could NOT Find That File!!!", "Serial Monitor Message!"},
                                     {"Turn Off Channel 2 First!", "Serial Monitor Message!"}}));
}

// A monitor file is read a piece at a time; lines end in CR LF or LF and may straddle pieces.
TEST(MonitorFileReader, LinesAcrossPieces) {
  platform::testing::TempFolder folder;
  const auto file = folder.path() / "Channel1.dat";
  // Written in binary so that the mix of line ends reaches the reader unchanged. The sizes are 11
  // + 4 + 13 + 4 = 32 bytes, and the last line has no line end at all.
  std::ofstream(file, std::ios::binary) << "one [-22]\r\ntwo\nthree [-20]\r\nlast";
  MonitorFileReader reader(file);
  ASSERT_EQ(reader.Refused(), MonitorFileReader::Refusal::kNone);
  EXPECT_EQ(reader.Size(), 32u);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    // Four bytes are less than most of these lines, so a call may return nothing and the reader
    // must keep the rest for the next one. At the end the unfinished last line is handed out too.
    for (auto& line : reader.Next(4)) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one [-22]", "two", "three [-20]", "last"}));
  EXPECT_EQ(reader.Read(), 32u);
}

// A line longer than any monitor line (a file that is not the monitor's) comes in pieces.
TEST(MonitorFileReader, EndlessLineInPieces) {
  platform::testing::TempFolder folder;
  const auto file = folder.path() / "binary.dat";
  // Without a line end the reader cuts at the limit, so two full pieces and the remaining 5 bytes
  // come out and no line grows without bound.
  std::ofstream(file, std::ios::binary) << std::string(kMaxLoadedLineBytes * 2 + 5, 'x');
  MonitorFileReader reader(file);
  std::vector<std::size_t> sizes;
  while (!reader.AtEnd()) {
    for (auto& line : reader.Next(1000)) sizes.push_back(line.size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kMaxLoadedLineBytes, kMaxLoadedLineBytes, 5}));
}

// What is not a regular file is refused at once: a FIFO nobody writes would hold an open that waits;
// so is a file larger than any the monitor writes, before it is read.
TEST(MonitorFileReader, RefusesWhatIsNotAMonitorFile) {
  platform::testing::TempFolder folder;
  const auto fifo = folder.path() / "fifo.dat";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  std::atomic<bool> opened{false};
  std::optional<MonitorFileReader::Refusal> fifo_refusal;
  // The open runs on a thread of its own, so a reader that waits for a writer fails the test after
  // two seconds instead of hanging it.
  std::thread open([&] {
    fifo_refusal = MonitorFileReader(fifo).Refused();
    opened = true;
  });
  const bool at_once = platform::testing::WaitUntil([&] { return opened.load(); }, std::chrono::seconds(2));
  // Lets a waiting open return, as the join below would otherwise never finish.
  if (!at_once) platform::testing::ReleaseFifoReader(fifo);
  open.join();
  EXPECT_TRUE(at_once) << "the open waited for a writer";
  // Read only after the join, which makes the plain variable visible to this thread.
  EXPECT_EQ(fifo_refusal, MonitorFileReader::Refusal::kNotAFile);
  EXPECT_EQ(MonitorFileReader(folder.path()).Refused(), MonitorFileReader::Refusal::kNotAFile);
  EXPECT_EQ(MonitorFileReader(folder.path() / "missing.dat").Refused(), MonitorFileReader::Refusal::kNotFound);
  const auto big = folder.path() / "big.dat";
  // The file must exist before it can be resized, and resizing sets the length without writing
  // that much data.
  std::ofstream(big).close();
  std::filesystem::resize_file(big, kMaxMonitorFileBytes + 1);  // sparse
  MonitorFileReader too_large(big);
  EXPECT_EQ(too_large.Refused(), MonitorFileReader::Refusal::kTooLarge);
  // A refused reader counts as finished, so a loop that runs until the end stops at once.
  EXPECT_TRUE(too_large.AtEnd());
  // The limit itself is still accepted; one byte more is not.
  std::filesystem::resize_file(big, kMaxMonitorFileBytes);
  EXPECT_EQ(MonitorFileReader(big).Refused(), MonitorFileReader::Refusal::kNone);
}

// A file larger than any the monitor writes is refused with a message that says so.
TEST_F(MonitorControlTest, LoadRefusesAFileLargerThanAnyMonitorFile) {
  platform::testing::TempFolder folder;
  const auto big = folder.path() / "Channel1.dat";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, kMaxMonitorFileBytes + 1);  // sparse
  // The control gives back no reader and names the whole path in its message, so the caller has
  // nothing to read from.
  EXPECT_EQ(control.LoadChannel(0, big, view), nullptr);
  EXPECT_EQ(view.messages, (Messages{{"Cannot Load " + big.string() + ": Larger Than Any Monitor File!",
                                      "Serial Monitor Message!"}}));
}

TEST_F(MonitorControlTest, LoadAndSaveRefuseAFifo) {
  platform::testing::TempFolder folder;
  const auto fifo = folder.path() / "Channel1.dat";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  // Called on the test's own thread: an open that waited for the other end would hang here. Load
  // tells the user that it is not a file, while save only says that it cannot write.
  EXPECT_EQ(control.LoadChannel(0, fifo, view), nullptr);
  EXPECT_FALSE(control.SaveChannel(0, fifo, {"x"}, view));
  EXPECT_EQ(view.messages, (Messages{{"Cannot Load " + fifo.string() + ": Not a File!", "Serial Monitor Message!"},
                                     {"Cannot write " + fifo.string(), "Serial Monitor Message!"}}));
}

}  // namespace
}  // namespace zav::printer::monitor_control_test
