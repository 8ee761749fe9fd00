// Frame reading and reply acceptance on in-memory byte streams.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/case_name.h"
#include "validator/common/download_protocol.h"

namespace zav::download_reply_test {
namespace {

// The device's reply stream: each read takes what is asked for, or what is left (a time-out).
class ByteStream {
 public:
  // `failing_read` is the zero-based number of the read that fails: 0 is the head, 1 the data.
  // Left empty, every read succeeds.
  explicit ByteStream(std::vector<std::uint8_t> bytes, std::optional<int> failing_read = {})
      : bytes_(std::move(bytes)), failing_read_(failing_read) {}

  // The returned reader keeps a pointer to this stream, so the stream must outlive it and must not
  // be moved meanwhile.
  ByteReader Reader() {
    return [this](std::span<std::uint8_t> into) {
      platform::IoResult result;
      // A failing read takes nothing from the stream, so Consumed() still shows what the earlier
      // reads took.
      if (failing_read_ && reads_++ == *failing_read_) {
        result.error = std::make_error_code(std::errc::io_error);
        return result;
      }
      // At the end of the bytes this gives a count of 0 without an error, which is how a time-out
      // looks to the frame reader.
      result.count = std::min(into.size(), bytes_.size() - position_);
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), result.count, into.begin());
      position_ += result.count;
      return result;
    };
  }
  std::size_t Consumed() const { return position_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<int> failing_read_;
  int reads_ = 0;
  std::size_t position_ = 0;
};

// As the count byte is independent of the data sent, Frame(0xE4, 10, 8) stands for a reply that
// breaks off two bytes early.
std::vector<std::uint8_t> Frame(std::uint8_t code, std::size_t count, std::size_t data_bytes) {
  std::vector<std::uint8_t> frame{code, static_cast<std::uint8_t>(count)};
  for (std::size_t i = 0; i < data_bytes; ++i) frame.push_back(static_cast<std::uint8_t>('a' + i % 26));
  return frame;
}

struct FrameCase {
  const char* name;
  std::vector<std::uint8_t> stream;
  std::size_t capacity;
  std::optional<int> failing_read;
  FrameResult result;
  // What was stored in the buffer; `consumed` is what left the stream. The two differ when the
  // rest of an overlong frame is read and thrown away.
  std::size_t bytes_read;
  std::size_t consumed;
};

class ReadFrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ReadFrameTable, ResultBytesReadAndNothingPastTheBuffer) {
  const FrameCase& c = GetParam();
  ByteStream stream(c.stream, c.failing_read);
  constexpr std::uint8_t kGuard = 0xA5;
  // The 16 bytes behind the buffer keep the guard value unless something writes past the end. The
  // count byte comes from the device and can ask for up to 255 data bytes, so it must not decide
  // how much is stored.
  std::vector<std::uint8_t> memory(c.capacity + 16, kGuard);
  const FrameRead read = ReadFrameFrom(stream.Reader(), std::span(memory).first(c.capacity));
  EXPECT_EQ(read.result, c.result);
  EXPECT_EQ(read.bytes_read, c.bytes_read);
  EXPECT_EQ(stream.Consumed(), c.consumed);
  for (std::size_t i = c.capacity; i < memory.size(); ++i) ASSERT_EQ(memory[i], kGuard) << i;
}

// A buffer under 100 bytes is refused before anything is read. A frame takes 2 + count bytes, so
// count 98 just fills 100, while count 99 stores 100 and consumes 101, leaving the stream at the
// next frame. If the data ends before the buffer is full (count 200, 50 sent), there is nothing to
// drain and 52 is both numbers. ShortData is kOk with 10 bytes read: the reader reports the
// length, and the parsers decide whether it is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFrameTable,
    ::testing::Values(
        FrameCase{"BufferUnder100", Frame(0xE0, 1, 1), 99, {}, FrameResult::kBufferTooSmall, 0, 0},
        FrameCase{"Silence", {}, 100, {}, FrameResult::kShort, 0, 0},
        FrameCase{"OneByte", {0xE0}, 100, {}, FrameResult::kShort, 1, 1},
        FrameCase{"CountZero", {0xE0, 0x00, 0x11}, 100, {}, FrameResult::kZeroCount, 2, 2},
        FrameCase{"ThreeBytes", {0xE0, 0x01, 0x00, 0x99}, 100, {}, FrameResult::kOk, 3, 3},
        FrameCase{"ShortData", Frame(0xE4, 10, 8), 100, {}, FrameResult::kOk, 10, 10},
        FrameCase{"HeadReadFails", Frame(0xE0, 1, 1), 100, 0, FrameResult::kReadFailed, 0, 0},
        FrameCase{"DataReadFails", Frame(0xE0, 1, 1), 100, 1, FrameResult::kReadFailed, 2, 2},
        FrameCase{"Count98Fits", Frame(0xE4, 98, 98), 100, {}, FrameResult::kOk, 100, 100},
        FrameCase{"Count99Drained", Frame(0xE4, 99, 99), 100, {}, FrameResult::kTooLong, 100, 101},
        FrameCase{"Count200Drained", Frame(0xE4, 200, 200), 100, {}, FrameResult::kTooLong, 100, 202},
        FrameCase{"Count255Drained", Frame(0xE4, 255, 255), 100, {}, FrameResult::kTooLong, 100, 257},
        FrameCase{"Count200ShortNoDrain", Frame(0xE4, 200, 50), 100, {}, FrameResult::kTooLong, 52, 52},
        FrameCase{"LargerBufferTakesCount200", Frame(0xE4, 200, 200), 300, {}, FrameResult::kOk, 202, 202}),
    platform::testing::CaseName());

// Each request's parser on a reply stream: result, and the status or CRC it gives back.
enum class Request { kStatus, kStart, kBlockAck, kEnd, kVersion, kConnection };

struct ReplyCase {
  const char* name;
  Request request;
  std::vector<std::uint8_t> reply;
  RequestResult result;
  std::uint16_t value = 0;  // status, or the CRC of the end confirmation
};

struct Parsed {
  RequestResult result;
  std::uint16_t value;
};

// Goes through the real frame reader first, so a parser gets the same pair of buffer and FrameRead
// as in a transfer. The version text comes back through `version`; requests without a status or
// CRC give the value 0.
Parsed Parse(Request request, const std::vector<std::uint8_t>& stream_bytes,
             std::array<std::uint8_t, kVersionBufferSize>& version) {
  ByteStream stream(stream_bytes);
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrameFrom(stream.Reader(), reply);
  switch (request) {
    case Request::kStatus: {
      const auto r = ParseStatusReply(reply, read);
      return {r.result, r.status};
    }
    case Request::kStart: {
      const auto r = ParseDownloadStartReply(reply, read);
      return {r.result, r.status};
    }
    case Request::kBlockAck: {
      const auto r = ParseBlockAckReply(reply, read);
      return {r.result, r.status};
    }
    case Request::kEnd: {
      const auto r = ParseDownloadEndReply(reply, read);
      return {r.result, r.crc};
    }
    case Request::kVersion: return {ParseVersionReply(reply, read, version), 0};
    case Request::kConnection: return {ParseConnectionCheckReply(reply, read), 0};
  }
  // Reached for a value outside the enumeration alone, as every enumerator returns above.
  return {};
}

class ReplyAcceptance : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyAcceptance, ResultAndValue) {
  const ReplyCase& c = GetParam();
  std::array<std::uint8_t, kVersionBufferSize> version{};
  const Parsed parsed = Parse(c.request, c.reply, version);
  EXPECT_EQ(parsed.result, c.result);
  // On a failed reply the value is left unchecked, so the table gives none for those cases.
  if (c.result == RequestResult::kDone) {
    EXPECT_EQ(parsed.value, c.value);
  }
}

constexpr RequestResult kDone = RequestResult::kDone;
constexpr RequestResult kWrong = RequestResult::kWrongReply;

// The two-byte form with the marker 0x10 is accepted for the status request; the same form in a
// start reply is wrong. BlockRefused is kDone with value 1: this parser accepts the reply and
// hands the refusal on, and it is the transfer that fails on it. The cut replies (StatusLongCut,
// EndCut, VersionEightOfTen) have the right code and count but fewer bytes than the count
// promises. ConnectionAlive needs the data byte 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyAcceptance,
    ::testing::Values(ReplyCase{"StatusReady", Request::kStatus, {0xE0, 0x01, 0x00}, kDone, 0},
                      ReplyCase{"StatusBusy", Request::kStatus, {0xE0, 0x01, 0x01}, kDone, 1},
                      ReplyCase{"StatusTwo", Request::kStatus, {0xE0, 0x01, 0x02}, kWrong},
                      ReplyCase{"StatusLongReady", Request::kStatus, {0xE0, 0x02, 0x00, 0x10}, kDone, 0},
                      ReplyCase{"StatusLongBusy", Request::kStatus, {0xE0, 0x02, 0x01, 0x10}, kDone, 1},
                      ReplyCase{"StatusLongWrongMarker", Request::kStatus, {0xE0, 0x02, 0x00, 0x11}, kWrong},
                      ReplyCase{"StatusLongCut", Request::kStatus, {0xE0, 0x02, 0x00}, kWrong},
                      ReplyCase{"StatusThreeData", Request::kStatus, {0xE0, 0x03, 0x00, 0x10, 0x00}, kWrong},
                      ReplyCase{"StatusWrongCode", Request::kStatus, {0xE5, 0x01, 0x00}, kWrong},
                      ReplyCase{"StatusCountZero", Request::kStatus, {0xE0, 0x00}, kWrong},
                      ReplyCase{"StatusSilence", Request::kStatus, {}, kWrong},
                      ReplyCase{"StartReady", Request::kStart, {0xE1, 0x01, 0x00}, kDone, 0},
                      ReplyCase{"StartBusy", Request::kStart, {0xE1, 0x01, 0x01}, kDone, 1},
                      ReplyCase{"StartStatusTwo", Request::kStart, {0xE1, 0x01, 0x02}, kWrong},
                      ReplyCase{"StartLongForm", Request::kStart, {0xE1, 0x02, 0x00, 0x10}, kWrong},
                      ReplyCase{"BlockTaken", Request::kBlockAck, {0xE2, 0x01, 0x00}, kDone, 0},
                      ReplyCase{"BlockRefused", Request::kBlockAck, {0xE2, 0x01, 0x01}, kDone, 1},
                      ReplyCase{"BlockWrongCode", Request::kBlockAck, {0xE0, 0x01, 0x00}, kWrong},
                      ReplyCase{"EndCrc", Request::kEnd, {0xE3, 0x03, 0x00, 0x12, 0x34}, kDone, 0x1234},
                      ReplyCase{"EndStatusOne", Request::kEnd, {0xE3, 0x03, 0x01, 0x12, 0x34}, kWrong},
                      ReplyCase{"EndCut", Request::kEnd, {0xE3, 0x03, 0x00, 0x12}, kWrong},
                      ReplyCase{"EndCountTwo", Request::kEnd, {0xE3, 0x02, 0x00, 0x12}, kWrong},
                      ReplyCase{"VersionWhole", Request::kVersion, Frame(0xE4, 10, 10), kDone},
                      ReplyCase{"VersionEightOfTen", Request::kVersion, Frame(0xE4, 10, 8), kWrong},
                      ReplyCase{"VersionWrongCode", Request::kVersion, Frame(0xE0, 10, 10), kWrong},
                      ReplyCase{"VersionCountZero", Request::kVersion, {0xE4, 0x00}, kWrong},
                      ReplyCase{"VersionLongest", Request::kVersion, Frame(0xE4, 98, 98), kDone},
                      ReplyCase{"VersionCount200", Request::kVersion, Frame(0xE4, 200, 200), kWrong},
                      ReplyCase{"ConnectionAlive", Request::kConnection, {0xE5, 0x01, 0xFF}, kDone},
                      ReplyCase{"ConnectionZero", Request::kConnection, {0xE5, 0x01, 0x00}, kWrong},
                      ReplyCase{"ConnectionWrongCode", Request::kConnection, {0xE0, 0x01, 0xFF}, kWrong},
                      ReplyCase{"ConnectionCount200", Request::kConnection, Frame(0xE5, 200, 200), kWrong}),
    platform::testing::CaseName());

TEST(VersionReply, CopiesTheTextBoundedByTheOutput) {
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const std::string text = "ZAV-SIM V1.00";
  reply[0] = kVersionReply;
  reply[1] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), reply.begin() + 2);
  // Built by hand instead of by the frame reader: 13 bytes of text and the 2 head bytes, 15 in
  // all.
  const FrameRead read{FrameResult::kOk, text.size() + 2};

  std::array<std::uint8_t, kVersionBufferSize> whole{};
  ASSERT_EQ(ParseVersionReply(reply, read, whole), RequestResult::kDone);
  // The parser is given the zero-filled array, so the bytes behind the text end the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.data())), text);

  std::array<std::uint8_t, 5> small{};
  ASSERT_EQ(ParseVersionReply(reply, read, small), RequestResult::kDone);
  // An output that is too small is not an error: the text is cut to its 5 bytes. They leave no
  // room for a terminator, so the string is built from the range.
  EXPECT_EQ(std::string(small.begin(), small.end()), "ZAV-S");
}

TEST(ReplyParsers, ByteCountBeyondTheBufferIsWrong) {
  const std::array<std::uint8_t, 3> reply{0xE5, 0x01, 0xFF};
  // The bytes themselves are a correct reply, but the claimed length of 4 exceeds the 3 the buffer
  // has. A parser that trusted the number could read past the end.
  EXPECT_EQ(ParseConnectionCheckReply(reply, FrameRead{FrameResult::kOk, 4}), RequestResult::kWrongReply);
  // A frame marked as too long is refused even if its first bytes would pass.
  EXPECT_EQ(ParseConnectionCheckReply(reply, FrameRead{FrameResult::kTooLong, 3}),
            RequestResult::kWrongReply);
  // The same bytes with a matching length are accepted, so the two refusals above come from the
  // FrameRead and not from the content.
  EXPECT_EQ(ParseConnectionCheckReply(reply, FrameRead{FrameResult::kOk, 3}), RequestResult::kDone);
}

}  // namespace
}  // namespace zav::download_reply_test
