#pragma once
// The launcher's tools as child processes of this program.
#include <atomic>
#include <chrono>

#include "platform/clock.h"
#include "platform/process.h"
#include "validator/toolsuite/core/launcher_view.h"

namespace zav::suite {

// How long a tool has to end after it was asked to, before it is forced.
inline constexpr std::chrono::milliseconds kToolGraceTime{2000};

class ProcessToolRunner final : public ToolRunner {
 public:
  explicit ProcessToolRunner(const platform::Clock& clock) : clock_(clock) {}

  bool Start(const std::filesystem::path& program, const std::filesystem::path& working_directory) override;
  void Wait(std::stop_token stop) override;
  bool Running() const override { return running_.load(); }
  bool Terminate() override;

 private:
  const platform::Clock& clock_;
  platform::ChildProcess process_;
  std::atomic<bool> running_{false};
};

}  // namespace zav::suite
