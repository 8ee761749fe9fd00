#include "platform/refused_terminals.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

constexpr unsigned kTtyMajor = 4;  // virtual consoles /dev/ttyN below minor 64, serial above
constexpr unsigned kFirstSerialMinor = 64;
constexpr unsigned kTtyAuxMajor = 5;  // /dev/tty 5:0, /dev/console 5:1, /dev/ptmx 5:2
constexpr unsigned kPtmxMinor = 2;

}  // namespace

bool is_refused_terminal(dev_t device, std::optional<dev_t> controlling) {
  const unsigned device_major = major(device);
  const unsigned device_minor = minor(device);
  if (device_major == kTtyMajor && device_minor < kFirstSerialMinor) return true;
  if (device_major == kTtyAuxMajor && device_minor <= kPtmxMinor) return true;
  return controlling && *controlling == device;
}

std::optional<dev_t> controlling_terminal() {
  // /proc/self/stat: "pid (comm) state ppid pgrp session tty_nr ..."; comm may hold spaces and
  // parentheses, so the fields are counted from the last ')'.
  std::ifstream file("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(end_of_name + 1));
  std::string state;
  long long ppid = 0, group = 0, session = 0, tty = 0;
  if (!(fields >> state >> ppid >> group >> session >> tty) || tty <= 0) return std::nullopt;
  // tty_nr packs the device number as the kernel's new_encode_dev does.
  const auto value = static_cast<unsigned long long>(tty);
  const auto tty_major = static_cast<unsigned>((value >> 8) & 0xfff);
  const auto tty_minor = static_cast<unsigned>((value & 0xff) | ((value >> 12) & 0xfff00));
  return makedev(tty_major, tty_minor);
}

}  // namespace platform
