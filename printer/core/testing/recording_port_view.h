/*
 * Stores each call the port layer makes on its window interface so that a test can look at it
 * afterwards. One mutex covers the whole record: the callbacks append or overwrite under it, and
 * the readers take it and return copies, so a test may read while another thread is still
 * reporting. Nothing is ever cleared, so a test that wants only the new entries notes the size
 * beforehand.
 */
#pragma once
// For tests only: a port view that records what the port layer asks of the windows.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "printer/core/port_layer.h"

namespace zav::printer::testing {

class RecordingPortView final : public PortView {
 public:
  void ShowMessage(const std::string& text, const std::string& caption) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(text, caption);
  }
  void OutputRowChanged(const ListRow& row) override {
    std::lock_guard lock(mutex_);
    changed_.push_back(row);
  }
  void OutputRowRemoved(unsigned slot) override {
    std::lock_guard lock(mutex_);
    removed_.push_back(slot);
  }
  void InputRowAdded(const ListRow& row) override {
    std::lock_guard lock(mutex_);
    inputs_.push_back(row);
  }
  void ListsChanged() override {
    std::lock_guard lock(mutex_);
    ++rebuilds_;
  }
  // Only the latest hint survives, while the lists above keep every call in order.
  void SetPrinterStatusHint(const std::string& hint) override {
    std::lock_guard lock(mutex_);
    hint_ = hint;
  }

  std::vector<std::pair<std::string, std::string>> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> MessageTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& m : messages_) texts.push_back(m.first);
    return texts;
  }
  std::vector<ListRow> ChangedRows() const {
    std::lock_guard lock(mutex_);
    return changed_;
  }
  std::vector<unsigned> RemovedRows() const {
    std::lock_guard lock(mutex_);
    return removed_;
  }
  std::vector<ListRow> InputRows() const {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  int Rebuilds() const {
    std::lock_guard lock(mutex_);
    return rebuilds_;
  }
  std::string Hint() const {
    std::lock_guard lock(mutex_);
    return hint_;
  }

 private:
  // Mutable because the const readers have to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> messages_;
  std::vector<ListRow> changed_;
  std::vector<unsigned> removed_;
  std::vector<ListRow> inputs_;
  int rebuilds_ = 0;
  std::string hint_;
};

}  // namespace zav::printer::testing
