#pragma once
// The plug-in's request handler: one text request in, one text response out. Methods "Open",
// "Close" and "Command"; any other method gets an empty response.
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_channel.h"
#include "validator/plugin/debug_mailslot.h"
#include "validator/plugin/protocol_message.h"
#include "validator/plugin/serial_link.h"

namespace ostrel {

// The response when a request could not be handled at all.
inline constexpr std::string_view kMemoryFailureResponse = "COMM_OSTREL/1.0 401 Memory Failure\r\n\r\n";

class RequestHandler {
 public:
  // Ports are opened by name through `opener` (the real serial ports unless a test gives another).
  explicit RequestHandler(platform::SerialOpener opener = platform::serial_port_opener());
  virtual ~RequestHandler();  // closes the link
  RequestHandler(const RequestHandler&) = delete;
  RequestHandler& operator=(const RequestHandler&) = delete;

  // Answers one request text. The request and then the response go to the debug mailslot. When
  // answering fails, kMemoryFailureResponse goes there as the response, and the failure on to the
  // caller, which answers with that text.
  std::string DispatchRequest(std::string_view text);

  // "Argument0" port, "Argument1" baud rate, "Argument2" data bits. Closes the link held before,
  // then opens a new one; an unopened link stays (its "Command"s fail with 107).
  std::string HandleOpen(const ProtocolMessage& request);
  std::string HandleClose(const ProtocolMessage& request);
  // "Argument0" a number (checked, unused), "Argument1" the frame without its CRC, base64.
  std::string HandleCommand(const ProtocolMessage& request);

  const SerialLink* link() const { return link_.get(); }

 protected:
  // Parses the text and calls the method's handler; any other method gets an empty response.
  virtual std::string Respond(std::string_view text);

 private:
  void CloseLink();

  platform::SerialOpener opener_;
  std::unique_ptr<SerialLink> link_;
  DebugMailslot debug_;
};

}  // namespace ostrel
