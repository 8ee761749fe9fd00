#pragma once
// Each test gets its own device folder (DOSDEVICES) and runtime folder (XDG_RUNTIME_DIR, where
// the debug mailslot lives), so test processes running side by side never meet.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrel::testing {

class PrivateFolders {
 public:
  PrivateFolders() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directory(devices());
    std::filesystem::create_directory(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    Set("DOSDEVICES", devices().string(), saved_devices_);
    Set("XDG_RUNTIME_DIR", runtime().string(), saved_runtime_);
  }
  ~PrivateFolders() {
    Restore("DOSDEVICES", saved_devices_);
    Restore("XDG_RUNTIME_DIR", saved_runtime_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path devices() const { return root_ / "dosdevices"; }
  std::filesystem::path runtime() const { return root_ / "runtime"; }

  // Maps a COM name to any file, as a user's device folder might.
  void MapDevice(const std::string& name, const std::filesystem::path& target) const {
    std::filesystem::create_symlink(target, devices() / name);
  }

 private:
  static void Set(const char* name, const std::string& value, std::optional<std::string>& saved) {
    if (const char* old = ::getenv(name)) saved = old;
    ::setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      ::setenv(name, saved->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::filesystem::path root_;
  std::optional<std::string> saved_devices_;
  std::optional<std::string> saved_runtime_;
};

}  // namespace ostrel::testing
