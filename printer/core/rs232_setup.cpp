/*
 * Sets up the port layer's serial port from the window's choices and turns typed text, plain or
 * hexadecimal, into bytes for it. The functions work together through the flags in ports.serial:
 * SetUpSerialPort raises the ones for an open, selected port, ChoosePortTest flips the test flag,
 * and SendSerialText checks them before it fills ports.send and starts the send. So a successful
 * set-up has to come before a test send or the start of a port test. Failures reach the user as
 * message boxes, while hints go back to the window as strings or through Rs232View.
 */
#include "printer/core/rs232_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zav::printer {

namespace {
constexpr char kPortTestCaption[] = "Comm Port Test Information";

// This table and the next are indexed by port number less one, so their four entries must match
// the range of 0 to 3 to which SetUpSerialPort clamps the port index.
constexpr const char* kCannotOpenTexts[] = {"(1)Cannot Open Comm Port 1!", "(2)Cannot Open Comm Port 2!",
                                             "(3)Cannot Open Comm Port 3!", "(4)Cannot Open Comm Port 4!"};
constexpr const char* kSelectedHints[] = {"Comm 1 Selected, Click to Change!", "Comm 2 Selected, Click to Change!",
                                          "Comm 3 Selected, Click to Change!", "Comm 4 Selected, Click to Change!"};

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. The cast to unsigned char
// matters because toupper is undefined for a negative char.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Starts from the settings read from the port, so whatever the window does not offer keeps its
// present value. The casts take the choice unchecked; Unsupported has to refuse bad values before
// the result reaches the port.
platform::LineSettings Apply(platform::LineSettings line, const PortChoice& choice) {
  line.baud = choice.baud_index >= 0 && choice.baud_index < static_cast<int>(kBaudRates.size())
                  ? kBaudRates[static_cast<std::size_t>(choice.baud_index)]
                  : 9600;
  // Index 4 gives 8 data bits; index 0 gives 4, which Unsupported refuses.
  line.byte_size = static_cast<std::uint8_t>(choice.byte_size_index + 4);
  line.stop_bits = static_cast<platform::StopBits>(choice.stop_bits);
  line.parity = static_cast<platform::Parity>(choice.parity);
  line.rts_cts = choice.flow == FlowChoice::kCts;
  line.xon_xoff = choice.flow == FlowChoice::kXonXoff;
  return line;
}

// What the line cannot do here: 4 data bits, 1.5 stop bits, output flow by DSR.
bool Unsupported(const PortChoice& choice) {
  // The indexes are those of the window: stop_bits 0, 1 and 2 stand for 1, 1.5 and 2, and parity
  // runs from 0 (none) to 4 (space).
  return choice.byte_size_index + 4 < 5 || choice.stop_bits == 1 || choice.flow == FlowChoice::kDsr ||
         choice.parity < 0 || choice.parity > 4 || choice.stop_bits < 0 || choice.stop_bits > 2;
}
}  // namespace

// Works as a chain in which the first failing step ends the set-up through fail. When direct
// output is not selected it returns before any flag or port is touched, so a port that was open
// stays open.
bool SetUpSerialPort(PortLayer& ports, SerialMonitor* monitor, const platform::SerialOpener& opener,
                     const PortChoice& choice, Rs232View& view) {
  auto& serial = ports.serial;
  // Returns false so that a failing step can close the port, tell the user and leave in one
  // statement. setup_in_progress stays true until the message call has returned.
  auto fail = [&](const std::string& text) {
    ports.CloseSerialPort();
    ports.View().ShowMessage(text, kSetupCaption);
    serial.setup_in_progress = false;
    serial.port_ready = false;
    view.UpdateUserStatusBar();
    return false;
  };
  if (!serial.direct_to_port) {
    ports.View().ShowMessage(kDirectRequiredText, kSetupCaption);
    return false;
  }
  serial.setup_in_progress = true;
  // The old port goes first because the new choice may name the same one, which could not be
  // opened a second time while it is held.
  if (ports.SerialPort()) {
    ports.CloseSerialPort();
    view.SetSetupHint(kNoPortHint);
  }
  // Index 0 gives COM1, and an index of 7 is clamped to 3 and gives COM4, which also keeps the
  // lookups in the text tables in range.
  const int number = std::clamp(choice.port_index, 0, 3) + 1;
  auto opened = opener("COM" + std::to_string(number));
  if (!opened.channel) return fail(kCannotOpenTexts[number - 1]);
  // Shared because the port layer gets its own reference while this function goes on using the
  // channel below.
  std::shared_ptr<platform::SerialChannel> port(std::move(opened.channel));
  ports.AttachSerialPort(port);
  serial.port_number = static_cast<std::uint8_t>(number);
  view.SetSetupHint(SelectedPortHint(number));
  platform::LineSettings line;
  // A true result of this call, as of the set and timeout calls below, means an error.
  if (port->get_line_settings(line)) return fail("(5)Cannot Get Comm Port State!");
  line = Apply(line, choice);
  // Unsupported is tested first, so the port is not asked to take a refused combination.
  if (Unsupported(choice) || port->set_line_settings(line)) return fail("(6)Cannot Set Comm Port State!");
  // Stored after the port has accepted them, so a refused choice does not replace the settings
  // kept here.
  serial.line = line;
  // Out-of-range sizes are pulled in rather than refused: 0 becomes 1 and 40000 becomes 32766.
  serial.input_size = std::clamp(choice.input_size, 1, 32766);
  serial.output_size = std::clamp(choice.output_size, 1, 5000);
  if (ports.ApplySerialTimeouts({10, 100, 10, 1, 2})) return fail("(7)Cannot Setup Comm State!");
  serial.serial_selected = true;
  serial.port_open = true;
  // The monitor is optional. Its channels get this port marked as available, and the marks of
  // other ports stay as they are.
  if (monitor)
    for (auto& channel : monitor->channels) channel.available[static_cast<std::size_t>(number - 1)] = true;
  // Drops what was waiting on the line before port_ready announces the port, so old bytes are not
  // taken for new traffic.
  port->purge(platform::kPurgeAll);
  serial.setup_in_progress = false;
  serial.port_ready = true;
  view.UpdateUserStatusBar();
  return true;
}

std::string SelectedPortHint(int number) {
  return number >= 1 && number <= 4 ? kSelectedHints[number - 1] : kNoPortHint;
}

void DisconnectSerialPort(PortLayer& ports, Rs232View& view) {
  ports.CloseSerialPort();
  view.SetSetupHint(kNoPortHint);
}

// Typed A\rB becomes "41 0D 42 ". A backslash before another character yields that character
// alone, and one at the very end stands for itself as 5C. The limit counts typed characters,
// before the escapes shrink.
std::string AsciiLineToHex(std::string_view line) {
  line = line.substr(0, std::min(line.size(), kMaxSendText));
  std::string hex;
  char pair[8];
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      c = next == 'r' ? '\r' : next == 'n' ? '\n' : static_cast<unsigned char>(next);
    }
    std::snprintf(pair, sizeof pair, "%02X ", c);
    hex += pair;
  }
  return hex;
}

// Spaces may separate pairs but not split them: "41 0D" gives two bytes, whereas "4 1" or a single
// last digit is refused.
std::optional<std::string> HexLineToSerialBytes(std::string_view line, PortSendBuffer& send, PortView& view) {
  // Cleared first, so that a refused line leaves a length of zero behind even though the old bytes
  // are still in send.serial.
  send.serial_length = 0;
  std::vector<std::uint8_t> bytes;
  std::string shown;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const int high = HexValue(line[i]);
    const int low = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
    if (high < 0 || low < 0) {
      view.ShowMessage("Not a Hexidecimal String!", "Hex Information!");
      return std::nullopt;
    }
    // "4F" gives 4 * 16 + 15 = 79.
    const auto byte = static_cast<std::uint8_t>(high * 16 + low);
    // Pairs beyond the limit are dropped but still checked, so a bad digit far along the line
    // refuses the whole text.
    if (bytes.size() < kMaxSendText) {
      bytes.push_back(byte);
      shown += byte == '\r'   ? std::string("\\r")
               : byte == '\n' ? std::string("\\n")
                              : std::string(1, static_cast<char>(byte));
    }
    i += 2;
  }
  send.serial = bytes;
  send.serial_length = static_cast<int>(bytes.size()) + 1;
  return shown;
}

// The checks run from the test mode to the port's state, and the first that fails shows its
// numbered message and ends the send. The return statements leave just the guarded lambda.
void SendSerialText(PortLayer& ports, std::string_view ascii_line, std::string_view hex_line,
                    Rs232View& view) {
  Guarded(ports.Exceptions(), "%s - ReadMemoToPrinter", [&] {
    auto& serial = ports.serial;
    PortView& messages = ports.View();
    if (serial.port_test_selected) {
      messages.ShowMessage("(1) Port Test is Running! Normal Output is Required for This!", kPortTestCaption);
      return;
    }
    if (!serial.port_open) return messages.ShowMessage("(2) Setup a Comm Port First!", kPortTestCaption);
    if (!ports.SerialPort()) return messages.ShowMessage("(3)No File Open for Comm Port!", kPortTestCaption);
    if (!serial.serial_selected)
      return messages.ShowMessage("(4) Serial Port is NOT Selected!", kPortTestCaption);
    // The data format decides which of the two fields is sent; the other is ignored. A blank ASCII
    // line needs the user's consent, while a blank hexadecimal line passes without a question
    // because the result still holds a string, though an empty one.
    if (serial.data_format == DataFormat::kAscii) {
      if (ascii_line.empty() &&
          !view.AskYesNo("(5)The Text String is Blank, Do you want to send a BLANK String?", kPortTestCaption))
        return;
      const std::string text = FixControlCharacters(ascii_line, ports.Exceptions());
      ports.send.serial.assign(text.begin(), text.end());
      ports.send.serial_length = static_cast<int>(text.size());
    } else if (!HexLineToSerialBytes(hex_line, ports.send, messages)) {
      return;
    }
    ports.StringMessageToSerialPort();
  });
}

// Whole tens count: 25 gives 2, and 10 or less, negative positions included, gives 1.
unsigned PacketDelayFromPosition(int position) {
  return position <= 10 ? 1u : static_cast<unsigned>(position / 10);
}

// Delay 3 gives position 30, which maps back to 3. Delays 0 and 1 give position 1, which maps back
// to 1.
int PacketDelayPosition(unsigned delay) { return delay <= 1 ? 1 : static_cast<int>(delay * 10); }

// The comparison is made on signed values, so a negative position gets the default instead of
// turning into a huge capacity.
unsigned CapacityFromPosition(int position) {
  return position <= static_cast<int>(kDefaultRingCapacity) ? kDefaultRingCapacity : static_cast<unsigned>(position);
}

std::string ChoosePortTest(SerialPortSettings& serial, bool test_port) {
  serial.port_test_selected = test_port;
  return PortTestHint(serial);
}

// Stopping works without a port. This flag is separate from port_test_selected, which is the one
// that blocks SendSerialText.
std::optional<std::string> ControlPortTest(PortLayer& ports, bool start) {
  if (start && !ports.SerialPort()) {
    ports.View().ShowMessage("Setup a Comm Port First!", kSerialErrorCaption);
    return std::nullopt;
  }
  ports.serial.port_test_running = start;
  return start ? "Port Test Started!" : "Port Test Not Started!";
}

std::string PortTestHint(const SerialPortSettings& serial) {
  return serial.port_test_selected ? "Port Test Selected!" : "Normal Output To Port!";
}

std::string ControlTestHint(const SerialPortSettings& serial) {
  return serial.port_test_running ? "Port Test Started" : "Port Test Not Started!";
}

void FlushBothRings(PortLayer& ports) {
  ports.FlushAppOutputBuffers();
  ports.FlushAppInputBuffers();
}

}  // namespace zav::printer
