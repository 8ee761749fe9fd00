#pragma once
// Test helpers for the downloader core: a view that records every call.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "validator/downloader/core/downloader_view.h"

namespace zav::downloader::test_support {

struct Message {
  std::string text;
  std::string caption;
};

// Records every call. ShowMessage returns at once (after the message hook); the reboot timer fires
// `timer_target` on a thread of its own after the interval unless stopped or restarted: in real
// time, or on a manual clock (TimeTimerOn) as one more participant of the clock while it runs.
class FakeView final : public DownloaderView {
 public:
  ~FakeView() override { StopTimerThread(); }

  void SetStatusText(const std::string& text) override {
    std::function<void(const std::string&)> hook;
    {
      const std::lock_guard lock(mutex_);
      statuses_.push_back(text);
      hook = status_hook_;
    }
    if (hook) hook(text);
  }
  void ShowProgress() override {
    const std::lock_guard lock(mutex_);
    ++progress_shown_;
    progress_.push_back(0);
  }
  void HideProgress() override {
    const std::lock_guard lock(mutex_);
    ++progress_hidden_;
  }
  void SetProgressAndStatus(unsigned percent, const std::string& text) override {
    const std::lock_guard lock(mutex_);
    progress_.push_back(percent);
    statuses_.push_back(text);
  }
  void SetDeviceCrcText(const std::string& text) override {
    const std::lock_guard lock(mutex_);
    device_crc_ = text;
  }
  void RefreshControls(UiState state) override {
    const std::lock_guard lock(mutex_);
    refreshes_.push_back(state);
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    std::function<void(const Message&)> hook;
    {
      const std::lock_guard lock(mutex_);
      hook = message_hook_;
    }
    if (hook) hook({text, caption});
    const std::lock_guard lock(mutex_);
    messages_.push_back({text, caption});
  }
  void StartRebootTimer(std::chrono::milliseconds interval) override {
    StopTimerThread();
    const std::lock_guard lock(mutex_);
    timer_intervals_.push_back(interval);
    const unsigned generation = ++timer_generation_;
    platform::ManualClock* manual = manual_clock_;
    if (manual) manual->set_participants(2);  // the worker and the timer
    const auto wait = interval * timer_stretch_;
    timer_ = std::jthread([this, interval, wait, generation, manual](std::stop_token stop) {
      if (manual) {
        const bool due = manual->sleep_for(interval, stop);
        if (due) Fire(generation);
        manual->set_participants(1);
        return;
      }
      std::mutex sleep_mutex;
      std::condition_variable_any wake;
      std::unique_lock sleep_lock(sleep_mutex);
      wake.wait_for(sleep_lock, stop, wait, [] { return false; });
      if (stop.stop_requested()) return;
      Fire(generation);
    });
  }
  void StopRebootTimer() override {
    const std::lock_guard lock(mutex_);
    ++timer_generation_;
    ++timer_stops_;
    if (manual_clock_) timer_.request_stop();  // its sleep on the clock ends now
  }

  // In real time the reboot timer waits `factor` times its interval (a loaded machine may take
  // longer than the scaled interval to bring a validator back).
  void StretchTimer(int factor) {
    const std::lock_guard lock(mutex_);
    timer_stretch_ = factor;
  }

  // The reboot timer runs on `clock` from now on.
  void TimeTimerOn(platform::ManualClock& clock) {
    const std::lock_guard lock(mutex_);
    manual_clock_ = &clock;
  }

 private:
  void Fire(unsigned generation) {
    std::function<void()> fire;
    {
      const std::lock_guard state_lock(mutex_);
      if (generation != timer_generation_) return;  // stopped or restarted meanwhile
      ++timer_fired_;
      fire = timer_target_;
    }
    if (fire) fire();
  }

 public:
  // Set-up.
  void SetTimerTarget(std::function<void()> target) {
    const std::lock_guard lock(mutex_);
    timer_target_ = std::move(target);
  }
  void SetStatusHook(std::function<void(const std::string&)> hook) {
    const std::lock_guard lock(mutex_);
    status_hook_ = std::move(hook);
  }
  void SetMessageHook(std::function<void(const Message&)> hook) {
    const std::lock_guard lock(mutex_);
    message_hook_ = std::move(hook);
  }
  // Joins the timer thread; call before the core that it fires into goes away.
  void StopTimerThread() {
    std::jthread timer;
    {
      const std::lock_guard lock(mutex_);
      timer = std::move(timer_);
    }
    if (timer.joinable()) {
      timer.request_stop();
      timer.join();
    }
  }

  // Observation.
  std::vector<std::string> Statuses() const { return Copy(statuses_); }
  std::vector<Message> Messages() const { return Copy(messages_); }
  std::vector<UiState> Refreshes() const { return Copy(refreshes_); }
  std::vector<unsigned> Progress() const { return Copy(progress_); }
  std::vector<std::chrono::milliseconds> TimerIntervals() const { return Copy(timer_intervals_); }
  std::string DeviceCrc() const { return Copy(device_crc_); }
  unsigned TimerFired() const { return Copy(timer_fired_); }
  unsigned ProgressHidden() const { return Copy(progress_hidden_); }
  std::size_t CountStatus(const std::string& text) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(statuses_.begin(), statuses_.end(), text));
  }
  bool HasStatus(const std::string& text) const { return CountStatus(text) > 0; }
  std::optional<UiState> LastRefresh() const {
    const std::lock_guard lock(mutex_);
    if (refreshes_.empty()) return std::nullopt;
    return refreshes_.back();
  }

 private:
  template <typename T>
  T Copy(const T& value) const {
    const std::lock_guard lock(mutex_);
    return value;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> statuses_;
  std::vector<Message> messages_;
  std::vector<UiState> refreshes_;
  std::vector<unsigned> progress_;
  std::vector<std::chrono::milliseconds> timer_intervals_;
  std::string device_crc_;
  unsigned progress_shown_ = 0;
  unsigned progress_hidden_ = 0;
  unsigned timer_generation_ = 0;
  unsigned timer_stops_ = 0;
  unsigned timer_fired_ = 0;
  std::function<void()> timer_target_;
  std::function<void(const std::string&)> status_hook_;
  std::function<void(const Message&)> message_hook_;
  platform::ManualClock* manual_clock_ = nullptr;
  int timer_stretch_ = 1;
  std::jthread timer_;
};

}  // namespace zav::downloader::test_support
