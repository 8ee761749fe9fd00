// The download's port traffic in the serial monitor: the engine polls a port of the program by
// hand (no threads) and the monitor's recording choices decide which chunks reach which channel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/app/pervane_app.h"

namespace zav::printer::auto_download_record_test {
namespace {

const std::vector<std::uint8_t> kStatusRequest{0x05, 0x0D, 0x0A, 0x00};
const std::string kStatusAnswer = "*S|1|QJX2-100|@|@|@|@|@|?P ?*";

struct RecordCase {
  const char* name;
  bool record;
  std::uint16_t ports;  // bit n: "Comm n+1"
  bool in;
  bool out;
  int layout;
  std::vector<std::string> channel_one;  // each chunk: its header's first 9 characters
  std::vector<std::string> channel_two;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordIntoMonitorTest : public ::testing::TestWithParam<RecordCase> {
 protected:
  RecordIntoMonitorTest()
      : app_(AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [] {}}) {
    com3_.set_responder([](std::span<const std::uint8_t>) {
      return platform::testing::ScriptedReply{{kStatusAnswer.begin(), kStatusAnswer.end()}};
    });
    ports_.add("COM3", com3_);
  }

  // Three polls of COM3 and the two answers read in between.
  void Poll() {
    download::DownloadEngine& engine = app_.Download().Engine();
    engine.settings().port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_FALSE(engine.OpenPort(3, ports_.opener()));
    for (int pass = 0; pass < 9; ++pass) engine.CommPass();
  }

  // The chunks of a channel: header starts, and the data behind the header.
  std::vector<std::vector<std::uint8_t>> Chunks(int channel) {
    return app_.Ports().monitor.channels[static_cast<std::size_t>(channel)].ring.TakeNew();
  }
  static std::vector<std::string> Headers(const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::string> headers;
    for (const auto& chunk : chunks) headers.emplace_back(chunk.begin(), chunk.begin() + 9);
    return headers;
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedPorts ports_;
  platform::testing::ScriptedLine com3_{clock_};
  ui::ScriptedPrompt prompt_;
  PervaneApp app_;
};

TEST_P(RecordIntoMonitorTest, TheWindowsChoicesPickPortDirectionAndChannel) {
  const RecordCase& c = GetParam();
  SerialMonitor& monitor = app_.Ports().monitor;
  for (auto& channel : monitor.channels) {
    channel.on = true;
    channel.read_size = kRecordReadSize;
  }
  monitor.record = c.record;
  monitor.record_ports = c.ports;
  monitor.show_in = c.in;
  monitor.show_out = c.out;
  monitor.layout = c.layout;
  Poll();

  const auto one = Chunks(0);
  const auto two = Chunks(1);
  EXPECT_EQ(Headers(one), c.channel_one);
  EXPECT_EQ(Headers(two), c.channel_two);
  // Behind a header of header length - 2 characters, the bytes as they went or came.
  for (const auto& chunk : one) {
    const std::vector<std::uint8_t> data(chunk.begin() + kDefaultHeaderLength - 2, chunk.end());
    if (chunk[6] == 'O') {
      EXPECT_EQ(data, kStatusRequest);
    } else {
      EXPECT_EQ(std::string(data.begin(), data.end()), kStatusAnswer);
    }
  }
  for (const auto& chunk : two) {
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.begin() + kDefaultHeaderLength - 2, chunk.end()), kStatusRequest);
  }
}

const std::string kOut = "Com 3 Out";
const std::string kIn = "Com 3  In";

INSTANTIATE_TEST_SUITE_P(
    Choices, RecordIntoMonitorTest,
    ::testing::Values(RecordCase{"OneChannelBothWays", true, 1u << 2, true, true, 1, {kOut, kIn, kOut, kIn, kOut}, {}},
                      RecordCase{"OneChannelAnswersOnly", true, 1u << 2, true, false, 1, {kIn, kIn}, {}},
                      RecordCase{"OneChannelAmongOtherPorts", true, 0x1FF, false, true, 1, {kOut, kOut, kOut}, {}},
                      RecordCase{"TwoChannelsRequestsIntoTheSecond", true, 1u << 2, true, true, 2, {},
                                 {kOut, kOut, kOut}},
                      RecordCase{"AnotherPortChosen", true, 1u << 1, true, true, 1, {}, {}},
                      RecordCase{"RecordingOff", false, 1u << 2, true, true, 1, {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zav::printer::auto_download_record_test
