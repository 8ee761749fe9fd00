/*
 * Holds a text message as a start line and a sorted map of headers, and converts it from and to
 * text. Parse clears the object, gives the first non-empty line to ParseStartLine and the later
 * ones to ParseHeaderLine; both add to the same map with emplace, which keeps an existing entry,
 * whereas SetHeader overwrites.
 */
#include "validator/plugin/protocol_message.h"

#include <utility>

namespace ostrel {
namespace {

constexpr std::string_view kTrimmed = " \t\r\n";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kTrimmed);
  return text.substr(first, last - first + 1);
}

}  // namespace

void ProtocolMessage::Parse(std::string_view text) {
  *this = ProtocolMessage();
  bool start_line_seen = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // The last line needs no line feed: end is then npos, and substr takes all that is left.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (!start_line_seen) {
      ParseStartLine(line);
      start_line_seen = true;
    } else {
      ParseHeaderLine(line);
    }
  }
}

// "COMM_OSTREL/1.0 200 OK" gives the name "COMM_OSTREL", version "1.0", code "200" and message
// "OK". A missing separator ends the split and keeps what was found so far; without a blank after
// the code, neither result header is set.
void ProtocolMessage::ParseStartLine(std::string_view line) {
  start_line_ = std::string(line);
  const auto slash = line.find('/');
  if (slash == std::string_view::npos) return;
  protocol_name_ = std::string(line.substr(0, slash));
  const std::string_view after_slash = line.substr(slash + 1);
  const auto blank = after_slash.find(' ');
  protocol_version_ = std::string(after_slash.substr(0, blank));
  if (blank == std::string_view::npos) return;
  const std::string_view rest = after_slash.substr(blank + 1);
  const auto code_end = rest.find(' ');
  if (code_end == std::string_view::npos) return;
  // Stored before any header line is read, so a later "ResultCode" line cannot replace it.
  headers_.emplace("ResultCode", rest.substr(0, code_end));
  headers_.emplace("ResultMessage", rest.substr(code_end + 1));
}

void ProtocolMessage::ParseHeaderLine(std::string_view line) {
  // The first colon splits, so a value may hold more of them. The name is not trimmed: "Method :
  // Open" is stored under "Method " with its blank.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers_.emplace(line.substr(0, colon), Trim(line.substr(colon + 1)));
}

std::string ProtocolMessage::Serialize() const {
  std::string text = start_line_ + "\r\n";
  for (const auto& [name, value] : headers_) {
    if (value.empty()) continue;
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

std::string ProtocolMessage::Header(const std::string& name) const {
  const auto found = headers_.find(name);
  return found == headers_.end() ? std::string() : found->second;
}

void ProtocolMessage::SetHeader(std::string name, std::string value) {
  headers_.insert_or_assign(std::move(name), std::move(value));
}

}  // namespace ostrel
