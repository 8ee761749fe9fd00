#pragma once
// For window tests: one QApplication on the offscreen platform for the whole test program, made
// before the first test and removed after the last. Include it in exactly one source file.
// Offscreen, the screen is the 1280 x 800 one that the window-layout check (layout_check.h) holds
// every window to, so that a window centred on its screen is placed as on such a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace zav::ui::testing {

class QtApplicationEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string screen_file;
    if (platform == nullptr || std::string(platform) == "offscreen") {
      screen_file = "/tmp/zav-offscreen-screen-" + std::to_string(getpid()) + ".json";
      std::ofstream(screen_file) << R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1280,)"
                                    R"( "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
      setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen_file).c_str(), 1);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    if (!screen_file.empty()) {
      // Programs that a test starts read the platform afresh.
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::remove(screen_file.c_str());
    }
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "window-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace zav::ui::testing
