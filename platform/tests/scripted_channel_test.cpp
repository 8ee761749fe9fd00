#include "platform/testing/scripted_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace platform::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Ms = std::chrono::milliseconds;

constexpr auto kMax = kMaxDword;
constexpr CommTimeouts kNoTimeouts{};
// The read ends at the first byte, or after 1000 ms with nothing.
constexpr CommTimeouts kFirstByte{kMax, kMax, 1000, 0, 0};

Responder echo() {
  return [](std::span<const std::uint8_t> written) {
    return ScriptedReply{{written.begin(), written.end()}};
  };
}

class ScriptedLineTest : public ::testing::Test {
 protected:
  std::unique_ptr<SerialChannel> open() {
    auto opened = line_.open();
    EXPECT_FALSE(opened.error) << opened.error.message();
    return std::move(opened.channel);
  }
  Ms elapsed() const { return std::chrono::duration_cast<Ms>(clock_.now() - start_); }
  // Reads up to `count` bytes.
  static Bytes read(SerialChannel& channel, std::size_t count, IoResult* result = nullptr) {
    Bytes buffer(count);
    const auto got = channel.read(buffer);
    if (result) *result = got;
    buffer.resize(got.count);
    return buffer;
  }

  ManualClock clock_;
  ScriptedLine line_{clock_};
  Clock::TimePoint start_ = clock_.now();
};

struct Arrival {
  Ms at;  // from the start of the read
  Bytes bytes;
};

struct ReadCase {
  const char* name;
  CommTimeouts timeouts;
  std::size_t count;
  std::vector<Arrival> arrivals;
  std::size_t expected_count;
  Ms expected_time;
};

TEST_F(ScriptedLineTest, ReadsFollowTheCommTimeoutRulesInVirtualTime) {
  const ReadCase cases[] = {
      {"total, nothing comes", {0, 200, 300, 0, 0}, 2, {}, 0, 700ms},
      {"total counts the requested bytes", {0, 200, 300, 0, 0}, 4, {{0ms, {1}}}, 1, 1100ms},
      {"full count ends the read early", {0, 200, 300, 0, 0}, 2, {{40ms, {1, 2}}}, 2, 40ms},
      {"interval after the last byte", {400, 0, 0, 0, 0}, 10, {{0ms, {1, 2, 3}}, {100ms, {4, 5}}}, 5, 500ms},
      {"interval starts with the first byte", {200, 0, 0, 0, 0}, 4, {{800ms, {1}}}, 1, 1000ms},
      {"a gap longer than the interval ends it", {100, 0, 0, 0, 0}, 4, {{0ms, {1}}, {101ms, {2}}}, 1, 100ms},
      {"interval before total", {400, 0, 3000, 0, 0}, 10, {{1000ms, {1}}}, 1, 1400ms},
      {"total before interval", {2000, 0, 500, 0, 0}, 10, {{0ms, {1}}}, 1, 500ms},
      {"all zero waits for the full count", {0, 0, 0, 0, 0}, 3, {{0ms, {1}}, {600ms, {2, 3}}}, 3, 600ms},
      {"MAXDWORD alone, nothing there", {kMax, 0, 0, 0, 0}, 10, {{1ms, {1}}}, 0, 0ms},
      {"MAXDWORD alone takes what is there", {kMax, 0, 0, 0, 0}, 10, {{0ms, {1, 2, 3}}, {1ms, {4}}}, 3, 0ms},
      {"MAXDWORD pair, nothing comes", {kMax, kMax, 500, 0, 0}, 10, {}, 0, 500ms},
      {"MAXDWORD pair, first byte ends it",
       {kMax, kMax, 500, 0, 0},
       10,
       {{200ms, {9}}, {201ms, {8}}},
       1,
       200ms},
      {"MAXDWORD pair takes all that is there", {kMax, kMax, 500, 0, 0}, 10, {{0ms, {1, 2, 3}}}, 3, 0ms},
  };
  for (const auto& c : cases) {
    ScriptedLine line(clock_);
    auto channel = line.open().channel;
    ASSERT_TRUE(channel);
    ASSERT_FALSE(channel->set_timeouts(c.timeouts));
    Bytes all;
    for (const auto& arrival : c.arrivals) {
      line.deliver(arrival.bytes, arrival.at);
      all.insert(all.end(), arrival.bytes.begin(), arrival.bytes.end());
    }
    const auto start = clock_.now();
    IoResult result;
    const Bytes got = read(*channel, c.count, &result);
    EXPECT_FALSE(result.error) << c.name;
    EXPECT_EQ(clock_.now() - start, c.expected_time) << c.name;
    all.resize(c.expected_count);
    EXPECT_EQ(got, all) << c.name;
  }
}

TEST_F(ScriptedLineTest, RepliesComeAfterTheirDelayPacedByteByByte) {
  line_.set_responder(echo());
  line_.set_reply_timing(50ms, 2ms);
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts(kFirstByte));
  ASSERT_EQ(channel->write(Bytes{7, 8, 9}).count, 3u);
  std::vector<Ms> arrivals;
  Bytes got;
  for (int i = 0; i < 3; ++i) {
    got.push_back(read(*channel, 1).at(0));
    arrivals.push_back(elapsed());
  }
  EXPECT_EQ(got, (Bytes{7, 8, 9}));
  EXPECT_EQ(arrivals, (std::vector<Ms>{52ms, 54ms, 56ms}));
  EXPECT_EQ(line_.writes(), (std::vector<Bytes>{{7, 8, 9}}));
}

TEST_F(ScriptedLineTest, WrittenBytesTakeTheirTimeToLeave) {
  line_.set_write_byte_time(3ms);
  auto channel = open();
  EXPECT_EQ(channel->write(Bytes(10, 0x55)).count, 10u);
  EXPECT_EQ(elapsed(), 30ms);
}

TEST_F(ScriptedLineTest, RepliesQueueBehindEachOther) {
  line_.set_responder(echo());
  line_.set_reply_timing(10ms, 1ms);
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts({0, 0, 100, 0, 0}));
  ASSERT_FALSE(channel->write(Bytes{1, 2}).error);
  ASSERT_FALSE(channel->write(Bytes{3}).error);  // its reply waits for the first one to be out
  EXPECT_EQ(read(*channel, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(elapsed(), 13ms);
}

TEST_F(ScriptedLineTest, CorruptsOrCutsTheReplyAtAnyByte) {
  const Bytes reply{0xE0, 0x01, 0x02, 0x03, 0x04};
  for (std::size_t index = 0; index < reply.size(); ++index) {
    SCOPED_TRACE(index);
    {
      ScriptedLine line(clock_, [&](auto) { return ScriptedReply{reply}; });
      line.corrupt_inbound(index, 0x81);
      auto channel = line.open().channel;
      ASSERT_FALSE(channel->set_timeouts({0, 0, 100, 0, 0}));
      ASSERT_FALSE(channel->write(Bytes{0xDF}).error);
      Bytes expected = reply;
      expected[index] ^= 0x81;
      EXPECT_EQ(read(*channel, reply.size()), expected);
    }
    {
      ScriptedLine line(clock_, [&](auto) { return ScriptedReply{reply}; });
      line.cut_inbound_from(index);
      auto channel = line.open().channel;
      ASSERT_FALSE(channel->set_timeouts({0, 0, 100, 0, 0}));
      ASSERT_FALSE(channel->write(Bytes{0xDF}).error);
      const auto start = clock_.now();
      EXPECT_EQ(read(*channel, reply.size()), Bytes(reply.begin(), reply.begin() + static_cast<long>(index)));
      EXPECT_EQ(clock_.now() - start, 100ms) << "a cut answer ends at the time-out";
    }
  }
}

TEST_F(ScriptedLineTest, ByteIndexesCountOverTheLinesLife) {
  line_.set_responder(echo());
  line_.corrupt_inbound(3, 0xFF);
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts({0, 0, 10, 0, 0}));
  ASSERT_FALSE(channel->write(Bytes{1, 2}).error);
  EXPECT_EQ(read(*channel, 2), (Bytes{1, 2}));
  ASSERT_FALSE(channel->write(Bytes{3, 4}).error);
  EXPECT_EQ(read(*channel, 2), (Bytes{3, 0xFB}));
}

TEST_F(ScriptedLineTest, HangsUpAfterAnyNumberOfWrittenBytes) {
  const Bytes data{1, 2, 3, 4, 5};
  for (std::size_t after = 0; after <= data.size(); ++after) {
    SCOPED_TRACE(after);
    ScriptedLine line(clock_, echo());
    line.hang_up_after_written(after);
    auto channel = line.open().channel;
    ASSERT_FALSE(channel->set_timeouts({0, 0, 100, 0, 0}));
    const auto written = channel->write(data);
    EXPECT_EQ(written.count, after);
    EXPECT_EQ(static_cast<bool>(written.error), after < data.size());
    EXPECT_EQ(line.written(), Bytes(data.begin(), data.begin() + static_cast<long>(after)));
    IoResult result;
    EXPECT_TRUE(read(*channel, 1, &result).empty()) << "no answer after the hang-up";
    EXPECT_EQ(result.error, std::errc::io_error);
    EXPECT_EQ(channel->write(data).error, std::errc::io_error);

    // Opened again (the device came back), the line works.
    channel = line.open().channel;
    ASSERT_TRUE(channel);
    ASSERT_FALSE(channel->set_timeouts({0, 0, 100, 0, 0}));
    EXPECT_EQ(channel->write(data).count, data.size());
    EXPECT_EQ(read(*channel, data.size()), data);
  }
}

TEST_F(ScriptedLineTest, AHangUpAtAMomentEndsABlockedReadThenAndKeepsWhatCameBefore) {
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts(kNoTimeouts));
  line_.deliver(Bytes{1, 2}, 100ms);
  line_.deliver(Bytes{3}, 400ms);
  line_.hang_up_in(300ms);
  IoResult result;
  EXPECT_EQ(read(*channel, 5, &result), (Bytes{1, 2}));
  EXPECT_EQ(result.error, std::errc::io_error);
  EXPECT_EQ(elapsed(), 300ms);
  EXPECT_EQ(line_.pending_inbound(), 0u);
}

TEST_F(ScriptedLineTest, AReplyThatHangsUpIsReadToTheEndThenTheLineIsGone) {
  line_.set_responder([](auto) { return ScriptedReply{{0xE0, 0x00}, true}; });
  line_.set_reply_timing(5ms, 1ms);
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts(kNoTimeouts));
  ASSERT_FALSE(channel->write(Bytes{0xD4}).error);
  IoResult result;
  EXPECT_EQ(read(*channel, 4, &result), (Bytes{0xE0, 0x00}));
  EXPECT_EQ(result.error, std::errc::io_error);
  EXPECT_EQ(elapsed(), 7ms);
  EXPECT_EQ(line_.open_count(), 1u);
  EXPECT_TRUE(open()) << "a reset line opens again";
}

TEST_F(ScriptedLineTest, AStalledWriteEndsAtItsWriteTimeOutWithAShortCount) {
  line_.stall_writes_after(3);
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts({0, 0, 0, 10, 100}));
  const auto written = channel->write(Bytes{1, 2, 3, 4, 5});
  EXPECT_FALSE(written.error);
  EXPECT_EQ(written.count, 3u);
  EXPECT_EQ(elapsed(), 150ms);
  EXPECT_EQ(line_.written(), (Bytes{1, 2, 3}));
  EXPECT_EQ(channel->write(Bytes{6}).count, 0u);
  EXPECT_EQ(elapsed(), 260ms);
}

TEST_F(ScriptedLineTest, FailedWritesReachNothingUntilCleared) {
  line_.set_responder(echo());
  auto channel = open();
  line_.fail_writes(std::make_error_code(std::errc::io_error));
  const auto failed = channel->write(Bytes{1, 2});
  EXPECT_EQ(failed.error, std::errc::io_error);
  EXPECT_EQ(failed.count, 0u);
  EXPECT_TRUE(line_.writes().empty());
  EXPECT_EQ(line_.pending_inbound(), 0u);
  line_.fail_writes({});
  EXPECT_EQ(channel->write(Bytes{3}).count, 1u);
  EXPECT_EQ(line_.written(), (Bytes{3}));
}

TEST_F(ScriptedLineTest, UnplugHangsUpOpenChannelsAndRefusesOpensUntilPlugged) {
  line_.set_responder(echo());
  auto old_channel = open();
  line_.deliver(Bytes{1, 2});
  line_.unplug();
  EXPECT_FALSE(line_.plugged());
  IoResult result;
  EXPECT_EQ(read(*old_channel, 4, &result), (Bytes{1, 2})) << "what had arrived is still read";
  EXPECT_EQ(result.error, std::errc::io_error);
  const auto refused = line_.open();
  EXPECT_FALSE(refused.channel);
  EXPECT_EQ(refused.error, std::errc::no_such_device);

  line_.plug();
  auto fresh = open();
  ASSERT_TRUE(fresh);
  ASSERT_FALSE(fresh->set_timeouts({0, 0, 50, 0, 0}));
  EXPECT_EQ(fresh->write(Bytes{9}).count, 1u);
  EXPECT_EQ(read(*fresh, 1), (Bytes{9}));
  EXPECT_EQ(old_channel->write(Bytes{9}).error, std::errc::io_error) << "the old handle stays dead";
  EXPECT_EQ(line_.open_count(), 2u);
}

TEST_F(ScriptedLineTest, ADeviceThatGoesAwayDuringAReadEndsItThen) {
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts({0, 0, 5000, 0, 0}));
  line_.deliver(Bytes{1}, 100ms);
  line_.unplug_in(400ms);
  IoResult result;
  EXPECT_EQ(read(*channel, 4, &result), (Bytes{1}));
  EXPECT_EQ(result.error, std::errc::io_error);
  EXPECT_EQ(elapsed(), 400ms);
  EXPECT_FALSE(line_.plugged());
  EXPECT_EQ(line_.open().error, std::errc::no_such_device);
  line_.plug();
  EXPECT_TRUE(open());
}

TEST_F(ScriptedLineTest, UnplugFromAnotherThreadWakesABlockedRead) {
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts(kNoTimeouts));
  IoResult result;
  std::jthread reader([&] { read(*channel, 4, &result); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  line_.unplug();
  reader.join();
  EXPECT_EQ(result.error, std::errc::io_error);
  EXPECT_EQ(elapsed(), 0ms);
}

TEST_F(ScriptedLineTest, CloseFromAnotherThreadWakesABlockedRead) {
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts(kNoTimeouts));
  IoResult result;
  std::jthread reader([&] { read(*channel, 4, &result); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  channel->close();
  reader.join();
  EXPECT_EQ(result.error, std::errc::operation_canceled);
  EXPECT_EQ(elapsed(), 0ms) << "an endless read must not run the clock";
  EXPECT_FALSE(channel->is_open());
  EXPECT_EQ(channel->read(std::span<std::uint8_t>()).error, std::errc::bad_file_descriptor);
  EXPECT_EQ(channel->write(Bytes{1}).error, std::errc::bad_file_descriptor);
  EXPECT_EQ(channel->purge(kPurgeAll), std::errc::bad_file_descriptor);
  channel->close();
}

TEST_F(ScriptedLineTest, ADeliveryWakesABlockedReadAtItsTime) {
  auto channel = open();
  ASSERT_FALSE(channel->set_timeouts(kNoTimeouts));
  Bytes got;
  std::jthread reader([&] { got = read(*channel, 2); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  line_.deliver(Bytes{4, 5}, 250ms);
  reader.join();
  EXPECT_EQ(got, (Bytes{4, 5}));
  EXPECT_EQ(elapsed(), 250ms);
}

TEST_F(ScriptedLineTest, PurgeDropsOnlyWhatHasArrived) {
  auto channel = open();
  line_.deliver(Bytes{1, 2});
  line_.deliver(Bytes{3, 4}, 100ms);
  ASSERT_FALSE(channel->purge(kPurgeRxClear | kPurgeTxClear));
  EXPECT_EQ(line_.purge_count(), 1u);
  CommStatus status;
  ASSERT_FALSE(channel->clear_comm_error(&status));
  EXPECT_EQ(status.in_queue, 0u);
  ASSERT_FALSE(channel->set_timeouts({0, 0, 200, 0, 0}));
  EXPECT_EQ(read(*channel, 2), (Bytes{3, 4}));
  EXPECT_EQ(elapsed(), 100ms);
  EXPECT_EQ(channel->purge(0x10), std::errc::invalid_argument);
}

TEST_F(ScriptedLineTest, ErrorBitsAreReportedOnceAndModemLinesAsSet) {
  auto channel = open();
  line_.raise_comm_errors(kCommErrorFrame | kCommErrorRxParity);
  line_.set_modem_status(0x30);
  line_.deliver(Bytes{1, 2, 3});
  CommStatus status;
  ASSERT_FALSE(channel->clear_comm_error(&status));
  EXPECT_EQ(status.errors, kCommErrorFrame | kCommErrorRxParity);
  EXPECT_EQ(status.in_queue, 3u);
  ASSERT_FALSE(channel->clear_comm_error(&status));
  EXPECT_EQ(status.errors, 0u);
  std::uint32_t modem = 0;
  ASSERT_FALSE(channel->modem_status(modem));
  EXPECT_EQ(modem, 0x30u);
}

TEST_F(ScriptedLineTest, LineSettingsAndControlLinesReachTheLine) {
  auto channel = open();
  LineSettings settings;
  settings.baud = 115200;
  settings.parity = Parity::even;
  settings.dtr = LineControl::disable;
  ASSERT_FALSE(channel->set_line_settings(settings));
  EXPECT_EQ(line_.line_settings(), settings);
  EXPECT_FALSE(line_.dtr());
  EXPECT_TRUE(line_.rts());
  LineSettings read_back;
  ASSERT_FALSE(channel->get_line_settings(read_back));
  EXPECT_EQ(read_back, settings);
  ASSERT_FALSE(channel->set_dtr(true));
  EXPECT_TRUE(line_.dtr());
  LineSettings bad = settings;
  bad.stop_bits = static_cast<StopBits>(7);
  EXPECT_EQ(channel->set_line_settings(bad), std::errc::invalid_argument);
  EXPECT_EQ(line_.line_settings(), settings);
}

TEST(ScriptedPortsTest, OpensLinesByNameAndRecordsEveryAttempt) {
  ManualClock clock;
  ScriptedLine line(clock);
  ScriptedPorts ports;
  ports.add("COM3", line);
  const auto opener = ports.opener();
  EXPECT_TRUE(opener("COM3").channel);
  const auto missing = opener("COM4");
  EXPECT_FALSE(missing.channel);
  EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
  ports.remove("COM3");
  EXPECT_FALSE(opener("COM3").channel);
  EXPECT_EQ(ports.open_attempts(), (std::vector<std::string>{"COM3", "COM4", "COM3"}));
  EXPECT_EQ(line.open_count(), 1u);
}

}  // namespace
}  // namespace platform::testing
