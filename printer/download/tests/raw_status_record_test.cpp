/*
 * Checks how raw port traffic becomes monitor records. The first test builds chunks directly and
 * compares the header and the number of bytes copied. The second sends bytes through
 * RecordRawStatus and reads the channel rings, to show which switches must be on before a record
 * is kept.
 */
#include "printer/download/raw_status_record.h"

#include <gtest/gtest.h>

namespace zav::printer::download {
namespace {

struct NullMonitorView : MonitorView {
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RawStatusRecordTest, TheChunkIsTheHeaderAndWhatWasCopied) {
  // The header does not follow the order of these values: the last one, 56, is printed ahead of
  // the 78 before it.
  const ClockRecord time{2008, 31, 12, 34, 12, 78, 56};
  const std::vector<std::uint8_t> data(600, 'x');
  const struct {
    int port;
    RawDirection direction;
    std::string file;
    std::size_t data_size;
    std::string header;
    std::size_t copied;
  } cases[] = {
      {1, RawDirection::kOut, "", 5, "Com 1 Out 12:34:56:78->", 5},
      {3, RawDirection::kIn, "", 5, "Com 3  In 12:34:56:78->", 5},
      {2, RawDirection::kOut, "M.dat", 5, "M.dat Out 12:34:56:78->", 5},
      {1, RawDirection::kIn, "", 600, "Com 1  In 12:34:56:78->", 500},  // the read size bounds the copy
  };
  for (const auto& c : cases) {
    const auto chunk = RawStatusChunk(c.port, c.direction, std::span(data).first(c.data_size), time, c.file,
                                      kDefaultHeaderLength, kRecordReadSize);
    // Each header is 23 characters long: "In" is padded to the width of "Out", and the file name
    // "M.dat" is as long as "Com 1".
    EXPECT_EQ(Text(chunk).substr(0, 23), c.header);
    // The header comes on top of the read size: 600 bytes of data give 23 + 500 = 523.
    EXPECT_EQ(chunk.size(), 23 + c.copied) << c.header;
  }
}

TEST(RawStatusRecordTest, OnlySelectedPortsAndDirectionsReachAChannelThatIsOn) {
  NullMonitorView view;
  SerialMonitor monitor(view);
  RawRecordSelection selection;
  const ClockRecord time{};
  const std::uint8_t bytes[] = {1, 2, 3};
  // TakeNew hands over only what came since the last call, so each check counts the records made
  // after the check before it.
  const auto recorded = [&](int channel) {
    return monitor.channels[static_cast<std::size_t>(channel)].ring.TakeNew().size();
  };
  RawRecordChoice choice;
  // Ports are indexed from zero here, so entry 1 selects port 2 in the calls below.
  choice.ports[1] = true;
  choice.out = true;
  selection.Set(choice);
  monitor.channels[0].on = true;
  monitor.channels[0].read_size = kRecordReadSize;
  RecordRawStatus(monitor, selection, time, 2, RawDirection::kOut, bytes);
  EXPECT_EQ(recorded(0), 0u);  // recording is off
  monitor.record = true;
  RecordRawStatus(monitor, selection, time, 2, RawDirection::kOut, bytes);
  EXPECT_EQ(recorded(0), 1u);
  RecordRawStatus(monitor, selection, time, 1, RawDirection::kOut, bytes);  // port not selected
  RecordRawStatus(monitor, selection, time, 2, RawDirection::kIn, bytes);   // "in" not selected
  EXPECT_EQ(recorded(0), 0u);
  // The form without a direction records to the second channel, which has its own on switch and
  // read size.
  RecordRawStatus(monitor, selection, time, 2, bytes);  // channel two is off
  EXPECT_EQ(recorded(1), 0u);
  monitor.channels[1].on = true;
  monitor.channels[1].read_size = kRecordReadSize;
  RecordRawStatus(monitor, selection, time, 2, bytes);
  EXPECT_EQ(recorded(1), 1u);
}

}  // namespace
}  // namespace zav::printer::download
