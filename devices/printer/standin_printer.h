#pragma once
// A stand-in printer on pseudo-terminals (one per COM name, each linked into the device folder)
// and on FIFOs for parallel ports (LPTn). Every byte received is recorded with its time; answers
// come from the answer table, whole or split; it can say DC1 DC1 (powered up), send steady traffic
// at a byte rate, read paced or not at all, and hang up after a number of bytes. Time goes through
// the given clock. One thread serves every port and sleeps while nothing is due.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/printer/printer_engine.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"

namespace standin {

struct PrinterModel {
  std::vector<AnswerRule> answers;
  std::optional<std::size_t> read_rate;      // bytes per second taken in; nothing: as they come
  bool reading_stopped = false;              // takes nothing in (a writer fills the line and waits)
  std::optional<std::size_t> traffic_rate;   // bytes per second sent unasked on every serial port
  std::optional<std::size_t> hang_up_after;  // bytes received on one port, then that line hangs up
  std::chrono::milliseconds split_gap{20};   // between the pieces of a split answer
};

class StandinPrinter {
 public:
  StandinPrinter(const platform::Clock& clock, PrinterModel model);
  ~StandinPrinter();  // stops and removes the links
  StandinPrinter(const StandinPrinter&) = delete;
  StandinPrinter& operator=(const StandinPrinter&) = delete;

  // A pseudo-terminal linked as `com_name` ("COM1") in the device folder. Throws on failure.
  void LinkSerial(const std::string& com_name);
  // A recording FIFO linked as `lpt_name` ("LPT1").
  void LinkParallel(const std::string& lpt_name);
  void Start();
  void Stop();

  // DC1 DC1 on a serial port.
  void PowerUp(const std::string& name);
  void Send(const std::string& name, const Bytes& bytes);
  void SetModel(PrinterModel model);

  // The line settings the program set on a serial port, as its terminal holds them (rate, stop bits,
  // flow control); nothing for an unknown or hung-up port.
  std::optional<platform::LineSettings> LineSettings(const std::string& name) const;

  std::vector<Received> Record(const std::string& name) const;
  Bytes ReceivedBytes(const std::string& name) const;
  // Bytes written to the program on a serial port: answers, DC1 DC1, traffic.
  std::size_t SentCount(const std::string& name) const;
  // Waits (real time, bounded) until `count` bytes have arrived on the port.
  bool WaitForBytes(const std::string& name, std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
