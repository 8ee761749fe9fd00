#include "printer/app/window_registry.h"

#include <stdexcept>

namespace zav::printer {

WindowRegistry::~WindowRegistry() {
  // A window shown beside a modal one may have been given that one as parent: undo that first so
  // that each window is deleted once, by its owner here, last made first.
  for (auto& [name, window] : windows_) {
    if (window && window->parentWidget()) window->setParent(nullptr);
  }
  for (auto name = names_.rbegin(); name != names_.rend(); ++name) windows_.erase(*name);
}

void WindowRegistry::Add(const std::string& name, std::unique_ptr<QWidget> window) {
  if (names_.size() >= kWindowOrder.size() || name != kWindowOrder[names_.size()]) {
    throw std::logic_error("window made out of order: " + name);
  }
  names_.push_back(name);
  windows_[name] = std::move(window);
}

void WindowRegistry::Replace(const std::string& name, std::unique_ptr<QWidget> window) {
  auto found = windows_.find(name);
  if (found == windows_.end()) throw std::logic_error("no window named " + name);
  found->second = std::move(window);
}

QWidget* WindowRegistry::Get(const std::string& name) const {
  auto found = windows_.find(name);
  return found == windows_.end() ? nullptr : found->second.get();
}

}  // namespace zav::printer
