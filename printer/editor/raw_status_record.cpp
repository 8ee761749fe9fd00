/*
 * Builds one monitor packet from a timestamped text header and a block of serial bytes.
 * ComPortNumber supplies the number that RecordRawStatus compares with the channel's port, and its
 * 0 for other names is turned away there.
 */
#include "printer/editor/raw_status_record.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/device_names.h"

namespace zav::printer::editor {

std::string RawStatusHeader(int port_number, bool outgoing, const ClockRecord& time) {
  char header[64];
  std::snprintf(header, sizeof header,
                outgoing ? "Com %d Out %02d:%02d:%02d:%02d->" : "Com %d  In %02d:%02d:%02d:%02d->",
                port_number, time.hour, time.minute, time.second, time.hundredths);
  return header;
}

void RecordRawStatus(SerialMonitor& monitor, int port_number, bool outgoing,
                     std::span<const std::uint8_t> block, const ClockRecord& time) {
  auto& channel = monitor.channels[0];
  const int read_size = channel.read_size.load();
  if (!monitor.record.load() || !channel.on.load() || read_size <= 0 || port_number <= 0 ||
      channel.port_number.load() != port_number)
    return;
  // The data offset fixes the header's room: "Com 5 Out 12:34:56:78->" has 23 characters and just
  // fits a header length of 25. A longer header is cut, a shorter one is followed by zero bytes,
  // and a length under 2 leaves no header.
  const auto data_at = static_cast<std::size_t>(std::max(monitor.header_length.load() - 2, 0));
  const auto header = RawStatusHeader(port_number, outgoing, time);
  std::vector<std::uint8_t> chunk(data_at, 0);
  std::copy_n(header.begin(), std::min(header.size(), data_at), chunk.begin());
  const auto taken = std::min(block.size(), static_cast<std::size_t>(read_size));
  chunk.insert(chunk.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(taken));
  monitor.NewPacket(0, chunk);
  monitor.MarkElapsed(0);
}

int ComPortNumber(const std::string& name) {
  const auto dos = platform::parse_dos_port_name(name);
  return dos && dos->kind == platform::DosPortName::Kind::com ? static_cast<int>(dos->number) : 0;
}

}  // namespace zav::printer::editor
