/*
 * Checks the strip, status text, light and progress that a session shows for the parallel port.
 * The tests write straight into the engine's port record and the session's preferences and then
 * ask ParallelDisplay, so no printer or transfer is involved. Slot 0 is read beside it to show
 * that the two keep separate values.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/auto_dl_session.h"

namespace zav::printer::download::parallel_display_test {
namespace {

struct NullView : DownloadView {
  void Log(const LogLine&) override {}
  void Box(const std::string&, const std::string&) override {}
};

// UpdateParallelSheet: what the parallel page shows of port index 9.
class ParallelDisplayTest : public ::testing::Test {
 protected:
  ParallelDisplayTest() {
    session.prefs().download_type = 3;
    // Slot 0 gets port 3, so it has a record of its own, apart from the parallel one.
    session.prefs().adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    session.prefs().adl_page_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  }
  // Engine ports count from 1, so index 9 is port 10. The reference leads to the engine's own
  // record, and a change shows in the next display.
  ADLPortState& Parallel() { return engine.Port(kParallelIndex + 1).state; }

  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  platform::testing::ScriptedPorts ports;
  NullView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0x0BADF00D, view};
  AccessCodeList codes;
  AutoDLSession session{
      engine, codes, folder.path(), ports.opener(), SessionSwitches{}, [](const std::filesystem::path& path) {
        return ReadContainer(path);
      }};
};

TEST_F(ParallelDisplayTest, TheStripStartsWithTheParallelPictureOnceThePrinterAnswers) {
  struct Row {
    const char* name;
    bool answered;
    std::uint8_t command, state;
    std::vector<StripPiece> strip;
  };
  // An answer is not the only way to the parallel picture: the third row has none, yet its command
  // and state show a load. A printer error replaces the picture instead of following it.
  const std::vector<Row> table{
      {"nobody there", false, 1, 1, {StripPiece::kNoPrinter}},
      {"answering", true, 1, 1, {StripPiece::kParallel}},
      {"loading unasked", false, 10, 40, {StripPiece::kParallel, StripPiece::kLoading}},
      {"printer error", true, 54, 58, {StripPiece::kPrinterError}},
  };
  for (const Row& row : table) {
    // The record lives on between rows, so all three values are set anew each time.
    Parallel().printer_answered = row.answered;
    Parallel().adl_command = row.command;
    Parallel().adl_state = row.state;
    EXPECT_EQ(session.ParallelDisplay().strip, row.strip) << row.name;
  }
  session.prefs().download_type = 2;
  Parallel().printer_answered = true;
  Parallel().adl_command = 1;
  Parallel().adl_state = 1;
  EXPECT_EQ(session.ParallelDisplay().strip, std::vector<StripPiece>{StripPiece::kRS232});
}

TEST_F(ParallelDisplayTest, TextsLightAndProgressComeFromPortIndex9WhileTheSlotsKeepTheirOwn) {
  EXPECT_TRUE(session.ParallelOnly());
  Parallel().printer_answered = true;
  Parallel().adl_command = 3;
  Parallel().adl_state = 20;
  ADLPortBlock& block = engine.Port(kParallelIndex + 1).block;
  block.file_size = 400;
  // 100 of 400 bytes are a quarter, hence the progress of 25 below.
  block.bytes_sent = 100;
  const SlotDisplay d = session.ParallelDisplay();
  EXPECT_EQ(d.port, 10);
  EXPECT_EQ(d.status, "**RS232 Printer Found** Ver: -Start Requested -D/Load In Progress -");
  EXPECT_FALSE(d.red);
  // The parallel port is never opened as a serial line: a closed port does not make it red.
  EXPECT_EQ(d.light, kGo);
  EXPECT_EQ(d.progress, 25);
  EXPECT_EQ(session.Display(0)->port, 3);
  EXPECT_EQ(session.Display(0)->status,
            "??No Printer?"
            "?- -D/Load Inactive -");

  // Only the download type changes here, and with it the closed port now counts and turns the
  // light to kStop.
  session.prefs().download_type = 2;
  EXPECT_FALSE(session.ParallelOnly());
  EXPECT_EQ(session.ParallelDisplay().light, kStop);
}

}  // namespace
}  // namespace zav::printer::download::parallel_display_test
