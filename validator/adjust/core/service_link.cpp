/*
 * Builds adjustment frames and carries them over a serial channel with a bounded number of
 * attempts. An encoder returns the whole frame, SendFrameAck writes it and waits for the ACK, and
 * a later query writes a poll byte and reads the data into the shared reply buffer. That buffer
 * holds one reply, so callers must take what they need before the next read, and an ACK counts as
 * a read too. A port has to be opened first; without a channel the primitives fail at once.
 */
#include "validator/adjust/core/service_link.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/broken_pipe.h"
#include "platform/profile.h"
#include "validator/common/port_table.h"

namespace zav::adjust {

namespace encode {

// LEN counts the command and the data, but not the start byte or itself: SetSensorDa(204, 204)
// gives 10 03 CA CC CC. Data may be at most 252 bytes, because LinkWrite refuses a frame longer
// than 255.
Bytes Frame(std::uint8_t command, std::span<const std::uint8_t> data) {
  Bytes frame(data.size() + 3);
  frame[0] = kFrameStart;
  frame[1] = static_cast<std::uint8_t>(data.size() + 1);
  frame[2] = command;
  std::copy(data.begin(), data.end(), frame.begin() + 3);
  return frame;
}

Bytes AutoDaWhite() { return Frame(cmd::kAutoDaWhite); }
Bytes BlackMeasure() { return Frame(cmd::kBlackMeasure); }
Bytes NoPaperMeasure() { return Frame(cmd::kNoPaperMeasure); }
Bytes SolenoidPrepare() { return Frame(cmd::kSolenoidPrepare); }
Bytes ReadTransmission() { return Frame(cmd::kReadTransmission); }
Bytes AutoDaUv() {
  const std::uint8_t data[] = {0x00};
  return Frame(cmd::kAutoDaUv, data);
}
// The first data byte is 1 without paper and 0 with it, so (false, 204, 204) becomes 10 04 AA 00
// CC CC.
Bytes MeasureSensors(bool without_paper, std::uint8_t width_da, std::uint8_t pbin_da) {
  const std::uint8_t data[] = {static_cast<std::uint8_t>(without_paper ? 1 : 0), width_da, pbin_da};
  return Frame(cmd::kMeasureSensors, data);
}
Bytes WriteIdentity(std::span<const std::uint8_t, kIdentitySize> identity) {
  return Frame(cmd::kWriteIdentity, identity);
}
Bytes SetDa(std::span<const std::uint8_t, kChannels> values) { return Frame(cmd::kSetDa, values); }
Bytes SetGains(std::span<const std::uint8_t, kChannels> gains) {
  Bytes frame = Frame(cmd::kSetGains, gains);
  // No checksum follows the data, so the last byte of the frame is the last gain.
  frame.back() = 0;  // channel 50, the magnetic head, has no gain here
  return frame;
}
Bytes SetSecondGains(std::span<const std::uint8_t, kSecondGroup> gains) {
  // The array starts zeroed and keeps its full size, so LEN stays 25 although only 20 gains are
  // copied.
  std::array<std::uint8_t, kSecondGroup> data{};
  std::copy_n(gains.begin(), 20, data.begin());
  return Frame(cmd::kSetSecondGains, data);
}
Bytes SampleAll() { return Frame(cmd::kSampleAll); }
Bytes SetOffsets(std::span<const std::uint8_t, kOffsets> offsets) { return Frame(cmd::kSetOffsets, offsets); }
Bytes SelectMagGain(std::uint8_t index) {
  // The index fills the first byte and the other eight are zero-initialized; all nine are sent.
  const std::uint8_t data[9] = {index};
  return Frame(cmd::kSelectMagGain, data);
}
Bytes UvMeasure() {
  const std::uint8_t data[] = {0x00};
  return Frame(cmd::kUvMeasure, data);
}
Bytes SetSensorDa(std::uint8_t width_da, std::uint8_t pbin_da) {
  const std::uint8_t data[] = {width_da, pbin_da};
  return Frame(cmd::kSetSensorDa, data);
}
Bytes SetDownBarDa(std::uint8_t value) {
  const std::uint8_t data[] = {value};
  return Frame(cmd::kSetDownBarDa, data);
}
Bytes SetDownBarOffset(std::uint8_t offset) {
  const std::uint8_t data[] = {offset};
  return Frame(cmd::kSetDownBarOffset, data);
}
Bytes DownBarMeasure() { return Frame(cmd::kDownBarMeasure); }
Bytes SetDownBarGain(std::uint8_t gain) {
  const std::uint8_t data[] = {gain};
  return Frame(cmd::kSetDownBarGain, data);
}
Bytes AutoDaDownBar() { return Frame(cmd::kAutoDaDownBar); }
Bytes Motor(bool on) {
  // The motor's single data byte carries both unit and state (10 02 D3 33 for on), while the
  // solenoid and PB unit send a unit code followed by 1 or 0.
  const std::uint8_t data[] = {on ? cmd::kMotorOn : cmd::kMotorOff};
  return Frame(cmd::kActuator, data);
}
Bytes Solenoid(bool on) {
  const std::uint8_t data[] = {cmd::kSolenoid, static_cast<std::uint8_t>(on ? 1 : 0)};
  return Frame(cmd::kActuator, data);
}
Bytes PbUnit(bool on) {
  const std::uint8_t data[] = {cmd::kPbUnit, static_cast<std::uint8_t>(on ? 1 : 0)};
  return Frame(cmd::kActuator, data);
}
Bytes MotorSpeed() { return Frame(cmd::kMotorSpeed); }
Bytes ReadDip() {
  const std::uint8_t data[] = {0x00};
  return Frame(cmd::kReadDip, data);
}

}  // namespace encode

std::string PortFailureText(const std::string& series_text, std::error_code error) {
  char code[16];
  // Upper-case digits without a prefix: error 13 is shown as "D".
  std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(error.value()));
  return series_text + code;
}

// Standard output may be a terminal, a file, a pipe nobody reads or nothing at all: the BEL goes out
// when it can and never ends or stops the tool.
void WriteBelToStdout() {
  const std::byte bel{kBel};
  platform::write_best_effort(STDOUT_FILENO, std::span(&bel, 1));
}

ServiceLink::ServiceLink(platform::SerialOpener opener, LinkTimeouts timeouts, BelSink bel)
    : opener_(std::move(opener)), timeouts_(timeouts), bel_(std::move(bel)) {}

std::error_code ServiceLink::OpenServicePort() {
  return Open(platform::get_private_profile_string(kPortTableSection, PortTableKey(1), DefaultPortName(1),
                                                   kPortNameBuffer, kPortTableFile));
}

// The old port is closed before the opener runs, so reopening the same exclusive port does not
// collide with ourselves. The name is stored even if opening fails, so PortName tells which port
// was tried. The channel is kept only once its time-outs are set; any failure leaves the link
// closed.
std::error_code ServiceLink::Open(const std::string& name) {
  Close();
  port_name_ = name;
  platform::OpenedChannel opened = opener_(name);
  // An opener that returns neither channel nor error must not look like success, hence the
  // io_error.
  if (!opened.channel) return opened.error ? opened.error : std::make_error_code(std::errc::io_error);
  if (std::error_code error = opened.channel->set_timeouts(timeouts_.timeouts)) return error;
  channel_ = std::move(opened.channel);
  return {};
}

void ServiceLink::Close() {
  if (channel_) channel_->close();
  channel_.reset();
}

bool ServiceLink::IsOpen() const { return channel_ && channel_->is_open(); }

bool ServiceLink::LinkWrite(std::span<const std::uint8_t> bytes) {
  if (!channel_ || bytes.size() > 255) return false;
  channel_->purge(platform::kPurgeTxClear);
  channel_->clear_comm_error();
  const platform::IoResult result = channel_->write(bytes);
  if (!result || result.count != bytes.size()) {
    channel_->clear_comm_error();
    return false;
  }
  channel_->purge(platform::kPurgeTxClear);
  return true;
}

std::size_t ServiceLink::LinkRead(std::size_t count) {
  // Zeroed first so that Reply() is empty after a failure. ReplyByte does not look at this length
  // and would still show old bytes, so use it only after a successful query.
  reply_length_ = 0;
  if (!channel_) return 0;
  count = std::min(count, reply_.size());
  const platform::IoResult result = channel_->read(std::span(reply_.data(), count));
  if (!result) {
    channel_->clear_comm_error();
    channel_->purge(platform::kPurgeRxClear);
    return 0;
  }
  channel_->purge(platform::kPurgeRxClear);  // what came beyond the count is dropped
  reply_length_ = result.count;
  // A short count is passed on as it is; the callers compare it with the length they expect.
  return result.count;
}

// attempt() returns 1 for success, 0 for a failed attempt, -1 when the write failed.
template <typename Attempt>
int ServiceLink::Retry(Attempt attempt) {
  // Only outcome 0 is tried again, with at most three BELs in between. With the default time-outs
  // a one-byte read may wait 10.5 s, so four unanswered attempts can block for about 42 s.
  for (int i = 0; i < kAttempts; ++i) {
    if (i > 0) Bel();
    const int outcome = attempt();
    if (outcome != 0) return outcome;
  }
  return 0;
}

int ServiceLink::SendByteAck(std::uint8_t command) { return SendFrameAck(std::span(&command, 1)); }

int ServiceLink::SendFrameAck(std::span<const std::uint8_t> frame) {
  // Each attempt writes the whole frame again, so a lost ACK can make the validator receive the
  // same command more than once.
  const int outcome = Retry([&] {
    if (!LinkWrite(frame)) return -1;
    return LinkRead(1) == 1 && reply_[0] == kAck ? 1 : 0;
  });
  return outcome == 1 ? 1 : 0;
}

bool ServiceLink::QueryReply(std::size_t length, std::uint8_t poll) {
  // LinkRead would cut a longer request to the buffer size and the lengths could then never match,
  // so such a request is refused before anything is written.
  if (length == 0 || length > reply_.size()) return false;
  return Retry([&] {
           if (!LinkWrite(std::span(&poll, 1))) return -1;
           return LinkRead(length) == length ? 1 : 0;
         }) == 1;
}

std::size_t ServiceLink::QueryReplyEither(std::size_t length_a, std::size_t length_b, std::uint8_t poll) {
  if (length_b > reply_.size() || length_a == 0 || length_b == 0) return 0;
  std::size_t got = 0;
  const int outcome = Retry([&] {
    if (!LinkWrite(std::span(&poll, 1))) return -1;
    // The longer length is requested, so a shorter reply is recognized when the read ends early:
    // of 254 and 265, the read asks for 265 and accepts 254.
    got = LinkRead(std::max(length_a, length_b));
    return got == length_a || got == length_b ? 1 : 0;
  });
  return outcome == 1 ? got : 0;
}

ServiceLink::Status ServiceLink::QueryStatus() {
  // Only the length decides about a retry. "NG" or two unknown bytes end the query on the first
  // attempt, as kNg or kOther.
  if (!QueryReply(2)) return Status::kNone;
  const auto upper = [](std::uint8_t c) { return std::toupper(static_cast<unsigned char>(c)); };
  const int first = upper(reply_[0]);
  const int second = upper(reply_[1]);
  if (first == 'O' && second == 'K') return Status::kOk;
  if (first == 'N' && second == 'G') return Status::kNg;
  return Status::kOther;
}

}  // namespace zav::adjust
