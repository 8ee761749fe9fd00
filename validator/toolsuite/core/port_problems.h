#pragma once
// Why the launcher cannot open a port of the port table, in words a technician can act on. The
// window keeps showing "Connecting" while it searches; the reason goes to standard error, once per
// port (again only when that port's reason changes).
//
// Threads: a PortProblemLog is used by one thread (the launcher's worker).
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zav::suite {

// The line for a port name of the table and the error of its open, e.g. for a link that leads
// nowhere, a COM name without a link, a device without permission or one in use.
std::string PortProblemText(std::string_view port_name, std::error_code error);

using ProblemSink = std::function<void(const std::string& line)>;
// Writes the line and a line end to standard error.
void WriteToStandardError(const std::string& line);

class PortProblemLog {
 public:
  explicit PortProblemLog(ProblemSink sink = WriteToStandardError) : sink_(std::move(sink)) {}
  void Report(std::string_view port_name, std::error_code error);

 private:
  ProblemSink sink_;
  std::map<std::string, std::error_code, std::less<>> reported_;
};

}  // namespace zav::suite
