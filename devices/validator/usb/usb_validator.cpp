#include "devices/validator/usb/usb_validator.h"

namespace standin {

std::vector<std::vector<std::uint8_t>> UsbValidatorFunction::Receive(std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  EngineOutput output = engine_.Feed(bytes);
  if (output.reply.empty()) return {};
  return {std::move(output.reply)};
}

void UsbValidatorFunction::SetModel(ValidatorModel model) {
  const std::lock_guard lock(mutex_);
  engine_.SetModel(std::move(model));
}

Observations UsbValidatorFunction::Observe() const {
  const std::lock_guard lock(mutex_);
  return engine_.Observed();
}

UsbValidator MakeUsbValidator(platform::ce::WORD vendor, ValidatorModel model,
                              std::vector<platform::ce::SimulatedInterface> interfaces) {
  auto function = std::make_shared<UsbValidatorFunction>(std::move(model));
  auto device = std::make_shared<platform::ce::SimulatedUsbDevice>(vendor, kUsbValidatorProduct,
                                                                    std::move(interfaces), function);
  return {std::move(function), std::move(device)};
}

}  // namespace standin
