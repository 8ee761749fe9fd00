// zav-standin-validator: a stand-in validator as a program (see --help).
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/validator/adjust_control.h"
#include "devices/validator/standin_options.h"
#include "devices/validator/standin_validator.h"
#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "platform/device_names.h"

namespace {

// In service mode 2 or 6: control lines on standard input (see adjust_control.h), looked for five
// times a second until the program stops.
std::jthread ReadAdjustControl(standin::StandinValidator& validator) {
  return std::jthread([&validator](std::stop_token stop) {
    std::string line;
    while (!stop.stop_requested()) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(STDIN_FILENO, &c, 1) != 1) return;  // end of input
      if (c != '\n') {
        if (line.size() < 200) line += c;
        continue;
      }
      validator.WithAdjustDialect(
          [&line](standin::AdjustDialect& dialect) { standin::ApplyAdjustControl(line, dialect); });
      line.clear();
    }
  });
}

int Serve(const standin::ProgramOptions& options) {
  // Block the stop signals before any thread exists, so every thread inherits the mask and only
  // sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  standin::StandinValidator validator(platform::SystemClock::instance(), options.model);
  try {
    validator.Start(options.dosdevices.value_or(platform::device_folder()), options.link);
  } catch (const std::exception& error) {
    std::cerr << "zav-standin-validator: " << error.what() << '\n';
    return 1;
  }
  std::cout << validator.SlavePath() << std::endl;
  std::jthread control;
  if (options.model.adjust) control = ReadAdjustControl(validator);
  int received = 0;
  sigwait(&stop_signals, &received);
  control = {};
  validator.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignore_broken_pipes();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const standin::ParsedOptions parsed = standin::ParseProgramOptions(args);
  if (!parsed.options) {
    std::cerr << "zav-standin-validator: " << parsed.error << "\n(--help lists the options)\n";
    return 2;
  }
  if (parsed.options->help) {
    std::cout << standin::ProgramUsage();
    return 0;
  }
  return Serve(*parsed.options);
}
