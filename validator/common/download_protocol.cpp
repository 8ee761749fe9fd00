/*
 * Speaks the validator's request and reply protocol over a serial channel. A request is two bytes,
 * code and argument; a reply is a code, a count and that many bytes, read into a fixed buffer and
 * then checked by a parser that accepts only the exact shape it expects. Opening the port ends
 * with a probe, and the port stays open only if that is answered. A download sends its blocks one
 * at a time, each acknowledged and followed by status polling until the validator is ready. One
 * mutex orders opening and releasing the channel against a cancel from another thread.
 */
#include "validator/common/download_protocol.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <type_traits>

namespace zav {
namespace {

constexpr std::size_t kFrameHeadSize = 2;
// The most a one-byte count can announce, so the discard buffer sized by it holds any excess.
constexpr std::size_t kLargestCount = 255;
constexpr std::uint8_t kStatusReady = 0;
constexpr std::uint8_t kStatusBusy = 1;
constexpr std::uint8_t kStatusReplyMarker = 0x10;
constexpr std::uint8_t kConnectionAlive = 0xFF;
constexpr auto kBusyPollInterval = std::chrono::milliseconds(50);

// The reply as read, or an empty span when the read failed or overran the buffer it reports on.
std::span<const std::uint8_t> ReadReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  // Parsers test the length first, so the empty span makes them refuse a failed read without
  // looking at its bytes.
  if (read.result != FrameResult::kOk || read.bytes_read > reply.size()) return {};
  return reply.first(read.bytes_read);
}

bool IsStatusByte(std::uint8_t status) { return status == kStatusReady || status == kStatusBusy; }

// code 01 s, s 0 or 1.
StatusReply ParseOneStatusByte(std::span<const std::uint8_t> frame, std::uint8_t code) {
  if (frame.size() != 3 || frame[0] != code || frame[1] != 1 || !IsStatusByte(frame[2])) return {};
  return {RequestResult::kDone, frame[2]};
}

}  // namespace

// Reads the two-byte head first, because only its count tells how much more to ask for. Read
// errors, short heads, zero counts and oversized frames each get their own result, with the number
// of bytes that reached the buffer.
FrameRead ReadFrameFrom(const ByteReader& read, std::span<std::uint8_t> buffer) {
  if (buffer.size() < kReplyBufferSize) return {FrameResult::kBufferTooSmall, 0};
  const platform::IoResult head = read(buffer.first(kFrameHeadSize));
  if (!head) return {FrameResult::kReadFailed, head.count};
  if (head.count < kFrameHeadSize) return {FrameResult::kShort, head.count};
  const std::size_t count = buffer[1];
  if (count == 0) return {FrameResult::kZeroCount, kFrameHeadSize};

  const std::size_t room = buffer.size() - kFrameHeadSize;
  const std::size_t wanted = std::min(count, room);
  const platform::IoResult body = read(buffer.subspan(kFrameHeadSize, wanted));
  const std::size_t bytes_read = kFrameHeadSize + body.count;
  if (!body) return {FrameResult::kReadFailed, bytes_read};
  if (count > room) {
    // Reads the excess off the line so that it is not taken for the start of the next reply. With
    // a count of 200 and room for 98, 102 bytes are dropped. If the body itself came up short,
    // there is no excess to fetch.
    if (body.count == wanted) {
      std::array<std::uint8_t, kLargestCount> discard{};
      read(std::span(discard).first(count - room));
    }
    return {FrameResult::kTooLong, bytes_read};
  }
  // A body shorter than its count also ends up here as kOk; the parsers catch it by comparing the
  // frame's length with its count.
  return {FrameResult::kOk, bytes_read};
}

// Accepts two shapes: code 02 s 10, and the shorter code 01 s. In both, s must be 0 or 1.
StatusReply ParseStatusReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  const auto frame = ReadReply(reply, read);
  if (frame.size() == 4 && frame[0] == kStatusReply && frame[1] == 2 && IsStatusByte(frame[2]) &&
      frame[3] == kStatusReplyMarker) {
    return {RequestResult::kDone, frame[2]};
  }
  return ParseOneStatusByte(frame, kStatusReply);
}

StatusReply ParseDownloadStartReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  return ParseOneStatusByte(ReadReply(reply, read), kDownloadStartReply);
}

StatusReply ParseBlockAckReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  return ParseOneStatusByte(ReadReply(reply, read), kDataBlockReply);
}

CrcReply ParseDownloadEndReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  const auto frame = ReadReply(reply, read);
  if (frame.size() != 5 || frame[0] != kDownloadEndReply || frame[1] != 3 || frame[2] != 0) return {};
  // The CRC arrives high byte first: 21 89 gives 0x2189.
  return {RequestResult::kDone, frame[2], static_cast<std::uint16_t>(frame[3] << 8 | frame[4])};
}

RequestResult ParseVersionReply(std::span<const std::uint8_t> reply, const FrameRead& read,
                                std::span<std::uint8_t> output) {
  const auto frame = ReadReply(reply, read);
  if (frame.size() < kFrameHeadSize || frame[0] != kVersionReply) return RequestResult::kWrongReply;
  const std::size_t count = frame[1];
  if (frame.size() != count + kFrameHeadSize) return RequestResult::kWrongReply;
  const auto text = frame.subspan(kFrameHeadSize);
  // Text longer than output is cut, and shorter text leaves the rest of output untouched. No
  // terminator is added and the length is not reported, so a caller should clear output
  // beforehand.
  std::copy_n(text.begin(), std::min(text.size(), output.size()), output.begin());
  return RequestResult::kDone;
}

RequestResult ParseConnectionCheckReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  const auto frame = ReadReply(reply, read);
  const bool alive =
      frame.size() == 3 && frame[0] == kConnectionCheckReply && frame[1] == 1 && frame[2] == kConnectionAlive;
  return alive ? RequestResult::kDone : RequestResult::kWrongReply;
}

ProbeResult ProbeResultOf(RequestResult request_result) {
  switch (request_result) {
    case RequestResult::kDone: return ProbeResult::kAnswered;
    case RequestResult::kWriteFailed: return ProbeResult::kWriteFailed;
    case RequestResult::kWrongReply: break;
  }
  // Silence, a garbled frame and a wrong code all arrive as kWrongReply, so a probe reports them
  // alike as no answer.
  return ProbeResult::kNoAnswer;
}

ValidatorConnection::ValidatorConnection(const platform::Clock& clock, platform::SerialOpener opener)
    : clock_(clock), opener_(opener ? std::move(opener) : platform::serial_port_opener(clock)) {}

ValidatorConnection::~ValidatorConnection() { ClosePort(); }

// Both tests are needed: after Cancel the channel object still exists but is closed.
bool ValidatorConnection::IsOpen() const { return channel_ && channel_->is_open(); }

ProbeResult ValidatorConnection::OpenPortAndProbe(ProbeKind kind, bool long_timeouts) {
  return OpenPortAndProbe(kind, long_timeouts ? kLongTimeouts : kNormalTimeouts);
}

bool ValidatorConnection::OpenChannel() {
  // Holding the lock across the check and the opening leaves no gap for Cancel: it either comes
  // first and the port is not opened, or it waits and then finds the channel to close.
  const std::lock_guard lock(open_mutex_);
  if (cancelled_) return false;
  platform::OpenedChannel opened = opener_(current_port_name_);
  channel_ = std::move(opened.channel);
  return channel_ != nullptr;
}

ProbeResult ValidatorConnection::OpenPortAndProbe(ProbeKind kind, const platform::CommTimeouts& timeouts) {
  ClosePort();
  // Tells a port that could not be opened, or was cancelled, from a silent validator, since both
  // return kNoAnswer.
  last_open_failed_ = !OpenChannel();
  if (last_open_failed_) return ProbeResult::kNoAnswer;
  channel_->purge(platform::kPurgeAll);
  channel_->clear_comm_error();
  // Refused for anything that is not a terminal, so nothing is ever written to such a name.
  if (channel_->set_timeouts(timeouts)) {
    ClosePort();
    return ProbeResult::kNoAnswer;
  }
  const RequestResult result =
      kind == ProbeKind::kStatusRequest ? QueryDeviceStatus().result : CheckConnection();
  if (result != RequestResult::kDone) ClosePort();
  return ProbeResultOf(result);
}

void ValidatorConnection::Cancel() {
  const std::lock_guard lock(open_mutex_);
  cancelled_ = true;
  // Closes the channel but keeps the object, because another thread may be inside a read or write
  // on it. Opening is refused from here on until Resume.
  if (channel_) channel_->close();
}

void ValidatorConnection::Resume() {
  const std::lock_guard lock(open_mutex_);
  cancelled_ = false;
}

void ValidatorConnection::ClosePort() {
  if (!channel_) return;
  if (channel_->is_open()) {
    channel_->purge(platform::kPurgeAll);
    channel_->clear_comm_error();
    channel_->close();
  }
  // Releasing the object under the lock keeps Cancel from calling close on a channel that is being
  // destroyed.
  const std::lock_guard lock(open_mutex_);
  channel_.reset();
}

bool ValidatorConnection::WriteFrame(std::span<const std::uint8_t> bytes) {
  if (!channel_) return false;
  // Drops bytes left over from an earlier exchange, so the next read starts at the head of the new
  // reply.
  channel_->purge(platform::kPurgeAll);
  const platform::IoResult written = channel_->write(bytes);
  // A line that hangs up after every byte has gone (the validator resetting on the request) has
  // still taken the write.
  return written || written.count == bytes.size();
}

FrameRead ValidatorConnection::ReadFrame(std::span<std::uint8_t> buffer) {
  if (!channel_) return {FrameResult::kReadFailed, 0};
  return ReadFrameFrom([this](std::span<std::uint8_t> into) { return channel_->read(into); }, buffer);
}

// Parse decides the return type: either a bare RequestResult or a struct with a result member,
// which is why a failed write is reported in two ways. The parser also runs after a failed read
// and turns it into its own refusal.
template <typename Parse>
auto ValidatorConnection::Request(std::uint8_t code, std::uint8_t argument, Parse parse) {
  using Reply = decltype(parse(std::span<const std::uint8_t>{}, FrameRead{}));
  const std::array<std::uint8_t, 2> request{code, argument};
  if (!WriteFrame(request)) {
    if constexpr (std::is_same_v<Reply, RequestResult>) {
      return RequestResult::kWriteFailed;
    } else {
      Reply failed{};
      failed.result = RequestResult::kWriteFailed;
      return failed;
    }
  }
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return parse(reply, read);
}

StatusReply ValidatorConnection::QueryDeviceStatus() {
  return RequestWithStatus(kStatusRequest, ParseStatusReply);
}

StatusReply ValidatorConnection::StartDownload() {
  return RequestWithStatus(kDownloadStartRequest, ParseDownloadStartReply);
}

StatusReply ValidatorConnection::RequestWithStatus(std::uint8_t code, StatusParser parse) {
  return Request(code, 0, parse);
}

// Sends nothing first, since the acknowledgement answers the block already written.
StatusReply ValidatorConnection::ReadBlockAck() {
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return ParseBlockAckReply(reply, read);
}

CrcReply ValidatorConnection::ConfirmDownloadCrc(std::uint8_t argument) {
  return Request(kDownloadEndRequest, argument, ParseDownloadEndReply);
}

RequestResult ValidatorConnection::RequestVersion(std::span<std::uint8_t> output) {
  return Request(kVersionRequest, 0, [output](std::span<const std::uint8_t> reply, const FrameRead& read) {
    return ParseVersionReply(reply, read, output);
  });
}

RequestResult ValidatorConnection::CheckConnection() {
  return Request(kConnectionCheckRequest, 0, ParseConnectionCheckReply);
}

// Reads no reply: kDone means only that the bytes were written, not that the validator has reset.
RequestResult ValidatorConnection::SendReset() {
  constexpr std::array<std::uint8_t, 2> request{kResetRequest, 0};
  return WriteFrame(request) ? RequestResult::kDone : RequestResult::kWriteFailed;
}

// Empty data calls OnTransferStart and returns kDone without writing anything. A stop request is
// noticed only while waiting for readiness, so a block in progress is finished first, and the stop
// is then returned as kWrongReply.
RequestResult ValidatorConnection::SendDataBlocks(std::span<const std::uint8_t> data,
                                                  TransferObserver& observer, std::stop_token stop) {
  observer.OnTransferStart();
  std::size_t sent = 0;
  while (sent < data.size()) {
    const auto block = data.subspan(sent, std::min(data.size() - sent, kDownloadBlockSize));
    // The size goes high byte first: a block of 300 bytes is announced as 01 2C.
    const std::array<std::uint8_t, 3> header{kDataBlockRequest, static_cast<std::uint8_t>(block.size() >> 8),
                                             static_cast<std::uint8_t>(block.size() & 0xFF)};
    if (!WriteFrame(header) || !WriteFrame(block)) return RequestResult::kWriteFailed;
    sent += block.size();
    // Counts bytes written, before they are acknowledged, so 100 can be reported for a download
    // that still fails. The division rounds down: 500 of 1500 bytes gives 33.
    observer.OnBlockSent(static_cast<unsigned>(sent * 100 / data.size()));

    const StatusReply ack = ReadBlockAck();
    // A busy status in the acknowledgement ends the transfer; busy is tolerated only in the status
    // polling below.
    if (ack.result != RequestResult::kDone || ack.status != kStatusReady) {
      return RequestResult::kWrongReply;
    }
    // Runs after the last block too, so kDone also means the validator has reported ready again.
    if (!WaitUntilReady(stop)) return RequestResult::kWrongReply;
  }
  return RequestResult::kDone;
}

// Polls for as long as the validator answers busy, with no limit on the number of rounds. It ends
// with true on ready, and with false on a stop, a failed status request or a sleep that returns
// false.
bool ValidatorConnection::WaitUntilReady(std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return false;
    const StatusReply status = QueryDeviceStatus();
    if (status.result != RequestResult::kDone) return false;
    if (status.status == kStatusReady) return true;
    if (!clock_.sleep_for(kBusyPollInterval, stop)) return false;
  }
}

}  // namespace zav
