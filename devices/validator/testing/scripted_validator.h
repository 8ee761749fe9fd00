#pragma once
// For tests and benchmarks only: the stand-in validator's engine behind a scripted line, so the
// download protocol and the downloader run on the manual clock without a pseudo-terminal.
//
// Every write reaches the ValidatorEngine and its reply goes back on the line. A Reset Request
// hangs the line up and unplugs it; the line comes back once the model's reboot time has passed
// on the line's clock (never when the model says the device does not return). A disconnect after
// a number of bytes (ValidatorModel::disconnect_after_bytes) unplugs it until Plug(). The line's
// own fault switches (delays, cuts, corruption, hang-ups) stay available through Line().
//
// Threads: every call may come from any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "devices/validator/validator_engine.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"

namespace standin::testing {

class ScriptedValidator {
 public:
  explicit ScriptedValidator(const platform::Clock& clock, ValidatorModel model = {});
  ScriptedValidator(const ScriptedValidator&) = delete;
  ScriptedValidator& operator=(const ScriptedValidator&) = delete;

  // Opens `port_name` onto this validator (failing like a missing device while it is away) and
  // every other name through `others` (none given: they do not exist).
  platform::SerialOpener Opener(std::string port_name, platform::SerialOpener others = {});

  void SetModel(ValidatorModel model);  // takes effect from the next request
  Observations Observe() const;         // `present`: plugged and not rebooting
  // When each request of Observe().request_codes arrived, on the line's clock.
  std::vector<platform::Clock::TimePoint> RequestTimes() const;

  void Unplug();  // the line hangs up and opens fail; a pending reboot is cancelled
  void Plug();    // back at once

  platform::testing::ScriptedLine& Line() { return line_; }

 private:
  platform::testing::ScriptedReply Answer(std::span<const std::uint8_t> written);
  // Brings the line back once its reboot is over. Called with the lock held.
  void FinishReboot();

  const platform::Clock& clock_;
  mutable std::mutex mutex_;
  ValidatorEngine engine_;
  std::optional<platform::Clock::TimePoint> back_at_;  // while rebooting
  platform::Clock::TimePoint last_write_{};
  std::vector<platform::Clock::TimePoint> request_times_;
  platform::testing::ScriptedLine line_;  // last: its responder uses everything above
};

}  // namespace standin::testing
