#pragma once
// A run of the adjustment core against the stand-in's adjustment dialect on a scripted line, on
// the manual clock, with a view that answers like an operator: it puts in the paper that each
// prompt asks for and presses ENTER a few ticks into the MAG reading.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/validator/adjust_dialect.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "validator/adjust/core/adjust_run.h"

namespace zav::adjust::testing {

struct Box {
  std::string text;
  std::string caption;
};

class OperatorView : public AdjustView {
 public:
  // Puts in the paper a prompt asks for (nothing: the paper follows the commands).
  std::function<void(standin::Paper)> set_paper;
  // Answers for OK/Cancel boxes by text (default OK); each answer is used once.
  std::map<std::string, std::vector<bool>> answers;
  int model_choice = 40;
  std::vector<int> model_choices;  // answered first, one per dialog

  std::vector<std::string> statuses;
  std::vector<std::string> red;
  std::vector<Box> boxes;  // OK boxes
  std::vector<Box> asked;  // OK/Cancel boxes
  std::vector<std::string> end_windows;
  std::vector<std::string> events;  // everything in order
  int model_dialogs = 0;
  int beeps = 0;
  bool key_preview = false;
  bool start_enabled = true;
  std::string manufacture_no;
  std::string mode_text;
  int actuator_check = -1;
  std::map<Display, int> marks;
  std::function<void(ManufactureCounter&)> edit_counter;

  void ShowStatus(Colour colour, const std::string& text) override {
    statuses.push_back(text);
    if (colour == Colour::kRed) red.push_back(text);
    events.push_back("status:" + text);
  }
  void Beep(BeepKind) override { ++beeps; }
  void ShowBox(BoxIcon, const std::string& text, const std::string& caption) override {
    boxes.push_back({text, caption});
    events.push_back("box:" + text);
  }
  bool AskOkCancel(BoxIcon, const std::string& text, const std::string& caption) override {
    asked.push_back({text, caption});
    events.push_back("ask:" + text);
    bool ok = true;
    if (auto found = answers.find(text); found != answers.end() && !found->second.empty()) {
      ok = found->second.front();
      found->second.erase(found->second.begin());
    }
    if (ok) PutPaper(text);
    return ok;
  }
  std::function<void(Display, const AdjustValues&)> on_show;  // sees every show
  void ShowValues(Display display, const AdjustValues& values) override {
    if (on_show) on_show(display, values);
  }
  std::function<void(Display, const AdjustValues&)> on_mark;  // sees every mark
  void MarkErrors(Display display, const AdjustValues& values) override {
    ++marks[display];
    if (on_mark) on_mark(display, values);
  }
  void SelectPage(int page) override { events.push_back("page:" + std::to_string(page)); }
  void SetPagesVisible(bool) override {}
  void SetPageCaption(int, const std::string&) override {}
  void SetStartEnabled(bool enabled) override { start_enabled = enabled; }
  void SetStartCaption(const std::string&) override {}
  void SetModeText(const std::string& text) override { mode_text = text; }
  void ShowActuatorCheck(int checker_mode) override { actuator_check = checker_mode; }
  void SetSerialVisible(bool) override {}
  void SetManufactureNoText(const std::string& text) override { manufacture_no = text; }
  void SetKeyPreview(bool on) override { key_preview = on; }
  void ShowEndWindow(const std::string& text) override {
    end_windows.push_back(text);
    events.push_back("end:" + text);
  }
  int SelectModel() override {
    ++model_dialogs;
    if (!model_choices.empty()) {
      const int choice = model_choices.front();
      model_choices.erase(model_choices.begin());
      return choice;
    }
    return model_choice;
  }
  void EditManufactureNo(ManufactureCounter& counter) override {
    events.push_back("manufacture dialog");
    if (edit_counter) edit_counter(counter);
  }

  // The step texts shown, in order, without repeats in a row.
  std::vector<std::string> StepTexts() const {
    std::vector<std::string> steps;
    for (const std::string& text : statuses) {
      if (text.find("Step ") == std::string::npos) continue;
      if (steps.empty() || steps.back() != text) steps.push_back(text);
    }
    return steps;
  }

 private:
  void PutPaper(const std::string& text) {
    if (!set_paper) return;
    if (text.starts_with("Please set WHITE")) set_paper(standin::Paper::kWhite);
    if (text.starts_with("Please set BLACK")) set_paper(standin::Paper::kBlack);
    if (text.starts_with("Please set UV")) set_paper(standin::Paper::kUv);
    if (text.starts_with("Please Remove UV")) set_paper(standin::Paper::kNone);
    if (text.starts_with("Please set MAG")) set_paper(standin::Paper::kMagBoard);
    if (text.starts_with("Push the OK button if it goes ahead next.") && !statuses.empty() &&
        statuses.back() == " Remove Adjust paper from ZAV") {
      set_paper(standin::Paper::kNone);
    }
  }
};

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The core, its link and the dialect, ready for Init().
class Bench {
 public:
  explicit Bench(const SeriesProfile& series, standin::AdjustModel model, bool paper_by_prompts = true)
      : series_(series), dialect(PrepareModel(std::move(model), paper_by_prompts)) {
    line.set_responder([this](std::span<const std::uint8_t> written) {
      return platform::testing::ScriptedReply{dialect.Feed(written)};
    });
    ports.add("COM1", line);
    if (paper_by_prompts) view.set_paper = [this](standin::Paper paper) { dialect.SetPaper(paper); };
    link.Open("COM1");
    // The suite folder: the x4 build logs into the ZAV-3x build's folder.
    std::filesystem::create_directories((root.path() / series.log_path).parent_path());
  }

  void WriteIni(const std::string& text) { WriteText(root.path() / series_.ini_path, text); }

  AdjustRun& Run() {
    if (!run_) {
      AdjustEnvironment environment;
      environment.series = &series_;
      environment.clock = &clock;
      environment.root = root.path();
      environment.today = [] { return CivilDate{2025, 1, 17}; };
      run_.emplace(environment, link, view);
      run_->Init();
    }
    return *run_;
  }

  // Ticks while the timer is armed; ENTER goes in on the third tick of the MAG reading.
  int TickToEnd(int limit = 60) {
    int ticks = 0;
    int preview_ticks = 0;
    while (Run().AdjArmed() && ticks < limit) {
      if (view.key_preview && ++preview_ticks == 3) Run().Key(kKeyEnter);
      Run().AdjTick();
      ++ticks;
    }
    return ticks;
  }

  // START, then ticks to the end.
  int StartRun() {
    Run().Start();
    return TickToEnd();
  }

  platform::ManualClock clock;
  platform::testing::TempFolder root;
  const SeriesProfile& series_;
  standin::AdjustDialect dialect;
  platform::testing::ScriptedLine line{clock};
  platform::testing::ScriptedPorts ports;
  int bels = 0;
  ServiceLink link{ports.opener(), LinkTimeouts{}, [this] { ++bels; }};
  OperatorView view;

 private:
  static standin::AdjustModel PrepareModel(standin::AdjustModel model, bool paper_by_prompts) {
    model.paper_follows_commands = !paper_by_prompts;
    return model;
  }
  std::optional<AdjustRun> run_;
};

}  // namespace zav::adjust::testing
