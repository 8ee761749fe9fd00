/*
 * Copies raw status blocks into the serial monitor's ring and checks the header put before them
 * and the conditions for copying. Recording must be on, channel one must be on with a read size
 * above zero, and its port number must match that of the block. The table starts from a row that
 * is recorded and then varies these settings.
 */
#include "printer/editor/raw_status_record.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"

namespace zav::printer::editor {
namespace {

class NoDisplay final : public MonitorView {
 public:
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RecordRawStatus, CopiesABlockBehindItsHeaderOnlyWhileTheMonitorRecordsThatPort) {
  // Single digits on purpose: the header must pad them to two places, as in 09:05:07:03.
  ClockRecord time;
  time.hour = 9;
  time.minute = 5;
  time.second = 7;
  time.hundredths = 3;
  const std::string block = "^Se|^";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  struct Case {
    const char* name;
    bool record, on;
    int read_size, port;
    bool outgoing;
    std::string chunk;  // "" : nothing recorded
  } const cases[] = {
      {"out", true, true, 500, 5, true, "Com 5 Out 09:05:07:03->^Se|^"},
      {"in", true, true, 500, 5, false, "Com 5  In 09:05:07:03->^Se|^"},
      {"cut to the read size", true, true, 3, 5, true, "Com 5 Out 09:05:07:03->^Se"},
      {"not recording", false, true, 500, 5, true, ""},
      {"channel one off", true, false, 500, 5, true, ""},
      {"no read size", true, true, 0, 5, true, ""},
      {"another port", true, true, 500, 6, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoDisplay display;
    platform::ManualClock clock(false);
    SerialMonitor monitor(display, clock);
    monitor.record = c.record;
    monitor.channels[0].on = c.on;
    monitor.channels[0].read_size = c.read_size;
    monitor.channels[0].port_number = static_cast<std::uint8_t>(c.port);
    // Counting starts before the clock moves, so the recorded block finds exactly 42 ms elapsed.
    monitor.StartCounting(0);
    clock.advance(std::chrono::milliseconds(42));
    RecordRawStatus(monitor, 5, c.outgoing, bytes, time);
    const auto chunks = monitor.channels[0].ring.TakeNew();
    // An empty expected text means that nothing may reach the ring, not even a header.
    if (c.chunk.empty()) {
      EXPECT_TRUE(chunks.empty());
      continue;
    }
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(Text(chunks[0]), c.chunk);
    EXPECT_EQ(monitor.channels[0].last_elapsed, 42u);
  }
  EXPECT_EQ(ComPortNumber("COM12"), 12);
  EXPECT_EQ(ComPortNumber("/dev/ttyUSB0"), 0);
}

}  // namespace
}  // namespace zav::printer::editor
