#pragma once
// Each test gets its own device folder (DOSDEVICES) and runtime folder (XDG_RUNTIME_DIR, where
// the debug mailslot lives), so test processes running side by side never meet.
#include <filesystem>
#include <string>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"

namespace ostrel::testing {

class PrivateFolders {
 public:
  PrivateFolders() {
    std::filesystem::create_directory(devices());
    std::filesystem::create_directory(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  }

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path devices() const { return root() / "dosdevices"; }
  std::filesystem::path runtime() const { return root() / "runtime"; }

  // Maps a COM name to any file, as a user's device folder might.
  void MapDevice(const std::string& name, const std::filesystem::path& target) const {
    std::filesystem::create_symlink(target, devices() / name);
  }

 private:
  platform::testing::TempFolder root_;
  platform::testing::ScopedEnv devices_variable_{"DOSDEVICES", devices().string()};
  platform::testing::ScopedEnv runtime_variable_{"XDG_RUNTIME_DIR", runtime().string()};
};

}  // namespace ostrel::testing
