/*
 * Checks the information protocol on byte sequences alone, without a port or a thread. Stream
 * plays the device: ReadInfoFrameFrom pulls a frame out of it into a fixed buffer, and the Parse
 * functions then judge that buffer together with the read result. The tables cover first the
 * reading, where lengths decide, and then acceptance per command; the tests at the end check
 * decoded values, displayed texts and encoded requests. A case's name becomes part of its test
 * name, so it must be unique within its table and consist of letters and digits.
 */
#include "validator/toolsuite/core/info_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace zav::suite {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A device that answers with `bytes`, at most `chunk` of them per read.
struct Stream {
  Bytes bytes;
  // Larger than the longest frame here (255 bytes), so by default the size of the request alone
  // limits a read.
  std::size_t chunk = 1000;
  std::size_t position = 0;
  std::vector<std::size_t> asked = {};  // the size of every read

  // Hands out what is left, capped by the request and by chunk. After the last byte it returns a
  // count of 0 without an error, which is how these tests express silence.
  platform::IoResult Read(std::span<std::uint8_t> into) {
    asked.push_back(into.size());
    platform::IoResult result;
    result.count = std::min({into.size(), bytes.size() - position, chunk});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), result.count, into.begin());
    position += result.count;
    return result;
  }
};

// Keeps buffer and read result together, as the parsers need both: the buffer is zero-filled, so
// the result has to tell how much of it arrived.
struct Reply {
  std::array<std::uint8_t, kInfoBufferSize> buffer{};
  InfoFrameRead read;
};

Reply ReadReply(const Bytes& bytes) {
  Stream stream{bytes};
  Reply reply;
  reply.read = ReadInfoFrameFrom([&](auto into) { return stream.Read(into); }, reply.buffer);
  return reply;
}

// Appends a run of equal characters: the head {0xBB, 100, 0x07} with 97 characters makes a frame
// of 100 bytes, matching its length byte.
Bytes WithText(Bytes head, std::size_t characters, std::uint8_t fill = 'A') {
  head.insert(head.end(), characters, fill);
  return head;
}

struct ReadCase {
  const char* name;
  Bytes bytes;
  InfoReadResult result;
  std::size_t bytes_read;
  std::size_t consumed;  // bytes taken from the device, drained ones included
};

class ReadInfoFrameTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadInfoFrameTest, ReadsWithinTheBuffer) {
  const ReadCase& c = GetParam();
  Stream stream{c.bytes};
  // The 16 bytes behind the buffer hold 0xA5. The reader gets a span without them, so a changed
  // one means that it wrote past the end.
  std::vector<std::uint8_t> memory(kInfoBufferSize + 16, 0xA5);
  const InfoFrameRead read = ReadInfoFrameFrom([&](auto into) { return stream.Read(into); },
                                               std::span(memory).first(kInfoBufferSize));
  EXPECT_EQ(read.result, c.result);
  EXPECT_EQ(read.bytes_read, c.bytes_read);
  EXPECT_EQ(stream.position, c.consumed);
  EXPECT_TRUE(
      std::all_of(memory.begin() + kInfoBufferSize, memory.end(), [](std::uint8_t b) { return b == 0xA5; }));
}

// The length byte counts the whole frame, 0xBB and itself included, so 3 is the smallest valid
// value. Lengths 0 to 2 are refused after the two head bytes, leaving the third unread. In
// ShortBody 4 of 8 bytes arrive and the reader still says kOk; refusing it is left to the parsers.
// Length 101 exceeds the buffer by one: 100 bytes are stored and the last is drained, so that it
// cannot be taken for the start of the next reply.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReadInfoFrameTest,
    ::testing::Values(
        ReadCase{"Mode", {0xBB, 0x04, 0x00, 0x01}, InfoReadResult::kOk, 4, 4},
        ReadCase{"Silence", {}, InfoReadResult::kShort, 0, 0},
        ReadCase{"OneByte", {0xBB}, InfoReadResult::kShort, 1, 1},
        ReadCase{"LengthZero", {0xBB, 0x00, 0x00}, InfoReadResult::kZeroLength, 2, 2},
        ReadCase{"LengthOne", {0xBB, 0x01, 0x00}, InfoReadResult::kBadLength, 2, 2},
        ReadCase{"LengthTwo", {0xBB, 0x02, 0x00}, InfoReadResult::kBadLength, 2, 2},
        ReadCase{"LengthThree", {0xBB, 0x03, 0x07}, InfoReadResult::kOk, 3, 3},
        ReadCase{"ShortBody", {0xBB, 0x08, 0x04, 'B'}, InfoReadResult::kOk, 4, 4},
        ReadCase{"FullBuffer", WithText({0xBB, 100, 0x07}, 97), InfoReadResult::kOk, 100, 100},
        ReadCase{"Length101Drained", WithText({0xBB, 101, 0x07}, 98), InfoReadResult::kBadLength, 100, 101},
        ReadCase{"Length255Drained", WithText({0xBB, 255, 0x07}, 252), InfoReadResult::kBadLength, 100, 255}),
    [](const auto& p) { return std::string(p.param.name); });

// One byte too few is refused before a read is made, so the reply stays in the device.
TEST(ReadInfoFrame, RefusesASmallBufferWithoutReading) {
  Stream stream{{0xBB, 0x04, 0x00, 0x01}};
  std::array<std::uint8_t, kInfoBufferSize - 1> small{};
  const InfoFrameRead read = ReadInfoFrameFrom([&](auto into) { return stream.Read(into); }, small);
  EXPECT_EQ(read.result, InfoReadResult::kBufferTooSmall);
  EXPECT_TRUE(stream.asked.empty());
}

// Two bytes for the head, then 5 - 2 = 3 for the rest. With chunk 2 the second read brings 2 of
// those 3, and no third read follows.
TEST(ReadInfoFrame, AsksForTheHeadThenTheRest) {
  Stream stream{{0xBB, 0x05, 0x08, 0x34, 0x12}, 2};
  std::array<std::uint8_t, kInfoBufferSize> buffer{};
  ReadInfoFrameFrom([&](auto into) { return stream.Read(into); }, buffer);
  EXPECT_EQ(stream.asked, (std::vector<std::size_t>{2, 3}));
}

// An error from the device is told apart from silence, which gives kShort.
TEST(ReadInfoFrame, AFailedReadIsAFailure) {
  std::array<std::uint8_t, kInfoBufferSize> buffer{};
  const InfoFrameRead read = ReadInfoFrameFrom(
      [](auto) {
        return platform::IoResult{std::make_error_code(std::errc::io_error), 0};
      },
      buffer);
  EXPECT_EQ(read.result, InfoReadResult::kReadFailed);
}

// Every command with the replies it accepts and some that it does not.
struct AcceptCase {
  const char* name;
  InfoCommand command;
  Bytes reply;
  bool accepted;
};

// The parsers return different value types, so this reduces them to whether a value came back. The
// switch has no default, which lets the compiler warn when a new command is left out.
bool Accepted(InfoCommand command, const Reply& r) {
  switch (command) {
    case InfoCommand::kServiceMode: return ParseServiceModeReply(r.buffer, r.read).has_value();
    case InfoCommand::kApplications: return ParseApplicationsReply(r.buffer, r.read).has_value();
    case InfoCommand::kSwitchMode: return ParseSwitchModeReply(r.buffer, r.read).has_value();
    case InfoCommand::kDeviceType: return ParseDeviceTypeReply(r.buffer, r.read).has_value();
    case InfoCommand::kBootRomVersion: return ParseBootRomVersionReply(r.buffer, r.read).has_value();
    case InfoCommand::kFlashStatus: return ParseFlashStatusReply(r.buffer, r.read).has_value();
    case InfoCommand::kSerialNumber: return ParseSerialNumberReply(r.buffer, r.read).has_value();
    case InfoCommand::kFlashVersion: return ParseFlashVersionReply(r.buffer, r.read).has_value();
    case InfoCommand::kFlashCrc: return ParseFlashCrcReply(r.buffer, r.read).has_value();
    case InfoCommand::kProtocolId: return ParseProtocolIdReply(r.buffer, r.read).has_value();
  }
  return false;
}

class AcceptanceTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptanceTest, AcceptsOnlyTheSpecifiedReplies) {
  const AcceptCase& c = GetParam();
  EXPECT_EQ(Accepted(c.command, ReadReply(c.reply)), c.accepted);
}

using C = InfoCommand;
// Values next to the allowed ones mark the limits: flash status 2 is refused between 1 and 3, and
// mode 4 is refused as the current mode but accepted as the answer to a switch. 0xB8 has bits 3,
// 4, 5 and 7 set, none of the four that name a tool, so AppsNoneOfTheFour fails despite the 0xFF
// above it; 0x40 passes on bit 6 alone. VersionCut promises 10 bytes and delivers 5.
INSTANTIATE_TEST_SUITE_P(
    Commands, AcceptanceTest,
    ::testing::Values(
        AcceptCase{"Mode0", C::kServiceMode, {0xBB, 4, 0x00, 0}, true},
        AcceptCase{"Mode2", C::kServiceMode, {0xBB, 4, 0x00, 2}, true},
        AcceptCase{"Mode3", C::kServiceMode, {0xBB, 4, 0x00, 3}, false},
        AcceptCase{"Mode4", C::kServiceMode, {0xBB, 4, 0x00, 4}, false},
        AcceptCase{"Mode5", C::kServiceMode, {0xBB, 4, 0x00, 5}, false},
        AcceptCase{"Mode6", C::kServiceMode, {0xBB, 4, 0x00, 6}, true},
        AcceptCase{"ModeWrongFirstByte", C::kServiceMode, {0xBA, 4, 0x00, 1}, false},
        AcceptCase{"ModeWrongCommand", C::kServiceMode, {0xBB, 4, 0x01, 1}, false},
        AcceptCase{"ModeTooLong", C::kServiceMode, {0xBB, 5, 0x00, 1, 0}, false},
        AcceptCase{"ModeShort", C::kServiceMode, {0xBB, 4, 0x00}, false},
        AcceptCase{"Apps0047", C::kApplications, {0xBB, 5, 0x01, 0x47, 0x00}, true},
        AcceptCase{"AppsBit6", C::kApplications, {0xBB, 5, 0x01, 0x40, 0x00}, true},
        AcceptCase{"AppsNoneOfTheFour", C::kApplications, {0xBB, 5, 0x01, 0xB8, 0xFF}, false},
        AcceptCase{"AppsShortLength", C::kApplications, {0xBB, 4, 0x01, 0x47}, false},
        AcceptCase{"Switch1", C::kSwitchMode, {0xBB, 4, 0x02, 1}, true},
        AcceptCase{"Switch4", C::kSwitchMode, {0xBB, 4, 0x02, 4}, true},
        AcceptCase{"Switch5", C::kSwitchMode, {0xBB, 4, 0x02, 5}, false},
        AcceptCase{"Switch6", C::kSwitchMode, {0xBB, 4, 0x02, 6}, true},
        AcceptCase{"Switch7", C::kSwitchMode, {0xBB, 4, 0x02, 7}, false},
        AcceptCase{"Type1", C::kDeviceType, {0xBB, 5, 0x03, 1, 1}, true},
        AcceptCase{"Type2", C::kDeviceType, {0xBB, 5, 0x03, 2, 1}, true},
        AcceptCase{"Type3", C::kDeviceType, {0xBB, 5, 0x03, 3, 1}, false},
        AcceptCase{"TypeSecondByte0", C::kDeviceType, {0xBB, 5, 0x03, 1, 0}, false},
        AcceptCase{"Boot", C::kBootRomVersion, WithText({0xBB, 8, 0x04}, 5), true},
        AcceptCase{"BootFourCharacters", C::kBootRomVersion, WithText({0xBB, 7, 0x04}, 4), false},
        AcceptCase{"BootCut", C::kBootRomVersion, WithText({0xBB, 8, 0x04}, 4), false},
        AcceptCase{"Flash0", C::kFlashStatus, {0xBB, 4, 0x05, 0}, true},
        AcceptCase{"Flash1", C::kFlashStatus, {0xBB, 4, 0x05, 1}, true},
        AcceptCase{"Flash2", C::kFlashStatus, {0xBB, 4, 0x05, 2}, false},
        AcceptCase{"Flash3", C::kFlashStatus, {0xBB, 4, 0x05, 3}, true},
        AcceptCase{"Flash4", C::kFlashStatus, {0xBB, 4, 0x05, 4}, false},
        AcceptCase{"Serial", C::kSerialNumber, WithText({0xBB, 15, 0x06}, 12), true},
        AcceptCase{"SerialEleven", C::kSerialNumber, WithText({0xBB, 14, 0x06}, 11), false},
        AcceptCase{"Version", C::kFlashVersion, {0xBB, 6, 0x07, 'V', '1', 0}, true},
        AcceptCase{"VersionEmpty", C::kFlashVersion, {0xBB, 3, 0x07}, true},
        AcceptCase{"VersionFullBuffer", C::kFlashVersion, WithText({0xBB, 100, 0x07}, 97), true},
        AcceptCase{"VersionCut", C::kFlashVersion, {0xBB, 10, 0x07, 'V', '1'}, false},
        AcceptCase{"VersionWrongCommand", C::kFlashVersion, {0xBB, 5, 0x06, 'V', 0}, false},
        AcceptCase{"VersionLength101", C::kFlashVersion, WithText({0xBB, 101, 0x07}, 98), false},
        AcceptCase{"VersionLength2", C::kFlashVersion, {0xBB, 2, 0x07}, false},
        AcceptCase{"Crc", C::kFlashCrc, {0xBB, 5, 0x08, 0x34, 0x12}, true},
        AcceptCase{"CrcLength4", C::kFlashCrc, {0xBB, 4, 0x08, 0x34}, false},
        AcceptCase{"Protocol", C::kProtocolId, {0xBB, 4, 0x09, 7}, true},
        AcceptCase{"ProtocolLength0", C::kProtocolId, {0xBB, 0, 0x09, 7}, false},
        AcceptCase{"ProtocolLength1", C::kProtocolId, {0xBB, 1, 0x09, 7}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Numbers arrive low byte first: 0x34, 0x12 is 0x1234. The flash version ends at the first zero,
// so "V1" loses the X and Y behind it; without a zero, all 97 characters of a full frame are taken
// and the length must set the bound.
TEST(InfoValues, AreTakenFromTheReply) {
  EXPECT_EQ(ParseApplicationsReply(ReadReply({0xBB, 5, 0x01, 0x02, 0x01}).buffer,
                                   ReadReply({0xBB, 5, 0x01, 0x02, 0x01}).read),
            0x0102);
  const Reply crc = ReadReply({0xBB, 5, 0x08, 0x34, 0x12});
  EXPECT_EQ(ParseFlashCrcReply(crc.buffer, crc.read), 0x1234);
  const Reply boot = ReadReply({0xBB, 8, 0x04, 'B', '1', '.', '0', '2'});
  EXPECT_EQ(ParseBootRomVersionReply(boot.buffer, boot.read), "B1.02");
  const Reply version = ReadReply({0xBB, 8, 0x07, 'V', '1', 0, 'X', 'Y'});
  EXPECT_EQ(ParseFlashVersionReply(version.buffer, version.read), "V1");
  const Reply full = ReadReply(WithText({0xBB, 100, 0x07}, 97, 'Z'));
  EXPECT_EQ(ParseFlashVersionReply(full.buffer, full.read), std::string(97, 'Z'));
}

// Fixed widths: the CRC has four hexadecimal digits, the protocol id three decimal ones, enough
// for the 255 of a full byte.
TEST(InfoTexts, AreShownAsTheDialogShowsThem) {
  EXPECT_EQ(DeviceTypeText(), "ZAV");
  EXPECT_EQ(FlashStatusText(0), "UNKNOWN");
  EXPECT_EQ(FlashStatusText(1), "NG");
  EXPECT_EQ(FlashStatusText(3), "OK");
  EXPECT_EQ(FlashCrcText(0x1234), "0x1234");
  EXPECT_EQ(FlashCrcText(0x00AB), "0x00AB");
  EXPECT_EQ(ProtocolIdText(7), "007");
  EXPECT_EQ(ProtocolIdText(255), "255");
}

// The second byte counts the whole request: 3 for a bare command, 4 when the mode follows.
TEST(InfoRequests, AreAaLengthCommand) {
  EXPECT_EQ(InfoRequest(InfoCommand::kFlashCrc), (std::array<std::uint8_t, 3>{0xAA, 0x03, 0x08}));
  EXPECT_EQ(SwitchModeRequest(1), (std::array<std::uint8_t, 4>{0xAA, 0x04, 0x02, 0x01}));
}

}  // namespace
}  // namespace zav::suite
