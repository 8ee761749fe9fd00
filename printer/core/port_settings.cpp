/*
 * Hands a short typed text to the port layer for the parallel port, and lets a Windows printer
 * document be begun, paged and ended by hand. The three document handlers share two flags kept in
 * the port layer: direct_to_port admits the operation, and document_open makes begin and end
 * alternate and allows a new page only in between.
 */
#include "printer/core/port_settings.h"

namespace zav::printer {

namespace {
constexpr char kRefused[] = "Select Direct To Port, Press BeginDoc and try Again!";

bool DirectToPort(PortLayer& layer) {
  if (layer.parallel.direct_to_port) return true;
  layer.View().ShowMessage(kRefused, kWindowsPrinterCaption);
  return false;
}
}  // namespace

void ReadMemoToPrinter(PortLayer& layer, std::string_view memo, const std::function<bool()>& ask_blank) {
  try {
    layer.send.parallel_text.clear();
    if (!layer.parallel.parallel_selected) {
      layer.View().ShowMessage("(1) Parallel Port is NOT Selected!", kPortTestCaption);
      return;
    }
    const std::string_view first_line = memo.substr(0, memo.find('\n'));
    // The question depends on the first line alone, while the 80-byte cut below takes the whole
    // memo: "\nABC" asks first and, once confirmed, still passes on its second line.
    if (first_line.empty() && !ask_blank()) return;
    layer.send.parallel_text =
        FixControlCharacters(memo.substr(0, std::min(memo.size(), kMemo7Length)), layer.Exceptions());
    layer.MessageToLPT1();
    layer.send.parallel_text.clear();
  } catch (const std::exception& e) {
    layer.Exceptions().AddCaught(e.what(), "ReadMemoToPrinter");
  }
}

std::optional<DocumentCaptions> BeginDocButton(PortLayer& layer, DocumentPrinter& printer) {
  if (!DirectToPort(layer) || layer.parallel.document_open) return std::nullopt;
  if (!printer.BeginDocument()) return std::nullopt;
  // Set only after a successful begin, so a failed one leaves the button ready for another try.
  layer.parallel.document_open = true;
  return DocumentCaptions{"BeginDoc()<--", "EndDoc()"};
}

std::optional<DocumentCaptions> EndDocButton(PortLayer& layer, DocumentPrinter& printer) {
  if (!DirectToPort(layer) || !layer.parallel.document_open) return std::nullopt;
  printer.EndDocument();
  layer.parallel.document_open = false;
  return DocumentCaptions{"BeginDoc()", "EndDoc()<--"};
}

void NewPageButton(PortLayer& layer, DocumentPrinter& printer) {
  if (!layer.parallel.direct_to_port || !layer.parallel.document_open) {
    layer.View().ShowMessage(kRefused, kWindowsPrinterCaption);
    return;
  }
  printer.NewPage();
}

}  // namespace zav::printer
