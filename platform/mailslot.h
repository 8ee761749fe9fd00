#pragma once
// Mailslots on Linux: Unix datagram sockets in a folder that only the user can read.
//
// A writer sends one datagram to a name and never waits: without a reader bound to the name, with
// the reader's queue full or with a message too long for one datagram, the write simply fails. A
// monitoring program (or a test) binds the name with MailslotReader and receives the messages.
//
// Threads: the free functions may run on any thread at any time. A MailslotReader is used by one
// thread at a time (its close() does not wake a receive() on another thread), as is a MailslotWriter.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

// $XDG_RUNTIME_DIR/zavsuite-mailslots, or /tmp/zavsuite-mailslots-<uid> without XDG_RUNTIME_DIR.
// Created with mode 0700 when missing. Nothing when it cannot be created, or when it exists as
// anything but a directory of this user with no access for group or others (so no message ever
// goes through a folder another user could read or plant a socket in).
std::optional<std::filesystem::path> mailslot_folder();

// True for a name that can be a mailslot: not empty, no "/", not "." or "..", short enough for a
// socket address.
bool is_mailslot_name(std::string_view name);

// Sends data as one datagram to the mailslot `name`. Never blocks; false when no reader is bound,
// its queue is full, the message is too long, or the folder is refused.
bool mailslot_write(std::string_view name, std::span<const std::uint8_t> data);

// A writer for one mailslot that sends many messages: it keeps its socket and the folder it checked,
// and checks the folder again only once the folder has changed (another folder under that path,
// or its mode, owner or entries changed), so each message costs a look at the folder and one
// send. Same rules as mailslot_write.
class MailslotWriter {
 public:
  explicit MailslotWriter(std::string name);
  ~MailslotWriter();
  MailslotWriter(const MailslotWriter&) = delete;
  MailslotWriter& operator=(const MailslotWriter&) = delete;

  bool write(std::span<const std::uint8_t> data);

 private:
  bool check_folder();

  std::string name_;
  UniqueFd fd_;
  bool checked_ = false;
  std::filesystem::path folder_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::int64_t change_ns_ = 0;         // the folder's status change time
  std::vector<std::uint8_t> address_;  // the socket address of the checked folder's mailslot
};

// The reading end: binds the name in mailslot_folder() and receives whole messages.
class MailslotReader {
 public:
  MailslotReader() = default;
  ~MailslotReader();
  MailslotReader(const MailslotReader&) = delete;
  MailslotReader& operator=(const MailslotReader&) = delete;

  // Binds the name. A socket left behind by a reader that died is replaced; a name held by a live
  // reader is refused (address_in_use).
  std::error_code open(std::string_view name);
  bool is_open() const { return fd_.valid(); }
  // Unbinds and removes the name.
  void close();

  // The next message, waiting at most `timeout` (real time) for one; nothing when none came.
  std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds timeout);

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace platform
