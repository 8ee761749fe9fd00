#include "validator/common/download_protocol.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace zav {
namespace {

constexpr std::size_t kFrameHeadSize = 2;
constexpr std::size_t kLargestCount = 255;
constexpr std::uint8_t kStatusReady = 0;
constexpr std::uint8_t kStatusBusy = 1;
constexpr std::uint8_t kStatusReplyMarker = 0x10;
constexpr std::uint8_t kConnectionAlive = 0xFF;
constexpr auto kBusyPollInterval = std::chrono::milliseconds(50);

// The reply as read, or an empty span when the read failed or overran the buffer it reports on.
std::span<const std::uint8_t> ReadReply(std::span<const std::uint8_t> reply,
                                        const FrameRead& read) {
  if (read.result != kFrameOk || read.bytes_read > reply.size()) return {};
  return reply.first(read.bytes_read);
}

bool IsStatusByte(std::uint8_t status) { return status == kStatusReady || status == kStatusBusy; }

// code 01 s, s 0 or 1.
StatusReply ParseOneStatusByte(std::span<const std::uint8_t> frame, std::uint8_t code) {
  if (frame.size() != 3 || frame[0] != code || frame[1] != 1 || !IsStatusByte(frame[2])) return {};
  return {kRequestDone, frame[2]};
}

std::uint8_t WriteResult(int written) { return written == 0 ? kRequestDone : kRequestWriteFailed; }

}  // namespace

FrameRead ReadFrameFrom(const ByteReader& read, std::span<std::uint8_t> buffer) {
  if (buffer.size() < kReplyBufferSize) return {kFrameBufferTooSmall, 0};
  const platform::IoResult head = read(buffer.first(kFrameHeadSize));
  if (!head) return {kFrameReadFailed, head.count};
  if (head.count < kFrameHeadSize) return {kFrameShort, head.count};
  const std::size_t count = buffer[1];
  if (count == 0) return {kFrameZeroCount, kFrameHeadSize};

  const std::size_t room = buffer.size() - kFrameHeadSize;
  const std::size_t wanted = std::min(count, room);
  const platform::IoResult body = read(buffer.subspan(kFrameHeadSize, wanted));
  const std::size_t bytes_read = kFrameHeadSize + body.count;
  if (!body) return {kFrameReadFailed, bytes_read};
  if (count > room) {
    if (body.count == wanted) {
      std::array<std::uint8_t, kLargestCount> discard{};
      read(std::span(discard).first(count - room));
    }
    return {kFrameTooLong, bytes_read};
  }
  return {kFrameOk, bytes_read};
}

StatusReply ParseStatusReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  const auto frame = ReadReply(reply, read);
  if (frame.size() == 4 && frame[0] == kStatusReply && frame[1] == 2 && IsStatusByte(frame[2]) &&
      frame[3] == kStatusReplyMarker) {
    return {kRequestDone, frame[2]};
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
  if (frame.size() != 5 || frame[0] != kDownloadEndReply || frame[1] != 3 || frame[2] != 0)
    return {};
  return {kRequestDone, frame[2], static_cast<std::uint16_t>(frame[3] << 8 | frame[4])};
}

std::uint8_t ParseVersionReply(std::span<const std::uint8_t> reply, const FrameRead& read,
                               std::span<std::uint8_t> output) {
  const auto frame = ReadReply(reply, read);
  if (frame.size() < kFrameHeadSize || frame[0] != kVersionReply) return kRequestWrongReply;
  const std::size_t count = frame[1];
  if (frame.size() != count + kFrameHeadSize) return kRequestWrongReply;
  const auto text = frame.subspan(kFrameHeadSize);
  std::copy_n(text.begin(), std::min(text.size(), output.size()), output.begin());
  return kRequestDone;
}

std::uint8_t ParseConnectionCheckReply(std::span<const std::uint8_t> reply, const FrameRead& read) {
  const auto frame = ReadReply(reply, read);
  const bool alive = frame.size() == 3 && frame[0] == kConnectionCheckReply && frame[1] == 1 &&
                     frame[2] == kConnectionAlive;
  return alive ? kRequestDone : kRequestWrongReply;
}

std::uint8_t ProbeResultOf(std::uint8_t request_result) {
  if (request_result == kRequestDone) return kProbeAnswered;
  return request_result == kRequestWriteFailed ? kProbeWriteFailed : kProbeNoAnswer;
}

ValidatorConnection::ValidatorConnection(const platform::Clock& clock)
    : clock_(clock), port_(clock) {}

std::uint8_t ValidatorConnection::OpenPortAndProbe(ProbeKind kind, bool long_timeouts) {
  return OpenPortAndProbe(kind, long_timeouts ? kLongTimeouts : kNormalTimeouts);
}

std::uint8_t ValidatorConnection::OpenPortAndProbe(ProbeKind kind,
                                                   const platform::CommTimeouts& timeouts) {
  ClosePort();
  {
    const std::lock_guard lock(open_mutex_);
    if (cancelled_ || port_.open(current_port_name_)) return kProbeNoAnswer;
  }
  port_.purge(platform::kPurgeAll);
  port_.clear_comm_error();
  // Refused for anything that is not a terminal, so nothing is ever written to such a name.
  if (port_.set_timeouts(timeouts)) {
    port_.close();
    return kProbeNoAnswer;
  }
  const std::uint8_t result =
      kind == ProbeKind::kStatusRequest ? QueryDeviceStatus().result : CheckConnection();
  if (result != kRequestDone) ClosePort();
  return ProbeResultOf(result);
}

void ValidatorConnection::Cancel() {
  const std::lock_guard lock(open_mutex_);
  cancelled_ = true;
  port_.close();
}

void ValidatorConnection::Resume() {
  const std::lock_guard lock(open_mutex_);
  cancelled_ = false;
}

void ValidatorConnection::ClosePort() {
  if (!port_.is_open()) return;
  port_.purge(platform::kPurgeAll);
  port_.clear_comm_error();
  port_.close();
}

int ValidatorConnection::WriteFrame(std::span<const std::uint8_t> bytes) {
  port_.purge(platform::kPurgeAll);
  const platform::IoResult written = port_.write(bytes);
  // A line that hangs up after every byte has gone (the validator resetting on the request) has
  // still taken the write.
  return written || written.count == bytes.size() ? 0 : -1;
}

FrameRead ValidatorConnection::ReadFrame(std::span<std::uint8_t> buffer) {
  return ReadFrameFrom([this](std::span<std::uint8_t> into) { return port_.read(into); }, buffer);
}

StatusReply ValidatorConnection::QueryDeviceStatus() {
  return RequestWithStatus(kStatusRequest, ParseStatusReply);
}

StatusReply ValidatorConnection::StartDownload() {
  return RequestWithStatus(kDownloadStartRequest, ParseDownloadStartReply);
}

StatusReply ValidatorConnection::RequestWithStatus(std::uint8_t code, StatusParser parse) {
  const std::array<std::uint8_t, 2> request{code, 0};
  if (WriteFrame(request) != 0) return {kRequestWriteFailed, 0};
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return parse(reply, read);
}

StatusReply ValidatorConnection::ReadBlockAck() {
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return ParseBlockAckReply(reply, read);
}

CrcReply ValidatorConnection::ConfirmDownloadCrc(std::uint8_t argument) {
  const std::array<std::uint8_t, 2> request{kDownloadEndRequest, argument};
  if (WriteFrame(request) != 0) return {kRequestWriteFailed, 0, 0};
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return ParseDownloadEndReply(reply, read);
}

std::uint8_t ValidatorConnection::RequestVersion(std::span<std::uint8_t> output) {
  constexpr std::array<std::uint8_t, 2> request{kVersionRequest, 0};
  if (WriteFrame(request) != 0) return kRequestWriteFailed;
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return ParseVersionReply(reply, read, output);
}

std::uint8_t ValidatorConnection::CheckConnection() {
  constexpr std::array<std::uint8_t, 2> request{kConnectionCheckRequest, 0};
  if (WriteFrame(request) != 0) return kRequestWriteFailed;
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read = ReadFrame(reply);
  return ParseConnectionCheckReply(reply, read);
}

std::uint8_t ValidatorConnection::SendReset() {
  constexpr std::array<std::uint8_t, 2> request{kResetRequest, 0};
  return WriteResult(WriteFrame(request));
}

std::uint8_t ValidatorConnection::SendDataBlocks(std::span<const std::uint8_t> data,
                                                 TransferObserver& observer, std::stop_token stop) {
  observer.OnTransferStart();
  std::size_t sent = 0;
  while (sent < data.size()) {
    const auto block = data.subspan(sent, std::min(data.size() - sent, kDownloadBlockSize));
    const std::array<std::uint8_t, 3> header{kDataBlockRequest,
                                             static_cast<std::uint8_t>(block.size() >> 8),
                                             static_cast<std::uint8_t>(block.size() & 0xFF)};
    if (WriteFrame(header) != 0 || WriteFrame(block) != 0) return kRequestWriteFailed;
    sent += block.size();
    observer.OnBlockSent(static_cast<unsigned>(sent * 100 / data.size()));

    const StatusReply ack = ReadBlockAck();
    if (ack.result != kRequestDone || ack.status != kStatusReady) return kRequestWrongReply;
    if (!WaitUntilReady(stop)) return kRequestWrongReply;
  }
  return kRequestDone;
}

bool ValidatorConnection::WaitUntilReady(std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return false;
    const StatusReply status = QueryDeviceStatus();
    if (status.result != kRequestDone) return false;
    if (status.status == kStatusReady) return true;
    if (!clock_.sleep_for(kBusyPollInterval, stop)) return false;
  }
}

}  // namespace zav
