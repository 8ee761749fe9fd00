#include "printer/tools/port_layer_output.h"

namespace zav::printer::tools {

void PortLayerOutput::SerialString(std::string_view bytes) {
  layer_.send.serial.assign(bytes.begin(), bytes.end());
  // The hexadecimal format's length counts one byte more than the data (the writer takes it off).
  const bool hex = layer_.serial.data_format == DataFormat::kHex;
  layer_.send.serial_length = static_cast<int>(bytes.size()) + (hex ? 1 : 0);
  layer_.StringMessageToSerialPort();
}

void PortLayerOutput::ParallelString(std::string_view text) {
  layer_.send.parallel_text = FixControlCharacters(text);
  layer_.MessageToLPT1();
}

void PortLayerOutput::PassThroughParallel(const std::vector<std::string>& lines) {
  if (pass_through_ == nullptr) return;
  std::vector<std::string> sent = lines;
  pass_through_->SendLines(sent);
}

}  // namespace zav::printer::tools
