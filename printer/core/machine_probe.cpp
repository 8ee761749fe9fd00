/*
 * Gathers start-up facts about the machine: uname supplies the system text, and serial ports are
 * found by opening them. The port scan empties the table, tries the low COM numbers by plain name,
 * then follows the device folder's links. Lookups answer a number outside 1 to 255 with an empty
 * string, so a bad number and a missing port look the same to callers.
 */
#include "printer/core/machine_probe.h"

#include <sys/utsname.h>

#include <filesystem>

#include "platform/device_names.h"

namespace zav::printer {

OsInfo WhatWindowsVersion() {
  OsInfo info;
  info.os_class = kMultiPortOsClass;
  struct utsname name {};
  if (::uname(&name) == 0) {
    info.text =
        std::string(name.sysname) + " " + name.release + " " + name.version + " (" + name.machine + ")";
  }
  if (info.text.size() > 255) info.text.resize(255);
  return info;
}

void PortNameTable::Clear() {
  for (int port = 1; port <= kMaxPort; ++port) {
    open_[port].clear();
    plain_[port].clear();
  }
}

void PortNameTable::Set(int port, std::string open_name, std::string plain_name) {
  if (port < 1 || port > kMaxPort) return;
  open_[port] = std::move(open_name);
  plain_[port] = std::move(plain_name);
}

const std::string& PortNameTable::OpenName(int port) const {
  static const std::string none;
  return port >= 1 && port <= kMaxPort ? open_[port] : none;
}

const std::string& PortNameTable::PlainName(int port) const {
  static const std::string none;
  return port >= 1 && port <= kMaxPort ? plain_[port] : none;
}

namespace {

bool Opens(const platform::SerialOpener& opener, const std::string& name) {
  auto opened = opener(name);
  if (!opened.channel) return false;
  opened.channel->close();
  return true;
}

}  // namespace

void DefineCommPortNames(PortNameTable& table, const platform::SerialOpener& opener) {
  table.Clear();
  for (int port = 1; port <= 9; ++port) {
    const std::string name = "COM" + std::to_string(port);
    if (Opens(opener, name)) table.Set(port, name, name);
  }
  const auto folder = platform::device_folder();
  // A hit in this pass overwrites the first one's entry: COM3 found both ways ends with the
  // device-namespace open name and the plain name COM3. A link that does not open leaves the
  // earlier entry standing.
  for (int port = 1; port <= PortNameTable::kMaxPort; ++port) {
    const std::string name = "COM" + std::to_string(port);
    // With the error_code overload a missing entry does not throw; it simply counts as no link.
    std::error_code error;
    if (!std::filesystem::is_symlink(folder / name, error)) continue;
    const std::string device_name = "\\\\.\\" + name;
    if (Opens(opener, device_name)) table.Set(port, device_name, name);
  }
}

}  // namespace zav::printer
