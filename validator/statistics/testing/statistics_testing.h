#pragma once
// For tests only: a prompt that answers from a script, and the statistics reader's link on a
// scripted line whose far end is the stand-in validator's engine in statistics mode, on the manual
// clock, with the port table's INDEX1 naming the line. A late answer of the stand-in (its kLate
// fault) comes its late_by after the request; every other answer follows the line's reply timing.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "devices/validator/statistics_dialect.h"
#include "devices/validator/validator_engine.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "validator/common/port_table.h"
#include "validator/statistics/core/service_link.h"
#include "validator/statistics/core/statistics_prompt.h"

namespace zav::statistics::testing {

class FakePrompt final : public StatisticsPrompt {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  std::optional<std::string> ChooseTextFile() override { return Next(); }
  std::optional<std::string> ChooseDatFile() override { return Next(); }

  std::vector<std::string> errors;
  std::deque<std::optional<std::string>> file_answers;  // empty: cancelled

 private:
  std::optional<std::string> Next() {
    if (file_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = file_answers.front();
    file_answers.pop_front();
    return answer;
  }
};

inline constexpr CivilDate kToday{2026, 12, 17};

// The stand-in's sample reading of a format.
inline standin::StatisticsModel SampleModel(int format, std::uint16_t header_word = 1) {
  standin::StatisticsModel model;
  model.content = standin::SampleStatistics(format, header_word);
  return model;
}

// The validator on "COM7" of a private Windows directory.
class ScriptedValidator {
 public:
  explicit ScriptedValidator(standin::StatisticsModel model = {}) : line_(clock_) {
    platform::write_private_profile_string(kPortTableSection, "INDEX1", "COM7", kPortTableFile);
    ports_.add("COM7", line_);
    SetModel(std::move(model));
    line_.set_responder([this](std::span<const std::uint8_t> written) {
      standin::EngineOutput out = engine_.Feed(written);
      if (out.reply_delay > platform::Clock::Duration::zero()) {
        // A late answer comes that long after its request, whatever the line's reply timing.
        line_.deliver(out.reply, out.reply_delay);
        return platform::testing::ScriptedReply{};
      }
      return platform::testing::ScriptedReply{std::move(out.reply), false};
    });
  }

  void SetModel(standin::StatisticsModel model) {
    standin::ValidatorModel device;
    device.statistics = std::move(model);
    engine_.SetModel(std::move(device));
  }

  platform::SerialOpener opener() { return ports_.opener(); }
  static DateSource today() {
    return [] { return kToday; };
  }
  platform::ManualClock& clock() { return clock_; }
  platform::testing::ScriptedLine& line() { return line_; }
  platform::testing::ScriptedPorts& ports() { return ports_; }
  const standin::Observations& observed() const { return engine_.Observed(); }
  // The block numbers asked for, in order.
  std::vector<int> blocks_asked() const {
    std::vector<int> blocks;
    for (const auto& request : engine_.Observed().statistics_requests) {
      if (request.size() == 6 && request[3] == 0x12) blocks.push_back(request[4]);
    }
    return blocks;
  }

 private:
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::ManualClock clock_;
  platform::testing::ScriptedLine line_;
  platform::testing::ScriptedPorts ports_;
  standin::ValidatorEngine engine_;
};

}  // namespace zav::statistics::testing
