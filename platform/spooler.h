#pragma once
// The system's print spooler as the printer utility sees it: the default destination, whether it
// takes raw bytes, raw jobs, and the list of printers. The production spooler is CUPS; tests use
// a fake.
// Threads: one user thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

struct PrinterDestination {
  std::string name;    // the queue
  std::string driver;  // its make and model
  std::string port;    // its device URI
  friend bool operator==(const PrinterDestination&, const PrinterDestination&) = default;
};

// One raw job: the bytes go to the printer unchanged, in the order written; the job is submitted
// by finish().
class RawJob {
 public:
  virtual ~RawJob() = default;
  virtual std::error_code write(std::span<const std::uint8_t> bytes) = 0;
  virtual std::error_code finish() = 0;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  // Nothing when no default destination is set (or the spooler cannot be reached).
  virtual std::optional<PrinterDestination> default_destination() = 0;
  virtual bool supports_raw(const PrinterDestination& destination) = 0;
  // Null with `error` set when the job cannot be made.
  virtual std::unique_ptr<RawJob> start_raw_job(const PrinterDestination& destination,
                                                std::error_code& error) = 0;
  // Fails when the spooler cannot be reached.
  virtual std::error_code list_printers(std::vector<PrinterDestination>& printers) = 0;
};

}  // namespace platform
