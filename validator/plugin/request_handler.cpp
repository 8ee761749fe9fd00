/*
 * Answers text requests by driving at most one serial link. DispatchRequest wraps Respond with the
 * debug copies; Respond parses the text, picks a handler by the "Method" header and returns its
 * serialized answer. Open creates the link that later commands use, and Close drops it, so the
 * order of requests matters.
 */
#include "validator/plugin/request_handler.h"

#include <boost/lexical_cast.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "validator/plugin/base64.h"

namespace ostrel {
namespace {

std::string StatusOnly(std::string_view status) { return ProtocolMessage(std::string(status)).Serialize(); }

// The whole text must be the number: "9600" converts, while "", " 9600" and "9600x" give nullopt.
std::optional<int> ToInt(const std::string& text) {
  try {
    return boost::lexical_cast<int>(text);
  } catch (const boost::bad_lexical_cast&) {
    return std::nullopt;
  }
}

}  // namespace

RequestHandler::RequestHandler(platform::SerialOpener opener) : opener_(std::move(opener)) {}

RequestHandler::~RequestHandler() { CloseLink(); }

std::string RequestHandler::DispatchRequest(std::string_view text) {
  debug_.Copy(text);
  std::string response;
  try {
    response = Respond(text);
  } catch (...) {
    debug_.Copy(kMemoryFailureResponse);
    throw;
  }
  debug_.Copy(response);
  return response;
}

std::string RequestHandler::Respond(std::string_view text) {
  ProtocolMessage request;
  request.Parse(text);
  const std::string method = request.Header("Method");
  std::string response;
  if (method == "Open") {
    response = HandleOpen(request);
  } else if (method == "Close") {
    response = HandleClose(request);
  } else if (method == "Command") {
    response = HandleCommand(request);
  }
  return response;
}

std::string RequestHandler::HandleOpen(const ProtocolMessage& request) {
  const auto baud_rate = ToInt(request.Header("Argument1"));
  const auto data_bits = ToInt(request.Header("Argument2"));
  // Checked before the old link is closed, so an Open with unreadable numbers leaves that link in
  // use.
  if (!baud_rate || !data_bits) return StatusOnly(kStatusMemoryFailure);
  // The old link must release its port first, as the new one may name the same port.
  CloseLink();
  link_ = std::make_unique<SerialLink>(opener_);
  const bool opened = link_->Open(request.Header("Argument0"), *baud_rate, *data_bits);
  return StatusOnly(opened ? kStatusOk : kStatusMemoryFailure);
}

std::string RequestHandler::HandleClose(const ProtocolMessage&) {
  CloseLink();
  // Closing succeeds even when no link is held.
  return StatusOnly(kStatusOk);
}

std::string RequestHandler::HandleCommand(const ProtocolMessage& request) {
  if (!link_ || !ToInt(request.Header("Argument0"))) return StatusOnly(kStatusMemoryFailure);
  const std::vector<std::uint8_t> frame = Base64Decode(request.Header("Argument1"));
  if (frame.empty()) return StatusOnly(kStatusMemoryFailure);  // nothing to send but a CRC
  std::vector<std::uint8_t> answer;
  const LinkResult result = link_->Transact(frame, answer);
  if (result != LinkResult::kFrameOk) {
    ProtocolMessage response{std::string(kStatusProtocolError)};
    // The host gets the number of the outcome: a wrong CRC gives "Argument0: 105".
    response.SetHeader("Argument0", std::to_string(static_cast<int>(result)));
    return response.Serialize();
  }
  ProtocolMessage response{std::string(kStatusOk)};
  response.SetHeader("Argument1", Base64Encode(answer));
  // The size counts the frame's bytes, not its base64 characters: a 6-byte answer gives "6" beside
  // 8 characters. The map sorts by name, so "Argument0" is written first although it is set last.
  response.SetHeader("Argument0", std::to_string(answer.size()));
  return response.Serialize();
}

void RequestHandler::CloseLink() {
  if (!link_) return;
  link_->Close();
  link_.reset();
}

}  // namespace ostrel
