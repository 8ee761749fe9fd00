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
  hooks.printer_classes();
  ASSERT_NE(ports.classes, nullptr);
  ports.layer.serial.direct_to_port = true;
  ports.layer.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(line.open().channel));
  ports.layer.send.serial = {'h', 'i'};
  ports.layer.send.serial_length = 2;
  ports.layer.StringDirectToSerialPort();
  shell.threads.Start();
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return ports.layer.transmit.Used() == 0; }));
  EXPECT_EQ(line.written(), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(ports.layer.transmit.Used(), 0u);
  shell.threads.Stop(std::chrono::milliseconds(2000));
  hooks.close_download_ports();
  EXPECT_EQ(ports.layer.SerialPort(), nullptr);
}

}  // namespace
}  // namespace zav::printer
