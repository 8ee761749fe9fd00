#pragma once
// Shared by the profile tests: a Windows directory of its own for each test, and whole-file reads
// and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"

namespace platform::testing {

inline constexpr const char* kIni = "PORTS.INI";

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline constexpr const char* kLock = ".PORTS.INI.lock";

// The names in a folder besides the settings file and its lock file: what a write left behind.
inline std::vector<std::string> strays(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name != kIni && name != kLock) found.push_back(name);
  }
  return found;
}

class ProfileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder_.path() / kIni; }
  TempEnvFolder folder_{"WINDIR"};
};

}  // namespace platform::testing
