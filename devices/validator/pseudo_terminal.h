#pragma once
// One pseudo-terminal for a stand-in device: the master side it serves on and the slave side a
// program opens. Both sides are raw, so every byte passes unchanged.
#include <string>

namespace standin {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

class PseudoTerminal {
 public:
  // Opens a fresh pair; throws std::system_error. The master is non-blocking.
  static PseudoTerminal Open();

  int master() const { return master_.get(); }
  const std::string& slave_path() const { return slave_path_; }
  bool is_open() const { return master_.valid(); }
  // Hangs the line up: a program holding the slave sees end of file or EIO from now on.
  void Close();

 private:
  UniqueFd master_;
  // The stand-in keeps one descriptor of the slave open itself: once the last slave descriptor is
  // closed, the master polls as hung up and reads EIO until the next open, and programs close and
  // reopen the port between steps. With this one held the master stays quiet in between. It is
  // never read or written; it also carries the raw settings that the slave starts with.
  UniqueFd slave_;
  std::string slave_path_;
};

}  // namespace standin
