#pragma once
// ADLOpenSettings: the five bytes a download port is opened with, as each caller sets them just
// before the port is opened, and the line they give.
#include <cstdint>

#include "platform/byte_channel.h"

namespace zav::printer::download {

struct ADLOpenSettings {
  // 0 600, 1 1200, 2 2400, 3 4800, 5 19200, 6 38400, 7 57600, 8 115200, any other 9600.
  std::uint8_t baud_index = 5;
  std::uint8_t parity = 0;          // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t data_bits_code = 4;  // data bits - 4
  std::uint8_t flow = 3;            // 0 none, 1 CTS, 2 DSR, 3 XON/XOFF
  std::uint8_t stop_bits = 0;       // 0 one, 1 one and a half, 2 two
  friend bool operator==(const ADLOpenSettings&, const ADLOpenSettings&) = default;
};

std::uint32_t OpenBaudRate(std::uint8_t baud_index);

// ADLInitAllCommPorts and the start-up: 19200, 8 bits, no parity, one stop bit, XON/XOFF.
ADLOpenSettings InitAllOpenSettings();
// The port button of page 1-9: page 1 as ADLInitAllCommPorts; pages 2-9 without flow control, at
// 19200 for a Linkara download (DownloadType 1), else 38400.
ADLOpenSettings PortButtonOpenSettings(int page, std::uint8_t download_type);

// The line a port is opened with. Output flow control is always off (CTS, DSR and XON/XOFF alike);
// only flow 3 turns XON/XOFF on for the input side. The modem lines are left as they are.
platform::LineSettings OpenLineSettings(const ADLOpenSettings& open, platform::LineSettings line);

}  // namespace zav::printer::download
