#pragma once
// What start-up learns about the machine: the operating-system class and text, the serial port
// names, and whether a fast timer exists.
#include <array>
#include <cstdint>
#include <string>

#include "platform/byte_channel.h"

namespace zav::printer {

// The multi-port class: the download lets several ports run at once only on it.
inline constexpr std::int32_t kMultiPortOsClass = 4;
inline constexpr std::int32_t kFallbackPauseMs = 2;
inline constexpr char kFastTimerOk[] = "Fast Timer OK!";
inline constexpr char kNoFastTimer[] = "No Fast Timer!";
inline constexpr std::uint64_t kTimerFrequency = 1000000;

struct OsInfo {
  std::int32_t os_class = 0;
  std::string text;  // at most 255 characters
};
// The class for a multi-port system and the kernel's description from uname.
OsInfo WhatWindowsVersion();

// Per port number 1 to 255: the name to open and the plain name ("COM%d"); empty = no port.
class PortNameTable {
 public:
  static constexpr int kMaxPort = 255;

  void Clear();
  void Set(int port, std::string open_name, std::string plain_name);
  const std::string& OpenName(int port) const;
  const std::string& PlainName(int port) const;
  bool Present(int port) const { return !PlainName(port).empty(); }

 private:
  std::array<std::string, kMaxPort + 1> open_{};
  std::array<std::string, kMaxPort + 1> plain_{};
};

// DefineCommPortNames: COM1 to COM9 that open (tried exclusively and closed again), then every
// COMn of the device folder up to 255 whose link leads to a port that opens, by its device-namespace
// name.
void DefineCommPortNames(PortNameTable& table, const platform::SerialOpener& opener);

}  // namespace zav::printer
