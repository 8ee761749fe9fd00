// The comm thread sends, polls and reads both monitor channels while the window side enqueues,
// deletes, flushes, resizes, switches the monitor's channels and ports, and sets the port up again
// and disconnects. Meant for the thread sanitizer: every shared record must be handed over safely.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/comm_pass.h"
#include "printer/core/monitor_control.h"
#include "printer/core/no_answer_watch.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/testing/quiet_rs232_view.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

// Serves as both the monitor's output and the view of its controls, and drops everything but the
// number of lines.
class QuietMonitor final : public MonitorView, public MonitorControlView {
 public:
  void MonitorLines(int, bool, std::vector<std::string> lines, int) override { shown += lines.size(); }
  void ShowMessage(const std::string&, const std::string&) override {}
  void SetChannelLabel(int, const std::string&) override {}
  void ClearPortChoice(int) override {}
  // Atomic, so that lines counted on the comm thread can be read from the test thread.
  std::atomic<std::size_t> shown{0};
};

TEST(CommStress, WindowSideChangesWhileTheCommThreadWorks) {
  platform::ManualClock clock;
  platform::testing::ScriptedLine lines[3] = {platform::testing::ScriptedLine{clock},
                                              platform::testing::ScriptedLine{clock},
                                              platform::testing::ScriptedLine{clock}};
  platform::testing::ScriptedPorts scripted;
  for (int i = 0; i < 3; ++i) scripted.add("COM" + std::to_string(i + 1), lines[i]);
  // Only the first line answers what is written to it; the other two get their bytes from the loop
  // below.
  lines[0].set_responder([](std::span<const std::uint8_t>) {
    return platform::testing::ScriptedReply{{'o', 'k'}};
  });
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  testing::RecordingPortView port_view;
  PortLayer ports{clock_record, exceptions, port_view,
                  [](std::string_view) { return platform::OpenedByteChannel{}; }};
  QuietMonitor monitor_view;
  SerialMonitor monitor(monitor_view, clock);
  MonitorControl control(monitor, ports, scripted.opener());
  testing::QuietRs232View rs232;
  std::atomic<bool> auto_download{false};
  CommPassHooks hooks;
  AttachMonitor(hooks, monitor);
  CommPass pass(ports, auto_download, hooks);

  ports.serial.direct_to_port = true;
  ports.print_manager_shown = true;
  ports.serial.watch_enabled = true;
  // All three set-ups come before the threads start. A failed ASSERT returns from the test, and a
  // running thread would then wait for a flag nobody sets.
  for (int port = 0; port < 3; ++port) {
    PortChoice choice;
    choice.port_index = port;
    ASSERT_TRUE(SetUpSerialPort(ports, &monitor, scripted.opener(), choice, rs232));
  }
  ports.serial.receive_enabled = true;

  std::atomic<bool> done{false};
  std::atomic<unsigned> passes{0};
  std::jthread comm([&](std::stop_token stop) {
    while (!done) {
      pass.Run(stop);
      // Counted after Run returns, so a changed count means that a whole pass has ended.
      ++passes;
    }
  });
  std::jthread service([&] {
    for (unsigned seen = 0; !done;) {
      // Makes at most one status request for each new count, starting after the first pass. Passes
      // that end during a request are not made up for, and the flag is looked at on every turn, so
      // waiting cannot outlast the test.
      if (passes == seen) {
        std::this_thread::yield();
        continue;
      }
      seen = passes;
      CkPrinterStatusRequest(ports);
    }
  });
  // Ordinary letters mixed with the control bytes ENQ and DC1.
  const std::vector<std::uint8_t> traffic{'t', 'r', 0x05, 0x11};
  for (int round = 0; round < 1200; ++round) {
    // Every other round overlaps at least one pass of the comm thread.
    const unsigned before = passes;
    while (round % 2 == 0 && passes == before) std::this_thread::yield();
    ports.send.serial = {'p', 'a', 'c', 'k', 'e', 't', 0x05};
    // Six letters and the control byte; the length must match the bytes set just above.
    ports.send.serial_length = 7;
    ports.StringDirectToSerialPort();
    lines[1].deliver(traffic);
    lines[2].deliver(traffic);
    // Slot numbers stay within 0 to 99, and the resizing below never asks for a capacity under
    // 100.
    if (round % 7 == 0) ports.DeleteItemSCOPrintMgr(SlotCaption(static_cast<unsigned>(round % 100)));
    if (round % 11 == 0) control.ChoosePort(round % 2, 2 + (round / 11) % 2, monitor_view);
    // Alternates between the channels: round 0 toggles channel 0, round 5 channel 1, round 10
    // channel 0 again.
    if (round % 5 == 0) control.ToggleChannel((round / 5) % 2, monitor_view);
    if (round % 9 == 0) control.SetDisplayMode(round % 2, round % 18 == 0 ? "(1) Display ASCII" : "(2) Display Hex");
    if (round % 13 == 0) ports.FlushAppOutputBuffers();
    if (round % 17 == 0) ports.FlushAppInputBuffers();
    if (round % 19 == 0) monitor.ClearDisplay(round % 2);
    if (round % 29 == 0)
      ports.SetCapacities(100 + static_cast<unsigned>(round % 900), 100 + static_cast<unsigned>(round % 300));
    if (round % 31 == 0) control.ToggleRecord();
    // Disconnecting and setting up again drift apart: the port closed in round 37 is set up in
    // round 41, the one closed in round 74 in round 82. Packets are thus queued both with and
    // without a port.
    if (round % 37 == 0) DisconnectSerialPort(ports, rs232);
    if (round % 41 == 0) {
      SetUpSerialPort(ports, &monitor, scripted.opener(), {}, rs232);
      ports.serial.receive_enabled = true;
    }
    if (round % 43 == 0) ports.serial.port_test_running = !ports.serial.port_test_running;
  }
  // Both loops watch this one flag. Both threads must be joined before the log is read and the
  // channels are closed, since they use the same records.
  done = true;
  comm.join();
  service.join();
  EXPECT_TRUE(exceptions.TakeLines().empty());
  // Shows that monitor lines really reached the view; without this check a run that never read the
  // monitor channels would pass too.
  EXPECT_GT(monitor_view.shown, 0u);
  for (auto& channel : monitor.channels) channel.ClosePort();
  ports.CloseSerialPort();
}

}  // namespace
}  // namespace zav::printer
