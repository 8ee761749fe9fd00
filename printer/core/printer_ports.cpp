/*
 * Builds the port layer, the monitor and the comm pass around one shell and joins them to its
 * threads and hooks. The constructor connects the objects to each other; Install then fills the
 * hooks and so has to run before start-up uses them. The lambdas hold this object's address, so it
 * must outlive their use.
 */
#include "printer/core/printer_ports.h"

#include "printer/core/no_answer_watch.h"

namespace zav::printer {

// Members are built in declaration order, so monitor_control is given serial_opener before
// serial_opener_ moves it away.
PrinterPorts::PrinterPorts(PrinterShell& shell, PortView& port_view, MonitorView& monitor_view,
                           platform::SerialOpener serial_opener, platform::PortOpener printer_opener)
    : layer(shell.clock_record, shell.exceptions, port_view, std::move(printer_opener), shell.clock()),
      monitor(monitor_view, shell.clock()),
      monitor_control(monitor, layer, serial_opener),
      shell_(shell),
      serial_opener_(std::move(serial_opener)) {
  CommPassHooks hooks;
  // The target is looked up at each call, so SetAutoDownload may come after construction.
  hooks.auto_download = [this] {
    if (auto_download_) auto_download_();
  };
  AttachMonitor(hooks, monitor);
  monitor.SetExceptionLog(shell.exceptions);
  layer.SetSendsHeld([this] { return auto_download_enabled.load(); },
                     [&shell](const std::string& text) { shell.events.Post(text, kError); });
  pass_ = std::make_unique<CommPass>(layer, auto_download_enabled, std::move(hooks));
}

void PrinterPorts::Install(ShellHooks& hooks) {
  shell_.threads.SetCommPass([this](std::stop_token stop) { pass_->Run(stop); });
  // Without the automatic download the service thread only minds the no-answer watch.
  shell_.threads.SetServicePass([this](std::stop_token) {
    if (!auto_download_enabled) CkPrinterStatusRequest(layer);
  });
  hooks.printer_classes = [this] { classes = std::make_unique<PrinterClassTable>(); };
  hooks.monitor_recording_off = [this] { monitor.record = false; };
  hooks.free_monitor_rings = [this] { monitor.FlushAll(); };
  // The earlier hook is copied before it is replaced, and it runs first.
  auto previous = hooks.close_download_ports;
  hooks.close_download_ports = [this, previous] {
    if (previous) previous();
    layer.CloseSerialPort(true);
    for (auto& channel : monitor.channels) channel.ClosePort();
  };
}

}  // namespace zav::printer
