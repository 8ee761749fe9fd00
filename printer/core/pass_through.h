#pragma once
// Printing raw bytes through the system printer: the default printer's "device context", whether
// its driver passes raw data through, and one raw job per document start and end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "printer/core/event_log.h"
#include "printer/core/port_layer.h"

namespace zav::printer {

inline constexpr char kWindowsPrinterInfo[] = "Windows Printer Information";
inline constexpr char kPassthroughInfo[] = "Passthrough Information";

enum DriverState : std::uint8_t { kDriverNoPassthrough = 0, kDriverPassthrough = 1, kDriverNotTested = 3 };

class PassThrough final : public WindowsPrinterRoad {
 public:
  PassThrough(platform::Spooler& spooler, PortView& view, ExceptionLog& exceptions);

  // GetPrinterDC.
  bool GetPrinterDC();
  // TestPrinterDriver.
  bool TestPrinterDriver();
  // "Test Passthrough": sets the driver state; returns the button's hint.
  std::string TestButton();
  // "Passthrough On/Off": returns the button's caption.
  std::string ToggleButton();
  // SendMemo1ToPTParallelPrinter: one job, one block per non-empty line after the backslash rule;
  // the empty lines are dropped from `lines`.
  bool SendLines(std::vector<std::string>& lines);

  // WindowsPrinterRoad.
  bool PassThroughOn() const override { return on_; }
  bool SendToPassThrough(const std::string& text) override;
  void PrintText(const std::string& text) override;

  void SetOn(bool on) { on_ = on; }
  DriverState State() const { return state_; }
  const std::optional<platform::PrinterDestination>& Destination() const { return destination_; }
  // The Windows printer canvas (one document per call); set by the windows.
  void SetTextPrinter(std::function<void(const std::string&)> printer) { text_printer_ = std::move(printer); }

 private:
  bool SendJob(const std::vector<std::string>& blocks, const char* routine);

  platform::Spooler& spooler_;
  PortView& view_;
  ExceptionLog& exceptions_;
  std::optional<platform::PrinterDestination> destination_;
  DriverState state_ = kDriverNotTested;
  bool on_ = false;
  std::function<void(const std::string&)> text_printer_;
};

}  // namespace zav::printer
