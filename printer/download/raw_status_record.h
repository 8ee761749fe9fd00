#pragma once
// RecordRawStatus: the download's and the editor link's port traffic copied into the serial
// monitor while its recording is on. The monitor window mirrors its port and direction lists into
// a RawRecordSelection; the workers read it under its lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "printer/core/clock_record.h"
#include "printer/core/serial_monitor.h"

namespace zav::printer::download {

enum class RawDirection : std::uint8_t { kOut = 3, kIn = 4 };

struct RawRecordChoice {
  std::array<bool, 10> ports{};  // port numbers 1-10 selected in the monitor's port list
  bool in = false;               // direction list item 0
  bool out = false;              // direction list item 1
  std::string file_name;         // the monitor's open file, shown in place of "Com %d"
};

class RawRecordSelection {
 public:
  void Set(RawRecordChoice choice);
  RawRecordChoice Get() const;

 private:
  mutable std::mutex mutex_;
  RawRecordChoice choice_;
};

// The monitor chunk: the header ("Com %d Out hh:mm:ss:cc->", "Com %d  In ...", or the file name in
// place of "Com %d"), kept to header length - 2 characters, then at most `read_size` bytes of the
// data. Its length is what was copied.
std::vector<std::uint8_t> RawStatusChunk(int port, RawDirection direction, std::span<const std::uint8_t> data,
                                         const ClockRecord& time, const std::string& file_name,
                                         int header_length, int read_size);

// The first form: into channel one, either direction. Nothing unless recording is on, the port and
// the direction are selected and channel one is on with a read size.
void RecordRawStatus(SerialMonitor& monitor, const RawRecordSelection& selection, const ClockRecord& time,
                     int port, RawDirection direction, std::span<const std::uint8_t> data);
// The second form: output into channel two.
void RecordRawStatus(SerialMonitor& monitor, const RawRecordSelection& selection, const ClockRecord& time,
                     int port, std::span<const std::uint8_t> data);

}  // namespace zav::printer::download
