#pragma once
// ZAVToolSuite's hold on the validator's port: opening a port of the port table with the detection
// time-outs (and its input emptied, as a fresh handle), the frame writer (no purge: a request goes out as it
// is), the reply reader and every request of the information protocol, plus the download protocol's Status
// Request.
//
// Threads: the worker makes every call but Cancel(), which another thread may make at any time
// (the window, when the program closes).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_channel.h"
#include "validator/toolsuite/core/info_protocol.h"

namespace zav::suite {

// Read interval, read multiplier, read constant, write multiplier, write constant.
inline constexpr platform::CommTimeouts kDetectionTimeouts{0, 50, 300, 50, 300};

enum class OpenResult : std::uint8_t {
  kOpened,           // open, with the detection time-outs
  kCannotOpen,       // absent, in use, not a serial device, or cancelled
  kTimeoutsRefused,  // opened, but its time-outs cannot be set: closed again, nothing written
};

class InfoLink {
 public:
  explicit InfoLink(platform::SerialOpener opener);
  ~InfoLink();

  OpenResult Open(std::string_view port_name);
  // Why the last Open() could not open its port (nothing when it opened, or was cancelled).
  std::error_code OpenError() const { return open_error_; }
  void Close();  // records that no port is open; nothing happens twice
  bool IsOpen() const;

  // One write, no purge: 0, or -1 when the write fails (also without an open port).
  int WriteFrame(std::span<const std::uint8_t> bytes);
  InfoFrameRead ReadInfoFrame(std::span<std::uint8_t> buffer);

  // Each gives nothing when the request is not accepted (write or read failed, wrong reply).
  std::optional<std::uint8_t> QueryServiceMode();
  std::optional<ApplicationFlags> QueryApplications();
  // The mode the validator answers, which may differ from the one asked for.
  std::optional<std::uint8_t> SetServiceMode(std::uint8_t mode);
  std::optional<std::uint8_t> QueryDeviceType();
  std::optional<std::string> QueryBootRomVersion();
  std::optional<std::uint8_t> QueryFlashStatus();
  std::optional<std::string> QuerySerialNumber();
  std::optional<std::string> QueryFlashVersion();
  std::optional<std::uint16_t> QueryFlashCrc();
  std::optional<std::uint8_t> QueryProtocolId();
  // The Status Request D0 00 with the download protocol's reader; the status is not looked at.
  bool QueryDeviceStatus();

  // From another thread: wakes a request blocked in the port and keeps every later Open() from
  // opening anything, until Resume().
  void Cancel();
  void Resume();

 private:
  template <typename T>
  using Parser = std::optional<T> (*)(InfoReply, const InfoFrameRead&);
  template <typename T>
  std::optional<T> Request(std::span<const std::uint8_t> request, Parser<T> parse);
  template <typename T>
  std::optional<T> Ask(InfoCommand command, Parser<T> parse);

  platform::SerialOpener opener_;
  mutable std::mutex mutex_;  // guards channel_ against Cancel() and cancelled_
  std::unique_ptr<platform::SerialChannel> channel_;
  bool cancelled_ = false;
  std::error_code open_error_;  // only the worker's Open() sets it
};

}  // namespace zav::suite
