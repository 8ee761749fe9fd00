#include "printer/core/serial_monitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/comm_pass.h"
#include "printer/core/testing/monitor_traffic.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class RecordingMonitorView final : public MonitorView {
 public:
  void MonitorLines(int channel, bool clear_first, std::vector<std::string> lines, int count) override {
    std::lock_guard lock(mutex);
    auto& shown = display[channel];
    if (clear_first) shown.clear();
    shown.insert(shown.end(), lines.begin(), lines.end());
    counts[channel] = count;
  }
  std::mutex mutex;
  std::vector<std::string> display[2];
  int counts[2] = {0, 0};
};

TEST(MonitorLine, Table) {
  constexpr auto kPort = ChunkKind::kPort;
  constexpr auto kRecorded = ChunkKind::kRecorded;
  EXPECT_EQ(MonitorLine(Bytes("abc"), DataFormat::kAscii, 25, kPort), "abc [-22]");
  // A port's bytes show as hex from the first: control bytes are seen.
  EXPECT_EQ(MonitorLine(Bytes("abc"), DataFormat::kHex, 25, kPort), "6162 63   [-22]");
  EXPECT_EQ(MonitorLine(Bytes("\x02\x05\x11\x11"), DataFormat::kHex, 25, kPort), "0205 1111   [-21]");
  const std::vector<std::uint8_t> nineteen(19, 0x11);  // a 9600-baud tick's chunk
  EXPECT_EQ(MonitorLine(nineteen, DataFormat::kHex, 25, kPort),
            "1111 1111 1111 1111 1111 1111 1111 1111 1111 11   [-6]");
  const std::string header = "Com 1  In 12:34:56:78->";  // 23 characters
  const std::vector<std::uint8_t> recorded = Bytes(header + "\x10\x20\x30");
  EXPECT_EQ(MonitorLine(recorded, DataFormat::kHex, 25, kRecorded), header + "1020 30   [1]");
  EXPECT_EQ(MonitorLine(Bytes("abcd"), DataFormat::kHex, 2, kRecorded), "abcd6162 6364   [2]");
  EXPECT_EQ(MonitorLine(Bytes("ab"), DataFormat::kHex, 25, kRecorded), "ab  [-23]");
  EXPECT_EQ(MonitorLine(std::vector<std::uint8_t>(5000, 'x'), DataFormat::kAscii, 25, kPort),
            std::string(2000, 'x') + " [4975]");
}

TEST(MonitorRing, OldestOverwrittenAndDisplayFollows) {
  MonitorRing ring;
  for (unsigned i = 0; i < kMonitorSlots + 5; ++i) ring.Add(Bytes(std::to_string(i)));
  EXPECT_EQ(ring.Used(), kMonitorSlots - 1);
  const auto chunks = ring.TakeNew();
  ASSERT_EQ(chunks.size(), kMonitorSlots - 1);
  EXPECT_EQ(chunks.back(), Bytes(std::to_string(kMonitorSlots + 4)));
  EXPECT_TRUE(ring.TakeNew().empty());
}

TEST(SerialMonitor, ResetThresholdClearsTheDisplay) {
  RecordingMonitorView view;
  SerialMonitor monitor(view);
  monitor.channels[1].reset_threshold = 3;
  monitor.channels[1].format = DataFormat::kAscii;
  for (int i = 0; i < 4; ++i) monitor.NewPacket(1, Bytes("ab"));
  monitor.UpdateDisplay(1);
  EXPECT_EQ(view.display[1], std::vector<std::string>{"ab [-23]"});
  EXPECT_EQ(view.counts[1], 1);
  monitor.ClearDisplay(0);
  EXPECT_EQ(view.counts[1], 1);
}

// Both channels on scripted lines with the RS-232 set-up's time-outs and read size, read and shown
// by the comm pass.
struct TwoChannels {
  explicit TwoChannels(bool auto_advance = true) : clock(auto_advance) {
    for (std::size_t i = 0; i < 2; ++i) {
      auto& channel = monitor.channels[i];
      channel.SetPort(std::shared_ptr<platform::SerialChannel>(lines[i].open().channel));
      channel.Port()->set_timeouts({10, 100, 10, 1, 2});
      channel.read_size = 30;
      channel.on = true;
    }
  }
  ~TwoChannels() {
    for (auto& channel : monitor.channels) channel.ClosePort();
  }

  platform::ManualClock clock;
  platform::testing::ScriptedLine lines[2] = {platform::testing::ScriptedLine{clock},
                                              platform::testing::ScriptedLine{clock}};
  RecordingMonitorView view;
  SerialMonitor monitor{view, clock};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView port_view;
  PortLayer ports{clock_record, exceptions, port_view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  std::atomic<bool> auto_download{false};
  CommPass pass{ports, auto_download, [this] {
                  CommPassHooks hooks;
                  AttachMonitor(hooks, monitor);
                  return hooks;
                }()};
};

TEST(SerialMonitor, BothChannelsReadTheirPortsInTheCommPass) {
  TwoChannels rig;
  for (auto& channel : rig.monitor.channels) channel.format = DataFormat::kAscii;
  rig.lines[0].deliver(Bytes("to printer"));
  rig.lines[1].deliver(Bytes("from printer"));
  rig.pass.Run({});
  EXPECT_EQ(rig.view.display[0], std::vector<std::string>{"to printer [-15]"});
  EXPECT_EQ(rig.view.display[1], std::vector<std::string>{"from printer [-13]"});
  rig.auto_download = true;
  rig.lines[0].deliver(Bytes("unread"));
  rig.pass.Run({});
  EXPECT_EQ(rig.view.display[0].size(), 1u);
}

// Two lines sending without a pause at their line rate (10 bits a byte), read by the comm pass on
// the download side's 60 ms tick with the default input size: every byte reaches the displays, in
// order, pass by pass.
class MonitorAtLineRate : public ::testing::TestWithParam<int> {};

TEST_P(MonitorAtLineRate, EveryByteShownInOrder) {
  const int baud = GetParam();
  const auto per_byte = std::chrono::nanoseconds(10'000'000'000LL / baud);
  constexpr auto kTick = std::chrono::milliseconds(60);
  TwoChannels rig(false);
  for (auto& channel : rig.monitor.channels) channel.reset_threshold = 32767;
  std::vector<std::uint8_t> sent[2];
  const auto bytes_a_tick = static_cast<std::size_t>(kTick / per_byte);
  for (int n = 0; n < std::chrono::seconds(2) / kTick; ++n) {
    // The next tick's bytes, one every byte time.
    for (int i = 0; i < 2; ++i) {
      for (std::size_t k = 0; k < bytes_a_tick; ++k) {
        const auto byte = static_cast<std::uint8_t>(sent[i].size() * static_cast<std::size_t>(i + 3) + 1);
        sent[i].push_back(byte);
        rig.lines[i].deliver(std::vector<std::uint8_t>{byte}, per_byte * static_cast<long>(k + 1));
      }
    }
    rig.clock.advance(kTick);
    rig.pass.Run({});
  }
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> shown;
    for (const auto& line : rig.view.display[i]) {
      const auto bytes = testing::BytesOfHexLine(line);
      EXPECT_LE(bytes.size(), 29u);
      shown.insert(shown.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(shown.size(), sent[i].size()) << "channel " << i + 1;
    EXPECT_TRUE(shown == sent[i]) << "channel " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Baud, MonitorAtLineRate, ::testing::Values(38400, 115200));

// The same through pseudo-terminals, in real time, with the shell's comm thread: a second of
// traffic on both lines is shown whole and in order. A loaded machine only delays it (a full line
// holds the writer, nothing is dropped), so the bound only ends a broken run; that every waiting
// byte is read in the pass it came (not a chunk a pass) is held above, on the manual clock.
class MonitorAtLineRateOnPseudoTerminals : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MonitorAtLineRateOnPseudoTerminals, EveryByteShownInOrder) {
  testing::MonitorTrafficRig rig(GetParam(), std::chrono::milliseconds(60));
  rig.Send(std::chrono::milliseconds(1000));
  EXPECT_TRUE(rig.WaitAllShown(std::chrono::milliseconds(60000)));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rig.View().ShownCount(i), rig.Written(i)) << "channel " << i + 1;
    EXPECT_TRUE(rig.View().Shown(i) == rig.Expected(i)) << "channel " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Baud, MonitorAtLineRateOnPseudoTerminals, ::testing::Values(38400u, 115200u));

}  // namespace
}  // namespace zav::printer
