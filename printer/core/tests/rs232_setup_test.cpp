/*
 * Sets up a serial port from a user's choices on a scripted COM1 and sends text through it as
 * ASCII or hex. SetUpSerialPort opens the port, applies the line settings and time-outs and
 * attaches the channel to the port layer; a failure at one of these steps has its own numbered
 * text and leaves no port behind. Sending and the port test both depend on a finished set-up, so
 * their tests also try them without one. The conversions between text, hex and slider positions
 * are checked without a port.
 */
#include "printer/core/rs232_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

using platform::testing::ScriptedLine;
using platform::testing::ScriptedPorts;

class FakeRs232View final : public Rs232View {
 public:
  void SetSetupHint(const std::string& text) override { hint = text; }
  void UpdateUserStatusBar() override { ++status_bar_updates; }
  bool AskYesNo(const std::string& text, const std::string&) override {
    questions.push_back(text);
    return yes;
  }
  std::string hint;
  int status_bar_updates = 0;
  std::vector<std::string> questions;
  // The answer given to each yes/no question; a test sets it to false to decline.
  bool yes = true;
};

class Rs232Test : public ::testing::Test {
 protected:
  // Direct to port is switched on here because the set-up refuses to run without it.
  Rs232Test() {
    scripted.add("COM1", line);
    ports.serial.direct_to_port = true;
  }
  // Closes a port that a test left open while all the members still exist.
  ~Rs232Test() override { ports.CloseSerialPort(); }

  platform::ManualClock clock;
  ScriptedLine line{clock};
  ScriptedPorts scripted;
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView port_view;
  // The layer is built on the three members above it, so they have to stay declared first. Its
  // byte channel opener yields no channel, as these tests use the serial path alone.
  PortLayer ports{clock_record, exceptions, port_view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  FakeRs232View view;
};

TEST_F(Rs232Test, SetUpAppliesTheChoicesAndTheTimeouts) {
  PortChoice choice;
  // The choices are list positions, not values: baud index 8 gives 115200, parity 2 gives even,
  // and byte size index 3 gives 7 bits.
  choice.baud_index = 8;
  choice.parity = 2;
  choice.byte_size_index = 3;
  choice.flow = FlowChoice::kXonXoff;
  ASSERT_TRUE(SetUpSerialPort(ports, nullptr, scripted.opener(), choice, view));
  const auto settings = line.line_settings();
  EXPECT_EQ(settings.baud, 115200u);
  EXPECT_EQ(settings.byte_size, 7);
  EXPECT_EQ(settings.parity, platform::Parity::even);
  EXPECT_TRUE(settings.xon_xoff);
  EXPECT_FALSE(settings.rts_cts);
  EXPECT_EQ(ports.SerialPort()->timeouts(), (platform::CommTimeouts{10, 100, 10, 1, 2}));
  EXPECT_TRUE(ports.serial.port_open);
  EXPECT_TRUE(ports.serial.port_ready);
  EXPECT_FALSE(ports.serial.setup_in_progress);
  EXPECT_EQ(view.hint, "Comm 1 Selected, Click to Change!");
  EXPECT_EQ(line.purge_count(), 1u);
}

TEST_F(Rs232Test, SetUpFailuresLeaveNothingOpen) {
  struct Case {
    PortChoice choice;
    const char* text;
  };
  // The first choice fails at opening, since only COM1 is registered; port index 1 is reported as
  // port 2. The other three open the port and are refused when the line settings are written, so
  // they also show that an opened port is closed again.
  PortChoice com2, four_bits, one_and_half, dsr;
  com2.port_index = 1;
  four_bits.byte_size_index = 0;
  one_and_half.stop_bits = 1;
  dsr.flow = FlowChoice::kDsr;
  for (const Case& c :
       {Case{com2, "(2)Cannot Open Comm Port 2!"}, Case{four_bits, "(6)Cannot Set Comm Port State!"},
        Case{one_and_half, "(6)Cannot Set Comm Port State!"}, Case{dsr, "(6)Cannot Set Comm Port State!"}}) {
    EXPECT_FALSE(SetUpSerialPort(ports, nullptr, scripted.opener(), c.choice, view));
    // Messages pile up over the cases, so just the newest one belongs to this case.
    EXPECT_EQ(port_view.MessageTexts().back(), c.text);
    EXPECT_EQ(port_view.Messages().back().second, "Comm Port Setup Information");
    EXPECT_EQ(ports.SerialPort(), nullptr);
    EXPECT_FALSE(ports.serial.port_open);
    EXPECT_FALSE(ports.serial.setup_in_progress);
    EXPECT_FALSE(ports.serial.port_ready);
  }
  // The port was given back each time: it opens again.
  EXPECT_TRUE(SetUpSerialPort(ports, nullptr, scripted.opener(), PortChoice{}, view));
}

TEST_F(Rs232Test, SetUpNeedsDirectToPort) {
  ports.serial.direct_to_port = false;
  EXPECT_FALSE(SetUpSerialPort(ports, nullptr, scripted.opener(), PortChoice{}, view));
  EXPECT_EQ(port_view.MessageTexts(),
            std::vector<std::string>{"Direct To Port Must be Selected for this Option!"});
}

TEST_F(Rs232Test, HexTextSendsItsBytes) {
  ASSERT_TRUE(SetUpSerialPort(ports, nullptr, scripted.opener(), PortChoice{}, view));
  ports.serial.data_format = DataFormat::kHex;
  // Hex digits are accepted in either case. The bytes are on the line as soon as the call returns,
  // with no comm pass, whereas ASCII text in direct mode waits in the transmit ring.
  SendSerialText(ports, "", "41 0d 42 5C", view);
  EXPECT_EQ(line.written(), (std::vector<std::uint8_t>{0x41, 0x0D, 0x42, 0x5C}));
}

TEST_F(Rs232Test, AsciiTextInDirectModeIsQueued) {
  ASSERT_TRUE(SetUpSerialPort(ports, nullptr, scripted.opener(), PortChoice{}, view));
  // The text holds a backslash and the letter r, which become one carriage return, so four typed
  // characters make a packet of three bytes.
  SendSerialText(ports, "A\\rB", "", view);
  EXPECT_EQ(ports.transmit.Packet(0), (std::vector<std::uint8_t>{'A', '\r', 'B'}));
  // Blank text needs a yes. After a no nothing is queued, and the ring still holds just the first
  // packet.
  view.yes = false;
  SendSerialText(ports, "", "", view);
  EXPECT_EQ(view.questions.back(), "(5)The Text String is Blank, Do you want to send a BLANK String?");
  EXPECT_EQ(ports.transmit.Used(), 1u);
}

TEST_F(Rs232Test, SendRefusals) {
  SendSerialText(ports, "x", "", view);
  // There is still no port, yet the message changes, so the running port test is checked before
  // the missing port.
  ports.serial.port_test_selected = true;
  SendSerialText(ports, "x", "", view);
  EXPECT_EQ(port_view.MessageTexts(),
            (std::vector<std::string>{"(2) Setup a Comm Port First!",
                                      "(1) Port Test is Running! Normal Output is Required for This!"}));
}

TEST(HexText, BothWays) {
  // Both escapes shrink to one byte each: \r gives 0D and a doubled backslash gives 5C. Each byte
  // is followed by a space, including the last.
  EXPECT_EQ(AsciiLineToHex("A\\rB\\\\"), "41 0D 42 5C ");
  PortSendBuffer send;
  testing::RecordingPortView view;
  // The call gives two results: the returned text shows the carriage return as an escape, while
  // the send buffer gets the raw bytes.
  EXPECT_EQ(HexLineToSerialBytes("41 0D 42", send, view), std::optional<std::string>("A\\rB"));
  EXPECT_EQ(send.serial, (std::vector<std::uint8_t>{0x41, 0x0D, 0x42}));
  EXPECT_EQ(send.serial_length, 4);
  EXPECT_EQ(HexLineToSerialBytes("AF", send, view), std::optional<std::string>("\xAF"));
  // A character that is no hex digit and an odd number of digits are both refused, with one
  // message each.
  EXPECT_EQ(HexLineToSerialBytes("4G", send, view), std::nullopt);
  EXPECT_EQ(HexLineToSerialBytes("414", send, view), std::nullopt);
  EXPECT_EQ(view.MessageTexts(),
            (std::vector<std::string>{"Not a Hexidecimal String!", "Not a Hexidecimal String!"}));
}

TEST(PacketDelay, FromPosition) {
  // The delay is a tenth of the position but at least 1: 250 gives 25, while 5 would give 0 and is
  // raised to 1. The way back is not exact, as delay 1 returns position 1 and not 10. Capacity has
  // a floor too: 50 becomes 100.
  EXPECT_EQ(PacketDelayFromPosition(5), 1u);
  EXPECT_EQ(PacketDelayFromPosition(10), 1u);
  EXPECT_EQ(PacketDelayFromPosition(250), 25u);
  EXPECT_EQ(PacketDelayPosition(1), 1);
  EXPECT_EQ(PacketDelayPosition(25), 250);
  EXPECT_EQ(CapacityFromPosition(50), 100u);
  EXPECT_EQ(CapacityFromPosition(700), 700u);
}

TEST_F(Rs232Test, PortTestGroups) {
  EXPECT_EQ(ChoosePortTest(ports.serial, true), "Port Test Selected!");
  EXPECT_TRUE(ports.serial.port_test_selected);
  EXPECT_EQ(ChoosePortTest(ports.serial, false), "Normal Output To Port!");
  // Without a port the start yields no text, only the error box, and the running flag stays off.
  EXPECT_EQ(ControlPortTest(ports, true), std::nullopt);
  EXPECT_EQ(port_view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                      {"Setup a Comm Port First!", "Serial Port Error!"}}));
  EXPECT_FALSE(ports.serial.port_test_running);
  ASSERT_TRUE(SetUpSerialPort(ports, nullptr, scripted.opener(), PortChoice{}, view));
  EXPECT_EQ(ControlPortTest(ports, true), std::optional<std::string>("Port Test Started!"));
  EXPECT_TRUE(ports.serial.port_test_running);
  EXPECT_EQ(ControlTestHint(ports.serial), "Port Test Started");
  EXPECT_EQ(ControlPortTest(ports, false), std::optional<std::string>("Port Test Not Started!"));
  EXPECT_EQ(ControlTestHint(ports.serial), "Port Test Not Started!");
}

// A port that refuses one step of the set-up: 5 reading the line settings, 6 writing them, 7 the
// time-outs.
class RefusingPort final : public platform::testing::ForwardingSerialChannel {
 public:
  // Takes over the real channel and forwards the calls it does not refuse, so the steps before the
  // chosen one really succeed.
  RefusingPort(std::unique_ptr<platform::SerialChannel> inner, int step)
      : ForwardingSerialChannel(std::move(inner)), step_(step) {}
  std::error_code get_line_settings(platform::LineSettings& settings) const override {
    return step_ == 5 ? Refused() : ForwardingSerialChannel::get_line_settings(settings);
  }
  std::error_code set_line_settings(const platform::LineSettings& settings) override {
    return step_ == 6 ? Refused() : ForwardingSerialChannel::set_line_settings(settings);
  }
  std::error_code set_timeouts(const platform::CommTimeouts& timeouts) override {
    return step_ == 7 ? Refused() : ForwardingSerialChannel::set_timeouts(timeouts);
  }

 private:
  static std::error_code Refused() { return std::make_error_code(std::errc::io_error); }
  int step_;
};

TEST_F(Rs232Test, EachSetUpStepHasItsFailureText) {
  for (const auto& [step, text] :
       {std::pair{5, "(5)Cannot Get Comm Port State!"}, std::pair{6, "(6)Cannot Set Comm Port State!"},
        std::pair{7, "(7)Cannot Setup Comm State!"}}) {
    const platform::SerialOpener opener = [this, step = step](std::string_view name) {
      auto opened = scripted.opener()(name);
      // A failed open has no channel to wrap and is passed on with its error unchanged.
      if (opened.channel) opened.channel = std::make_unique<RefusingPort>(std::move(opened.channel), step);
      return opened;
    };
    EXPECT_FALSE(SetUpSerialPort(ports, nullptr, opener, PortChoice{}, view));
    EXPECT_EQ(port_view.MessageTexts().back(), text);
    // Even a refusal at step 7, after the settings were written, must leave no port attached.
    EXPECT_EQ(ports.SerialPort(), nullptr);
    EXPECT_FALSE(ports.serial.port_open);
    EXPECT_FALSE(ports.serial.port_ready);
  }
}

}  // namespace
}  // namespace zav::printer
