// The request handler: request texts in, response texts out. Core tests: the stand-in validator's
// engine answers on a scripted line (COM5) on the manual clock. End to end: the stand-in validator
// on a pseudo-terminal behind the real serial port, time scaled down.
#include "validator/plugin/request_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "devices/validator/validator_engine.h"
#include "platform/mailslot.h"
#include "platform/serial_port.h"
#include "platform/testing/scripted_channel.h"
#include "validator/plugin/debug_mailslot.h"
#include "validator/plugin/tests/private_folders.h"
#include "validator/plugin/tests/session.h"

namespace ostrel::request_handler_test {
namespace {

using namespace ostrel::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A request as the host hands it over, without CRC. Its length byte already counts the two CRC
// bytes to come: sync, length, one data byte and two CRC bytes make 5.
const Bytes kRequestFrame{0xFC, 0x05, 0x01};
const Bytes kEchoFrame{0xFC, 0x05, 0x01, 0xA6, 0x46};

std::string Ask(RequestHandler& handler, const std::string& request) {
  return handler.DispatchRequest(request);
}

// Wires a handler to the validator engine without a real port: what the handler writes goes to
// line_, whose callback feeds it to validator_ and returns the engine's reply as inbound bytes.
// validator_ and clock_ are declared before line_ because line_ refers to both and must not
// outlive them.
class RequestHandlerTest : public ::testing::Test {
 protected:
  // COM5 is the one name the opener knows, so a well-formed name such as COM6 fails at the open
  // itself.
  RequestHandlerTest() { ports_.add("COM5", line_); }

  PrivateFolders folders_;  // the debug mailslot's folder
  platform::ManualClock clock_;
  standin::ValidatorEngine validator_;
  platform::testing::ScriptedLine line_{
      clock_, [this](std::span<const std::uint8_t> written) {
        return platform::testing::ScriptedReply{validator_.Feed(written).reply};
      }};
  platform::testing::ScriptedPorts ports_;
};

struct Step {
  std::string request;
  std::string response;
};

// One session on a fresh handler: its steps run in order and share that handler's link. The
// defaults give a validator without faults that echoes the data.
struct Scenario {
  Scenario(const char* what_, std::vector<Step> steps_,
           standin::FramedFault fault_ = standin::FramedFault::kNone,
           std::function<Bytes(const Bytes&)> answer_ = {})
      : what(what_), steps(std::move(steps_)), fault(fault_), answer(std::move(answer_)) {}
  const char* what;
  std::vector<Step> steps;
  standin::FramedFault fault;
  std::function<Bytes(const Bytes&)> answer;  // the validator's answer data; default: echo
};

TEST_F(RequestHandlerTest, StatusLinesAndResultsOfEverySession) {
  // An Open whose numbers cannot be read leaves the handler as it was, so an earlier link still
  // works. An Open that fails on the port leaves a link that cannot write: Commands then end with
  // 107 until Close, and with the memory failure after it. For the answer itself, 102 means no
  // complete frame came and 105 that its CRC did not match. An unknown or missing method gets an
  // empty response.
  const Scenario scenarios[] = {
      {"Open, Command, Close",
       {{OpenRequest("COM5"), kOk},
        {CommandRequest(kRequestFrame), FrameAnswer(kEchoFrame)},
        {Request("Close"), kOk}}},
      {"Close without Open", {{Request("Close"), kOk}}},
      {"Command without Open", {{CommandRequest(kRequestFrame), kMemoryFailure}}},
      {"Command after Close",
       {{OpenRequest("COM5"), kOk},
        {Request("Close"), kOk},
        {CommandRequest(kRequestFrame), kMemoryFailure}}},
      {"a baud rate of 9600x keeps the link it had",
       {{OpenRequest("COM5"), kOk},
        {OpenRequest("COM5", "9600x"), kMemoryFailure},
        {CommandRequest(kRequestFrame), FrameAnswer(kEchoFrame)}}},
      {"Open without data bits",
       {{Request("Open", {"COM5", "9600"}), kMemoryFailure},
        {CommandRequest(kRequestFrame), kMemoryFailure}}},
      {"methods are exact", {{Request("open", {"COM5", "9600", "8"}), ""}, {Request("CLOSE"), ""}}},
      {"no method", {{"COMM_OSTREL/1.0\r\nArgument0: COM5\r\n\r\n", ""}, {"", ""}}},
      {"Command needs a number in Argument0",
       {{OpenRequest("COM5"), kOk},
        {Request("Command", {"", Base64Encode(kRequestFrame)}), kMemoryFailure},
        {CommandRequest(kRequestFrame, "1x"), kMemoryFailure},
        {CommandRequest(kRequestFrame, "+7"), FrameAnswer(kEchoFrame)}}},
      {"Command needs a frame to send",
       {{OpenRequest("COM5"), kOk},
        {Request("Command", {"0"}), kMemoryFailure},
        {Request("Command", {"0", "QQ"}), kMemoryFailure},
        {Request("Command", {"0", "===="}), kMemoryFailure}}},
      {"a second Open of the same port replaces the first",
       {{OpenRequest("COM5"), kOk},
        {OpenRequest("COM5"), kOk},
        {CommandRequest(kRequestFrame), FrameAnswer(kEchoFrame)}}},
      {"a port name is given without the device prefix",
       {{OpenRequest("\\\\.\\COM5"), kMemoryFailure}, {CommandRequest(kRequestFrame), ProtocolError(107)}}},
      {"a failed Open leaves a link that cannot write",
       {{OpenRequest("COM6"), kMemoryFailure},
        {CommandRequest(kRequestFrame), ProtocolError(107)},
        {Request("Close"), kOk},
        {CommandRequest(kRequestFrame), kMemoryFailure}}},
      {"no answer",
       {{OpenRequest("COM5"), kOk}, {CommandRequest(kRequestFrame), ProtocolError(102)}},
       standin::FramedFault::kSilent},
      {"answer cut after its length",
       {{OpenRequest("COM5"), kOk}, {CommandRequest(kRequestFrame), ProtocolError(102)}},
       standin::FramedFault::kCutAfterLength},
      {"swapped CRC bytes",
       {{OpenRequest("COM5"), kOk}, {CommandRequest(kRequestFrame), ProtocolError(105)}},
       standin::FramedFault::kSwapCrc},
      {"noise before the answer",
       {{OpenRequest("COM5"), kOk}, {CommandRequest(kRequestFrame), FrameAnswer(kEchoFrame)}},
       standin::FramedFault::kNoiseBeforeSync},
      {"sync bytes inside the answer's data",
       {{OpenRequest("COM5"), kOk},
        {CommandRequest(kRequestFrame), FrameAnswer(standin::MakeFrame(Bytes{0xFC, 0x00, 0xFC}))}},
       standin::FramedFault::kNone,
       [](const Bytes&) {
         // Three data bytes make a frame of length 7. The receiver has to count to that length;
         // starting over at a sync byte would break this answer in two.
         return Bytes{0xFC, 0x00, 0xFC};
       }},
      {"an answer without data (LNG 4)",
       {{OpenRequest("COM5"), kOk}, {CommandRequest(kRequestFrame), FrameAnswer({0xFC, 0x04, 0x8C, 0x93})}},
       standin::FramedFault::kNone,
       [](const Bytes&) { return Bytes{}; }},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    // A new model for each scenario, so a fault or answer function set for one does not carry over
    // to the next.
    standin::ValidatorModel model;
    model.framed_fault = scenario.fault;
    model.framed_answer = scenario.answer;
    validator_.SetModel(model);
    // The handler lives for one scenario, so a link left open by the last one is gone and "Command
    // without Open" really starts without a link.
    RequestHandler handler(ports_.opener());
    for (const auto& step : scenario.steps) {
      SCOPED_TRACE(step.request);
      EXPECT_EQ(Ask(handler, step.request), step.response);
    }
  }
}

TEST_F(RequestHandlerTest, ValidatorReceivesTheFrameWithItsCrc) {
  RequestHandler handler(ports_.opener());
  ASSERT_EQ(Ask(handler, OpenRequest("COM5")), kOk);
  ASSERT_EQ(Ask(handler, CommandRequest(kRequestFrame)), FrameAnswer(kEchoFrame));
  // Length 7 covers sync, length, three data bytes and the CRC. The 0xFC in the data must go out
  // unchanged, with no escaping.
  ASSERT_EQ(Ask(handler, CommandRequest({0xFC, 0x07, 0x10, 0xFC, 0x0D})),
            FrameAnswer(standin::MakeFrame(Bytes{0x10, 0xFC, 0x0D})));
  // The whole list is compared: one write per Command, holding the frame and its CRC together, and
  // no bytes sent by Open.
  EXPECT_EQ(line_.writes(), (std::vector<Bytes>{kEchoFrame, standin::MakeFrame(Bytes{0x10, 0xFC, 0x0D})}));
}

TEST_F(RequestHandlerTest, OpenSetsTheLineAsTheHostAsked) {
  RequestHandler handler(ports_.opener());
  ASSERT_EQ(Ask(handler, OpenRequest("COM5", "19200", "7")), kOk);
  const platform::LineSettings line = line_.line_settings();
  EXPECT_EQ(line.baud, 19200u);
  EXPECT_EQ(line.byte_size, 7);
  // The request names port, baud rate and data bits; even parity with checking and one stop bit
  // are set by the library whatever the host asks.
  EXPECT_EQ(line.parity, platform::Parity::even);
  EXPECT_TRUE(line.parity_check);
  EXPECT_EQ(line.stop_bits, platform::StopBits::one);
  // "0" reads as a number, unlike "9600x", but is still refused as a baud rate.
  EXPECT_EQ(Ask(handler, OpenRequest("COM5", "0", "8")), kMemoryFailure);
}

TEST_F(RequestHandlerTest, HungUpValidatorFailsTheWrite) {
  RequestHandler handler(ports_.opener());
  ASSERT_EQ(Ask(handler, OpenRequest("COM5")), kOk);
  line_.unplug();
  // The link still exists after the hang-up, so the result is 107 and not the memory failure a
  // missing link gives.
  EXPECT_EQ(Ask(handler, CommandRequest(kRequestFrame)), ProtocolError(107));
}

// A validator that answers a Command after the library gave up on it (102): that answer is never
// returned as the answer to the next Command.
TEST_F(RequestHandlerTest, LateAnswerIsNotTakenForTheNextCommand) {
  RequestHandler handler(ports_.opener());
  ASSERT_EQ(Ask(handler, OpenRequest("COM5")), kOk);
  // The link gives up after one silent second, so an answer due after 1500 ms is half a second too
  // late for this Command.
  line_.set_reply_timing(1500ms);
  EXPECT_EQ(Ask(handler, CommandRequest(kRequestFrame)), ProtocolError(102));
  clock_.sleep_for(1s);  // the host takes its time; the late answer is on the line by now
  line_.set_reply_timing(0ms);
  // This request carries 0x02 where the first carried 0x01. The late echo has a valid CRC too, so
  // the differing data is what would give it away.
  EXPECT_EQ(Ask(handler, CommandRequest({0xFC, 0x05, 0x02})), FrameAnswer(standin::MakeFrame(Bytes{0x02})));
  // One more exchange shows that request and answer are still in step after the late one was
  // dropped.
  EXPECT_EQ(Ask(handler, CommandRequest(kRequestFrame)), FrameAnswer(kEchoFrame));
}

TEST_F(RequestHandlerTest, DebugCopyIsTwoMessagesPerRequestAndChangesNothing) {
  // The requests cover a success, a returned frame, an empty response and a refused Open, so the
  // copy is checked for each kind of outcome.
  const std::vector<std::string> requests{OpenRequest("COM5"), CommandRequest(kRequestFrame), Request("open"),
                                          OpenRequest("COM5", "x"), Request("Close")};
  std::vector<std::string> unwatched;
  {
    // This run comes before the monitor is opened and gives the responses to compare with. The
    // block ends the first handler, and its link with it, before the second one opens COM5.
    RequestHandler handler(ports_.opener());
    for (const auto& request : requests) unwatched.push_back(Ask(handler, request));
  }
  platform::MailslotReader monitor;
  // open returns an error code, so false means success.
  ASSERT_FALSE(monitor.open(std::string(kDebugMailslotName)));
  RequestHandler handler(ports_.opener());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    const std::string response = Ask(handler, requests[i]);
    EXPECT_EQ(response, unwatched[i]);
    const auto first = monitor.receive(1s);
    const auto second = monitor.receive(1s);
    // This asks whether a message came, not whether it holds text: the empty response to "open"
    // must still arrive as a message of its own.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::string(first->begin(), first->end()), requests[i]);
    EXPECT_EQ(std::string(second->begin(), second->end()), response);
    // No third message may be waiting. It also means that the next request starts with an empty
    // mailslot, so its two messages cannot be mixed up with these.
    EXPECT_FALSE(monitor.receive(0ms));
  }
  // The loop only shows that both runs agree; these fixed values make sure they did not simply
  // fail in the same way.
  EXPECT_EQ(unwatched[0], kOk);
  EXPECT_EQ(unwatched[1], FrameAnswer(kEchoFrame));
  EXPECT_EQ(unwatched[2], "");
}

// End to end: the real serial port, the stand-in validator on a pseudo-terminal mapped as COM5, in
// real time (every exchange here is answered at once; the time-outs are the core tests' business,
// so a loaded machine has a whole second per byte to spare).
class RequestHandlerPortTest : public ::testing::Test {
 protected:
  // Start puts COM5 into the private device folder, which the constructor of folders_ has already
  // created.
  void SetUp() override { validator_.Start(folders_.devices(), "COM5"); }
  void TearDown() override { validator_.Stop(); }

  // Declared first so that the environment variables are set before the validator and the opener
  // are built, and stay set until both are gone.
  PrivateFolders folders_;
  standin::StandinValidator validator_{platform::SystemClock::instance(), {}};
  platform::SerialOpener opener_ = platform::serial_port_opener();
};

TEST_F(RequestHandlerPortTest, SessionWithTheValidator) {
  RequestHandler handler(opener_);
  ASSERT_EQ(Ask(handler, OpenRequest("COM5")), kOk);
  EXPECT_EQ(Ask(handler, CommandRequest(kRequestFrame)), FrameAnswer(kEchoFrame));
  standin::ValidatorModel swapped;
  swapped.framed_fault = standin::FramedFault::kSwapCrc;
  validator_.SetModel(swapped);
  EXPECT_EQ(Ask(handler, CommandRequest(kRequestFrame)), ProtocolError(105));
  // An empty model brings back the echo without faults. The next Command uses other data, so a
  // leftover of the broken answer could not pass for its reply.
  validator_.SetModel({});
  EXPECT_EQ(Ask(handler, CommandRequest({0xFC, 0x05, 0x02})), FrameAnswer(standin::MakeFrame(Bytes{0x02})));
  EXPECT_EQ(Ask(handler, Request("Close")), kOk);
  // The request whose answer had a bad CRC counts as well, and it was not sent again; Open and
  // Close add no frames.
  EXPECT_EQ(validator_.Observe().framed_requests.size(), 3u);
}

TEST_F(RequestHandlerPortTest, PortArgumentCanNeverReachAFile) {
  const auto file = folders_.root() / "host-data.txt";
  { std::ofstream(file) << "keep me"; }
  folders_.MapDevice("COM8", file);
  folders_.MapDevice("COM9", "/dev/null");
  RequestHandler handler(opener_);
  // Two mapped names that lead to something other than a terminal, then raw paths. Seen from the
  // device folder, "../host-data.txt" is the very file created above, and SlavePath() is a working
  // terminal, so it is refused for its form alone.
  const std::vector<std::string> ports{
      "COM8", "COM9", file.string(), "/dev/null", validator_.SlavePath(), "../host-data.txt"};
  for (const auto& port : ports) {
    SCOPED_TRACE(port);
    EXPECT_EQ(Ask(handler, OpenRequest(port)), kMemoryFailure);
    // The failed Open leaves a link that has no port, so the frame has nowhere to go and the
    // Command ends with 107.
    EXPECT_EQ(Ask(handler, CommandRequest(kRequestFrame)), ProtocolError(107));
  }
  std::ifstream in(file);
  // Neither the open nor the Command may have emptied or changed the file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  // The validator's terminal was among the names tried, so this shows that no frame reached it by
  // its path either.
  EXPECT_TRUE(validator_.Observe().framed_requests.empty());
}

TEST_F(RequestHandlerPortTest, DeletingTheHandlerReleasesThePort) {
  {
    RequestHandler holder(opener_);
    ASSERT_EQ(Ask(holder, OpenRequest("COM5")), kOk);
    RequestHandler other(opener_);
    EXPECT_EQ(Ask(other, OpenRequest("COM5")), kMemoryFailure);  // held exclusively
    // Another handler is kept out, but the holder's own earlier Open does not stand in its way.
    EXPECT_EQ(Ask(holder, OpenRequest("COM5")), kOk) << "a second Open of the same port replaces the first";
  }
  RequestHandler next(opener_);
  // Both handlers above ended with the block without a Close, so this Open succeeds only if
  // destroying a handler gives the port back.
  EXPECT_EQ(Ask(next, OpenRequest("COM5")), kOk);
  EXPECT_EQ(Ask(next, CommandRequest(kRequestFrame)), FrameAnswer(kEchoFrame));
}

}  // namespace
}  // namespace ostrel::request_handler_test
