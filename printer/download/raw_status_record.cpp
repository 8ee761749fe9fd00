/*
 * Copies port traffic into the serial monitor as chunks with a text header. Both RecordRawStatus
 * forms work from one copy of the selection, test it with Wanted and the direction flags, and pass
 * on to Record. Record builds the chunk with RawStatusChunk, gives it to the monitor and restarts
 * the channel's elapsed count. The selection's lock is held only for the copy, not while a chunk
 * is built.
 */
#include "printer/download/raw_status_record.h"

#include <algorithm>
#include <cstdio>

namespace zav::printer::download {
namespace {

// The range test comes before the index: port 10 reads entry 9, while 0 or 11 is refused without
// touching the array.
bool Wanted(const SerialMonitor& monitor, const RawRecordChoice& choice, int port) {
  return monitor.record && port >= 1 && port <= 10 && choice.ports[static_cast<std::size_t>(port - 1)];
}

void Record(SerialMonitor& monitor, int channel_index, const RawRecordChoice& choice, const ClockRecord& time,
            int port, RawDirection direction, std::span<const std::uint8_t> data) {
  MonitorChannel& channel = monitor.channels[static_cast<std::size_t>(channel_index)];
  const int read_size = channel.read_size;
  // Leaving here keeps the elapsed count running, since only a recorded chunk restarts it.
  if (!channel.on || read_size <= 0) return;
  const auto chunk =
      RawStatusChunk(port, direction, data, time, choice.file_name, monitor.header_length, read_size);
  monitor.NewPacket(channel_index, chunk);
  // The count must be saved before the next line zeroes it.
  channel.last_elapsed = channel.elapsed.load();
  channel.elapsed = 0;
}

}  // namespace

void RawRecordSelection::Set(RawRecordChoice choice) {
  std::lock_guard lock(mutex_);
  choice_ = std::move(choice);
}

RawRecordChoice RawRecordSelection::Get() const {
  std::lock_guard lock(mutex_);
  return choice_;
}

std::vector<std::uint8_t> RawStatusChunk(int port, RawDirection direction, std::span<const std::uint8_t> data,
                                         const ClockRecord& time, const std::string& file_name,
                                         int header_length, int read_size) {
  char header[300];
  const char* arrow = direction == RawDirection::kOut ? "Out" : " In";
  const int length =
      file_name.empty()
          ? std::snprintf(header, sizeof header, "Com %d %s %02d:%02d:%02d:%02d->", port, arrow, time.hour,
                          time.minute, time.second, time.hundredths)
          : std::snprintf(header, sizeof header, "%.200s %s %02d:%02d:%02d:%02d->", file_name.c_str(), arrow,
                          time.hour, time.minute, time.second, time.hundredths);
  // snprintf returns the length the whole text would have had, or a negative value on error, so
  // the clamp keeps the copy inside the buffer.
  std::vector<std::uint8_t> chunk(header, header + std::clamp<int>(length, 0, sizeof header - 1));
  // This pads or cuts. "Com 3 Out 09:05:07:42->" has 23 characters: a header length of 30 adds
  // five blanks to make 28, and 20 cuts it to the 18 of "Com 3 Out 09:05:07".
  chunk.resize(static_cast<std::size_t>(std::max(header_length - 2, 0)), ' ');
  const std::size_t copied = std::min(data.size(), static_cast<std::size_t>(std::max(read_size, 0)));
  chunk.insert(chunk.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(copied));
  return chunk;
}

void RecordRawStatus(SerialMonitor& monitor, const RawRecordSelection& selection, const ClockRecord& time,
                     int port, RawDirection direction, std::span<const std::uint8_t> data) {
  const RawRecordChoice choice = selection.Get();
  if (!Wanted(monitor, choice, port)) return;
  // Any direction other than kIn is tested against the out flag.
  if (direction == RawDirection::kIn ? !choice.in : !choice.out) return;
  Record(monitor, 0, choice, time, port, direction, data);
}

void RecordRawStatus(SerialMonitor& monitor, const RawRecordSelection& selection, const ClockRecord& time,
                     int port, std::span<const std::uint8_t> data) {
  const RawRecordChoice choice = selection.Get();
  if (!Wanted(monitor, choice, port) || !choice.out) return;
  Record(monitor, 1, choice, time, port, RawDirection::kOut, data);
}

}  // namespace zav::printer::download
