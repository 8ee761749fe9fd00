#pragma once
// The printer utility's own pictures, drawn at run time: the tool icons of the main window, the
// printer models and the logo. The build draws the start folder's picture files ("Harkon3DLogo.bmp",
// "QZL81.bmp", "Orvik.bmp") with the same routines; a window whose file is missing shows the drawn
// picture instead of an empty one.
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace zav::printer {

enum class ToolPictureKind {
  kEditor,
  kDownload,
  kFirmware,
  kFile,
  kClasses,
  kCommands,
  kPrintFile,
  kDemo,
  kBack,
  kOpen,
  kReadMe,
  kPorts,
  kExit
};
QPixmap ToolPicture(ToolPictureKind kind, QSize size);

enum class PrinterPictureKind { kQzl81, kOrvik, kModel };
QImage PrinterPicture(PrinterPictureKind kind, QSize size);

QImage LogoPicture(QSize size);

// The start folder's picture files, drawn; false when one cannot be written.
bool WriteStartFolderPictures(const QString& folder);

}  // namespace zav::printer
