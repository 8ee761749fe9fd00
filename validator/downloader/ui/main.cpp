// ZAVDownloader: downloads a firmware file into a ZAV validator attached by USB.
#include <QApplication>
#include <cstdio>
#include <string_view>

#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/downloader/ui/downloader_dialog.h"

namespace {

constexpr char kUsage[] =
    "usage: ZAVDownloader\n"
    "Downloads a validator firmware file into the validator attached by USB.\n"
    "The validator's ports are listed in ZAV_COMPORTFILE_REV3.INI, and the last file and filter\n"
    "are kept in USBDOWNLOAD.INI, both in the folder $WINDIR (default ~/.config/zavsuite/windows).\n"
    "Port names resolve through the links in $DOSDEVICES (default ~/.config/zavsuite/dosdevices),\n"
    "such as COM3 -> /dev/ttyACM0.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Comes first, so that it already holds when the usage text below is written to stdout.
  platform::ignore_broken_pipes();
  // Looks through the arguments before QApplication is built, so the help needs no display and
  // sees the options before Qt takes out its own.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZAVDownloader");
  zav::ui::QtPrompt prompt;
  // The dialog keeps a reference to the prompt, so it is declared after it and destroyed before
  // it.
  zav::downloader::DownloaderDialog dialog(platform::SystemClock::instance(), prompt);
  dialog.exec();
  return 0;
}
