/*
 * Puts a validator engine behind a simulated USB device's transfers. One mutex guards the engine,
 * so feeding bytes, swapping the model and reading observations never overlap; a paced transfer
 * keeps it locked while it sleeps.
 */
#include "devices/validator/usb/usb_validator.h"

#include <algorithm>
#include <chrono>

namespace standin {

std::vector<std::vector<std::uint8_t>> UsbValidatorFunction::Receive(std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  const auto rate = engine_.Model().byte_rate;
  if (rate && clock_ != nullptr) {
    // 64 bytes at 960 bytes per second sleep about 66.7 ms; a rate of 0 counts as 1, which avoids
    // dividing by zero.
    clock_->sleep_for(std::chrono::nanoseconds(bytes.size() * 1'000'000'000ULL / std::max<std::size_t>(*rate, 1)));
  }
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
                              std::vector<platform::ce::SimulatedInterface> interfaces, const platform::Clock* clock) {
  auto function = std::make_shared<UsbValidatorFunction>(std::move(model), clock);
  // The device shares ownership of the function, so the caller can still change its model.
  auto device = std::make_shared<platform::ce::SimulatedUsbDevice>(vendor, kUsbValidatorProduct,
                                                                    std::move(interfaces), function);
  return {std::move(function), std::move(device)};
}

}  // namespace standin
