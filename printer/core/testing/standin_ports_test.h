#pragma once
// For tests only: the port layer and the comm pass against the stand-in printer, COM1 a
// pseudo-terminal and LPT1 a FIFO in a device folder of the test's own, with the real serial and
// parallel code on a scaled clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "devices/printer/standin_printer.h"
#include "platform/parallel_port.h"
#include "platform/testing/scoped_env.h"
#include "printer/core/comm_pass.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/testing/quiet_rs232_view.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer::testing {

class StandinPortsTest : public ::testing::Test {
 protected:
  StandinPortsTest() {
    printer.LinkSerial("COM1");
    printer.LinkParallel("LPT1");
    printer.Start();
  }
  ~StandinPortsTest() override { ports.CloseSerialPort(); }

  // COM1 set up as the RS-232 window does it (the set-up wants the direct-to-port mode).
  bool SetUpCom1() {
    ports.serial.direct_to_port = true;
    return SetUpSerialPort(ports, nullptr, platform::serial_port_opener(clock), PortChoice{}, rs232);
  }

  platform::testing::TempEnvFolder devices{"DOSDEVICES"};
  platform::ScaledClock clock{0.01};
  standin::StandinPrinter printer{platform::SystemClock::instance(), standin::PrinterModel{}};
  SharedClockRecord clock_record;
  ExceptionLog exceptions;
  RecordingPortView view;
  PortLayer ports{clock_record, exceptions, view, platform::printer_port_opener(clock)};
  QuietRs232View rs232;
  std::atomic<bool> auto_download{false};
  CommPass pass{ports, auto_download};
};

}  // namespace zav::printer::testing
