/*
 * Carries bytes from a monitored port to display lines in two separate steps. Update reads the
 * port and stores chunks in the channel's ring through NewPacket; UpdateDisplay later takes the
 * new chunks out, formats them with MonitorLine and passes them to the view in one call. The
 * ring's write and display indexes connect the two steps, and its lock lets them run on different
 * threads. AttachMonitor offers both steps to the comm pass as hooks.
 */
#include "printer/core/serial_monitor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zav::printer {

// Keeps the slot at write_ empty, so that equal indexes can mean "nothing new". The ring therefore
// holds at most 19999 chunks out of 20000 slots.
void MonitorRing::Add(std::span<const std::uint8_t> chunk, ChunkKind kind) {
  std::lock_guard lock(mutex_);
  chunks_[write_].emplace(MonitorChunk{{chunk.begin(), chunk.end()}, kind});
  write_ = write_ + 1 >= kMonitorSlots ? 0 : write_ + 1;
  chunks_[write_].reset();
  // Without this step a full ring would look like an empty one and its whole backlog would be
  // skipped. With display_ at 0 and write_ wrapping from 19999 to 0, display_ moves to 1 and one
  // unread chunk is lost.
  if (display_ == write_) display_ = write_ + 1 >= kMonitorSlots ? 0 : write_ + 1;  // the oldest went
}

// Moves the same display index as TakeNewChunks, so a chunk taken by one of them does not come up
// again in the other.
std::vector<std::vector<std::uint8_t>> MonitorRing::TakeNew() {
  std::vector<std::vector<std::uint8_t>> bytes;
  for (auto& chunk : TakeNewChunks()) bytes.push_back(std::move(chunk.bytes));
  return bytes;
}

std::vector<MonitorChunk> MonitorRing::TakeNewChunks() {
  std::lock_guard lock(mutex_);
  std::vector<MonitorChunk> chunks;
  while (display_ != write_) {
    // Copied, not moved: the chunk stays in its slot until Add reaches it or FreeAll clears the
    // ring.
    if (chunks_[display_]) chunks.push_back(*chunks_[display_]);
    display_ = display_ + 1 >= kMonitorSlots ? 0 : display_ + 1;
  }
  return chunks;
}

void MonitorRing::FreeAll() {
  std::lock_guard lock(mutex_);
  for (auto& chunk : chunks_) chunk.reset();
  write_ = display_ = 0;
}

// Counts chunks already displayed as well, since taking them does not empty their slots.
std::size_t MonitorRing::Used() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(chunks_.begin(), chunks_.end(), [](const auto& c) { return c.has_value(); }));
}

std::string MonitorLine(std::span<const std::uint8_t> chunk, DataFormat format, int header_length,
                        ChunkKind kind) {
  char tail[32];
  // Worked out before the chunk is cut: 3000 bytes with a header length of 25 show their first
  // 2000 bytes but end in " [2975]".
  std::snprintf(tail, sizeof tail, " [%d]", static_cast<int>(chunk.size()) - header_length);
  chunk = chunk.first(std::min(chunk.size(), kMonitorLineBytes));
  std::string line;
  if (format == DataFormat::kAscii) {
    // Text stops at the first zero byte, while the number in the tail still counts what follows
    // it.
    const auto end = std::find(chunk.begin(), chunk.end(), std::uint8_t{0});
    line.assign(chunk.begin(), end);
    return line + tail;
  }
  std::size_t i = 0;
  if (kind == ChunkKind::kRecorded) {
    const std::size_t head = std::min(chunk.size(), kRecordedHeaderChars);
    line.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(head));
    // With the default header length of 25 the bytes start at 23, right after the header
    // characters. A header length below 2 starts at 0, and a chunk shorter than its header shows
    // no hexadecimal part.
    i = std::min(chunk.size(), static_cast<std::size_t>(std::max(header_length - 2, 0)));
  }
  char pair[8];
  // Written as i + 1 < size because size - 1 would wrap around on an empty chunk. Bytes 01 02 03
  // give "0102 " here, and the odd last one is added below as "03 ".
  for (; i + 1 < chunk.size(); i += 2) {
    std::snprintf(pair, sizeof pair, "%02X%02X ", chunk[i], chunk[i + 1]);
    line += pair;
  }
  if (i < chunk.size()) {
    std::snprintf(pair, sizeof pair, "%02X ", chunk[i]);
    line += pair;
  }
  return line + " " + tail;
}

std::shared_ptr<platform::SerialChannel> MonitorChannel::Port() const {
  std::lock_guard lock(port_mutex_);
  return port_;
}

// Swaps the pointer under the lock but closes the old port after releasing it, so a slow close
// does not hold up Port(). A reader that already took the old pointer keeps the object alive,
// though closed.
void MonitorChannel::SetPort(std::shared_ptr<platform::SerialChannel> port) {
  std::shared_ptr<platform::SerialChannel> old;
  {
    std::lock_guard lock(port_mutex_);
    old = std::exchange(port_, std::move(port));
  }
  if (old) old->close();
}

void MonitorChannel::ClosePort() {
  SetPort(nullptr);
  port_opened = false;
}

SerialMonitor::SerialMonitor(MonitorView& view, const platform::Clock& clock) : view_(view), clock_(clock) {}

void SerialMonitor::StartCounting(int channel) {
  channels.at(static_cast<std::size_t>(channel)).counting_since = clock_.now();
}

namespace {
// Each channel's routines log by their own lines.
struct ChannelRoutines {
  const char* update;
  const char* new_packet;
  const char* display;
  const char* zym_sort;
  const char* lpl_sort;
};
constexpr ChannelRoutines kRoutines[] = {
    {"%s -UpdateMonitor1 ", "%s - NewPacketToPM1", "%s -UpdateMonitor1Display ", "%s -SerialMonitorForm PM1ZYMSort ",
     "%s -SerialMonitorForm PM1LPLSort "},
    {"%s -UpdateMonitor2 ", "%s - NewPacketToPM2", "%s -UpdateMonitor2Display ", "%s -SerialMonitorForm PM2ZYMSort ",
     "%s -SerialMonitorForm PM2LPLSort "},
};
const ChannelRoutines& Routines(int channel) { return kRoutines[channel == 0 ? 0 : 1]; }

// The sort hooks of the ZYM and line printer displays: a chunk passes unchanged.
const MonitorChunk& Sorted(const MonitorChunk& chunk) { return chunk; }
}  // namespace

void SerialMonitor::Update(int index) {
  Guarded(*log_, Routines(index).update, [&] { ReadPort(index); });
}

// Does nothing while the status recording is on, so a channel's port and the recording do not feed
// the ring together.
void SerialMonitor::ReadPort(int index) {
  MonitorChannel& channel = channels.at(static_cast<std::size_t>(index));
  if (record || !channel.on) return;
  auto port = channel.Port();
  // Loaded once, so the check and the chunk size below work from the same value even if the window
  // changes it meanwhile.
  const int read_size = channel.read_size;
  if (!port || read_size <= 0) return;
  // A read size of 500 gives chunks of 499, and a read size of 1 still gives 1.
  const auto chunk = static_cast<std::size_t>(std::max(read_size - 1, 1));
  const auto read = ReadWaiting(*port, chunk, [&](std::span<const std::uint8_t> bytes) {
    // The kind must be named here: NewPacket defaults to kRecorded, which would make MonitorLine
    // print the first 23 port bytes as header characters.
    NewPacket(index, bytes, ChunkKind::kPort);
  });
  // Marked once per pass however many chunks came in; a pass without bytes lets the count run on.
  if (read > 0) MarkElapsed(index);
}

void SerialMonitor::MarkElapsed(int index) {
  MonitorChannel& channel = channels.at(static_cast<std::size_t>(index));
  const auto now = clock_.now();
  const auto since = channel.counting_since.exchange(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  // Clamped before the cast, so 70000 ms shows as 65535 and a clock that stepped back gives 0
  // instead of a huge number.
  channel.last_elapsed = static_cast<unsigned>(std::clamp<std::int64_t>(ms, 0, kMaxElapsed));
}

void SerialMonitor::NewPacket(int channel, std::span<const std::uint8_t> chunk, ChunkKind kind) {
  Guarded(*log_, Routines(channel).new_packet,
          [&] { channels.at(static_cast<std::size_t>(channel)).ring.Add(chunk, kind); });
}

void SerialMonitor::UpdateDisplay(int index) {
  Guarded(*log_, Routines(index).display, [&] { ShowNew(index); });
}

void SerialMonitor::ShowNew(int index) {
  MonitorChannel& channel = channels.at(static_cast<std::size_t>(index));
  const auto chunks = channel.ring.TakeNewChunks();
  if (chunks.empty()) return;
  bool clear_first = false;
  std::vector<std::string> lines;
  int count = channel.display_count;
  for (const auto& chunk : chunks) {
    // With a count of 4998, a threshold of 5000 and five new chunks, the third finds the count at
    // 5000. The two lines gathered so far are dropped, and the view is told to clear and gets
    // three lines with a count of 3.
    if (count >= channel.reset_threshold) {
      clear_first = true;
      lines.clear();
      count = 0;
    }
    // Preset to the chunk itself, so a line is still made if the sort hook throws and the guard
    // logs it.
    const MonitorChunk* shown = &chunk;
    const std::uint8_t hook = channel.sort_hook;
    if (hook == 3 || hook == 4) {
      const ChannelRoutines& routines = Routines(index);
      Guarded(*log_, hook == 3 ? routines.zym_sort : routines.lpl_sort, [&] { shown = &Sorted(chunk); });
    }
    lines.push_back(MonitorLine(shown->bytes, channel.format, header_length, shown->kind));
    ++count;
  }
  channel.display_count = count;
  view_.MonitorLines(index, clear_first, std::move(lines), count);
}

// Leaves the ring alone, so chunks not yet taken still appear on the next display pass.
void SerialMonitor::ClearDisplay(int index) {
  channels.at(static_cast<std::size_t>(index)).display_count = 0;
  view_.MonitorLines(index, true, {}, 0);
}

void SerialMonitor::FlushAll() {
  for (auto& channel : channels) channel.ring.FreeAll();
}

}  // namespace zav::printer

#include "printer/core/comm_pass.h"

namespace zav::printer {
// The hooks hold a reference to the monitor, which must outlive them. The index is captured by
// value because the loop variable is gone when they run.
void AttachMonitor(CommPassHooks& hooks, SerialMonitor& monitor) {
  for (int i = 0; i < 2; ++i) {
    hooks.monitor_on[i] = [&monitor, i] { return monitor.channels[static_cast<std::size_t>(i)].on.load(); };
    hooks.monitor_read[i] = [&monitor, i] { monitor.Update(i); };
    hooks.monitor_display[i] = [&monitor, i] { monitor.UpdateDisplay(i); };
  }
}
}  // namespace zav::printer
