#pragma once
// The RS-232 set-up window's logic: the port set-up, the test text send, the hexadecimal and ASCII
// forms of the text, the packet delay and the flushes. No toolkit: the window passes its choices.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_channel.h"
#include "printer/core/port_layer.h"
#include "printer/core/serial_monitor.h"

namespace zav::printer {

inline constexpr std::array<std::uint32_t, 9> kBaudRates = {600,   1200,  2400,  4800,  9600,
                                                            19200, 38400, 57600, 115200};
inline constexpr char kSetupCaption[] = "Comm Port Setup Information";
inline constexpr char kNoPortHint[] = "No Port is Selected, Click to Change!";
inline constexpr char kDirectRequiredText[] = "Direct To Port Must be Selected for this Option!";

enum class FlowChoice : std::uint8_t { kNone, kCts, kDsr, kXonXoff };

// The radio groups and sizes of the window, as indexes.
struct PortChoice {
  int baud_index = 4;       // 9600
  int parity = 0;           // none, odd, even, mark, space
  int byte_size_index = 4;  // byte size = index + 4
  int port_index = 0;       // COM1
  FlowChoice flow = FlowChoice::kNone;
  int stop_bits = 0;  // 1, 1.5, 2
  int input_size = 30;
  int output_size = 16;
};

// What the set-up says besides its messages.
class Rs232View {
 public:
  virtual ~Rs232View() = default;
  virtual void SetSetupHint(const std::string& hint) = 0;
  virtual void UpdateUserStatusBar() = 0;
  // A Yes/No box; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// SpeedButton3: true when the port is ready.
bool SetUpSerialPort(PortLayer& ports, SerialMonitor* monitor, const platform::SerialOpener& opener,
                     const PortChoice& choice, Rs232View& view);
// "Comm 1 Selected, Click to Change!" to "Comm 4 ...", the set-up button's hint for an open port.
std::string SelectedPortHint(int number);
// "Disconnect From Port!!!".
void DisconnectSerialPort(PortLayer& ports, Rs232View& view);

// ChangeRs232Memo3ToHEX: "%02X " per character, backslash-r and backslash-n as 0D and 0A.
std::string AsciiLineToHex(std::string_view line);
// ChangeRs232Memo3ToASCII: the bytes into the serial send buffer (length one more than the bytes)
// and the text for the ASCII field; nothing, after the box "Not a Hexidecimal String!", when a pair
// is not hexadecimal.
std::optional<std::string> HexLineToSerialBytes(std::string_view line, PortSendBuffer& send, PortView& view);

// The serial ReadMemoToPrinter: the first line of the ASCII field or of the hexadecimal field.
void SendSerialText(PortLayer& ports, std::string_view ascii_line, std::string_view hex_line,
                    Rs232View& view);

// "Apply" of "Tx Packet Speed": the packet delay from the arrows' position, and back.
unsigned PacketDelayFromPosition(int position);
int PacketDelayPosition(unsigned delay);
// "Apply" of a buffer size: the capacity from the arrows' position.
unsigned CapacityFromPosition(int position);

// "Test Port" (true) or "Normal Output": the group's hint.
std::string ChoosePortTest(SerialPortSettings& serial, bool test_port);
// "Start Test" (true) or "Stop Test": the group's hint; nothing after the box "Setup a Comm Port
// First!" when no port is open.
std::optional<std::string> ControlPortTest(PortLayer& ports, bool start);
// The hints that the two groups show for the current flags (on the window's activation).
std::string PortTestHint(const SerialPortSettings& serial);
std::string ControlTestHint(const SerialPortSettings& serial);
// "Flush Buffers".
void FlushBothRings(PortLayer& ports);

}  // namespace zav::printer
