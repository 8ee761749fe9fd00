#include "validator/plugin/serial_link.h"

#include <algorithm>
#include <cctype>

#include "platform/device_names.h"

namespace ostrel {
namespace {

constexpr int kHighestPortNumber = 255;

bool IsDecimalPortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || digits.front() == '0') return false;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number <= kHighestPortNumber;
}

}  // namespace

SerialLink::SerialLink(const platform::Clock& clock) : clock_(clock), port_(clock) {
  received_.reserve(frame::kMaxLength);
}

SerialLink::~SerialLink() { Close(); }

bool SerialLink::IsComPortName(std::string_view name) {
  if (name.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  }
  return IsDecimalPortNumber(name.substr(3));
}

bool SerialLink::Open(std::string_view port_name, int baud_rate, int data_bits) {
  Close();
  if (!IsComPortName(port_name) || baud_rate <= 0 || data_bits < 5 || data_bits > 8) return false;
  if (!OpenPort(port_name, baud_rate, data_bits)) {
    port_.close();
    return false;
  }
  port_name_ = std::string(port_name);
  baud_rate_ = static_cast<std::uint32_t>(baud_rate);
  data_bits_ = static_cast<std::uint8_t>(data_bits);
  open_ = true;
  return true;
}

bool SerialLink::OpenPort(std::string_view port_name, int baud_rate, int data_bits) {
  if (port_.open(port_name)) return false;
  if (port_.purge(platform::kPurgeAll) || port_.set_timeouts(kLinkTimeouts)) return false;
  platform::LineSettings current;
  if (port_.get_line_settings(current)) return false;
  platform::LineSettings& line = line_settings_;
  line = current;
  line.baud = static_cast<std::uint32_t>(baud_rate);
  line.byte_size = static_cast<std::uint8_t>(data_bits);
  line.parity = platform::Parity::even;
  line.parity_check = true;
  line.stop_bits = platform::StopBits::one;
  line.dtr = platform::LineControl::enable;
  line.rts = platform::LineControl::enable;
  if (port_.set_line_settings(line)) return false;
  return !port_.set_dtr(true) && !port_.set_rts(true);
}

void SerialLink::Close() {
  if (port_.is_open()) {
    port_.set_dtr(false);
    port_.set_rts(false);
    port_.close();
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
  port_.modem_status(modem);
  port_.clear_comm_error();
  const platform::IoResult written = port_.write(bytes);
  if (!written || written.count != bytes.size()) {
    port_.clear_comm_error();
    return false;
  }
  return true;
}

bool SerialLink::ReadByte() {
  if (!open_) return false;
  std::uint8_t byte = 0;
  const platform::IoResult got = port_.read({&byte, 1});
  if (!got || got.count != 1) {
    port_.clear_comm_error();
    return false;
  }
  last_byte_ = byte;
  return true;
}

platform::Clock::Duration SerialLink::ReceiveBudget() const {
  // Start bit, data bits, parity bit, stop bit.
  const auto bits_per_byte = static_cast<std::uint64_t>(data_bits_) + 3;
  const std::uint64_t line_ms =
      baud_rate_ == 0 ? 0 : 2 * frame::kMaxLength * bits_per_byte * 1000 / baud_rate_;
  constexpr auto kLineLimitMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kLineTimeLimit).count());
  return kReceiveTimeLimit + std::chrono::milliseconds(std::min(line_ms, kLineLimitMs));
}

void SerialLink::ReceiveFrame() {
  received_.clear();
  state_ = ReceiveState::kWaitSync;
  const auto deadline = clock_.now() + ReceiveBudget();
  while (state_ != ReceiveState::kDone) {
    if (clock_.now() >= deadline || !ReadByte()) {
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
        state_ = ReceiveState::kWaitSync;
        return;
      }
      received_.push_back(byte);
      crc_.Add(byte);
      count_ = 2;
      state_ = ReceiveState::kCollect;
      return;
    case ReceiveState::kCollect:
      Collect(byte);
      return;
    case ReceiveState::kDone:
      return;
  }
}

void SerialLink::Collect(std::uint8_t byte) {
  ++count_;
  received_.push_back(byte);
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

LinkResult SerialLink::Transact(std::span<const std::uint8_t> request,
                                std::vector<std::uint8_t>& answer) {
  answer.clear();
  if (!SendFrame(request)) {
    result_ = LinkResult::kWriteFailed;
    return result_;
  }
  ReceiveFrame();
  if (result_ == LinkResult::kFrameOk) answer = received_;
  return result_;
}

}  // namespace ostrel
