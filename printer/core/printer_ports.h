#pragma once
// The port side of the printer utility in one place: the port layer with its rings, the serial
// monitor, the printer class records and the comm pass, and how they join the shell's start-up,
// comm thread and end.
#include <atomic>
#include <memory>
#include <string>

#include "platform/byte_channel.h"
#include "platform/parallel_port.h"
#include "printer/core/comm_pass.h"
#include "printer/core/monitor_control.h"
#include "printer/core/port_layer.h"
#include "printer/core/printer_classes.h"
#include "printer/core/printer_shell.h"
#include "printer/core/serial_monitor.h"

namespace zav::printer {

class PrinterPorts {
 public:
  PrinterPorts(PrinterShell& shell, PortView& port_view, MonitorView& monitor_view,
               platform::SerialOpener serial_opener, platform::PortOpener printer_opener);

  // Sets the comm pass and the start-up and exit steps that belong to the ports.
  void Install(ShellHooks& hooks);

  // The automatic download feature flag (the comm thread gives its passes to the download then).
  std::atomic<bool> auto_download_enabled{false};
  PortLayer layer;
  SerialMonitor monitor;
  MonitorControl monitor_control;
  std::unique_ptr<PrinterClassTable> classes;
  std::string class_file_name;
  const platform::SerialOpener& SerialOpener() const { return serial_opener_; }
  // Where the download engine's port check plugs in.
  void SetAutoDownload(std::function<void()> check) { auto_download_ = std::move(check); }

 private:
  PrinterShell& shell_;
  platform::SerialOpener serial_opener_;
  std::function<void()> auto_download_;
  std::unique_ptr<CommPass> pass_;
};

}  // namespace zav::printer
