// PervaneDownloadUtility: the printer utility. Run it in its start folder, which holds the release
// configuration ("QVDApplication.cfg" or "QVDMasterApp.cfg") and receives the monthly logs.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/broken_pipe.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "printer/app/pervane_app.h"
#include "printer/core/clock_record.h"
#include "validator/common/ui/prompt.h"

namespace {

constexpr char kUsage[] =
    "usage: PervaneDownloadUtility [--exit-after MS]\n"
    "\n"
    "The Pervane printer utility. Start it in its start folder: the current folder holds the\n"
    "release configuration (QVDApplication.cfg, else QVDMasterApp.cfg), DLoadReadMe.txt, the\n"
    "pictures and PervaneAccess.ini, and receives the monthly event logs in LogFiles/.\n"
    "Serial ports COMn are looked up in the device folder ($DOSDEVICES).\n"
    "\n"
    "  --exit-after MS   end the program after MS milliseconds as Exit Application does\n"
    "                    (for unattended demonstrations and checks)\n"
    "  --help            show this text\n";

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  // -1 stands for "no timed end". Zero is a valid value: `--exit-after 0` still sets the timer.
  int exit_after_ms = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The option without a value behind it, or with one that is not a number or is below zero,
    // falls through to the usage text and exit status 2. `--exit-after 500` sets 500 and goes on
    // with the argument after the number.
    if (std::strcmp(argv[i], "--exit-after") == 0 && i + 1 < argc) {
      try {
        exit_after_ms = std::stoi(argv[++i]);
      } catch (const std::exception&) {
        exit_after_ms = -1;
      }
      if (exit_after_ms >= 0) continue;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Made only after the arguments are read, so `--help` and a wrong option are answered without
  // starting the window system.
  QApplication app(argc, argv);
  QApplication::setApplicationName(zav::printer::kApplicationTitle);
  QApplication::setApplicationDisplayName(zav::printer::kApplicationTitle);
  zav::ui::QtPrompt prompt;
  zav::printer::LocalCalendar calendar;
  const platform::Clock& clock = platform::SystemClock::instance();
  zav::printer::PervaneApp pervane({std::filesystem::current_path(), clock, calendar,
                                    platform::serial_port_opener(clock), prompt,
                                    [] { QCoreApplication::exit(0); }});
  // A timer of 0 ms runs Start from inside the event loop. Start may stand in a modal window for a
  // long time, and called directly here it would hold back the exit timer below.
  QTimer::singleShot(0, &app, [&pervane] { pervane.Start(); });
  if (exit_after_ms >= 0) {
    // This timer also fires while a modal window runs its own nested event loop.
    QTimer::singleShot(exit_after_ms, &app, [&pervane] { pervane.QuitApplication(); });
  }
  app.exec();
  return 0;
}
