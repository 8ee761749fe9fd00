/*
 * Prints text through Qt as whole documents, to the default printer or, when a file name is given,
 * to a PDF. PrintText works with a local printer and painter, so it leaves a document held open by
 * BeginDocument alone. That held document lives in painter_ and printer_, which are set and
 * cleared together; a non-null painter_ means one is open.
 */
#include "printer/core/ui/text_canvas.h"

#include <QPainter>
#include <QPrinter>

namespace zav::printer {

QtTextCanvas::QtTextCanvas(std::function<QFont()> font, QString pdf_file)
    : font_(std::move(font)), pdf_file_(std::move(pdf_file)) {}

QtTextCanvas::~QtTextCanvas() {
  if (painter_) EndDocument();
}

std::unique_ptr<QPrinter> QtTextCanvas::MakePrinter() const {
  auto printer = std::make_unique<QPrinter>();
  if (!pdf_file_.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf_file_);
  }
  return printer;
}

bool QtTextCanvas::PrintText(const std::string& text) {
  const auto printer = MakePrinter();
  QPainter painter;
  if (!painter.begin(printer.get())) return false;
  painter.setFont(font_ ? font_() : QFont());
  const QRect page = painter.viewport();
  painter.drawText(QRect(1, 1, page.width() - 1, page.height() - 1), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(text));
  return painter.end();
}

bool QtTextCanvas::BeginDocument() {
  if (painter_) return false;
  printer_ = MakePrinter();
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(printer_.get())) {
    painter_.reset();
    printer_.reset();
    return false;
  }
  painter_->setFont(font_ ? font_() : QFont());
  return true;
}

void QtTextCanvas::NewPage() {
  if (printer_) printer_->newPage();
}

void QtTextCanvas::EndDocument() {
  if (painter_) painter_->end();
  // The painter goes first, since it was begun on the printer and refers to it.
  painter_.reset();
  printer_.reset();
}

}  // namespace zav::printer
