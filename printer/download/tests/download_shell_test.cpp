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

  clock.set_participants(2);
  clock.set_auto_advance(true);
  threads.Start();
  const auto flushed = [&] { return engine.Snapshot(1).adl_command == kSoftLoader; };
  EXPECT_TRUE(platform::testing::WaitUntil(flushed, 30s));
  {
    platform::ManualClock::Hold hold(clock);
    EXPECT_TRUE(threads.Stop(5s));
  }
  const auto lines = log.TakeLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const EventLine& l) { return l.text.find("Printer Flushed Comm 1") != std::string::npos; }));
  EXPECT_EQ(printer.flushes(), 1);
}

}  // namespace
}  // namespace zav::printer::download
