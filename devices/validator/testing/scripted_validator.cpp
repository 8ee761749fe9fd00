/*
 * Connects a ValidatorEngine to a scripted serial line. Bytes written to the line arrive in
 * Answer, which feeds the engine and returns its reply, unplugging the line on a reset or hang-up.
 * The opener brings a rebooted device back when a port is opened late enough. The engine, the
 * request times and the reboot deadline are shared under mutex_.
 */
#include "devices/validator/testing/scripted_validator.h"

#include <system_error>
#include <utility>

namespace standin::testing {

ScriptedValidator::ScriptedValidator(const platform::Clock& clock, ValidatorModel model)
    : clock_(clock),
      engine_(std::move(model)),
      line_(clock, [this](std::span<const std::uint8_t> written) { return Answer(written); }) {}

platform::testing::ScriptedReply ScriptedValidator::Answer(std::span<const std::uint8_t> written) {
  const std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  // A request left incomplete for the model's gap is dropped, as the device on a real line does.
  if (engine_.HasPartialRequest() && now - last_write_ >= engine_.Model().request_gap) {
    engine_.DropPartialRequest();
  }
  // Updated only after the gap check, which measures from the previous write.
  last_write_ = now;
  EngineOutput out = engine_.Feed(written);
  // Only the added entries get `now`; earlier times stay. Two requests completed by one write
  // share a time.
  request_times_.resize(engine_.Observed().request_codes.size(), now);
  platform::testing::ScriptedReply reply{std::move(out.reply), out.reset || out.hang_up};
  if (out.reset && engine_.Model().returns_after_reset) {
    back_at_ = now + engine_.Model().reboot_time;
  }
  if (out.reset || out.hang_up) line_.unplug();
  return reply;
}

void ScriptedValidator::FinishReboot() {
  // No timer runs: the reboot ends when an open arrives at or after back_at_. With 2000 ms, an
  // open at 1999 ms still fails.
  if (!back_at_ || clock_.now() < *back_at_) return;
  back_at_.reset();
  engine_.NewLine();
  line_.plug();
}

platform::SerialOpener ScriptedValidator::Opener(std::string port_name, platform::SerialOpener others) {
  // The returned opener holds `this`, so the validator must outlive it.
  return [this, port_name = std::move(port_name), others = std::move(others)](std::string_view name) {
    if (name != port_name) {
      if (others) return others(name);
      return platform::OpenedChannel{nullptr, std::make_error_code(std::errc::no_such_file_or_directory)};
    }
    {
      const std::lock_guard lock(mutex_);
      FinishReboot();
    }
    return line_.open();
  };
}

void ScriptedValidator::SetModel(ValidatorModel model) {
  const std::lock_guard lock(mutex_);
  engine_.SetModel(std::move(model));
}

Observations ScriptedValidator::Observe() const {
  const std::lock_guard lock(mutex_);
  Observations observed = engine_.Observed();
  observed.present = line_.plugged();
  return observed;
}

std::vector<platform::Clock::TimePoint> ScriptedValidator::RequestTimes() const {
  const std::lock_guard lock(mutex_);
  return request_times_;
}

void ScriptedValidator::Unplug() {
  const std::lock_guard lock(mutex_);
  // Without this, a later open could find the reboot over and plug the line back in.
  back_at_.reset();
  line_.unplug();
}

void ScriptedValidator::Plug() {
  const std::lock_guard lock(mutex_);
  back_at_.reset();
  // A line already plugged in keeps its engine state; NewLine is only for a line coming back.
  if (line_.plugged()) return;
  engine_.NewLine();
  line_.plug();
}

}  // namespace standin::testing
