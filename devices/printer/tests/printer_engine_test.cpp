/*
 * Checks that the engine matches requests against a table, also when one arrives over two calls,
 * and keeps a timed record of each call's bytes.
 */
#include "devices/printer/printer_engine.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(PrinterEngine, AnswersFromTheTableWholeOrSplitAndRecordsEverything) {
  // The last number of an entry is the piece size: 0 sends the reply whole, and 2 cuts five bytes
  // into 2, 2 and 1.
  PrinterEngine engine({{{0x10, 0x04}, {0x12, 0x34, 0x56}, 0}, {{0x05}, {1, 2, 3, 4, 5}, 2}});
  const TimePoint t0{};
  EXPECT_TRUE(engine.Feed(Bytes{0x10}, t0).empty());
  const Reply status = engine.Feed(Bytes{0x04}, t0 + std::chrono::milliseconds(3));
  ASSERT_EQ(status.pieces.size(), 1u);
  EXPECT_EQ(status.pieces[0], (Bytes{0x12, 0x34, 0x56}));
  const Reply split = engine.Feed(Bytes{'x', 0x05}, t0);
  EXPECT_EQ(split.pieces, (std::vector<Bytes>{{1, 2}, {3, 4}, {5}}));
  EXPECT_EQ(engine.AllReceived(), (Bytes{0x10, 0x04, 'x', 0x05}));
  ASSERT_EQ(engine.Record().size(), 3u);
  EXPECT_EQ(engine.Record()[1].at, t0 + std::chrono::milliseconds(3));
}

TEST(PrinterEngine, LongInputStaysBounded) {
  PrinterEngine engine({{{0x01, 0x02}, {0x03}, 0}});
  const Bytes noise(100000, 0xAA);
  EXPECT_TRUE(engine.Feed(noise, {}).empty());
  // A request right after 100000 unmatched bytes must still be found.
  EXPECT_EQ(engine.Feed(Bytes{0x01, 0x02}, {}).pieces.size(), 1u);
  EXPECT_EQ(engine.ReceivedCount(), 100002u);
}

}  // namespace
}  // namespace standin
