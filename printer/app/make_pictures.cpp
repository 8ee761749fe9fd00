// pervane-pictures FOLDER: draws the start folder's picture files ("Harkon3DLogo.bmp", "QZL81.bmp",
// "Orvik.bmp") into FOLDER. The build runs it when it lays out the start folder.
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

#include "platform/broken_pipe.h"
#include "printer/core/ui/pictures.h"

int main(int argc, char** argv) {
  platform::ignore_broken_pipes();
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::puts(
        "usage: pervane-pictures FOLDER\n"
        "Draws the printer utility's picture files (Harkon3DLogo.bmp, QZL81.bmp, Orvik.bmp) into FOLDER.");
    return argc == 2 ? 0 : 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!zav::printer::WriteStartFolderPictures(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "pervane-pictures: cannot write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
