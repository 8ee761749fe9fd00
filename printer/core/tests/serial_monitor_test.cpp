#include "printer/core/serial_monitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/comm_pass.h"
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
  EXPECT_EQ(MonitorLine(Bytes("abc"), DataFormat::kAscii, 25), "abc [-22]");
  EXPECT_EQ(MonitorLine(Bytes("abc"), DataFormat::kHex, 25), "abc  [-22]");
  const std::string header = "Com 1  In 12:34:56:78->";  // 23 characters
  const std::vector<std::uint8_t> recorded = Bytes(header + "\x10\x20\x30");
  EXPECT_EQ(MonitorLine(recorded, DataFormat::kHex, 25), header + "1020 30   [1]");
  EXPECT_EQ(MonitorLine(Bytes("abcd"), DataFormat::kHex, 2), "abcd6162 6364   [2]");
  EXPECT_EQ(MonitorLine(std::vector<std::uint8_t>(5000, 'x'), DataFormat::kAscii, 25),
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

TEST(SerialMonitor, BothChannelsReadTheirPortsInTheCommPass) {
  platform::ManualClock clock;
  platform::testing::ScriptedLine line1{clock}, line2{clock};
  RecordingMonitorView view;
  SerialMonitor monitor(view);
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView port_view;
  PortLayer ports{clock_record, exceptions, port_view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  std::atomic<bool> auto_download{false};
  CommPassHooks hooks;
  AttachMonitor(hooks, monitor);
  CommPass pass(ports, auto_download, hooks);
  platform::testing::ScriptedLine* lines[] = {&line1, &line2};
  for (int i = 0; i < 2; ++i) {
    auto& channel = monitor.channels[static_cast<std::size_t>(i)];
    channel.SetPort(std::shared_ptr<platform::SerialChannel>(lines[i]->open().channel));
    channel.Port()->set_timeouts({10, 100, 10, 1, 2});
    channel.read_size = 30;
    channel.format = DataFormat::kAscii;
    channel.on = true;
  }
  line1.deliver(Bytes("to printer"));
  line2.deliver(Bytes("from printer"));
  pass.Run({});
  EXPECT_EQ(view.display[0], std::vector<std::string>{"to printer [-15]"});
  EXPECT_EQ(view.display[1], std::vector<std::string>{"from printer [-13]"});
  auto_download = true;
  line1.deliver(Bytes("unread"));
  pass.Run({});
  EXPECT_EQ(view.display[0].size(), 1u);
  for (auto& channel : monitor.channels) channel.ClosePort();
}

}  // namespace
}  // namespace zav::printer
