/*
 * Holds one serial port and runs the information protocol's requests over it, each as one write
 * followed by one framed reply. A query pairs a command with its parser; Ask builds the frame, and
 * Request writes it, reads the answer and lets the parser accept or refuse it. A request gives a
 * value only after a successful Open. One mutex guards the channel pointer and the cancelled flag,
 * because Cancel comes from another thread while the worker may be blocked in a read.
 */
#include "validator/toolsuite/core/info_link.h"

#include <array>

#include "validator/common/download_protocol.h"

namespace zav::suite {

InfoLink::InfoLink(platform::SerialOpener opener) : opener_(std::move(opener)) {}

InfoLink::~InfoLink() { Close(); }

OpenResult InfoLink::Open(std::string_view port_name) {
  // Runs before the lock is taken, since Close() locks the same non-recursive mutex. A failed or
  // cancelled open therefore leaves no earlier port open.
  Close();
  open_error_.clear();
  // Held until the channel is stored, so Cancel() comes either before the check of the flag or
  // after there is a channel for it to close.
  std::unique_lock lock(mutex_);
  if (cancelled_) return OpenResult::kCannotOpen;
  platform::OpenedChannel opened = opener_(port_name);
  if (!opened.channel) {
    // An opener that gives neither channel nor error is reported as an I/O error, so OpenError()
    // is not empty after a failure.
    open_error_ = opened.error ? opened.error : std::make_error_code(std::errc::io_error);
    return OpenResult::kCannotOpen;
  }
  if (opened.channel->set_timeouts(kDetectionTimeouts)) {
    opened.channel->close();
    return OpenResult::kTimeoutsRefused;
  }
  // A fresh handle starts with nothing received: what is left of a reply read on an earlier
  // handle (one that was not accepted) is not taken for the next answer. Requests themselves go
  // out without a purge.
  opened.channel->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
  channel_ = std::move(opened.channel);
  return OpenResult::kOpened;
}

void InfoLink::Close() {
  std::unique_ptr<platform::SerialChannel> closing;
  {
    const std::lock_guard lock(mutex_);
    // The pointer is taken under the lock and closed outside it, so Cancel() need not wait for the
    // close. A second call finds null and does nothing.
    closing = std::move(channel_);
  }
  if (closing) closing->close();
}

bool InfoLink::IsOpen() const {
  const std::lock_guard lock(mutex_);
  return channel_ != nullptr;
}

void InfoLink::Cancel() {
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  // Closes the channel but does not destroy it, as the worker may still be inside a call on it.
  // IsOpen() stays true until the worker calls Close() or Open().
  if (channel_) channel_->close();
}

void InfoLink::Resume() {
  const std::lock_guard lock(mutex_);
  // Only lifts the ban on opening; the worker has to call Open() again to get a port.
  cancelled_ = false;
}

// Only the worker replaces channel_, so it may use the channel without the lock.
int InfoLink::WriteFrame(std::span<const std::uint8_t> bytes) {
  if (!channel_) return -1;
  return channel_->write(bytes) ? 0 : -1;
}

InfoFrameRead InfoLink::ReadInfoFrame(std::span<std::uint8_t> buffer) {
  if (!channel_) return {};
  return ReadInfoFrameFrom([this](std::span<std::uint8_t> into) { return channel_->read(into); }, buffer);
}

template <typename T>
std::optional<T> InfoLink::Request(std::span<const std::uint8_t> request, Parser<T> parse) {
  if (WriteFrame(request) != 0) return std::nullopt;
  std::array<std::uint8_t, kInfoBufferSize> reply{};
  // A failed read is not checked here: its result goes to the parser, which accepts nothing but
  // kOk. The zeroed buffer also ends a text that arrives without a closing zero.
  const InfoFrameRead read = ReadInfoFrame(reply);
  return parse(reply, read);
}

template <typename T>
std::optional<T> InfoLink::Ask(InfoCommand command, Parser<T> parse) {
  return Request(InfoRequest(command), parse);
}

std::optional<std::uint8_t> InfoLink::QueryServiceMode() {
  return Ask(InfoCommand::kServiceMode, &ParseServiceModeReply);
}
std::optional<ApplicationFlags> InfoLink::QueryApplications() {
  return Ask(InfoCommand::kApplications, &ParseApplicationsReply);
}
std::optional<std::uint8_t> InfoLink::SetServiceMode(std::uint8_t mode) {
  // Goes past Ask() because this frame carries a mode byte after the command.
  return Request(SwitchModeRequest(mode), &ParseSwitchModeReply);
}
std::optional<std::uint8_t> InfoLink::QueryDeviceType() {
  return Ask(InfoCommand::kDeviceType, &ParseDeviceTypeReply);
}
std::optional<std::string> InfoLink::QueryBootRomVersion() {
  return Ask(InfoCommand::kBootRomVersion, &ParseBootRomVersionReply);
}
std::optional<std::uint8_t> InfoLink::QueryFlashStatus() {
  return Ask(InfoCommand::kFlashStatus, &ParseFlashStatusReply);
}
std::optional<std::string> InfoLink::QuerySerialNumber() {
  return Ask(InfoCommand::kSerialNumber, &ParseSerialNumberReply);
}
std::optional<std::string> InfoLink::QueryFlashVersion() {
  return Ask(InfoCommand::kFlashVersion, &ParseFlashVersionReply);
}
std::optional<std::uint16_t> InfoLink::QueryFlashCrc() {
  return Ask(InfoCommand::kFlashCrc, &ParseFlashCrcReply);
}
std::optional<std::uint8_t> InfoLink::QueryProtocolId() {
  return Ask(InfoCommand::kProtocolId, &ParseProtocolIdReply);
}

bool InfoLink::QueryDeviceStatus() {
  constexpr std::array<std::uint8_t, 2> kStatusRequestBytes{kStatusRequest, 0x00};
  if (WriteFrame(kStatusRequestBytes) != 0) return false;
  std::array<std::uint8_t, kReplyBufferSize> reply{};
  const FrameRead read =
      ReadFrameFrom([this](std::span<std::uint8_t> into) { return channel_->read(into); }, reply);
  return ParseStatusReply(reply, read).result == RequestResult::kDone;
}

}  // namespace zav::suite
