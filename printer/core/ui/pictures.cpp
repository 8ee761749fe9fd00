/*
 * Turns a picture kind and a size in pixels into a finished image built from simple QPainter
 * shapes. ToolPicture and PrinterPicture place their shapes on a nominal 100 x 100 grid and let
 * the painter's scale fit that grid to the requested size, while LogoPicture computes in real
 * pixels. PrinterPicture uses DrawPrinter for the drawing of each model and varies the body
 * colour, the ticket and the name. WriteStartFolderPictures saves three of these images as BMP
 * files. Nothing is kept between calls, so each call paints from scratch.
 */
#include "printer/core/ui/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace zav::printer {
namespace {

// The base colour of an icon's tile, which ToolPicture uses at the bottom of its gradient and
// lightens for the top. The switch has no default, so a compiler that checks enum switches can
// point out a new kind without a colour.
QColor ToolColour(ToolPictureKind kind) {
  switch (kind) {
    case ToolPictureKind::kEditor: return QColor(40, 110, 190);
    case ToolPictureKind::kDownload: return QColor(30, 140, 70);
    case ToolPictureKind::kFirmware: return QColor(120, 80, 170);
    case ToolPictureKind::kFile: return QColor(200, 120, 30);
    case ToolPictureKind::kClasses: return QColor(60, 130, 140);
    case ToolPictureKind::kCommands: return QColor(90, 90, 100);
    case ToolPictureKind::kPrintFile: return QColor(170, 60, 60);
    case ToolPictureKind::kDemo: return QColor(130, 130, 130);
    case ToolPictureKind::kBack: return QColor(70, 100, 150);
    case ToolPictureKind::kOpen: return QColor(200, 150, 40);
    case ToolPictureKind::kReadMe: return QColor(90, 120, 90);
    case ToolPictureKind::kPorts: return QColor(60, 90, 120);
    case ToolPictureKind::kExit: return QColor(180, 50, 50);
  }
  // Reached only by a value outside the enumerators.
  return Qt::gray;
}

// A ticket printer seen from the front in a 100 x 100 box: body, paper slot, a ticket coming out.
void DrawPrinter(QPainter& painter, const QColor& body, bool ticket) {
  painter.setPen(QPen(QColor(30, 30, 30), 2));
  // The ticket goes first so that the body, painted afterwards, hides its lower end: the ticket
  // spans y 8 to 46 and the body starts at y 40, which makes the paper seem to come out of the
  // printer.
  if (ticket) {
    painter.setBrush(Qt::white);
    painter.drawRect(30, 8, 40, 38);
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    for (int y = 16; y <= 32; y += 8) painter.drawLine(36, y, 64, y);
    // Back to the dark outline; otherwise the body would be drawn with the grey pen of the text
    // lines.
    painter.setPen(QPen(QColor(30, 30, 30), 2));
  }
  painter.setBrush(body);
  painter.drawRoundedRect(10, 40, 80, 44, 8, 8);
  painter.setBrush(QColor(20, 20, 20));
  painter.drawRect(24, 44, 52, 5);
  painter.setBrush(QColor(60, 200, 90));
  painter.drawEllipse(74, 70, 8, 8);
}

}  // namespace

// Width and height are scaled separately, so a size that is not square stretches the icon: 50 x 25
// gives factors of 0.5 and 0.25.
QPixmap ToolPicture(ToolPictureKind kind, QSize size) {
  QPixmap picture(size);
  // A new pixmap has undefined content; the transparent fill also keeps the area outside the
  // tile's round corners see-through.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size.width() / 100.0, size.height() / 100.0);
  // Set in grid units, as the scale is already active: 0 to 100 covers the full height at whatever
  // size.
  QLinearGradient shade(0, 0, 0, 100);
  shade.setColorAt(0, ToolColour(kind).lighter(130));
  shade.setColorAt(1, ToolColour(kind));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shade);
  painter.drawRoundedRect(4, 4, 92, 92, 16, 16);
  painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without this the outlines below would be filled with the tile's gradient. Only the play sign
  // sets a brush of its own.
  painter.setBrush(Qt::NoBrush);
  switch (kind) {
    case ToolPictureKind::kEditor:  // a ticket template and a pen
      painter.drawRect(20, 18, 44, 64);
      for (int y = 32; y <= 68; y += 12) painter.drawLine(28, y, 56, y);
      painter.drawLine(62, 78, 84, 40);
      break;
    case ToolPictureKind::kDownload:  // an arrow into a printer
      painter.drawLine(50, 14, 50, 52);
      painter.drawPolyline(QPolygon({{36, 40}, {50, 54}, {64, 40}}));
      painter.drawRoundedRect(18, 60, 64, 24, 6, 6);
      break;
    case ToolPictureKind::kFirmware:  // a chip
      painter.drawRect(30, 30, 40, 40);
      // Three pins on each side, at x 36, 50 and 64.
      for (int x = 36; x <= 64; x += 14) {
        painter.drawLine(x, 18, x, 30);
        painter.drawLine(x, 70, x, 82);
      }
      break;
    case ToolPictureKind::kFile:  // a page with a folded corner
      painter.drawPolygon(QPolygon({{26, 16}, {60, 16}, {74, 30}, {74, 84}, {26, 84}}));
      painter.drawLine(60, 16, 60, 30);
      painter.drawLine(60, 30, 74, 30);
      break;
    case ToolPictureKind::kClasses:  // a list of printers
      for (int y = 24; y <= 72; y += 24) {
        painter.drawRect(22, y - 6, 12, 12);
        painter.drawLine(44, y, 78, y);
      }
      break;
    case ToolPictureKind::kCommands:  // a prompt
      painter.drawPolyline(QPolygon({{24, 32}, {42, 50}, {24, 68}}));
      painter.drawLine(50, 70, 76, 70);
      break;
    case ToolPictureKind::kPrintFile:  // a page into a printer
      painter.drawRect(34, 14, 32, 36);
      painter.drawRoundedRect(18, 50, 64, 30, 6, 6);
      break;
    case ToolPictureKind::kDemo:  // a play sign
      painter.setBrush(Qt::white);
      painter.drawPolygon(QPolygon({{38, 26}, {74, 50}, {38, 74}}));
      break;
    case ToolPictureKind::kBack:  // an arrow to the left
      painter.drawLine(24, 50, 76, 50);
      painter.drawPolyline(QPolygon({{44, 30}, {24, 50}, {44, 70}}));
      break;
    case ToolPictureKind::kOpen:  // a folder
      painter.drawPolygon(QPolygon({{18, 30}, {40, 30}, {46, 38}, {82, 38}, {82, 74}, {18, 74}}));
      break;
    case ToolPictureKind::kReadMe:  // a page with lines
      painter.drawRect(28, 16, 44, 68);
      for (int y = 30; y <= 70; y += 10) painter.drawLine(36, y, 64, y);
      break;
    case ToolPictureKind::kPorts:  // a serial plug
      painter.drawPolygon(QPolygon({{18, 36}, {82, 36}, {74, 66}, {26, 66}}));
      // A single point drawn with the round 5-unit pen becomes a dot; there are four, at x 32, 44,
      // 56 and 68.
      for (int x = 32; x <= 68; x += 12) painter.drawPoint(x, 48);
      break;
    case ToolPictureKind::kExit:  // a cross
      painter.drawLine(30, 30, 70, 70);
      painter.drawLine(70, 30, 30, 70);
      break;
  }
  return picture;
}

QImage PrinterPicture(PrinterPictureKind kind, QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // One factor for both directions keeps the printer's proportions. For 150 x 130 it is 1.3, and
  // the 130 pixels of drawing are shifted right by (150 - 130) / 2 = 10. The shift comes before
  // the scale, so it counts in pixels; vertically the drawing starts at the top.
  const double scale = std::min(size.width(), size.height()) / 100.0;
  painter.translate((size.width() - 100 * scale) / 2, 0);
  painter.scale(scale, scale);
  const char* name = "";
  switch (kind) {
    case PrinterPictureKind::kQzl81:
      DrawPrinter(painter, QColor(70, 75, 90), true);
      name = "QZL81";
      break;
    case PrinterPictureKind::kOrvik:
      DrawPrinter(painter, QColor(180, 60, 50), false);
      name = "Orvik";
      break;
    case PrinterPictureKind::kModel: DrawPrinter(painter, QColor(110, 110, 110), true); break;
  }
  painter.setPen(Qt::white);
  QFont font = painter.font();
  // Grid units again: at a scale of 1.3 the letters are about 15.6 pixels high.
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  // The box lies on the body below the paper slot, which ends at y 49, so the white text has a
  // dark ground.
  painter.drawText(QRect(10, 52, 80, 28), Qt::AlignCenter, name);
  return picture;
}

QImage LogoPicture(QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(235, 240, 248));
  sky.setColorAt(1, QColor(200, 212, 230));
  painter.fillRect(picture.rect(), sky);
  QFont font = painter.font();
  font.setPixelSize(size.height() / 4);
  font.setBold(true);
  painter.setFont(font);
  // Whole-number divisions of the height: 240 gives a 60-pixel font in a band from y 60 to 140,
  // and the subtitle below gets 24 pixels in a band from y 144 to 192.
  const QRect words(0, size.height() / 4, size.width(), size.height() / 3);
  // Runs from the farthest copy to the nearest, so that each covers the one behind it. The colour
  // darkens on the way, from (160, 180, 218) at depth 6 to (60, 80, 128) at depth 1, and the
  // unshifted face comes last.
  for (int depth = 6; depth > 0; --depth) {  // the letters stand out of the page
    painter.setPen(QColor(40 + depth * 20, 60 + depth * 20, 110 + depth * 18));
    painter.drawText(words.translated(depth, depth), Qt::AlignCenter, "HARKON");
  }
  painter.setPen(QColor(20, 50, 120));
  painter.drawText(words, Qt::AlignCenter, "HARKON");
  font.setPixelSize(size.height() / 10);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(QColor(40, 60, 100));
  painter.drawText(QRect(0, size.height() * 3 / 5, size.width(), size.height() / 5), Qt::AlignCenter,
                   "Printer Download Utility");
  return picture;
}

// The && chain stops at the first picture that fails, so files saved before it stay in the folder.
// The folder must exist already, as QImage::save creates none, and the text drawing needs a
// running QGuiApplication.
bool WriteStartFolderPictures(const QString& folder) {
  return LogoPicture({480, 240}).save(folder + "/Harkon3DLogo.bmp", "BMP") &&
         PrinterPicture(PrinterPictureKind::kQzl81, {150, 130}).save(folder + "/QZL81.bmp", "BMP") &&
         PrinterPicture(PrinterPictureKind::kOrvik, {150, 121}).save(folder + "/Orvik.bmp", "BMP");
}

}  // namespace zav::printer
