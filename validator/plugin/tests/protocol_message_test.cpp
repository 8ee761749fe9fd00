/*
 * Checks the text form of a message in both directions: Parse splits a text into start line,
 * protocol name, version and headers, and Serialize writes a message back out. A table of texts
 * drives Parse, further tests cover reading an absent header and the order Serialize writes in,
 * and the last one feeds Serialize's output to Parse. Each test builds its own messages, so the
 * tests can run in any order.
 */
#include "validator/plugin/protocol_message.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

// One text and what Parse must leave behind. The headers are compared as a whole, so an unexpected
// extra header fails a case just as a missing one does.
struct ParseCase {
  const char* what;
  std::string text;
  std::string start_line;
  std::string protocol;
  std::string version;
  ProtocolMessage::Headers headers;
};

TEST(ProtocolMessageTest, ParsesStartLinesAndHeaders) {
  // A start line splits at its first slash and then at blanks: "COMM_OSTREL/1.0 403 Protcol Error"
  // gives version "1.0", ResultCode "403" and the rest, blank included, as ResultMessage. With a
  // code but no message, neither result header is set.
  const ParseCase cases[] = {
      {"status line", "COMM_OSTREL/1.0 200 OK", "COMM_OSTREL/1.0 200 OK", "COMM_OSTREL", "1.0",
       {{"ResultCode", "200"}, {"ResultMessage", "OK"}}},
      {"result message with a blank", "COMM_OSTREL/1.0 403 Protcol Error\r\n\r\n",
       "COMM_OSTREL/1.0 403 Protcol Error", "COMM_OSTREL", "1.0",
       {{"ResultCode", "403"}, {"ResultMessage", "Protcol Error"}}},
      {"version alone", "COMM_OSTREL/1.0\r\n", "COMM_OSTREL/1.0", "COMM_OSTREL", "1.0", {}},
      {"code without message", "COMM_OSTREL/1.0 200", "COMM_OSTREL/1.0 200", "COMM_OSTREL", "1.0", {}},
      {"no slash: start line only", "HELLO there\nMethod: Open", "HELLO there", "", "",
       {{"Method", "Open"}}},
      {"request", "COMM_OSTREL/1.0\r\nMethod: Open\r\nArgument0: COM3\r\nArgument1: 9600\r\n"
                  "Argument2: 8\r\n\r\n",
       "COMM_OSTREL/1.0", "COMM_OSTREL", "1.0",
       {{"Method", "Open"}, {"Argument0", "COM3"}, {"Argument1", "9600"}, {"Argument2", "8"}}},
      {"first of two values counts", "X/1\nMethod: Open\nMethod: Close\n", "X/1", "X", "1",
       {{"Method", "Open"}}},
      {"value trimmed of blanks and tabs", "X/1\nArgument0:\t  COM3 \t\r\n", "X/1", "X", "1",
       {{"Argument0", "COM3"}}},
      {"name keeps its blank", "X/1\nName :v\n", "X/1", "X", "1", {{"Name ", "v"}}},
      {"empty lines anywhere are skipped", "\n\r\nX/1\n\nMethod: Open\n\n\r\nArgument0: COM1\n",
       "X/1", "X", "1", {{"Method", "Open"}, {"Argument0", "COM1"}}},
      {"without a start line the first header is lost", "Method: Open\nArgument0: COM3",
       "Method: Open", "", "", {{"Argument0", "COM3"}}},
      {"lines without a colon are ignored; value keeps later colons",
       "X/1\nno colon here\nA: b: c\n", "X/1", "X", "1", {{"A", "b: c"}}},
      {"result headers of the start line win", "X/1 200 OK\nResultCode: 500\n", "X/1 200 OK", "X",
       "1", {{"ResultCode", "200"}, {"ResultMessage", "OK"}}},
      {"only one CR is removed", "X/1\r\r\nA: 1\r", "X/1\r", "X", "1\r", {{"A", "1"}}},
      {"a CR left on the value is trimmed", "X/1\nA: 1\r\r\nB:\r 2 \r\r\n", "X/1", "X", "1",
       {{"A", "1"}, {"B", "2"}}},
      {"empty value", "X/1\nA:   \n", "X/1", "X", "1", {{"A", ""}}},
      {"empty text", "", "", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProtocolMessage message;
    // No case expects this header, so a Parse that added to the old headers instead of replacing
    // them would fail, even on the empty text.
    message.SetHeader("Stale", "from before");
    message.Parse(c.text);
    EXPECT_EQ(message.start_line(), c.start_line);
    EXPECT_EQ(message.protocol_name(), c.protocol);
    EXPECT_EQ(message.protocol_version(), c.version);
    EXPECT_EQ(message.headers(), c.headers);
  }
}

TEST(ProtocolMessageTest, AbsentHeaderReadsEmpty) {
  ProtocolMessage message;
  message.Parse("X/1\nMethod: Close\n");
  EXPECT_EQ(message.Header("Method"), "Close");
  // Header cannot tell an absent header from an empty one; headers() can, since Parse stores "A:"
  // followed by blanks as an entry with an empty value.
  EXPECT_EQ(message.Header("Argument0"), "");
  EXPECT_EQ(message.Header("method"), "");  // names are case-sensitive
}

TEST(ProtocolMessageTest, SerializesInNameOrderWithCrLf) {
  ProtocolMessage only_start("COMM_OSTREL/1.0 200 OK");
  EXPECT_EQ(only_start.Serialize(), "COMM_OSTREL/1.0 200 OK\r\n\r\n");

  ProtocolMessage answer("COMM_OSTREL/1.0 200 OK");
  // Set out of order, so the sorted output cannot come from the order of the calls.
  answer.SetHeader("Argument1", "/AUBpkY=");
  answer.SetHeader("Argument0", "5");
  answer.SetHeader("Argument2", "");  // empty values are left out
  EXPECT_EQ(answer.Serialize(), "COMM_OSTREL/1.0 200 OK\r\nArgument0: 5\r\nArgument1: /AUBpkY=\r\n\r\n");

  ProtocolMessage bytes;
  bytes.SetStartLine("S");
  bytes.SetHeader("a", "3");
  // Compared as a signed char, 0xE9 would be negative and come first. The expected order is B
  // (0x42), Z (0x5A), a (0x61), 0xE9.
  bytes.SetHeader("\xE9", "4");  // above every ASCII name in plain byte order
  bytes.SetHeader("Z", "2");
  bytes.SetHeader("B", "1");
  // The later SetHeader wins, whereas Parse keeps the first of two equal names.
  bytes.SetHeader("B", "replaced");
  EXPECT_EQ(bytes.Serialize(), "S\r\nB: replaced\r\nZ: 2\r\na: 3\r\n\xE9: 4\r\n\r\n");
}

TEST(ProtocolMessageTest, SerializedResponseParsesBack) {
  ProtocolMessage sent("COMM_OSTREL/1.0 403 Protcol Error");
  sent.SetHeader("Argument0", "102");
  ProtocolMessage read;
  // ResultCode and ResultMessage travel in the start line alone; Parse turns them back into
  // headers, next to the Argument0 sent as a header line.
  read.Parse(sent.Serialize());
  EXPECT_EQ(read.Header("ResultCode"), "403");
  EXPECT_EQ(read.Header("ResultMessage"), "Protcol Error");
  EXPECT_EQ(read.Header("Argument0"), "102");
}

}  // namespace
}  // namespace ostrel
