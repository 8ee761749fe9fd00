#pragma once
// The command-string sender's ports: the port layer's serial and parallel records and writers, and
// the system printer's pass-through when one is set.
#include <string_view>
#include <vector>

#include "printer/core/pass_through.h"
#include "printer/core/port_layer.h"
#include "printer/tools/command_strings.h"

namespace zav::printer::tools {

class PortLayerOutput final : public PrinterOutput {
 public:
  explicit PortLayerOutput(PortLayer& layer, PassThrough* pass_through = nullptr)
      : layer_(layer), pass_through_(pass_through) {}
  void SetPassThrough(PassThrough* pass_through) { pass_through_ = pass_through; }

  bool SerialSelected() const override { return layer_.serial.serial_selected; }
  bool SerialOpen() const override { return layer_.serial.port_open; }
  int SerialPortNumber() const override { return layer_.serial.port_number; }
  bool ParallelSelected() const override { return layer_.parallel.parallel_selected; }
  bool PassThroughOn() const override { return pass_through_ != nullptr && pass_through_->PassThroughOn(); }
  // SendMemo1ToSerialPrinter's step: the line into the serial send buffer, StringMessageToSerialPort.
  void SerialString(std::string_view bytes) override;
  // SendMemo1ToParallelPrinter's step: the line into the parallel text, FixControlCharacters,
  // MessageToLPT1.
  void ParallelString(std::string_view text) override;
  // SendMemo1ToPTParallelPrinter.
  void PassThroughParallel(const std::vector<std::string>& lines) override;

 private:
  PortLayer& layer_;
  PassThrough* pass_through_;
};

}  // namespace zav::printer::tools
