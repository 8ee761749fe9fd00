/*
 * Creates a connected pseudo-terminal pair and owns both descriptors through UniqueFd. Open
 * unlocks the master, opens the slave by its name, makes both raw and turns the master
 * non-blocking last. A failure at any step throws, and the partly built object closes what it
 * already holds.
 */
#include "devices/validator/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace standin {
namespace {

// Call it directly after the failing call, before anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(int fd, const char* what) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) ThrowErrno(what);
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) ThrowErrno(what);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The source gives up its descriptor before the old one here is closed, so each has one owner.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

PseudoTerminal PseudoTerminal::Open() {
  PseudoTerminal terminal;
  terminal.master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int master = terminal.master_.get();
  if (master < 0) ThrowErrno("posix_openpt");
  if (grantpt(master) != 0) ThrowErrno("grantpt");
  // The slave cannot be opened until the master is unlocked.
  if (unlockpt(master) != 0) ThrowErrno("unlockpt");
  std::array<char, 128> name{};
  // The error comes back as the result, so errno is not consulted.
  if (const int error = ptsname_r(master, name.data(), name.size()); error != 0) {
    throw std::system_error(error, std::generic_category(), "ptsname_r");
  }
  terminal.slave_path_ = name.data();
  terminal.slave_.reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.slave_.valid()) ThrowErrno("open pseudo-terminal slave");
  MakeRaw(terminal.slave_.get(), "raw mode on the slave");
  MakeRaw(master, "raw mode on the master");
  const int flags = fcntl(master, F_GETFL);
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno("fcntl");
  return terminal;
}

void PseudoTerminal::Close() {
  master_.reset();
  slave_.reset();
}

}  // namespace standin
