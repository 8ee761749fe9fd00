#pragma once
// The Windows printer canvas on Qt's printer support: a text printed as one document (one print
// job) in the text field's font, top left, and a document held open across the port settings
// window's BeginDoc, New Page and EndDoc buttons.
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "printer/core/port_settings.h"

class QPainter;
class QPrinter;

namespace zav::printer {

class QtTextCanvas final : public DocumentPrinter {
 public:
  // `font` gives the text field's font when a document begins. With `pdf_file` the documents go
  // to that file instead of the system's default printer.
  explicit QtTextCanvas(std::function<QFont()> font, QString pdf_file = {});
  ~QtTextCanvas() override;
  QtTextCanvas(const QtTextCanvas&) = delete;
  QtTextCanvas& operator=(const QtTextCanvas&) = delete;

  // MessageToWindowsPrinter's document: false when the printer could not begin one.
  bool PrintText(const std::string& text);

  bool BeginDocument() override;
  void NewPage() override;
  void EndDocument() override;

 private:
  std::unique_ptr<QPrinter> MakePrinter() const;

  std::function<QFont()> font_;
  QString pdf_file_;
  std::unique_ptr<QPrinter> printer_;  // the document begun by hand
  std::unique_ptr<QPainter> painter_;
};

}  // namespace zav::printer
