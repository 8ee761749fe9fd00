#pragma once
// The port settings window's handlers that are not the port layer's own: the parallel test text
// and the Windows printer document begun and ended by hand.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "printer/core/port_layer.h"

namespace zav::printer {

inline constexpr std::size_t kMemo7Length = 80;
inline constexpr char kPortTestCaption[] = "Comm Port Test Information";

// The Windows printer canvas with a document held open across the manual buttons.
class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  // False when no document could be begun.
  virtual bool BeginDocument() = 0;
  virtual void NewPage() = 0;
  virtual void EndDocument() = 0;
};

// The parallel ReadMemoToPrinter: `ask_blank` answers whether a blank text is sent.
void ReadMemoToPrinter(PortLayer& layer, std::string_view memo, const std::function<bool()>& ask_blank);

// The captions of "BeginDoc()" and "EndDoc()" after a manual document button.
struct DocumentCaptions {
  std::string begin;
  std::string end;
  friend bool operator==(const DocumentCaptions&, const DocumentCaptions&) = default;
};
// Each refuses with its message without the direct-to-port choice; nothing when the button changed
// nothing.
std::optional<DocumentCaptions> BeginDocButton(PortLayer& layer, DocumentPrinter& printer);
std::optional<DocumentCaptions> EndDocButton(PortLayer& layer, DocumentPrinter& printer);
void NewPageButton(PortLayer& layer, DocumentPrinter& printer);

}  // namespace zav::printer
