/*
 * Talks to the CUPS scheduler over IPP: each public call opens a connection with Connect, sends
 * its request and turns the answer into destinations, a yes or no, or a job. A raw job takes over
 * its connection and goes through Start, write and finish in that order; one destroyed without a
 * successful finish is cancelled over a second connection. Errors have two sources, errno for
 * connecting and the last CUPS status for requests, and both reach the caller as std::error_code.
 */
#include "platform/cups/cups_spooler.h"

#include <array>
#include <cerrno>

#include <cups/cups.h>

namespace platform {

namespace {

class CupsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "cups"; }
  std::string message(int status) const override { return ippErrorString(static_cast<ipp_status_t>(status)); }
};

// Called after a failure, so the result must not read as success: when the last CUPS status is
// still an OK one, for instance because only the HTTP status was wrong, the internal error takes
// its place.
std::error_code LastError() {
  const ipp_status_t status = cupsLastError();
  return {status > IPP_STATUS_OK_EVENTS_COMPLETE ? static_cast<int>(status) : IPP_STATUS_ERROR_INTERNAL,
          cups_category()};
}

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

Http Connect(const std::string& server, int timeout_ms, std::error_code& error) {
  const std::string host = server.empty() ? cupsServer() : server;
  // A leading slash means a local socket path, which has no port.
  const int port = host.starts_with('/') ? 0 : ippPort();
  // Cleared first, so that an errno left by an earlier call is not reported as the cause; a
  // failure that sets none becomes connection refused.
  errno = 0;
  Http http(httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms, nullptr));
  if (!http) {
    error = std::error_code(errno != 0 ? errno : ECONNREFUSED, std::generic_category());
    return http;
  }
  // The limit given to httpConnect2 covers connecting only; this one covers the later reads and
  // writes, and is in seconds: 5000 ms becomes 5.0.
  httpSetTimeout(http.get(), timeout_ms / 1000.0, nullptr, nullptr);
  error.clear();
  return http;
}

constexpr std::array<const char*, 4> kPrinterAttributes = {"printer-name", "printer-make-and-model",
                                                           "device-uri", "document-format-supported"};

Ipp NewRequest(ipp_op_t operation) {
  Ipp request(ippNewRequest(operation));
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(kPrinterAttributes.size()), nullptr, kPrinterAttributes.data());
  return request;
}

Ipp PrinterRequest(ipp_op_t operation, const std::string& name) {
  Ipp request = NewRequest(operation);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                   name.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  return request;
}

// The answer of a request, or nothing (with `error`) when the scheduler refused or did not answer.
Ipp Ask(http_t* http, Ipp request, std::error_code& error) {
  // cupsDoRequest frees the request whatever the outcome, hence release(). A response may arrive
  // and still carry an error status, so both are tested.
  Ipp response(cupsDoRequest(http, request.release(), "/"));
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    error = LastError();
    return nullptr;
  }
  error.clear();
  return response;
}

std::string Text(ipp_attribute_t* attribute) {
  const char* text = ippGetString(attribute, 0, nullptr);
  return text != nullptr ? text : "";
}

// The printers of a response, one per printer group.
std::vector<PrinterDestination> Printers(ipp_t* response) {
  std::vector<PrinterDestination> printers;
  // IPP puts a separator with another group tag between two printers, and that clears in_group.
  // Printer, printer, separator, printer therefore gives two entries, not three or one.
  bool in_group = false;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      in_group = false;
      continue;
    }
    if (!in_group) printers.emplace_back();
    in_group = true;
    const std::string_view name = ippGetName(a) != nullptr ? ippGetName(a) : "";
    if (name == "printer-name") printers.back().name = Text(a);
    if (name == "printer-make-and-model") printers.back().driver = Text(a);
    if (name == "device-uri") printers.back().port = Text(a);
  }
  // Later requests address a queue by its name, so an entry without one is of no use.
  std::erase_if(printers, [](const PrinterDestination& p) { return p.name.empty(); });
  return printers;
}

// One job on its own connection. finished_ is set only when finish() succeeds, so after a failed
// write or finish the destructor still cancels the job.
class CupsRawJob final : public RawJob {
 public:
  CupsRawJob(Http http, std::string server, int timeout_ms, std::string queue, int id)
      : http_(std::move(http)),
        server_(std::move(server)),
        timeout_ms_(timeout_ms),
        queue_(std::move(queue)),
        id_(id) {}
  ~CupsRawJob() override {
    if (finished_) return;
    http_.reset();  // the scheduler drops the unfinished document
    // The cancel needs a fresh connection, as the old one was in the middle of a document. A
    // destructor cannot report a failure, so it is dropped.
    std::error_code ignored;
    if (Http http = Connect(server_, timeout_ms_, ignored))
      cupsCancelJob2(http.get(), queue_.c_str(), id_, 0);
  }
  CupsRawJob(const CupsRawJob&) = delete;
  CupsRawJob& operator=(const CupsRawJob&) = delete;

  // The one document of the job, in the raw format.
  std::error_code Start() {
    // The final 1 marks this as the job's last document. HTTP_STATUS_CONTINUE means that the
    // scheduler is ready for data.
    if (cupsStartDocument(http_.get(), queue_.c_str(), id_, "", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
      return LastError();
    return {};
  }

  std::error_code write(std::span<const std::uint8_t> bytes) override {
    if (finished_) return std::make_error_code(std::errc::operation_not_permitted);
    // Returns before the connection is used: a zero-length chunk is what ends a chunked HTTP body.
    if (bytes.empty()) return {};
    if (cupsWriteRequestData(http_.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
        HTTP_STATUS_CONTINUE)
      return LastError();
    return {};
  }

  std::error_code finish() override {
    if (finished_) return std::make_error_code(std::errc::operation_not_permitted);
    if (cupsFinishDocument(http_.get(), queue_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) return LastError();
    finished_ = true;
    return {};
  }

 private:
  Http http_;
  std::string server_;
  int timeout_ms_;
  std::string queue_;
  int id_;
  bool finished_ = false;
};

}  // namespace

const std::error_category& cups_category() {
  // One object for the whole process, because error categories compare by address.
  static const CupsCategory category;
  return category;
}

CupsSpooler::CupsSpooler(std::string server, int timeout_ms)
    : server_(std::move(server)), timeout_ms_(timeout_ms) {}

std::optional<PrinterDestination> CupsSpooler::default_destination() {
  std::error_code error;
  Http http = Connect(server_, timeout_ms_, error);
  if (!http) return std::nullopt;
  // The destination that lp would take for this user: LPDEST, PRINTER, the user's own default (lpoptions
  // -d), the system's lpoptions, the scheduler's default. An instance's options are not ours.
  cups_dest_t* chosen = cupsGetNamedDest(http.get(), nullptr, nullptr);
  if (chosen == nullptr) return std::nullopt;
  // Copied before cupsFreeDests releases the name. The destination only tells which queue it is;
  // driver and port come from the request below.
  const std::string queue = chosen->name;
  cupsFreeDests(1, chosen);
  Ipp response = Ask(http.get(), PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue), error);
  if (!response) return std::nullopt;
  auto printers = Printers(response.get());
  if (printers.empty()) return std::nullopt;
  return printers.front();
}

// A failed connection or request also answers false, so false does not prove that the queue
// refuses raw data.
bool CupsSpooler::supports_raw(const PrinterDestination& destination) {
  std::error_code error;
  Http http = Connect(server_, timeout_ms_, error);
  if (!http) return false;
  Ipp response = Ask(http.get(), PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, destination.name), error);
  if (!response) return false;
  ipp_attribute_t* formats = ippFindAttribute(response.get(), "document-format-supported", IPP_TAG_MIMETYPE);
  return formats != nullptr && (ippContainsString(formats, CUPS_FORMAT_RAW) != 0 ||
                                ippContainsString(formats, "application/octet-stream") != 0);
}

std::unique_ptr<RawJob> CupsSpooler::start_raw_job(const PrinterDestination& destination,
                                                   std::error_code& error) {
  Http http = Connect(server_, timeout_ms_, error);
  if (!http) return nullptr;
  const int id = cupsCreateJob(http.get(), destination.name.c_str(), "", 0, nullptr);
  if (id == 0) {
    error = LastError();
    return nullptr;
  }
  // The job now owns the connection, and each return below either hands the job over or destroys
  // it.
  auto job = std::make_unique<CupsRawJob>(std::move(http), server_, timeout_ms_, destination.name, id);
  // A refused document start cancels the job as the object goes.
  error = job->Start();
  if (error) return nullptr;
  return job;
}

std::error_code CupsSpooler::list_printers(std::vector<PrinterDestination>& printers) {
  std::error_code error;
  Http http = Connect(server_, timeout_ms_, error);
  if (!http) return error;
  // Sent without Ask, which would turn "not found" into an error; here it gives an empty list. The
  // caller's list is replaced only on success.
  Ipp response(cupsDoRequest(http.get(), NewRequest(IPP_OP_CUPS_GET_PRINTERS).release(), "/"));
  // No printers is an answer too.
  if (!response ||
      (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND))
    return LastError();
  printers = Printers(response.get());
  return {};
}

}  // namespace platform
