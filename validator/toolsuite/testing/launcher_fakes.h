/*
 * Lets tests run the launcher's core without a window or real processes. FakeView keeps what the
 * window would show at the moment, plus a history of texts, messages and reset times;
 * FakeToolRunner plays a process with a flag and a condition variable. The core's worker thread
 * and the test thread use both at once, so each fake guards its state with its own mutex and
 * getters hand out copies. Hooks are called after that mutex is released and may therefore call
 * back into the fakes.
 */
#pragma once
// For tests only: a view that records every call of the launcher's core, and a tool runner whose
// tools run until the test ends them.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "validator/toolsuite/core/launcher_view.h"

namespace zav::suite::testing {

class FakeView final : public LauncherView {
 public:
  struct Message {
    std::string text;
    std::string caption;
  };

  explicit FakeView(const platform::Clock& clock) : clock_(clock) {}

  void SetFieldText(InfoField field, const std::string& text) override {
    const std::lock_guard lock(mutex_);
    fields_[field] = text;
    // ResetInfoFields leaves the history alone, so a test can prove that a text was not shown even
    // for a moment.
    history_.push_back({field, text});
  }
  // Back to the state of a new search: one field remains, so HasField is false for the others. The
  // "Connecting" set here does not enter the history.
  void ResetInfoFields() override {
    const std::lock_guard lock(mutex_);
    fields_.clear();
    fields_[InfoField::kCommunicationStatus] = "Connecting";
    combo_.clear();
    selected_.reset();
    combo_enabled_ = false;
    reset_times_.push_back(clock_.now());
  }
  void FillServiceModes(const ServiceModeList& list) override {
    const std::lock_guard lock(mutex_);
    combo_ = list.entries;
    selected_ = list.selected;
    ++fills_;
  }
  void EnableServiceModeCombo(bool enable) override {
    std::function<void(bool)> hook;
    {
      const std::lock_guard lock(mutex_);
      combo_enabled_ = enable;
      // Copied under the lock and called after it: a hook that makes the core call this view again
      // would otherwise lock the same mutex twice.
      hook = combo_hook_;
    }
    if (hook) hook(enable);
  }
  void EnableOfflineBox(bool enable) override {
    const std::lock_guard lock(mutex_);
    offline_enabled_ = enable;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    const std::lock_guard lock(mutex_);
    messages_.push_back({text, caption});
  }

  // Runs on the worker's thread when it enables or disables the combo.
  void SetComboHook(std::function<void(bool)> hook) {
    const std::lock_guard lock(mutex_);
    combo_hook_ = std::move(hook);
  }

  std::string Field(InfoField field) const {
    const std::lock_guard lock(mutex_);
    const auto found = fields_.find(field);
    return found == fields_.end() ? std::string{} : found->second;
  }
  bool HasField(InfoField field) const {
    const std::lock_guard lock(mutex_);
    return fields_.contains(field);
  }
  std::vector<ServiceModeEntry> Combo() const { return Copy(combo_); }
  std::optional<int> Selected() const { return Copy(selected_); }
  bool ComboEnabled() const { return Copy(combo_enabled_); }
  std::optional<bool> OfflineEnabled() const { return Copy(offline_enabled_); }
  int Fills() const { return Copy(fills_); }
  std::vector<Message> Messages() const { return Copy(messages_); }
  std::vector<platform::Clock::TimePoint> ResetTimes() const { return Copy(reset_times_); }
  std::vector<std::pair<InfoField, std::string>> History() const { return Copy(history_); }

 private:
  // The reference matters: the member is read after the lock is taken, whereas a by-value
  // parameter would copy it before.
  template <typename T>
  T Copy(const T& value) const {
    const std::lock_guard lock(mutex_);
    return value;
  }

  const platform::Clock& clock_;
  mutable std::mutex mutex_;
  std::map<InfoField, std::string> fields_;
  std::vector<std::pair<InfoField, std::string>> history_;
  std::vector<ServiceModeEntry> combo_;
  std::optional<int> selected_;
  bool combo_enabled_ = false;
  // Empty until the core first enables or disables the box.
  std::optional<bool> offline_enabled_;
  int fills_ = 0;
  std::vector<Message> messages_;
  std::vector<platform::Clock::TimePoint> reset_times_;
  std::function<void(bool)> combo_hook_;
};

class FakeToolRunner final : public ToolRunner {
 public:
  struct Start {
    std::filesystem::path program;
    std::filesystem::path working_directory;
  };

  bool Start(const std::filesystem::path& program, const std::filesystem::path& working_directory) override {
    std::function<void()> hook;
    {
      const std::lock_guard lock(mutex_);
      // Recorded before the existence check, so Starts() also lists programs that were refused.
      // The check runs under the lock and must not call this runner.
      starts_.push_back({program, working_directory});
      if (!exists_(program)) return false;
      running_ = true;
      hook = start_hook_;
    }
    if (hook) hook();
    return true;
  }
  // Unless stubborn, returns when the tool has ended or a stop is requested; a stop leaves the
  // tool running, as ending it is Terminate's part.
  void Wait(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so Waiting() can see this count while the worker is blocked.
    ++waiting_;
    if (stubborn_) {
      changed_.wait(lock, [this] { return !running_; });
    } else {
      // This overload, which condition_variable_any offers, wakes on the stop request by itself,
      // without a notify.
      changed_.wait(lock, stop, [this] { return !running_; });
    }
    --waiting_;
  }
  // Whether the worker waits for the tool now.
  bool Waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }
  bool Running() const override {
    const std::lock_guard lock(mutex_);
    return running_;
  }
  bool Terminate() override {
    const std::lock_guard lock(mutex_);
    ++terminations_;
    // After a failed termination the woken waiters find running_ still set and go on waiting.
    if (terminate_succeeds_) running_ = false;
    changed_.notify_all();
    return terminate_succeeds_;
  }

  // The tool ends by itself.
  void EndTool() {
    const std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
  }
  // Which programs exist (default: all).
  void SetExists(std::function<bool(const std::filesystem::path&)> exists) {
    const std::lock_guard lock(mutex_);
    exists_ = std::move(exists);
  }
  // Runs on the worker's thread once a tool has started.
  void SetStartHook(std::function<void()> hook) {
    const std::lock_guard lock(mutex_);
    start_hook_ = std::move(hook);
  }
  // The wait ignores a stop request (a worker that cannot end).
  void SetStubborn(bool stubborn) {
    const std::lock_guard lock(mutex_);
    stubborn_ = stubborn;
  }
  void SetTerminateSucceeds(bool succeeds) {
    const std::lock_guard lock(mutex_);
    terminate_succeeds_ = succeeds;
  }
  // The struct keyword is needed because the method Start hides the type of the same name.
  std::vector<struct Start> Starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
  }
  int Terminations() const {
    const std::lock_guard lock(mutex_);
    return terminations_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<struct Start> starts_;
  std::function<bool(const std::filesystem::path&)> exists_ = [](const auto&) { return true; };
  std::function<void()> start_hook_;
  bool running_ = false;
  int waiting_ = 0;
  bool stubborn_ = false;
  bool terminate_succeeds_ = true;
  int terminations_ = 0;
};

}  // namespace zav::suite::testing
