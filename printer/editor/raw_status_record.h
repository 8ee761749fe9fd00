#pragma once
// RecordRawStatus: a copy of a block that a printer link sent or received, put into channel one of
// the serial line monitor while the monitor records that port, behind a header that names the
// port, the direction and the time.
#include <cstdint>
#include <span>
#include <string>

#include "printer/core/clock_record.h"
#include "printer/core/serial_monitor.h"

namespace zav::printer::editor {

// "Com %d Out %02d:%02d:%02d:%02d->" or "Com %d  In %02d:%02d:%02d:%02d->".
std::string RawStatusHeader(int port_number, bool outgoing, const ClockRecord& time);

// Nothing unless the monitor records, channel one is on with a read size and its port is
// `port_number`. The chunk is the header, then from header length - 2 on at most read-size bytes
// of the block; the channel's elapsed count is kept as its last one and starts again.
void RecordRawStatus(SerialMonitor& monitor, int port_number, bool outgoing,
                     std::span<const std::uint8_t> block, const ClockRecord& time);

// The number of a "COMn" name, 0 for any other.
int ComPortNumber(const std::string& name);

}  // namespace zav::printer::editor
