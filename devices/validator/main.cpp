// zav-standin-validator: a stand-in validator as a program (see --help).
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "devices/validator/standin_options.h"
#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/device_names.h"

namespace {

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
  int received = 0;
  sigwait(&stop_signals, &received);
  validator.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
