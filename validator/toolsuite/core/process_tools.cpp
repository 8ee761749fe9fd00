/*
 * Runs the launcher's tools through a child process object and mirrors its state in an atomic
 * flag, which Running reads without touching the process.
 */
#include "validator/toolsuite/core/process_tools.h"

namespace zav::suite {

bool ProcessToolRunner::Start(const std::filesystem::path& program,
                              const std::filesystem::path& working_directory) {
  const bool started = !process_.start(program, working_directory);
  running_.store(started);
  return started;
}

void ProcessToolRunner::Wait(std::stop_token stop) {
  // A wait ended by a stop leaves the flag set, because the tool still runs.
  if (process_.wait(std::move(stop))) running_.store(false);
}

bool ProcessToolRunner::Terminate() {
  const bool ended = !process_.terminate(clock_, kToolGraceTime);
  running_.store(process_.running());
  return ended;
}

}  // namespace zav::suite
