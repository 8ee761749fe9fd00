/*
 * Sets up a raw pseudo-terminal pair and moves bytes over its master side. Granting and unlocking
 * come before the slave can be opened, and the master turns non-blocking last. send() and
 * receive() rely on that: they try the transfer and go to wait_fd() when the line cannot take or
 * give bytes.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/fd_wait.h"

namespace platform {
namespace {

// Reads errno on entry, so call it straight after the failing call, before anything else can
// overwrite the value.
[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void make_raw(int fd, const char* what) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) throw_errno(what);
  ::cfmakeraw(&settings);
  // cfmakeraw() leaves these two flags alone: CLOCAL ignores modem lines and CREAD enables the
  // receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) throw_errno(what);
}

constexpr auto kSendWait = std::chrono::seconds(5);

}  // namespace

PseudoTerminal PseudoTerminal::open() {
  PseudoTerminal terminal;
  terminal.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int master = terminal.master_.get();
  if (master < 0) throw_errno("posix_openpt");
  if (::grantpt(master) != 0) throw_errno("grantpt");
  if (::unlockpt(master) != 0) throw_errno("unlockpt");
  std::array<char, 128> name{};
  // ptsname_r() returns its error number, so it is thrown directly and not taken from errno.
  if (const int error = ::ptsname_r(master, name.data(), name.size()); error != 0) {
    throw std::system_error(error, std::generic_category(), "ptsname_r");
  }
  terminal.slave_path_ = name.data();
  terminal.slave_.reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.slave_.valid()) throw_errno("open pseudo-terminal slave");
  make_raw(terminal.slave_.get(), "raw mode on the slave");
  make_raw(master, "raw mode on the master");
  const int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno("fcntl");
  return terminal;
}

void PseudoTerminal::close() {
  master_.reset();
  slave_.reset();
}

void PseudoTerminal::send(std::span<const std::uint8_t> bytes) const {
  while (!bytes.empty()) {
    const auto count = ::write(master_.get(), bytes.data(), bytes.size());
    if (count > 0) {
      // A write may be partial: if 4096 of 10000 bytes are taken, the loop goes on with the other
      // 5904.
      bytes = bytes.subspan(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN) throw_errno("write to the pseudo-terminal master");
    // The deadline is made anew for each wait, so kSendWait bounds one stall, not the whole send.
    if (wait_fd(master_.get(), POLLOUT, -1, Deadline::in_real(kSendWait)).result != FdReady::ready) {
      throw std::system_error(ETIMEDOUT, std::generic_category(), "send to the pseudo-terminal master");
    }
  }
}

std::vector<std::uint8_t> PseudoTerminal::receive(std::chrono::milliseconds quiet, std::size_t limit) const {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4096> buffer{};
  // Each pass restarts the quiet time. The limit is tested only before a read, so the result can
  // pass it: with a limit of 5000, two full reads give 8192 bytes.
  while (bytes.size() < limit &&
         wait_fd(master_.get(), POLLIN, -1, Deadline::in_real(quiet)).result == FdReady::ready) {
    const auto count = ::read(master_.get(), buffer.data(), buffer.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
  }
  return bytes;
}

}  // namespace platform
