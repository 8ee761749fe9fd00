/*
 * Runs the port layer inside a real shell and checks what happens to text sent directly to the
 * serial port. A send moves the text from the send buffer into the transmit ring, and the comm
 * thread later writes it to the attached line. The first test follows that path to the line and
 * then shuts down; the second never starts the threads, so what is queued stays countable.
 */
#include "printer/core/printer_ports.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

class NullMonitorView final : public MonitorView {
 public:
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};

TEST(PrinterPorts, CommThreadDrainsTheRingOnceStarted) {
  platform::ManualClock clock;
  ClockCalendar calendar(clock, CivilTime{2008, 12, 4, 14, 32});
  platform::testing::TempFolder folder;
  platform::testing::ScriptedLine line{clock};
  platform::testing::ScriptedPorts scripted;
  scripted.add("COM1", line);
  PrinterShell shell(ShellSetup{clock, calendar, folder.path(), scripted.opener()});
  testing::RecordingPortView view;
  NullMonitorView monitor_view;
  PrinterPorts ports(shell, view, monitor_view, scripted.opener(),
                     [](std::string_view) { return platform::OpenedByteChannel{}; });
  ShellHooks hooks;
  ports.Install(hooks);
  // The hook is called by hand because StartUp is not run here; afterwards ports.classes has to be
  // set.
  hooks.printer_classes();
  ASSERT_NE(ports.classes, nullptr);
  ports.layer.serial.direct_to_port = true;
  // The port is attached and the text queued before the threads start, so the first pass already
  // finds both.
  ports.layer.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(line.open().channel));
  ports.layer.send.serial = {'h', 'i'};
  ports.layer.send.serial_length = 2;
  ports.layer.StringDirectToSerialPort();
  shell.threads.Start();
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return ports.layer.transmit.Used() == 0; }));
  EXPECT_EQ(line.written(), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(ports.layer.transmit.Used(), 0u);
  // The comm thread is stopped before the hook closes the port, so no pass can still be using the
  // channel.
  shell.threads.Stop(std::chrono::milliseconds(2000));
  hooks.close_download_ports();
  EXPECT_EQ(ports.layer.SerialPort(), nullptr);
}

// With the automatic download feature on, a direct send stays queued and the event log says so,
// once for each text held.
TEST(PrinterPorts, ADirectSendHeldByTheAutomaticDownloadIsLogged) {
  platform::ManualClock clock;
  ClockCalendar calendar(clock, CivilTime{2008, 12, 4, 14, 32});
  platform::testing::TempFolder folder;
  PrinterShell shell(ShellSetup{clock, calendar, folder.path(), {}});
  testing::RecordingPortView view;
  NullMonitorView monitor_view;
  PrinterPorts ports(shell, view, monitor_view, {}, [](std::string_view) { return platform::OpenedByteChannel{}; });
  ports.layer.serial.direct_to_port = true;
  // Fills the buffer and its length anew for each send, so no send depends on what the previous
  // one left there.
  const auto send = [&] {
    ports.layer.send.serial = {'h', 'i'};
    ports.layer.send.serial_length = 2;
    ports.layer.StringDirectToSerialPort();
  };
  const auto logged = [&] {
    std::vector<std::string> texts;
    // A logged text ends in two spaces and a stamp such as "12/04/2008 - 14:32:07". The stamp
    // itself has single spaces only, so the last double space marks where to cut.
    for (const auto& line : shell.events.TakeLines()) texts.push_back(line.text.substr(0, line.text.rfind("  ")));
    return texts;
  };
  send();
  EXPECT_TRUE(logged().empty());
  ports.auto_download_enabled = true;
  send();
  send();
  const std::string held = "**Auto Download is Enabled: Direct To Port Output is Held, Not Sent!";
  EXPECT_EQ(logged(), (std::vector<std::string>{held, held}));
  // All three sends are in the ring: the one made before the feature was switched on and the two
  // that were held.
  EXPECT_EQ(ports.layer.transmit.Used(), 3u);
}

}  // namespace
}  // namespace zav::printer
