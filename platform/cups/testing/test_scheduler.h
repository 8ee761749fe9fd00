#pragma once
// For tests only: a private CUPS scheduler. cupsd runs in the foreground from a temporary folder
// with its own configuration, listening on a local socket only, with raw queues whose printer (the
// "capture" backend) appends each job's bytes to a file; a raw queue's make and model is "Local
// Raw Printer". It runs as the user that runs the tests
// (the backend then runs as that user too).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace platform::testing {

struct TestQueue {
  std::string name;
  bool is_default = false;
};

class TestScheduler {
 public:
  // Starts the scheduler and waits (bounded) until it answers on its socket.
  explicit TestScheduler(const std::vector<TestQueue>& queues);
  ~TestScheduler();
  TestScheduler(const TestScheduler&) = delete;
  TestScheduler& operator=(const TestScheduler&) = delete;

  // Empty when the scheduler runs; else why it could not start (tests skip with it).
  const std::string& failure() const { return failure_; }
  std::string socket() const { return (folder_.path() / "cups.sock").string(); }
  // What the queue's printer received so far.
  std::vector<std::uint8_t> Output(const std::string& queue) const;
  // Polls the scheduler until no job waits or prints; false when one still does after `limit`.
  bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
  // The jobs that the queue has printed.
  int CompletedJobs(const std::string& queue) const;
  // Ends the scheduler (also done when the object goes).
  void Stop();

 private:
  void WriteConfiguration(const std::vector<TestQueue>& queues);
  void Start();

  TempFolder folder_;
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace platform::testing
