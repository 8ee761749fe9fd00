/*
 * Tests the info requests through a whole ValidatorEngine, and the program options that configure
 * them. Requests start with AA and replies with BB, and the second byte counts the entire frame,
 * as in AA 03 00. State carries over between Feed calls on one engine, so the order of the calls
 * matters.
 */
#include "devices/validator/info_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/validator/standin_options.h"
#include "devices/validator/validator_engine.h"

namespace standin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Switches the dialect on after taking over the caller's model, so tests set only what they vary.
ValidatorEngine InfoEngine(InfoModel info = {}) {
  ValidatorModel model;
  model.info = std::move(info);
  model.info.enabled = true;
  return ValidatorEngine(model);
}

TEST(InfoDialect, AnswersTheSwitchAndKeepsTheNewMode) {
  ValidatorEngine engine = InfoEngine();
  EXPECT_EQ(engine.Feed(Bytes{0xAA, 0x04, 0x02, 0x06}).reply, (Bytes{0xBB, 0x04, 0x02, 0x06}));
  // The last byte 06 is the mode set by the switch just before.
  EXPECT_EQ(engine.Feed(Bytes{0xAA, 0x03, 0x00}).reply, (Bytes{0xBB, 0x04, 0x00, 0x06}));
  InfoModel refusing;
  refusing.switch_answer = 2;
  ValidatorEngine other = InfoEngine(refusing);
  // The configured 2 comes back in place of the requested 01.
  EXPECT_EQ(other.Feed(Bytes{0xAA, 0x04, 0x02, 0x01}).reply, (Bytes{0xBB, 0x04, 0x02, 0x02}));
}

TEST(InfoDialect, ReplacedRepliesAndOddFramesAsConfigured) {
  InfoModel info;
  // An empty entry means silence for command 07.
  info.replies[0x07] = {};
  info.flash_version_nul = false;
  ValidatorEngine engine = InfoEngine(info);
  EXPECT_TRUE(engine.Feed(Bytes{0xAA, 0x03, 0x07}).reply.empty());
  EXPECT_TRUE(engine.Feed(Bytes{0xAA, 0x05, 0x00}).reply.empty());  // not a request
  EXPECT_TRUE(engine.Feed(Bytes{0xAA, 0x03, 0x0A}).reply.empty());  // no such command
  EXPECT_EQ(engine.Feed(Bytes{0xAA, 0x03, 0x08}).reply, (Bytes{0xBB, 0x05, 0x08, 0x34, 0x12}));
  // With info left disabled, the whole reply is E0 01 00 and holds no BB frame.
  ValidatorEngine off{ValidatorModel{}};
  EXPECT_TRUE(off.Feed(Bytes{0xAA, 0x03, 0x00, 0xD0, 0x00}).reply == (Bytes{0xE0, 0x01, 0x00}));
}

TEST(InfoDialect, ProgramOptionsSetTheModel) {
  const std::vector<std::string_view> args = {
      "--info",       "on",          "--info-mode",         "6", "--info-apps", "0041",
      "--info-reply", "05:BB040502", "--info-flash-status", "1"};
  const ParsedOptions parsed = ParseProgramOptions(args);
  ASSERT_TRUE(parsed.options) << parsed.error;
  const InfoModel& info = parsed.options->model.info;
  EXPECT_TRUE(info.enabled);
  EXPECT_EQ(info.service_mode, 6);
  // The option text 0041 is read as hexadecimal.
  EXPECT_EQ(info.applications, 0x0041);
  EXPECT_EQ(info.flash_status, 1);
  // The part before the colon is the command used as key; the rest is the reply in hex.
  EXPECT_EQ(info.replies.at(0x05), (Bytes{0xBB, 0x04, 0x05, 0x02}));
  const std::vector<std::string_view> bad = {"--info-reply", "0A:BB"};
  EXPECT_FALSE(ParseProgramOptions(bad).options);
}

}  // namespace
}  // namespace standin
