#pragma once
// For the serial port tests: a pseudo-terminal pair that stands in for a serial line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::testing {

// A pseudo-terminal: the test plays the device on the master side; the slave is the serial line.
class PtyPair {
 public:
  PtyPair() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slave_path_ = ::ttyname(slave_);
  }
  ~PtyPair() {
    close_master();
    if (slave_ >= 0) ::close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }  // the test's own handle on the line, for tcgetattr
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  void send(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto count = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (count <= 0) throw std::runtime_error("write to the pty master failed");
      done += static_cast<std::size_t>(count);
    }
  }

  // Everything the line sends until it has been quiet for `quiet`.
  std::vector<std::uint8_t> receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(50),
                                    std::size_t limit = 1 << 22) const {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    pollfd fd{master_, POLLIN, 0};
    while (bytes.size() < limit && ::poll(&fd, 1, static_cast<int>(quiet.count())) > 0 && (fd.revents & POLLIN)) {
      const auto count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace platform::testing
