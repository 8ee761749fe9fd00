// The stand-in's engine on a scripted line, on the manual clock: its reboot, its unplugging and its
// patience with a cut request, each to the millisecond.
#include "devices/validator/testing/scripted_validator.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace standin::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const Bytes kCheck{0xDF, 0x00};
const Bytes kCheckReply{0xE5, 0x01, 0xFF};

class ScriptedValidatorTest : public ::testing::Test {
 protected:
  // Opens the port, sends the bytes and reads what comes within 400 ms of the clock.
  Bytes Exchange(const Bytes& request) {
    auto opened = opener_("COM7");
    if (!opened.channel) return {0xEE};
    opened.channel->set_timeouts({0, 50, 300, 200, 1000});
    if (!opened.channel->write(request)) return {0xEF};
    std::array<std::uint8_t, 16> reply{};
    const auto read = opened.channel->read(std::span(reply).first(3));
    return Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(read.count));
  }
  bool Opens() { return opener_("COM7").channel != nullptr; }

  platform::ManualClock clock_{false};
  ScriptedValidator validator_{clock_};
  platform::SerialOpener opener_ = validator_.Opener("COM7");
};

TEST_F(ScriptedValidatorTest, ResetHangsUpAndTheLineComesBackAfterTheRebootTime) {
  ValidatorModel model;
  model.reboot_time = 2000ms;
  validator_.SetModel(model);
  auto opened = opener_("COM7");
  ASSERT_TRUE(opened.channel);
  ASSERT_TRUE(opened.channel->write(Bytes{0x40, 0x00}));
  EXPECT_FALSE(opened.channel->write(kCheck));  // hung up
  EXPECT_EQ(validator_.Observe().resets, 1u);
  clock_.advance(1999ms);
  EXPECT_FALSE(Opens());
  clock_.advance(1ms);
  EXPECT_EQ(Exchange(kCheck), kCheckReply);
}

TEST_F(ScriptedValidatorTest, ResetWithoutReturnStaysGoneUntilPlugged) {
  ValidatorModel model;
  model.returns_after_reset = false;
  validator_.SetModel(model);
  EXPECT_EQ(Exchange({0x40, 0x00}), Bytes{});
  clock_.advance(std::chrono::hours(1));
  EXPECT_FALSE(Opens());
  EXPECT_FALSE(validator_.Observe().present);
  validator_.Plug();
  EXPECT_EQ(Exchange(kCheck), kCheckReply);
}

TEST_F(ScriptedValidatorTest, UnplugCancelsAReboot) {
  ValidatorModel model;
  model.reboot_time = 1000ms;
  validator_.SetModel(model);
  EXPECT_EQ(Exchange({0x40, 0x00}), Bytes{});
  validator_.Unplug();
  clock_.advance(5000ms);
  EXPECT_FALSE(Opens());
  validator_.Plug();
  EXPECT_TRUE(Opens());
}

// A request cut short is dropped once the line has been quiet for the gap, so it never swallows
// the next one; within the gap the next bytes continue it.
TEST_F(ScriptedValidatorTest, RequestLeftIncompleteForTheGapIsDropped) {
  ValidatorModel model;
  model.request_gap = 1000ms;
  validator_.SetModel(model);
  auto opened = opener_("COM7");
  ASSERT_TRUE(opened.channel);
  opened.channel->set_timeouts({0, 50, 300, 200, 1000});
  ASSERT_TRUE(opened.channel->write(Bytes{0xD2, 0x00, 0x02, 0x01}));
  clock_.advance(999ms);
  ASSERT_TRUE(opened.channel->write(Bytes{0x02}));  // the block's last byte, in time
  std::array<std::uint8_t, 3> reply{};
  ASSERT_EQ(opened.channel->read(reply).count, 3u);
  EXPECT_EQ(Bytes(reply.begin(), reply.end()), (Bytes{0xE2, 0x01, 0x00}));
  EXPECT_EQ(validator_.Observe().image, (Bytes{0x01, 0x02}));

  ASSERT_TRUE(opened.channel->write(Bytes{0xD2, 0x00, 0x10, 0x01}));
  clock_.advance(1000ms);
  ASSERT_TRUE(opened.channel->write(kCheck));
  ASSERT_EQ(opened.channel->read(reply).count, 3u);
  EXPECT_EQ(Bytes(reply.begin(), reply.end()), kCheckReply);
  EXPECT_EQ(validator_.Observe().image, (Bytes{0x01, 0x02}));
}

TEST_F(ScriptedValidatorTest, DisconnectAfterBytesUnplugsUntilPlugged) {
  ValidatorModel model;
  model.disconnect_after_bytes = 4;
  validator_.SetModel(model);
  EXPECT_EQ(Exchange(kCheck), kCheckReply);
  EXPECT_EQ(Exchange(kCheck), Bytes{});  // the fourth byte ends the line: no answer
  EXPECT_FALSE(validator_.Observe().present);
  clock_.advance(std::chrono::hours(1));
  EXPECT_FALSE(Opens());
  validator_.Plug();
  EXPECT_EQ(Exchange(kCheck), kCheckReply);  // a fresh line counts afresh
}

TEST_F(ScriptedValidatorTest, OtherNamesGoToTheOtherOpener) {
  ScriptedValidator other(clock_);
  auto opener = validator_.Opener("COM7", other.Opener("COM8"));
  EXPECT_TRUE(opener("COM7").channel);
  EXPECT_TRUE(opener("COM8").channel);
  EXPECT_FALSE(opener("COM9").channel);
  EXPECT_EQ(other.Line().open_count(), 1u);
}

}  // namespace
}  // namespace standin::testing
