/*
 * Builds request and answer strings for tests, with argument lines numbered from 0 and a blank
 * line closing each message; frames travel as Base64.
 */
#pragma once
// Request and response texts of the plug-in, as a host writes and reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "validator/plugin/base64.h"

namespace ostrel::testing {

// With arguments "A" and "B" the method line is followed by "Argument0: A" and "Argument1: B";
// with none, the closing blank line comes straight after the method line.
inline std::string Request(const std::string& method, const std::vector<std::string>& arguments = {}) {
  std::string text = "COMM_OSTREL/1.0\r\nMethod: " + method + "\r\n";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    text += "Argument" + std::to_string(i) + ": " + arguments[i] + "\r\n";
  }
  return text + "\r\n";
}

inline std::string OpenRequest(const std::string& port, const std::string& baud = "9600",
                               const std::string& bits = "8") {
  return Request("Open", {port, baud, bits});
}

inline std::string CommandRequest(const std::vector<std::uint8_t>& frame, const std::string& number = "0") {
  return Request("Command", {number, Base64Encode(frame)});
}

inline const std::string kOk = "COMM_OSTREL/1.0 200 OK\r\n\r\n";
inline const std::string kMemoryFailure = "COMM_OSTREL/1.0 401 Memory Failure\r\n\r\n";

inline std::string ProtocolError(int code) {
  return "COMM_OSTREL/1.0 403 Protcol Error\r\nArgument0: " + std::to_string(code) + "\r\n\r\n";
}

// Argument0 counts the raw frame bytes, not the Base64 characters: a 3-byte frame gives 3 beside a
// 4-character text.
inline std::string FrameAnswer(const std::vector<std::uint8_t>& frame) {
  return "COMM_OSTREL/1.0 200 OK\r\nArgument0: " + std::to_string(frame.size()) +
         "\r\nArgument1: " + Base64Encode(frame) + "\r\n\r\n";
}

}  // namespace ostrel::testing
