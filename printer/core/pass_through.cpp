/*
 * Sends text as raw jobs to the default printer, past its driver's formatting. The driver test
 * looks up the destination and records its verdict, the toggle consults that verdict before it
 * switches the road on, and both send routines end in one job routine. That routine refuses unless
 * the road is on and a destination is held, so the test has to come before a send.
 */
#include "printer/core/pass_through.h"

#include "printer/core/command_tables.h"

namespace zav::printer {

namespace {
constexpr std::size_t kPrinterResetEntry = 5;
}  // namespace

PassThrough::PassThrough(platform::Spooler& spooler, PortView& view, ExceptionLog& exceptions)
    : spooler_(spooler), view_(view), exceptions_(exceptions) {}

bool PassThrough::GetPrinterDC() {
  bool made = false;
  Guarded(exceptions_, "%s - GetPrinterDC", [&] {
    destination_ = spooler_.default_destination();
    // The presence test comes first because the later operands dereference the optional.
    made = destination_.has_value() && !destination_->name.empty() && !destination_->driver.empty() &&
           !destination_->port.empty();
  });
  return made;
}

bool PassThrough::TestPrinterDriver() {
  bool supported = false;
  Guarded(exceptions_, "%s - TestPrinterDriver", [&] {
    if (!GetPrinterDC()) {
      // The job routine checks just that a destination is present, so one with a blank name,
      // driver or port is dropped here.
      destination_.reset();
      view_.ShowMessage("Cannot Get Printer Device Context!", kWindowsPrinterInfo);
      return;
    }
    supported = spooler_.supports_raw(*destination_);
    if (!supported) view_.ShowMessage("Passthrough NOT Supported!", kWindowsPrinterInfo);
  });
  return supported;
}

std::string PassThrough::TestButton() {
  if (TestPrinterDriver()) {
    state_ = kDriverPassthrough;
    return "Printer Driver Supports Passthrough!";
  }
  state_ = kDriverNoPassthrough;
  return "Passthrough NOT Supported by Printer Driver!";
}

std::string PassThrough::ToggleButton() {
  if (state_ == kDriverNotTested) {
    on_ = false;
    view_.ShowMessage("Press Test, Then try again!", kPassthroughInfo);
  } else if (state_ == kDriverNoPassthrough) {
    on_ = false;
    view_.ShowMessage("Printer Driver does NOT support Passthrough, Install another driver!",
                      kPassthroughInfo);
  } else {
    on_ = !on_;
  }
  return on_ ? "Passthrough On!" : "Passthrough Off!";
}

bool PassThrough::SendJob(const std::vector<std::string>& blocks, const char* routine) {
  if (!on_ || !destination_) return false;
  std::error_code error;
  auto job = spooler_.start_raw_job(*destination_, error);
  if (job) {
    // After a failed write the remaining blocks are skipped and finish() is not called; the first
    // error is the one logged.
    for (const auto& block : blocks)
      if (!error) error = job->write(platform::AsBytes(block));
    if (!error) error = job->finish();
  }
  if (!error) return true;
  exceptions_.AddCaught(error.message(), routine);
  return false;
}

bool PassThrough::SendToPassThrough(const std::string& text) {
  const auto& reset = EscCommandTable().at(kPrinterResetEntry);
  return SendJob(
      {std::string(reset.begin(), reset.end()), text.substr(0, std::min(text.size(), kMaxSendText))},
      "SendToPassThrough");
}

bool PassThrough::SendLines(std::vector<std::string>& lines) {
  // This edits the caller's list even when the job is then refused. A line holding a single
  // backslash survives it and becomes an empty block after the backslash rule.
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  std::vector<std::string> blocks;
  for (const auto& line : lines) blocks.push_back(FixControlCharacters(line, exceptions_));
  return SendJob(blocks, "SendMemo1ToPTParallelPrinter");
}

void PassThrough::PrintText(const std::string& text) {
  if (text_printer_) text_printer_(text);
}

}  // namespace zav::printer
