#pragma once
// The CUPS scheduler as the system's print spooler.
//
// - The default destination is the one CUPS itself takes for the user: LPDEST, PRINTER, the user's
//   lpoptions default, the system's, the scheduler's; its driver is the queue's make and model, its
//   port the device URI.
// - A destination takes raw bytes when its document formats hold "application/vnd.cups-raw" or
//   "application/octet-stream".
// - A raw job is one IPP job of one document in the raw format: the bytes go as they are written
//   and the job is queued by finish(); a job dropped unfinished is cancelled.
// - Every call makes its own connection (a job keeps one until it is finished), bounded by the
//   time-out, so a scheduler that is down gives an error, never a wait.
//
// Threads: one user thread at a time per object.
#include <string>

#include "platform/spooler.h"

namespace platform {

class CupsSpooler final : public Spooler {
 public:
  // `server`: a host name or the path of the scheduler's local socket; empty for the user's
  // configured server (CUPS_SERVER, client.conf).
  explicit CupsSpooler(std::string server = {}, int timeout_ms = 5000);

  std::optional<PrinterDestination> default_destination() override;
  bool supports_raw(const PrinterDestination& destination) override;
  std::unique_ptr<RawJob> start_raw_job(const PrinterDestination& destination,
                                        std::error_code& error) override;
  std::error_code list_printers(std::vector<PrinterDestination>& printers) override;

 private:
  std::string server_;
  int timeout_ms_;
};

// The error category of the scheduler's answers (IPP status codes).
const std::error_category& cups_category();

}  // namespace platform
