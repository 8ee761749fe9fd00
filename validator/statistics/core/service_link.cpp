#include "validator/statistics/core/service_link.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "validator/common/port_table.h"

namespace zav::statistics {
namespace {

constexpr std::uint8_t kFrameStart = 0x10;
constexpr std::uint8_t kMarker = 0xD1;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kInitialize = 0x11;
constexpr std::uint8_t kReadBlock = 0x12;
constexpr std::uint8_t kEndMark = 0xFF;
constexpr std::size_t kInitializeReplyBytes = 5;
constexpr std::size_t kMinBlockLength = 4;  // marker, command, end mark and LEN itself: no payload
constexpr std::size_t kMaxReplyLength = kReceiveBufferSize - 2;  // LEN + 2 bytes must fit the buffer
constexpr int kMaxFailedTries = 3;                               // the fourth failure ends a command
constexpr int kLastBlock = 254;
constexpr int kFormatTwoShortRead = 30;
constexpr char kRxTimeOut[] = "Rx Time Out";

// The 8-bit sum at frame[LEN + 1] matches bytes 0 to LEN; LEN must leave the sum inside the buffer.
bool SumAtEndOk(std::span<const std::uint8_t> frame) {
  const std::size_t length = frame[1];
  if (length > kMaxReplyLength) return false;
  return FrameSum8(frame) == frame[length + 1];
}

}  // namespace

CivilDate LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::uint8_t FrameSum8(std::span<const std::uint8_t> frame) {
  if (frame.size() < 2) return 0;
  const std::size_t count = std::min<std::size_t>(frame[1] + 1u, frame.size());
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += frame[i];
  return static_cast<std::uint8_t>(sum & 0xFFu);
}

ServiceLink::ServiceLink(platform::SerialOpener opener, DateSource today, StatisticsPrompt& prompt)
    : opener_(std::move(opener)),
      today_(std::move(today)),
      prompt_(prompt),
      stream_(std::make_unique<AcceptanceStream>()) {}

bool ServiceLink::OpenServicePort() {
  // A missing or empty entry is the first default of the table, as every other validator tool has it.
  const std::string name = platform::get_private_profile_string(
      kPortTableSection, PortTableKey(1), DefaultPortName(1), kPortNameBuffer, kPortTableFile);
  platform::OpenedChannel opened = opener_(name);
  if (!opened.channel || opened.channel->set_timeouts(kServiceTimeouts)) {
    prompt_.ShowError("Error opening COM port");
    return false;
  }
  port_ = std::move(opened.channel);
  return true;
}

void ServiceLink::ClosePort() { port_.reset(); }

bool ServiceLink::WritePort(std::span<const std::uint8_t> frame) {
  std::uint32_t modem = 0;
  if (port_->modem_status(modem)) return false;
  if (!port_->write(frame)) port_->clear_comm_error();
  return true;
}

std::size_t ServiceLink::ReadPort(std::size_t count) {
  const platform::IoResult read = port_->read(std::span(receive_).first(count));
  port_->purge(platform::kPurgeRxClear);
  return read.count;
}

void ServiceLink::LetLateAnswersPass(int earlier_tries) {
  // Each earlier try of the block may still be answered; a read that hears nothing for its whole
  // time ends the wait. The block's payload has been stored, so the receive buffer is free.
  for (int i = 0; i < earlier_tries; ++i) {
    if (ReadPort(kReceiveBufferSize) == 0) break;
  }
  receive_.fill(0);
}

bool ServiceLink::CheckCommErrors() {
  error_text_.clear();
  platform::CommStatus status;
  port_->clear_comm_error(&status);
  if (status.errors & platform::kCommErrorOverrun) {
    error_text_ = "Overrun Error";
  } else if (status.errors & platform::kCommErrorFrame) {
    error_text_ = "Framing Error";
  } else if (status.errors & platform::kCommErrorBreak) {
    error_text_ = "Break Interrupt Error";
  }
  return !error_text_.empty();
}

bool ServiceLink::InitializeAccepted() const {
  if (receive_[0] == kAck) return true;
  return receive_[0] == kFrameStart && receive_[2] == kAck && SumAtEndOk(receive_);
}

bool ServiceLink::BlockAccepted() const {
  const std::size_t length = receive_[1];
  return length >= kMinBlockLength && SumAtEndOk(receive_) && receive_[0] == kFrameStart &&
         receive_[2] == kMarker && receive_[3] == kReadBlock;
}

LinkResult ServiceLink::InitializeCounters(const MachineNumber& machine_number) {
  const CivilDate date = today_();
  if (!OpenServicePort()) return LinkResult::kPortError;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d%02d%04d", date.day % 100, date.month % 100, date.year % 10000);
  std::vector<std::uint8_t> request{kFrameStart, 0x1F, kMarker, kInitialize};
  request.insert(request.end(), digits, digits + 8);
  request.insert(request.end(), machine_number.begin(), machine_number.end());
  request.push_back(FrameSum8(request));

  int failed = 0;
  bool done = false;
  while (!done && failed <= kMaxFailedTries) {
    receive_.fill(0);
    WritePort(request);
    ReadPort(kInitializeReplyBytes);
    if (!CheckCommErrors()) {
      done = InitializeAccepted();
      if (!done) error_text_ = kRxTimeOut;
    }
    if (!done) ++failed;
  }
  ClosePort();
  if (done) return LinkResult::kDone;
  prompt_.ShowError(error_text_);
  return LinkResult::kFailed;
}

void ServiceLink::StorePayload() {
  // Payload beyond the stream's end is dropped; the read goes on to its end mark.
  const std::size_t count = receive_[1] - kMinBlockLength;
  const std::size_t room = stream_->size() - write_position_;
  const std::size_t taken = std::min(count, room);
  std::copy_n(receive_.begin() + 5, taken, stream_->begin() + static_cast<std::ptrdiff_t>(write_position_));
  write_position_ += taken;
}

bool ServiceLink::FormatTwoEndsAtBlock30() const {
  const AcceptanceStream& stream = *stream_;
  return stream[0] == 0x00 && stream[1] == 0x02 && stream[2] == 0x00 && stream[3] == 0x01;
}

LinkResult ServiceLink::ReadAcceptanceData() {
  if (!OpenServicePort()) return LinkResult::kPortError;
  // Zeroed, so that a reading that ends at once never shows the last one again.
  stream_->fill(0);
  write_position_ = 0;
  int block = 1;
  int failed = 0;
  int failed_for_block = 0;  // an answer to any of these tries may still come
  bool finished = false;
  while (!finished && failed <= kMaxFailedTries && block <= kLastBlock) {
    std::vector<std::uint8_t> request{kFrameStart, 0x04, kMarker, kReadBlock,
                                      static_cast<std::uint8_t>(block)};
    request.push_back(FrameSum8(request));
    receive_.fill(0);
    port_->purge(platform::kPurgeRxClear);  // what waits now answers no request of this read
    WritePort(request);
    ReadPort(kReceiveBufferSize);
    if (CheckCommErrors()) {
      ++failed;
      ++failed_for_block;
    } else if (!BlockAccepted()) {
      error_text_ = kRxTimeOut;
      ++failed;
      ++failed_for_block;
    } else if (receive_[4] == kEndMark) {
      finished = true;
    } else {
      StorePayload();
      if (block == kFormatTwoShortRead && FormatTwoEndsAtBlock30()) {
        finished = true;
      } else {
        // The block came on a retry: the answer taken may be an earlier try's, and the answers
        // still to come would else be taken for the next block.
        LetLateAnswersPass(failed_for_block);
        failed_for_block = 0;
        ++block;
      }
    }
  }
  ClosePort();
  if (failed > kMaxFailedTries) {
    prompt_.ShowError(error_text_);
    return LinkResult::kFailed;
  }
  return LinkResult::kDone;
}

}  // namespace zav::statistics
