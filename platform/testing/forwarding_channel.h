#pragma once
// For tests only: a serial channel that passes every call on to another one. A test derives from
// it and overrides the one call it wants to fail (time-outs that cannot be set, a modem status that
// cannot be read), keeping the rest of the line as it is.
#include <memory>
#include <utility>

#include "platform/byte_channel.h"

namespace platform::testing {

class ForwardingSerialChannel : public SerialChannel {
 public:
  explicit ForwardingSerialChannel(std::unique_ptr<SerialChannel> inner) : inner_(std::move(inner)) {}

  bool is_open() const override { return inner_->is_open(); }
  void close() override { inner_->close(); }
  std::error_code set_timeouts(const CommTimeouts& timeouts) override {
    return inner_->set_timeouts(timeouts);
  }
  CommTimeouts timeouts() const override { return inner_->timeouts(); }
  IoResult read(std::span<std::uint8_t> buffer) override { return inner_->read(buffer); }
  IoResult write(std::span<const std::uint8_t> data) override { return inner_->write(data); }
  std::error_code purge(unsigned flags) override { return inner_->purge(flags); }
  std::error_code clear_comm_error(CommStatus* status) override {
    return inner_->clear_comm_error(status);
  }
  const Clock& clock() const override { return inner_->clock(); }
  std::error_code get_line_settings(LineSettings& settings) const override {
    return inner_->get_line_settings(settings);
  }
  std::error_code set_line_settings(const LineSettings& settings) override {
    return inner_->set_line_settings(settings);
  }
  std::error_code set_dtr(bool on) override { return inner_->set_dtr(on); }
  std::error_code set_rts(bool on) override { return inner_->set_rts(on); }
  std::error_code modem_status(std::uint32_t& status) const override {
    return inner_->modem_status(status);
  }
  IoResult write_now(std::span<const std::uint8_t> data) override { return inner_->write_now(data); }
  std::error_code output_queued(std::uint32_t& count) const override { return inner_->output_queued(count); }

 private:
  std::unique_ptr<SerialChannel> inner_;
};

}  // namespace platform::testing
