// The port layer's and the monitor's routines catch what fails under them, log it by their own line
// and go on: a window that is gone, a port whose driver throws.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/comm_pass.h"
#include "printer/core/port_layer.h"
#include "printer/core/serial_monitor.h"

namespace zav::printer {
namespace {

// Every call fails while `failing` is set.
class FailingPortView final : public PortView {
 public:
  void ShowMessage(const std::string&, const std::string&) override { Fail(); }
  void OutputRowChanged(const ListRow&) override { Fail(); }
  void OutputRowRemoved(unsigned) override { Fail(); }
  void InputRowAdded(const ListRow&) override { Fail(); }
  void ListsChanged() override { Fail(); }
  // The status hint is the exception: it does nothing and never throws.
  void SetPrinterStatusHint(const std::string&) override {}
  // Starts out set; a test lowers it while it prepares data whose rows must be shown without an
  // error.
  bool failing = true;

 private:
  void Fail() const {
    if (failing) throw std::runtime_error("window gone");
  }
};

class FailingMonitorView final : public MonitorView {
 public:
  // Throws before storing anything, so the lines of a failing display are lost to the view and
  // only the exception log tells of them.
  void MonitorLines(int channel, bool, std::vector<std::string> lines, int) override {
    if (channel == failing_channel) throw std::runtime_error("window gone");
    shown[channel].insert(shown[channel].end(), lines.begin(), lines.end());
  }
  // Channels are 0 and 1, so -1 lets both displays work.
  int failing_channel = -1;
  std::vector<std::string> shown[2];
};

// A port whose error query throws (a driver that fails under the program).
class ThrowingQueryPort final : public platform::testing::ForwardingSerialChannel {
 public:
  using ForwardingSerialChannel::ForwardingSerialChannel;
  // Only this query fails; the other calls go on to the wrapped channel.
  std::error_code clear_comm_error(platform::CommStatus*) override { throw std::runtime_error("driver fault"); }
};

class ExceptionLines : public ::testing::Test {
 protected:
  // Takes the lines out of the log, so each check sees just what was logged since the previous
  // one.
  std::vector<std::string> Lines() { return exceptions.TakeLines(); }

  platform::ManualClock clock;
  platform::testing::ScriptedLine line{clock};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  FailingPortView view;
  // The port layer is built on the record, the log and the view above it, so it stays the last
  // member. Its opener returns an empty channel, which keeps real devices out of the tests.
  PortLayer ports{clock_record, exceptions, view, [](std::string_view) { return platform::OpenedByteChannel{}; }};
};

TEST_F(ExceptionLines, PortLayerRoutinesLogByTheirOwnLine) {
  ports.print_manager_shown = true;
  ports.send.serial = {'a'};
  ports.send.serial_length = 1;
  // The packet is placed in slot 0 while the view still works, so this step logs nothing and the
  // later routines have something to update and delete.
  view.failing = false;
  ports.StringDirectToSerialPort();  // slot 0
  view.failing = true;
  // The cases share one port layer and run in order, with slot 0 updated before it is deleted. The
  // name in the line is not always that of the routine called: FlushAppInputBuffers logs as
  // FlushAppOutputBuffers, and NewPacketToSCIPrintMgr as UpdateByPacketSCIPrintMgr.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { ports.DisplayParallelPortError(4); }, "window gone - DisplayParallelPortError"},
      {[&] { ports.DisplaySerialPortError(4); }, "window gone - DisplaySerialPortError"},
      {[&] { ports.UpdatePacketSCOPrintMgr(0); }, "window gone - UpdatePacketSCOPrintMgr"},
      {[&] { ports.DeletePacketSCOPrintMgr(0); }, "window gone - DeletePacketSCOPrintMgr"},
      {[&] { ports.DeleteItemSCOPrintMgr("0000"); }, "window gone - DeleteItemSCOPrintMgr"},
      {[&] { ports.FlushAppOutputBuffers(); }, "window gone - FlushAppOutputBuffers"},
      {[&] { ports.FlushAppInputBuffers(); }, "window gone - FlushAppOutputBuffers"},
      {[&] { EXPECT_TRUE(ports.NewPacketToSCIPrintMgr(std::vector<std::uint8_t>{'o', 'k'}, 2)); },
       "window gone - UpdateByPacketSCIPrintMgr"},
  };
  for (const auto& [routine, expected] : cases) {
    routine();
    // Comparing the whole list also proves that a routine logs its failure once and lets no
    // exception out.
    EXPECT_EQ(Lines(), std::vector<std::string>{expected});
  }
  EXPECT_EQ(ports.transmit.Used(), 0u) << "the delete went on once the row failed";
  EXPECT_EQ(ports.receive.Used(), 1u) << "the packet is kept although its row could not be shown";

  ports.AttachSerialPort(std::make_shared<ThrowingQueryPort>(line.open().channel));
  // A status query that throws is reported as kPortOk, so the exception log is the only sign of
  // it.
  EXPECT_EQ(ports.CheckSerialPortStatus(), kPortOk);
  EXPECT_EQ(Lines(), std::vector<std::string>{"driver fault - CheckSerialPortStatus"});
  ports.CloseSerialPort();
}

// A failing read or display on one channel is logged by that channel's line; the pass goes on to
// the other channel.
TEST_F(ExceptionLines, MonitorChannelsLogByTheirOwnLinesAndThePassGoesOn) {
  platform::testing::ScriptedLine second{clock};
  FailingMonitorView monitor_view;
  SerialMonitor monitor(monitor_view, clock);
  monitor.SetExceptionLog(exceptions);
  std::atomic<bool> auto_download{false};
  CommPassHooks hooks;
  // The hooks are filled before the pass is built from them; through them the pass reaches the
  // monitor.
  AttachMonitor(hooks, monitor);
  CommPass pass(ports, auto_download, hooks);
  // Channel 0 comes first and fails, so anything shown for channel 1 proves that the pass carried
  // on.
  monitor.channels[0].SetPort(std::make_shared<ThrowingQueryPort>(line.open().channel));
  monitor.channels[1].SetPort(std::shared_ptr<platform::SerialChannel>(second.open().channel));
  for (auto& channel : monitor.channels) {
    channel.read_size = 30;
    channel.format = DataFormat::kAscii;
    channel.on = true;
  }
  second.deliver(std::vector<std::uint8_t>{'o', 'k'});
  pass.Run({});
  // The monitor's lines count channels from 1 and put the name between a dash and a trailing
  // blank, unlike the port layer's form.
  EXPECT_EQ(Lines(), std::vector<std::string>{"driver fault -UpdateMonitor1 "});
  EXPECT_EQ(monitor_view.shown[1], std::vector<std::string>{"ok [-23]"});

  monitor_view.failing_channel = 1;
  second.deliver(std::vector<std::uint8_t>{'n', 'o'});
  pass.Run({});
  // Channel 0 is still on after its first failure and logs again in the second pass. Channel 1 now
  // reads well but fails while showing, which has a line name of its own.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"driver fault -UpdateMonitor1 ", "window gone -UpdateMonitor2Display "}));
  for (auto& channel : monitor.channels) channel.ClosePort();
}

}  // namespace
}  // namespace zav::printer
