#pragma once
// For tests and benchmarks only: environment variables set for the life of an object.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/testing/temp_folder.h"

namespace platform::testing {

// Sets (or with nullopt unsets) an environment variable and restores the old value on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

// A fresh temporary folder set as an environment variable (DOSDEVICES, WINDIR...); the variable
// is restored before the folder goes.
class TempEnvFolder {
 public:
  explicit TempEnvFolder(const std::string& variable)
      : variable_(variable, folder_.path().string()) {}

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  ScopedEnv variable_;
};

}  // namespace platform::testing
