/*
 * Runs the comm and service passes on two threads that are created at once but held at a gate
 * until Start. Past the gate a thread copies its pass and the exception log, then alternates
 * between sleeping and running the pass until a stop is requested. The passes and the log
 * therefore have to be set before Start. One mutex and one condition variable serve both the
 * opening of the gate and the count of ended threads that Stop waits for.
 */
#include "printer/core/shell_threads.h"

namespace zav::printer {

ShellThreads::ShellThreads(const platform::Clock& clock, const Calendar& calendar,
                           SharedClockRecord& clock_record)
    : clock_(clock), calendar_(calendar), clock_record_(clock_record) {
  comm_ = std::jthread([this](std::stop_token stop) { RunComm(stop); });
  service_ = std::jthread([this](std::stop_token stop) { RunService(stop); });
}

ShellThreads::~ShellThreads() {
  // Both stops are requested before the jthread members join, so the threads wind down side by
  // side instead of one after the other.
  comm_.request_stop();
  service_.request_stop();
}

void ShellThreads::SetCommPass(ThreadPass pass) {
  std::lock_guard lock(mutex_);
  comm_pass_ = std::move(pass);
}

void ShellThreads::SetServicePass(ThreadPass pass) {
  std::lock_guard lock(mutex_);
  service_pass_ = std::move(pass);
}

void ShellThreads::SetExceptionLog(ExceptionLog* exceptions) {
  std::lock_guard lock(mutex_);
  exceptions_ = exceptions;
}

// An exception that left the thread function would end the whole program. Here it is logged, if
// there is a log, and the loop goes on with the next pass.
void ShellThreads::RunPass(const ThreadPass& pass, std::stop_token stop, ExceptionLog* exceptions,
                           const char* routine) {
  if (!pass) return;
  try {
    pass(stop);
  } catch (const std::exception& error) {
    if (exceptions != nullptr) exceptions->AddCaught(error.what(), routine);
  } catch (...) {
    if (exceptions != nullptr) exceptions->AddCaught("Unknown exception", routine);
  }
}

void ShellThreads::Start() {
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  changed_.notify_all();
}

bool ShellThreads::Started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

// Also works when Start was never called, because the stop request releases the gate. On a timeout
// it returns false and leaves the threads unjoined, and the destructor then waits for them without
// a bound.
bool ShellThreads::Stop(std::chrono::milliseconds bound) {
  comm_.request_stop();
  service_.request_stop();
  std::unique_lock lock(mutex_);
  const bool ended = changed_.wait_for(lock, bound, [this] { return ended_ == 2; });
  lock.unlock();
  if (ended) {
    if (comm_.joinable()) comm_.join();
    if (service_.joinable()) service_.join();
  }
  return ended;
}

bool ShellThreads::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_ == 2;
}

void ShellThreads::SetCommTick(std::chrono::milliseconds tick) {
  // Takes effect with the next sleep; one already under way keeps its old length.
  comm_tick_ms_.store(static_cast<std::uint32_t>(tick.count()));
}

std::chrono::milliseconds ShellThreads::CommTick() const {
  return std::chrono::milliseconds(comm_tick_ms_.load());
}

bool ShellThreads::WaitForGate(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Gives the predicate's value, so false means that the stop came before Start and the thread
  // skips its loop.
  return changed_.wait(lock, stop, [this] { return started_; });
}

// Called whether or not the gate opened; otherwise ended_ could not reach 2 and Stop would run
// into its bound.
void ShellThreads::MarkEnded() {
  {
    std::lock_guard lock(mutex_);
    ++ended_;
  }
  changed_.notify_all();
}

void ShellThreads::RunComm(std::stop_token stop) {
  if (WaitForGate(stop)) {
    ThreadPass pass;
    ExceptionLog* exceptions = nullptr;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the pass runs without the lock, which the setters and Stop also need.
      pass = comm_pass_;
      exceptions = exceptions_;
    }
    while (clock_.sleep_for(CommTick(), stop)) {
      // Recorded before the pass, so that the pass finds this round's time.
      clock_record_.TakeTimeOfDay(calendar_.Now());
      RunPass(pass, stop, exceptions, "XKVCommThread::Execute");
      comm_passes_.fetch_add(1);
    }
  }
  MarkEnded();
}

void ShellThreads::RunService(std::stop_token stop) {
  if (WaitForGate(stop)) {
    ThreadPass pass;
    ExceptionLog* exceptions = nullptr;
    {
      std::lock_guard lock(mutex_);
      pass = service_pass_;
      exceptions = exceptions_;
    }
    // Nothing happens on the waits between passes: sleep through to the tenth at once.
    while (clock_.sleep_for(kServiceWait * kServiceWaitsPerPass, stop)) {
      // Credits the whole group of waits at once, since they were slept through in a single call.
      service_waits_.fetch_add(kServiceWaitsPerPass);
      RunPass(pass, stop, exceptions, "DoServicesTiming");
      service_passes_.fetch_add(1);
    }
  }
  MarkEnded();
}

}  // namespace zav::printer
