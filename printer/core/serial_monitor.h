#pragma once
// The serial line monitor: two channels, each reading its own port (or, in display-only mode,
// fed by the status recording) into its ring of chunks, and the display lines made from them.
//
// Each ring changes under its own lock; the comm thread reads the ports and asks for display
// passes, the window thread switches channels and clears displays. A display pass takes the new
// chunks out under the ring's lock and hands the lines to the window in one call.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "printer/core/port_layer.h"

namespace zav::printer {

inline constexpr unsigned kMonitorSlots = 20000;
inline constexpr std::size_t kMonitorLineBytes = 2000;  // a line shows at most this much of a chunk
inline constexpr int kDefaultHeaderLength = 25;
inline constexpr int kRecordReadSize = 500;

// A chunk read from a channel's port, or one that the status recording made: its header of
// characters, then the bytes.
enum class ChunkKind : std::uint8_t { kPort, kRecorded };

struct MonitorChunk {
  std::vector<std::uint8_t> bytes;
  ChunkKind kind = ChunkKind::kPort;
  friend bool operator==(const MonitorChunk&, const MonitorChunk&) = default;
};

class MonitorRing {
 public:
  // NewPacketToPM: frees the slot written, stores the chunk, moves on and frees the slot ahead.
  void Add(std::span<const std::uint8_t> chunk, ChunkKind kind = ChunkKind::kPort);
  // The chunks from the display index up to the write index; the display index follows.
  std::vector<MonitorChunk> TakeNewChunks();
  // The same, their bytes only.
  std::vector<std::vector<std::uint8_t>> TakeNew();
  void FreeAll();
  std::size_t Used() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<MonitorChunk>> chunks_ = std::vector<std::optional<MonitorChunk>>(kMonitorSlots);
  unsigned write_ = 0;
  unsigned display_ = 0;
};

// One display line: ASCII, the chunk's text; hexadecimal, every byte in pairs "%02X%02X ", except
// that a recorded chunk shows its 23-character header as characters and its bytes from header
// length - 2 on; both end in " [%d]" with the length less the header length. Short chunks are never
// read past their end.
std::string MonitorLine(std::span<const std::uint8_t> chunk, DataFormat format, int header_length,
                        ChunkKind kind = ChunkKind::kPort);
inline constexpr std::size_t kRecordedHeaderChars = 23;

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  // New lines of a channel's display (0 or 1): cleared first when asked, and the count to show.
  virtual void MonitorLines(int channel, bool clear_first, std::vector<std::string> lines, int count) = 0;
};

struct MonitorChannel {
  MonitorRing ring;
  std::atomic<bool> on{false};
  std::atomic<std::uint8_t> port_number{0};
  std::atomic<bool> port_selected{false};
  std::atomic<bool> port_opened{false};
  std::array<std::atomic<bool>, 4> available{};
  std::atomic<int> read_size{0};
  std::atomic<int> display_count{0};
  std::atomic<int> reset_threshold{5000};
  std::atomic<DataFormat> format{DataFormat::kHex};
  std::atomic<std::uint8_t> sort_hook{0};
  // Milliseconds between the last two chunks read while the channel was on ("E.T."), at most
  // 65535; counted from the clock rather than from a 1 ms window timer.
  std::atomic<unsigned> last_elapsed{0};
  std::atomic<platform::Clock::TimePoint> counting_since{};

  std::shared_ptr<platform::SerialChannel> Port() const;
  void SetPort(std::shared_ptr<platform::SerialChannel> port);
  void ClosePort();

 private:
  mutable std::mutex port_mutex_;
  std::shared_ptr<platform::SerialChannel> port_;
};

inline constexpr unsigned kMaxElapsed = 65535;
inline constexpr int kRecordPorts = 9;  // the "Comm 1" to "Comm 9" choices of the recording

class SerialMonitor {
 public:
  explicit SerialMonitor(MonitorView& view, const platform::Clock& clock = platform::SystemClock::instance());
  // Where the reads, the chunks and the display passes log what they catch (the exception window).
  void SetExceptionLog(ExceptionLog& log) { log_ = &log; }

  std::array<MonitorChannel, 2> channels;
  std::atomic<bool> record{false};
  std::atomic<int> header_length{kDefaultHeaderLength};
  // Opened from the download window (0) or the ZYM editor (1): the channels read no port.
  std::array<std::atomic<bool>, 2> display_only{};
  std::atomic<int> layout{1};  // 1 one channel, 2 two channels
  // The window's choices that the status recording reads: bit n for "Comm n+1", and the directions.
  std::atomic<std::uint16_t> record_ports{0};
  std::atomic<bool> show_in{false};
  std::atomic<bool> show_out{false};

  bool DisplayOnly() const { return display_only[0] || display_only[1]; }
  // Starts a channel's elapsed count (the channel was switched on).
  void StartCounting(int channel);
  // A chunk came in on the channel: "E.T." becomes the time since the one before.
  void MarkElapsed(int channel);

  // UpdateMonitor1 / 2: every byte waiting on the channel's port, in chunks of the read size - 1.
  void Update(int channel);
  // NewPacketToPM1 / 2; the status recording's chunks carry their header.
  void NewPacket(int channel, std::span<const std::uint8_t> chunk, ChunkKind kind = ChunkKind::kRecorded);
  // UpdateMonitor1Display / 2.
  void UpdateDisplay(int channel);
  // "Clear Display".
  void ClearDisplay(int channel);
  void FlushAll();

 private:
  void ReadPort(int channel);
  void ShowNew(int channel);

  MonitorView& view_;
  const platform::Clock& clock_;
  ExceptionLog own_log_;
  ExceptionLog* log_ = &own_log_;
};

}  // namespace zav::printer

namespace zav::printer {
struct CommPassHooks;
// Lets the comm pass read and show both channels.
void AttachMonitor(CommPassHooks& hooks, SerialMonitor& monitor);
}  // namespace zav::printer
