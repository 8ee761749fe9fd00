/*
 * Turns the error of a failed port open into one line for a technician and passes it on when it is
 * news for that port. Report compares the error with the last one kept for the name, then has
 * PortProblemText build the line for the sink. The text depends on the links present when it is
 * built, not when the open failed.
 */
#include "validator/toolsuite/core/port_problems.h"

#include <cstdio>
#include <filesystem>

#include "platform/device_names.h"

namespace zav::suite {
namespace {

namespace fs = std::filesystem;

// "COM3 (/dev/ttyACM0)": the name as the table has it and the device it opens.
std::string Named(std::string_view port_name, const fs::path& device) {
  std::string text(port_name);
  if (device.string() != port_name) text += " (" + device.string() + ")";
  return text;
}

std::string NoSuchDevice(std::string_view port_name, const fs::path& device) {
  const auto port = platform::parse_dos_port_name(port_name);
  if (!port) return Named(port_name, device) + ": no such device";
  const fs::path link = platform::device_folder() / port->canonical();
  std::error_code error;
  // symlink_status does not follow the link, so a link whose target is missing is still recognised
  // and gets the text about the unplugged validator.
  if (fs::is_symlink(fs::symlink_status(link, error))) {
    return std::string(port_name) + ": no such device: " + link.string() + " leads to " + device.string() +
           ", which is not there (is the validator plugged in?)";
  }
  return std::string(port_name) + ": no such device: there is no link " + link.string() + " and " +
         device.string() + " is not there; link the validator's port (usually /dev/ttyACM0) as " +
         port->canonical() + ": ln -s /dev/ttyACM0 " + link.string();
}

// The device a port name opens: the file a COM name's link leads to, or the fallback.
fs::path DeviceOf(std::string_view port_name) {
  const fs::path device = platform::resolve_device_name(port_name).value_or(fs::path(port_name));
  std::error_code error;
  // One level of link is followed, so the text can name the target, for example /dev/ttyACM0. If
  // the link cannot be read, its own path is used.
  if (!fs::is_symlink(fs::symlink_status(device, error))) return device;
  const fs::path target = fs::read_symlink(device, error);
  return error ? device : target;
}

}  // namespace

std::string PortProblemText(std::string_view port_name, std::error_code error) {
  const fs::path device = DeviceOf(port_name);
  std::string reason;
  using std::errc;
  if (error == errc::no_such_file_or_directory || error == errc::no_such_device ||
      error == errc::no_such_device_or_address) {
    reason = NoSuchDevice(port_name, device);
  } else if (error == errc::permission_denied || error == errc::operation_not_permitted) {
    reason = Named(port_name, device) +
             ": permission denied: serial ports belong to the group dialout; add yourself with "
             "sudo adduser \"$USER\" dialout and log in again";
  } else if (error == errc::device_or_resource_busy) {
    reason = Named(port_name, device) + ": in use by another program; close it";
  } else {
    reason = Named(port_name, device) + ": " + error.message();
  }
  return "ZAVToolSuite: " + reason;
}

void WriteToStandardError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Only the last error per port is kept: permission denied twice gives one line, busy after it a
// second, and permission denied again a third. A zero code changes nothing.
void PortProblemLog::Report(std::string_view port_name, std::error_code error) {
  if (!error) return;
  const auto found = reported_.find(port_name);
  if (found != reported_.end() && found->second == error) return;
  reported_.insert_or_assign(std::string(port_name), error);
  // An empty sink is skipped, since calling an empty std::function throws.
  if (sink_) sink_(PortProblemText(port_name, error));
}

}  // namespace zav::suite
