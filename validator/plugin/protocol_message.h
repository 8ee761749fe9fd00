#pragma once
// The plug-in's text messages: a start line, "Name: value" header lines and an empty line.
// Lines are written with CR LF and read with LF or CR LF.
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

inline constexpr std::string_view kStatusOk = "COMM_OSTREL/1.0 200 OK";
inline constexpr std::string_view kStatusMemoryFailure = "COMM_OSTREL/1.0 401 Memory Failure";
inline constexpr std::string_view kStatusProtocolError = "COMM_OSTREL/1.0 403 Protcol Error";

class ProtocolMessage {
 public:
  // Names compare byte by byte (as unsigned char), so headers come out in plain byte order.
  using Headers = std::map<std::string, std::string>;

  ProtocolMessage() = default;
  explicit ProtocolMessage(std::string start_line) : start_line_(std::move(start_line)) {}

  void SetStartLine(std::string start_line) { start_line_ = std::move(start_line); }

  // Replaces the whole message with what the text holds. Every line is read (empty lines are
  // skipped wherever they stand); the first non-empty line is the start line; of a header named
  // twice the first value counts. A "name/version code message" start line also gives the
  // headers "ResultCode" and "ResultMessage".
  void Parse(std::string_view text);

  // Start line, the headers with a value in name order, an empty line; CR LF after each.
  std::string Serialize() const;

  // The value of a header; empty when there is none.
  std::string Header(const std::string& name) const;
  // Sets a header, replacing a value it had.
  void SetHeader(std::string name, std::string value);

  const std::string& start_line() const { return start_line_; }
  const std::string& protocol_name() const { return protocol_name_; }
  const std::string& protocol_version() const { return protocol_version_; }
  const Headers& headers() const { return headers_; }

 private:
  void ParseStartLine(std::string_view line);
  void ParseHeaderLine(std::string_view line);

  std::string start_line_;
  std::string protocol_name_;
  std::string protocol_version_;
  Headers headers_;
};

}  // namespace ostrel
