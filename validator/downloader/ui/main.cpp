// ZAVDownloader: downloads a firmware file into a ZAV validator attached by USB.
#include <QApplication>

#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/downloader/ui/downloader_dialog.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZAVDownloader");
  zav::ui::QtPrompt prompt;
  zav::downloader::DownloaderDialog dialog(platform::SystemClock::instance(), prompt);
  dialog.exec();
  return 0;
}
