/*
 * Feeds bytes straight into ValidatorEngine, with no terminal, clock or thread, and checks both
 * what comes back and what the engine remembers. Feed() returns the reply bytes together with the
 * reset, hang-up and chatter flags; Observed() shows the image and the requests taken so far.
 * Short requests are a code and a zero, blocks carry a two-byte length with the high byte first,
 * and frames begin with FC and end in a CRC with the low byte first. Unfinished requests, busy
 * polls and override counts carry over from one Feed() to the next, so the order of calls within a
 * test matters.
 */
#include "devices/validator/validator_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/case_name.h"
#include "validator/common/crc16_kermit.h"

namespace standin::validator_engine_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Puts D2 and the block's length in front of the block. The length has two bytes, so 3 gives 00 03
// and the limit of 30720 gives 78 00. No limit is enforced here, which lets a test send a block
// that is too long.
Bytes BlockRequest(const Bytes& block) {
  return Join({{0xD2, static_cast<std::uint8_t>(block.size() >> 8),
                static_cast<std::uint8_t>(block.size() & 0xFF)},
               block});
}

// The same size and seed give the same bytes each time, and different seeds give blocks that can
// be told apart.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

struct RequestCase {
  const char* name;
  Bytes request;
  Bytes reply;
};

// Each case runs on a new engine, so the replies are those of a device that has seen nothing
// before.
class EngineRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(EngineRequestTest, AnswersTheRequest) {
  ValidatorModel model;
  model.version_text = "ZAV-TEST 2.10";
  ValidatorEngine engine(model);
  const EngineOutput out = engine.Feed(GetParam().request);
  EXPECT_EQ(out.reply, GetParam().reply);
  EXPECT_FALSE(out.reset);
  EXPECT_FALSE(out.hang_up);
  // The request must be used up to its last byte, or the rest would be taken as the start of the
  // next one.
  EXPECT_FALSE(engine.HasPartialRequest());
  ASSERT_EQ(engine.Observed().request_codes.size(), 1u);
  EXPECT_EQ(engine.Observed().request_codes[0], GetParam().request[0]);
}

// The second byte, 13, is the number of characters in "ZAV-TEST 2.10", the version set in the test
// above.
const Bytes kVersionReply = Join({{0xE4, 13}, Bytes{'Z', 'A', 'V', '-', 'T', 'E', 'S', 'T', ' ', '2', '.', '1', '0'}});

// A block of zero bytes is refused with status 01. Ending a download with no data succeeds with
// CRC 0000, since this CRC starts at zero and no byte changes it. The empty frame has length 04,
// which counts FC, the length byte itself and the two CRC bytes, so 4 is the smallest valid
// length.
INSTANTIATE_TEST_SUITE_P(
    Requests, EngineRequestTest,
    ::testing::Values(RequestCase{"Status", {0xD0, 0x00}, {0xE0, 0x01, 0x00}},
                    RequestCase{"DownloadStart", {0xD1, 0x00}, {0xE1, 0x01, 0x00}},
                    RequestCase{"DataBlock", {0xD2, 0x00, 0x03, 0xAA, 0xBB, 0xCC}, {0xE2, 0x01, 0x00}},
                    RequestCase{"DataBlockOfZeroBytes", {0xD2, 0x00, 0x00}, {0xE2, 0x01, 0x01}},
                    RequestCase{"DownloadEndOfNothing", {0xD3, 0x00}, {0xE3, 0x03, 0x00, 0x00, 0x00}},
                    RequestCase{"Version", {0xD4, 0x00}, kVersionReply},
                    RequestCase{"ConnectionCheck", {0xDF, 0x00}, {0xE5, 0x01, 0xFF}},
                    // FC 05 01 with its CRC, echoed.
                    RequestCase{"Frame", {0xFC, 0x05, 0x01, 0xA6, 0x46}, {0xFC, 0x05, 0x01, 0xA6, 0x46}},
                    RequestCase{"EmptyFrame", {0xFC, 0x04, 0x8C, 0x93}, {0xFC, 0x04, 0x8C, 0x93}}),
    platform::testing::CaseName());

TEST(ValidatorEngine, ResetAnswersNothingAndCountsTheReset) {
  ValidatorEngine engine;
  const EngineOutput out = engine.Feed(Bytes{0x40, 0x00, 0xDF, 0x00});
  EXPECT_TRUE(out.reset);
  EXPECT_TRUE(out.reply.empty()) << "nothing for the reset, and the bytes after it are gone";
  EXPECT_EQ(engine.Observed().resets, 1u);
  EXPECT_FALSE(engine.HasPartialRequest());
  // The engine takes requests again right after a reset, with no further call in between.
  EXPECT_EQ(engine.Feed(Bytes{0xDF, 0x00}).reply, (Bytes{0xE5, 0x01, 0xFF}));
}

TEST(ValidatorEngine, StoresTwoBlocksAndReportsTheirCrcHighByteFirst) {
  ValidatorEngine engine;
  // The largest block allowed and a very short one, with different contents, so blocks stored in
  // the wrong order would show.
  const Bytes first = Pattern(kMaxBlockLength, 1);
  const Bytes second = Pattern(5, 2);
  Bytes stream = Join({{0xD1, 0x00}, BlockRequest(first), BlockRequest(second), {0xD3, 0x00}});
  // Delivered in uneven pieces, as a line does.
  Bytes replies;
  // The pieces grow as 1, 4, 13, 40, 121 and wrap round below 4098, so cuts fall inside headers,
  // blocks and between requests. The last piece is trimmed to what is left of the stream.
  for (std::size_t pos = 0, piece = 1; pos < stream.size(); pos += piece, piece = piece * 3 % 4097 + 1) {
    const std::size_t take = std::min(piece, stream.size() - pos);
    const EngineOutput out = engine.Feed(std::span(stream).subspan(pos, take));
    replies.insert(replies.end(), out.reply.begin(), out.reply.end());
  }
  const Bytes image = Join({first, second});
  const std::uint16_t crc = zav::Crc16Kermit(0, image);
  // The joined replies have to be the same however the stream was cut: one for the start, one for
  // each block, and the final one with the CRC.
  EXPECT_EQ(replies, Join({{0xE1, 0x01, 0x00, 0xE2, 0x01, 0x00, 0xE2, 0x01, 0x00},
                           {0xE3, 0x03, 0x00, static_cast<std::uint8_t>(crc >> 8),
                            static_cast<std::uint8_t>(crc & 0xFF)}}));
  EXPECT_EQ(engine.Observed().image, image);
  EXPECT_EQ(engine.Observed().image_crc, crc);
  EXPECT_EQ(engine.Observed().block_headers, (std::vector<Bytes>{{0xD2, 0x78, 0x00}, {0xD2, 0x00, 0x05}}));
  EXPECT_EQ(engine.Observed().request_codes, (Bytes{0xD1, 0xD2, 0xD2, 0xD3}));
}

TEST(ValidatorEngine, DownloadStartClearsTheImage) {
  ValidatorEngine engine;
  engine.Feed(BlockRequest({1, 2, 3}));
  engine.Feed(Bytes{0xD1, 0x00});
  EXPECT_TRUE(engine.Observed().image.empty());
  // A CRC of zero shows that the start request cleared the running CRC along with the stored
  // bytes.
  EXPECT_EQ(engine.Feed(Bytes{0xD3, 0x00}).reply, (Bytes{0xE3, 0x03, 0x00, 0x00, 0x00}));
}

TEST(ValidatorEngine, RefusesAnOversizedBlockWithoutStoringOrParsingIt) {
  ValidatorEngine engine;
  // The block's own bytes hold what would be requests: they must not be answered.
  Bytes block(kMaxBlockLength + 1, 0x00);
  // DF 00 is a complete connection check; if the engine read the refused block as requests, a
  // second reply would follow.
  block[0] = 0xDF;
  block[1] = 0x00;
  // The header says 78 01, one more than the limit. The engine still has to count off all 30721
  // bytes to find where the next request begins.
  const EngineOutput out = engine.Feed(BlockRequest(block));
  EXPECT_EQ(out.reply, (Bytes{0xE2, 0x01, 0x01}));
  EXPECT_TRUE(engine.Observed().image.empty());
}

TEST(ValidatorEngine, AnswersBusyForTheSetNumberOfPollsAfterEachBlock) {
  ValidatorModel model;
  model.busy_polls_after_block = 2;
  ValidatorEngine engine(model);
  // Polls once and picks out the state, the third byte. at() throws if the reply is too short.
  auto status = [&] { return engine.Feed(Bytes{0xD0, 0x00}).reply.at(2); };
  EXPECT_EQ(status(), 0) << "ready before any block";
  // The second round shows that each block starts the count again, and the second zero in each
  // round that the state then stays ready.
  for (int block = 0; block < 2; ++block) {
    engine.Feed(BlockRequest({9}));
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(status(), 0);
  }
}

struct OverrideCase {
  const char* name;
  // The fields are the request code, the reply, the number of requests to skip and the number to
  // change.
  ReplyOverride entry;
  std::vector<Bytes> replies;  // to five D0 00 in a row
};

class EngineOverrideTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(EngineOverrideTest, ReplacesTheChosenReplies) {
  ValidatorModel model;
  model.overrides = {GetParam().entry};
  ValidatorEngine engine(model);
  std::vector<Bytes> replies;
  // Five polls are enough to show the skipped replies, the changed ones and the return to the
  // ordinary answer.
  for (int i = 0; i < 5; ++i) replies.push_back(engine.Feed(Bytes{0xD0, 0x00}).reply);
  EXPECT_EQ(replies, GetParam().replies);
}

const Bytes kReady{0xE0, 0x01, 0x00};
const Bytes kLong{0xE0, 0x02, 0x00, 0x10};

// With skip 1 and times 2, the first poll is answered normally, the second and third get the long
// reply, and the fourth and fifth are normal again. Times -1 sets no limit, 0 changes nothing, and
// an entry for another code leaves the polls alone.
INSTANTIATE_TEST_SUITE_P(
    Overrides, EngineOverrideTest,
    ::testing::Values(OverrideCase{"Always", {0xD0, kLong, 0, -1}, {kLong, kLong, kLong, kLong, kLong}},
                    OverrideCase{"SkipOneTwice", {0xD0, kLong, 1, 2}, {kReady, kLong, kLong, kReady, kReady}},
                    OverrideCase{"SilenceAfterTwo", {0xD0, {}, 2, -1}, {kReady, kReady, {}, {}, {}}},
                    OverrideCase{"ZeroTimes", {0xD0, kLong, 0, 0}, {kReady, kReady, kReady, kReady, kReady}},
                    OverrideCase{"OtherCode", {0xDF, {}, 0, -1}, {kReady, kReady, kReady, kReady, kReady}}),
    platform::testing::CaseName());

TEST(ValidatorEngine, AnOverriddenRequestStillActs) {
  ValidatorModel model;
  // Only the reply is replaced, and only once: the host is told that the block was refused, yet
  // its bytes 1 and 2 end up in the image.
  model.overrides = {{0xD2, {0xE2, 0x01, 0x01}, 0, 1}};
  ValidatorEngine engine(model);
  EXPECT_EQ(engine.Feed(BlockRequest({1, 2})).reply, (Bytes{0xE2, 0x01, 0x01}));
  EXPECT_EQ(engine.Feed(BlockRequest({3})).reply, (Bytes{0xE2, 0x01, 0x00}));
  EXPECT_EQ(engine.Observed().image, (Bytes{1, 2, 3}));
}

TEST(ValidatorEngine, SetModelRestartsTheOverrideCounts) {
  ValidatorModel model;
  // Skips one request and silences the next, after which the entry is used up.
  model.overrides = {{0xDF, {}, 1, 1}};
  ValidatorEngine engine(model);
  EXPECT_FALSE(engine.Feed(Bytes{0xDF, 0x00}).reply.empty());
  EXPECT_TRUE(engine.Feed(Bytes{0xDF, 0x00}).reply.empty());
  // Even the same model starts the counts again. If they carried on, the entry would stay used up
  // and the fourth check would be answered.
  engine.SetModel(model);
  EXPECT_FALSE(engine.Feed(Bytes{0xDF, 0x00}).reply.empty());
  EXPECT_TRUE(engine.Feed(Bytes{0xDF, 0x00}).reply.empty());
}

TEST(ValidatorEngine, SilentAnswersNothingButStillActs) {
  ValidatorModel model;
  model.silent = true;
  ValidatorEngine engine(model);
  const EngineOutput out =
      engine.Feed(Join({{0xDF, 0x00, 0xD0, 0x00}, BlockRequest({7}), {0xFC, 0x05, 0x01, 0xA6, 0x46}}));
  EXPECT_TRUE(out.reply.empty());
  EXPECT_EQ(engine.Observed().image, Bytes{7});
  EXPECT_EQ(engine.Observed().request_codes, (Bytes{0xDF, 0xD0, 0xD2, 0xFC}));
  // The reset is reported as a flag and not as a reply, so silence does not hide it.
  EXPECT_TRUE(engine.Feed(Bytes{0x40, 0x00}).reset);
}

struct GarbageCase {
  const char* name;
  Bytes input;
  Bytes reply;
};

class EngineGarbageTest : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(EngineGarbageTest, DropsWhatIsNoRequestAndResynchronises) {
  ValidatorEngine engine;
  EXPECT_EQ(engine.Feed(GetParam().input).reply, GetParam().reply);
  // Nothing may be left waiting, or the next real request would be taken as the rest of the
  // garbage.
  EXPECT_FALSE(engine.HasPartialRequest());
}

// After a bad start the engine drops as little as it can and looks again. In D0 D0 00 the first D0
// lacks its zero and goes, and the second starts a valid poll. Frame lengths 00 and 03 lie below
// the smallest frame of 4, so the engine does not wait for a frame and the DF 00 behind them is
// answered.
INSTANTIATE_TEST_SUITE_P(
    Garbage, EngineGarbageTest,
    ::testing::Values(GarbageCase{"UnknownCodes", {0x00, 0x13, 0xE5, 0xAA, 0x03, 0x00}, {}},
                    GarbageCase{"CodeWithoutZero", {0xD0, 0xD0, 0x00}, {0xE0, 0x01, 0x00}},
                    GarbageCase{"ResetWithArgument", {0x40, 0x01, 0xDF, 0x00}, {0xE5, 0x01, 0xFF}},
                    GarbageCase{"ShortLengthFrame", {0xFC, 0x03, 0xDF, 0x00}, {0xE5, 0x01, 0xFF}},
                    GarbageCase{"ZeroLengthFrame", {0xFC, 0x00, 0xDF, 0x00}, {0xE5, 0x01, 0xFF}},
                    // A frame with a wrong CRC is dropped whole: the D0 00 inside it is data.
                    GarbageCase{"FrameWithWrongCrc", {0xFC, 0x06, 0xD0, 0x00, 0x12, 0x34, 0xDF, 0x00},
                                {0xE5, 0x01, 0xFF}},
                    // A 0xFC inside a frame is data; the CRC still holds.
                    GarbageCase{"SyncInsideFrame", {0xFC, 0x05, 0xFC, 0xCC, 0x6A}, {0xFC, 0x05, 0xFC, 0xCC, 0x6A}}),
    platform::testing::CaseName());

TEST(ValidatorEngine, AFrameWithAWrongCrcIsNotRecorded) {
  ValidatorEngine engine;
  // The right CRC bytes in the wrong order. The engine must refuse them and record neither the
  // frame nor its code.
  engine.Feed(Bytes{0xFC, 0x05, 0x01, 0x46, 0xA6});
  EXPECT_TRUE(engine.Observed().framed_requests.empty());
  EXPECT_TRUE(engine.Observed().request_codes.empty());
  engine.Feed(Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46});
  EXPECT_EQ(engine.Observed().framed_requests, (std::vector<Bytes>{{0xFC, 0x05, 0x01, 0xA6, 0x46}}));
}

TEST(ValidatorEngine, KeepsAPartialRequestUntilDropped) {
  ValidatorEngine engine;
  // The header announces 16 bytes and only two arrive, so the engine keeps waiting without
  // answering.
  EXPECT_TRUE(engine.Feed(Bytes{0xD2, 0x00, 0x10, 1, 2}).reply.empty());
  EXPECT_TRUE(engine.HasPartialRequest());
  // Without this call, DF 00 would be taken as the third and fourth bytes of the block and get no
  // answer.
  engine.DropPartialRequest();
  EXPECT_EQ(engine.Feed(Bytes{0xDF, 0x00}).reply, (Bytes{0xE5, 0x01, 0xFF}));
  // The two bytes that did arrive were never part of a finished block, so they are not in the
  // image.
  EXPECT_TRUE(engine.Observed().image.empty());
}

struct FrameFaultCase {
  const char* name;
  FramedFault fault;
  Bytes answer;
  // True where the engine asks for chatter.
  bool chatter;
};

class EngineFrameFaultTest : public ::testing::TestWithParam<FrameFaultCase> {};

TEST_P(EngineFrameFaultTest, AnswersAFrameAsTheFaultSays) {
  ValidatorModel model;
  model.framed_fault = GetParam().fault;
  ValidatorEngine engine(model);
  const EngineOutput out = engine.Feed(Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46});
  EXPECT_EQ(out.reply, GetParam().answer);
  EXPECT_EQ(out.chatter, GetParam().chatter);
}

// No answer is set in the model, so the faults work on an echo of the request. The cut one ends
// after 05, which still announces the full frame, and the noise comes in front of a frame that is
// itself intact. For chatter the engine returns the flag and no bytes, so producing them is left
// to the caller.
INSTANTIATE_TEST_SUITE_P(
    Faults, EngineFrameFaultTest,
    ::testing::Values(FrameFaultCase{"None", FramedFault::kNone, {0xFC, 0x05, 0x01, 0xA6, 0x46}, false},
                    FrameFaultCase{"Silent", FramedFault::kSilent, {}, false},
                    FrameFaultCase{"SwapCrc", FramedFault::kSwapCrc, {0xFC, 0x05, 0x01, 0x46, 0xA6}, false},
                    FrameFaultCase{"Cut", FramedFault::kCutAfterLength, {0xFC, 0x05}, false},
                    FrameFaultCase{"Noise", FramedFault::kNoiseBeforeSync,
                                   {0x00, 0x55, 0xAA, 0x03, 0xFC, 0x05, 0x01, 0xA6, 0x46}, false},
                    FrameFaultCase{"Chatter", FramedFault::kChatter, {}, true}),
    platform::testing::CaseName());

TEST(ValidatorEngine, ChatterEndsWithTheNextBytes) {
  ValidatorModel model;
  model.framed_fault = FramedFault::kChatter;
  ValidatorEngine engine(model);
  // The byte after the frame ends the chatter within the same call. It need not complete a
  // request: D0 only begins one, and 77 in the next line is no request code at all.
  EXPECT_FALSE(engine.Feed(Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46, 0xD0}).chatter);
  EXPECT_FALSE(engine.Feed(Bytes{0xFC, 0x05, 0x01, 0xA6, 0x46, 0x77}).chatter);
}

TEST(ValidatorEngine, BuildsTheAnswerFrameFromTheModel) {
  ValidatorModel model;
  // The function is given the data alone, 21 22, and returns the new data 10 21 22. The engine
  // adds FC, the length and the CRC.
  model.framed_answer = [](const Bytes& data) { return Join({{0x10}, data}); };
  ValidatorEngine engine(model);
  const Bytes request = MakeFrame(Bytes{0x21, 0x22});
  EXPECT_EQ(engine.Feed(request).reply, MakeFrame(Bytes{0x10, 0x21, 0x22}));
}

TEST(ValidatorEngine, MakeFrameCutsDataThatLngCannotCount) {
  // The length byte counts the whole frame, so at most 255 bytes fit: four of framing and 251 of
  // data. The other 49 of the 300 are cut off.
  const Bytes frame = MakeFrame(Bytes(300, 0x11));
  ASSERT_EQ(frame.size(), 255u);
  EXPECT_EQ(frame[1], 255);
  // The CRC covers the first 253 bytes, sync and length included, and follows with its low byte
  // first.
  const std::uint16_t crc = zav::Crc16Kermit(0, std::span(frame).first(253));
  EXPECT_EQ(frame[253], crc & 0xFF);
  EXPECT_EQ(frame[254], crc >> 8);
}

TEST(ValidatorEngine, HangsUpWhenTheByteCountIsReachedAndAnswersNothingMore) {
  ValidatorModel model;
  model.disconnect_after_bytes = 5;
  ValidatorEngine engine(model);
  EXPECT_EQ(engine.Feed(Bytes{0xDF, 0x00}).reply, (Bytes{0xE5, 0x01, 0xFF}));
  // Two bytes were used by the check, so the third of these four is the fifth in all. The poll
  // completed by the fourth byte is recorded, but its reply is dropped because the line goes down
  // within the same call.
  const EngineOutput out = engine.Feed(Bytes{0xD0, 0x00, 0xD0, 0x00});
  EXPECT_TRUE(out.hang_up);
  EXPECT_TRUE(out.reply.empty());
  EXPECT_EQ(engine.Observed().request_codes, (Bytes{0xDF, 0xD0})) << "the fifth byte completed no request";
  // Starts the byte count again, as a device does that has been plugged in anew.
  engine.NewLine();
  EXPECT_FALSE(engine.Feed(Bytes{0xDF, 0x00}).hang_up) << "a fresh line counts from zero";
}

TEST(ValidatorEngine, DisconnectAfterZeroBytesHangsUpOnTheFirstByte) {
  ValidatorModel model;
  model.disconnect_after_bytes = 0;
  ValidatorEngine engine(model);
  // No byte has arrived yet, so even a limit of zero does not hang up here.
  EXPECT_FALSE(engine.Feed({}).hang_up);
  EXPECT_TRUE(engine.Feed(Bytes{0xDF}).hang_up);
  // The byte that triggers the hang-up is not taken in as part of a request.
  EXPECT_TRUE(engine.Observed().request_codes.empty());
}

TEST(ValidatorEngine, SurvivesRandomBytesAndStillAnswersTheConnectionCheck) {
  ValidatorModel model;
  model.busy_polls_after_block = 1;
  // The odd counts let an override begin and run out in the middle of the random stream.
  model.overrides = {{0xD4, {0xE4, 0x00}, 3, 5}};
  ValidatorEngine engine(model);
  // The fixed seed makes each run the same, so a failure can be repeated.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> length(1, 96);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> bias(0, 7);
  constexpr std::uint8_t kCodes[] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xDF, 0x40, 0xFC, 0x00};
  // Nine entries, matching the % 9 below. About three bytes in eight come from this table; purely
  // random bytes would seldom form a whole request.
  for (int buffer = 0; buffer < 4000; ++buffer) {
    Bytes bytes(length(random));
    // Many request codes and zeros, so the parser is driven down every path.
    for (auto& b : bytes) b = bias(random) < 3 ? kCodes[byte(random) % 9] : static_cast<std::uint8_t>(byte(random));
    const EngineOutput out = engine.Feed(bytes);
    if (out.hang_up) engine.NewLine();
    // At most 96 bytes go in per round, so the image can never hold more than 4000 times 96. A
    // larger one would mean that bytes were stored twice.
    EXPECT_LE(engine.Observed().image.size(), std::size_t{4000} * 96);
  }
  // The stream may have ended inside a block or frame, which would swallow the check that follows.
  engine.DropPartialRequest();
  EXPECT_EQ(engine.Feed(Bytes{0xDF, 0x00}).reply, (Bytes{0xE5, 0x01, 0xFF}));
  // The CRC kept by the engine must still match one worked out afresh over the stored image,
  // whatever mix of starts and blocks came before.
  EXPECT_EQ(engine.Observed().image_crc, zav::Crc16Kermit(0, engine.Observed().image));
}

}  // namespace
}  // namespace standin::validator_engine_test
