#pragma once
// A pseudo-terminal pair that stands in for a serial line: the stand-in devices (and tests playing a
// device) serve on the master side, a program opens the slave path as its port. Both sides start
// raw, so every byte passes unchanged.
// Threads: one owner; master() may be read and written by one thread while another sends, as on any
// descriptor.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

class PseudoTerminal {
 public:
  // Opens a fresh pair; throws std::system_error. The master is non-blocking.
  static PseudoTerminal open();

  int master() const { return master_.get(); }
  // A descriptor of the slave that the pair keeps open itself (see slave_), for a test to look at
  // the line's settings. Never read or written.
  int slave() const { return slave_.get(); }
  const std::string& slave_path() const { return slave_path_; }
  bool is_open() const { return master_.valid(); }
  // Hangs the line up: a program holding the slave sees end of file or EIO from now on.
  void close();
  // Hangs up the master side only; slave() stays open.
  void close_master() { master_.reset(); }

  // For tests: writes every byte to the master, waiting (bounded) while the line is full; throws
  // std::system_error when the line is gone or stays full.
  void send(std::span<const std::uint8_t> bytes) const;
  // For tests: everything the slave side sends until the line has been quiet for `quiet`.
  std::vector<std::uint8_t> receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(50),
                                    std::size_t limit = std::size_t{1} << 22) const;

 private:
  UniqueFd master_;
  // Kept open: once the last slave descriptor is closed, the master polls as hung up and reads EIO
  // until the next open, and programs close and reopen the port between steps. With this one held
  // the master stays quiet in between. It also carries the raw settings that the slave starts with.
  UniqueFd slave_;
  std::string slave_path_;
};

}  // namespace platform
