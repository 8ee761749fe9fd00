#pragma once
// For tests and benchmarks only: an in-memory serial line whose far end is a script, so protocol code
// runs without a pseudo-terminal, on the manual clock, with exact timings.
//
// A ScriptedLine is the device and the cable: it outlives the channels opened onto it (a program
// closes and reopens its port), answers each write through its responder, and carries the faults:
// reply delay and byte pacing, bytes cut or corrupted at any position, a hang-up after any written
// or delivered byte or at a moment of the clock, writes that fail or never drain, and unplugging.
// ScriptedPorts maps port names to lines and hands out the SerialOpener that the code under test
// takes in place of the real one.
//
// Threads: every call may come from any thread. A channel follows the ByteChannel rules (its reads
// wait on the line's clock, so a ManualClock runs them in virtual time).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"

namespace platform::testing {

// What the device answers to one write.
struct ScriptedReply {
  std::vector<std::uint8_t> bytes;
  bool hang_up_after = false;  // the line hangs up once these bytes are out (a reset, a pulled cable)
};
// Sees every write (the bytes that reached the device) and answers it.
using Responder = std::function<ScriptedReply(std::span<const std::uint8_t> written)>;

class ScriptedLine {
 public:
  explicit ScriptedLine(const Clock& clock, Responder responder = {});
  ~ScriptedLine();
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;

  void set_responder(Responder responder);
  // Sends bytes unasked, `delay` from now (a late answer, chatter).
  void deliver(std::span<const std::uint8_t> bytes, Clock::Duration delay = {});

  // Every reply starts `delay` after the write that caused it; each byte then takes `per_byte`.
  void set_reply_timing(Clock::Duration delay, Clock::Duration per_byte = {});
  // Each written byte takes `per_byte` to leave (the write returns when all have left).
  void set_write_byte_time(Clock::Duration per_byte);
  // The device's bytes are counted from 0 over the line's life. Byte `index` arrives XORed with mask.
  void corrupt_inbound(std::size_t index, std::uint8_t mask);
  // Bytes from `index` on are never delivered (the answer is cut there).
  void cut_inbound_from(std::size_t index);
  // The line hangs up once `count` bytes in all have been written to it (the rest never arrive).
  // Fires once: a line opened again afterwards takes writes as before.
  void hang_up_after_written(std::size_t count);
  // Writes accept at most `count` bytes in all; the rest stays queued until the write time-out.
  void stall_writes_after(std::size_t count);
  // Written bytes wait in the line, not yet taken by the device (a slow reader, a held
  // transmitter): a purge of the output drops them; release_outbound() hands them over in order.
  void hold_outbound();
  void release_outbound();
  // Every write fails with `error` (nothing reaches the device); an empty code ends that.
  void fail_writes(std::error_code error);
  // The line hangs up `delay` from now.
  void hang_up_in(Clock::Duration delay);
  // Error bits that the next clear_comm_error reports once.
  void raise_comm_errors(std::uint32_t bits);
  void set_modem_status(std::uint32_t status);

  // Unplugged: open channels hang up and new opens fail (no_such_device). plug() makes it openable
  // again with a fresh line (nothing queued, no hang-up pending; faults and responder stay).
  void unplug();
  // Unplugged `delay` from now (the device goes away during a wait); plug() cancels it.
  void unplug_in(Clock::Duration delay);
  void plug();
  bool plugged() const;

  // What reached the device: each write's bytes, in order, over every channel.
  std::vector<std::vector<std::uint8_t>> writes() const;
  std::vector<std::uint8_t> written() const;  // all of them, joined
  std::size_t open_count() const;             // successful opens
  std::size_t purge_count() const;
  // Bytes the device sent that were never read (queued or still on their way).
  std::size_t pending_inbound() const;
  // The settings the last channel applied.
  LineSettings line_settings() const;
  bool dtr() const;
  bool rts() const;

  // Opens a channel onto this line, or fails like a missing device.
  OpenedChannel open();

  const Clock& clock() const { return clock_; }

 private:
  friend class ScriptedChannel;
  struct State;
  const Clock& clock_;
  std::unique_ptr<State> state_;
};

// Port names to lines. Names without a line fail to open (no_such_file_or_directory).
class ScriptedPorts {
 public:
  void add(std::string name, ScriptedLine& line);
  void remove(const std::string& name);
  SerialOpener opener();
  // Every name an open was tried with, in order, including those that failed.
  std::vector<std::string> open_attempts() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedLine*> lines_;
  std::vector<std::string> attempts_;
};

}  // namespace platform::testing
