/*
 * Exchanges CRC-checked frames over a serial channel. Open prepares the channel and keeps the rate
 * and data bits, from which the time allowed for an answer is worked out. Transact purges old
 * input, sends the request and runs ReceiveFrame, whose loop passes each byte through last_byte_
 * to a state machine until Finish sets the result. Sending and receiving share crc_, so they have
 * to take turns.
 */
#include "validator/plugin/serial_link.h"

#include <algorithm>
#include <utility>

#include "platform/device_names.h"

namespace ostrel {

SerialLink::SerialLink(platform::SerialOpener opener) : opener_(std::move(opener)) {
  // A length byte is at most 255, so collecting a frame never has to reallocate.
  received_.reserve(frame::kMaxLength);
}

SerialLink::~SerialLink() { Close(); }

bool SerialLink::Open(std::string_view port_name, int baud_rate, int data_bits) {
  // Comes before the checks, so a refused name or setting also leaves the link closed.
  Close();
  if (!platform::is_com_port_name(port_name) || baud_rate <= 0 || data_bits < 5 || data_bits > 8)
    return false;
  channel_ = opener_(port_name).channel;
  if (!channel_ || !SetUpLine(baud_rate, data_bits)) {
    channel_.reset();
    return false;
  }
  port_name_ = std::string(port_name);
  baud_rate_ = static_cast<std::uint32_t>(baud_rate);
  data_bits_ = static_cast<std::uint8_t>(data_bits);
  open_ = true;
  return true;
}

bool SerialLink::SetUpLine(int baud_rate, int data_bits) {
  // The channel's calls give a true value on failure, so a true result here means giving up.
  if (channel_->purge(platform::kPurgeAll) || channel_->set_timeouts(kLinkTimeouts)) return false;
  read_timeouts_ = kLinkTimeouts;
  platform::LineSettings current;
  if (channel_->get_line_settings(current)) return false;
  platform::LineSettings& line = line_settings_;
  // Starts from what the port holds now, so settings not named below keep their values.
  line = current;
  line.baud = static_cast<std::uint32_t>(baud_rate);
  line.byte_size = static_cast<std::uint8_t>(data_bits);
  line.parity = platform::Parity::even;
  line.parity_check = true;
  line.stop_bits = platform::StopBits::one;
  line.dtr = platform::LineControl::enable;
  line.rts = platform::LineControl::enable;
  if (channel_->set_line_settings(line)) return false;
  return !channel_->set_dtr(true) && !channel_->set_rts(true);
}

void SerialLink::Close() {
  if (channel_) {
    channel_->set_dtr(false);
    channel_->set_rts(false);
    channel_->close();
    channel_.reset();
  }
  open_ = false;
}

bool SerialLink::SendFrame(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> wire(bytes.begin(), bytes.end());
  crc_.Reset();
  crc_.Add(bytes);
  wire.push_back(crc_.low());
  wire.push_back(crc_.high());
  return Write(wire);
}

bool SerialLink::Write(std::span<const std::uint8_t> bytes) {
  if (!open_) return false;
  std::uint32_t modem = 0;
  channel_->modem_status(modem);
  channel_->clear_comm_error();
  const platform::IoResult written = channel_->write(bytes);
  // A write that took only part of the bytes counts as failed too, since the device would see a
  // broken frame.
  if (!written || written.count != bytes.size()) {
    channel_->clear_comm_error();
    return false;
  }
  return true;
}

bool SerialLink::ReadByte() {
  if (!open_) return false;
  std::uint8_t byte = 0;
  const platform::IoResult got = channel_->read({&byte, 1});
  // A read can end without an error and without a byte; that is a failure here as well.
  if (!got || got.count != 1) {
    channel_->clear_comm_error();
    return false;
  }
  last_byte_ = byte;
  return true;
}

bool SerialLink::ReadByteWithin(platform::Clock::Duration time_left) {
  if (!open_) return false;
  // A byte's own time-out, or less when less is left of the whole answer's time.
  platform::CommTimeouts timeouts = kLinkTimeouts;
  // The cast drops fractions, so less than a millisecond left becomes 0 and ends the wait.
  const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(time_left).count();
  const auto per_byte_ms = std::int64_t{kLinkTimeouts.read_multiplier} + kLinkTimeouts.read_constant;
  // A byte normally gets 500 * 1 + 500 = 1000 ms. With 300 ms left, the multiplier becomes 0 and
  // the constant 300.
  if (left_ms < per_byte_ms) {
    if (left_ms <= 0) return false;  // 0 would mean no limit at all
    timeouts.read_multiplier = 0;
    timeouts.read_constant = static_cast<std::uint32_t>(left_ms);
  }
  // Sets the line only when the values change. A shortened time-out stays on the line after the
  // frame, and read_timeouts_ remembers it, so the next full wait restores the usual one.
  if (timeouts != read_timeouts_) {
    if (channel_->set_timeouts(timeouts)) return false;
    read_timeouts_ = timeouts;
  }
  return ReadByte();
}

platform::Clock::Duration SerialLink::ReceiveBudget() const {
  // Start bit, data bits, parity bit, stop bit.
  const auto bits_per_byte = static_cast<std::uint64_t>(data_bits_) + 3;
  // Multiplies before dividing to keep precision. With 8 data bits a byte takes 11 bits, so 9600
  // baud gives 2 * 255 * 11 * 1000 / 9600 = 584 ms; 300 baud would give 18700 ms, which the limit
  // below cuts to 5000.
  const std::uint64_t line_ms =
      baud_rate_ == 0 ? 0 : 2 * frame::kMaxLength * bits_per_byte * 1000 / baud_rate_;
  constexpr auto kLineLimitMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kLineTimeLimit).count());
  return kReceiveTimeLimit + std::chrono::milliseconds(std::min(line_ms, kLineLimitMs));
}

void SerialLink::ReceiveFrame() {
  received_.clear();
  state_ = ReceiveState::kWaitSync;
  if (!open_) {
    Finish(LinkResult::kNoFrame);
    return;
  }
  const platform::Clock& clock = channel_->clock();
  // Fixed once for the whole frame, so stray bytes before the sync use up the same time and cannot
  // extend it.
  const auto deadline = clock.now() + ReceiveBudget();
  while (state_ != ReceiveState::kDone) {
    if (!ReadByteWithin(deadline - clock.now())) {
      Finish(LinkResult::kNoFrame);
      return;
    }
    Step(last_byte_);
  }
}

void SerialLink::Step(std::uint8_t byte) {
  switch (state_) {
    case ReceiveState::kWaitSync:
      if (byte != frame::kSync) return;
      received_.assign(1, byte);
      crc_.Start(byte);
      state_ = ReceiveState::kWaitLength;
      return;
    case ReceiveState::kWaitLength:
      if (byte < frame::kMinLength) {  // no room for its own CRC: not a frame, look for the next
        // The rejected byte is not tried as a sync, and need not be: 0xFC is above the minimum and
        // would have been taken as a length of 252. The next sync restarts received_ and crc_.
        state_ = ReceiveState::kWaitSync;
        return;
      }
      received_.push_back(byte);
      crc_.Add(byte);
      // Sync and length byte are already in received_, and count_ must match its size.
      count_ = 2;
      state_ = ReceiveState::kCollect;
      return;
    case ReceiveState::kCollect: Collect(byte); return;
    case ReceiveState::kDone: return;
  }
}

void SerialLink::Collect(std::uint8_t byte) {
  ++count_;
  received_.push_back(byte);
  // With a length of 6, bytes 3 and 4 go into the CRC, byte 5 is only stored, and byte 6 triggers
  // the comparison of received_[4] and received_[5] with the low and high CRC bytes.
  const std::size_t length = received_[1];
  if (count_ == length) {
    const bool crc_matches = received_[count_ - 2] == crc_.low() && received_[count_ - 1] == crc_.high();
    Finish(crc_matches ? LinkResult::kFrameOk : LinkResult::kBadCrc);
    return;
  }
  if (count_ < length - 1) crc_.Add(byte);  // the CRC bytes themselves are not part of it
}

void SerialLink::Finish(LinkResult result) {
  result_ = result;
  state_ = ReceiveState::kDone;
}

LinkResult SerialLink::Transact(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& answer) {
  answer.clear();
  // An answer that came after its request had given up must not pass for this one's.
  if (open_) channel_->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
  if (!SendFrame(request)) {
    // Set here because sending leaves result_ alone, and it would still show the previous
    // exchange. A closed link ends here too, as Write refuses it.
    result_ = LinkResult::kWriteFailed;
    return result_;
  }
  ReceiveFrame();
  // Only a frame with a correct CRC is handed out; the bytes of a bad one can still be read
  // through received() until the next receive.
  if (result_ == LinkResult::kFrameOk) answer = received_;
  return result_;
}

}  // namespace ostrel
