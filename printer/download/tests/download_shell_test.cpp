/*
 * Drives a DownloadEngine on a scripted COM1 line through the shell's own log, view and thread
 * objects. The first test lets ShellThreads run the installed passes against a simulated printer,
 * then checks the log lines and the printer's flush count. The second leaves the threads
 * unstarted, calls the comm pass directly and compares the monitor's ring with the bytes the line
 * received.
 */
#include "printer/download/download_shell.h"

#include <gtest/gtest.h>

#include <fstream>

#include "devices/printer/download_printer.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"

namespace zav::printer::download {
namespace {

using namespace std::chrono_literals;

// The engine on the shell's real comm and service threads, in virtual time: a printer is found
// and flushed, and the event lines reach the log.
TEST(DownloadShellTest, ThePassesRunOnTheShellThreads) {
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  ClockCalendar calendar{clock, CivilTime{2008, 12, 31, 23, 59, 59, 0}};
  SharedClockRecord record;
  EventLog log(record);
  ShellThreads threads(clock, calendar, record);

  devices::printer::PrinterModel model;
  model.rs232_baud = 9600;
  devices::printer::DownloadPrinter printer(model);
  platform::testing::ScriptedLine line(clock);
  // Each reply is worked out with the line settings in force at the moment of the write, so it
  // follows any change the engine makes to them.
  line.set_responder([&](std::span<const std::uint8_t> written) {
    return platform::testing::ScriptedReply{printer.Feed(written, line.line_settings())};
  });
  platform::testing::ScriptedPorts ports;
  ports.add("COM1", line);

  DownloadSettings settings;
  settings.port_list = {1};
  ShellDownloadView view(log, threads);
  DownloadEngine engine(settings, folder.path(), 0, view);
  ASSERT_FALSE(engine.OpenPort(1, ports.opener()));
  engine.StartPort(1);
  InstallDownloadPasses(threads, engine);

  // Set before Start, so the count is in place when the pass threads begin. The test body never
  // advances the clock itself and relies on auto advance.
  clock.set_participants(2);
  clock.set_auto_advance(true);
  threads.Start();
  const auto flushed = [&] { return engine.Snapshot(1).adl_command == kSoftLoader; };
  EXPECT_TRUE(platform::testing::WaitUntil(flushed, 30s));
  {
    // The threads have to be stopped before the test ends: the engine is declared after them, so
    // it is destroyed first, while the installed passes still use it.
    platform::ManualClock::Hold hold(clock);
    EXPECT_TRUE(threads.Stop(5s));
  }
  const auto lines = log.TakeLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const EventLine& l) {
    return l.text.find("Printer Flushed Comm 1") != std::string::npos;
  }));
  EXPECT_EQ(printer.flushes(), 1);
}

struct NullMonitorView : MonitorView {
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};

// The engine's writes and reads reach the serial monitor's channel one while it records.
TEST(DownloadShellTest, PortTrafficIsRecordedIntoTheMonitor) {
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  ClockCalendar calendar{clock, CivilTime{2008, 12, 31, 23, 59, 59, 0}};
  SharedClockRecord record;
  record.TakeTimeOfDay(calendar.Now());
  EventLog log(record);
  ShellThreads threads(clock, calendar, record);
  NullMonitorView monitor_view;
  SerialMonitor monitor(monitor_view);
  monitor.record = true;
  monitor.channels[0].on = true;
  monitor.channels[0].read_size = kRecordReadSize;
  RawRecordSelection selection;
  RawRecordChoice choice;
  choice.ports[0] = choice.in = choice.out = true;
  selection.Set(choice);

  platform::testing::ScriptedLine line(clock);
  platform::testing::ScriptedPorts ports;
  ports.add("COM1", line);
  DownloadSettings settings;
  settings.port_list = {1};
  ShellDownloadView view(log, threads);
  view.SetRawRecorder(MonitorRecorder(monitor, selection, record, [] { return false; }));
  DownloadEngine engine(settings, folder.path(), 0, view);
  ASSERT_FALSE(engine.OpenPort(1, ports.opener()));
  // The threads were never started, so the passes run on the test thread and nothing here moves
  // the clock; the expected stamp stays at 23:59:59:00.
  for (int pass = 0; pass < 3; ++pass) engine.CommPass();
  const auto chunks = monitor.channels[0].ring.TakeNew();
  // Everything the three passes write must arrive as one chunk under a single prefix.
  ASSERT_EQ(chunks.size(), 1u);
  const std::string chunk(chunks[0].begin(), chunks[0].end());
  const auto written = line.written();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(chunk, "Com 1 Out 23:59:59:00->" + std::string(written.begin(), written.end()));
}

}  // namespace
}  // namespace zav::printer::download
