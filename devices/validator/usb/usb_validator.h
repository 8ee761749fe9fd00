#pragma once
// The stand-in validator as a simulated USB device: the same engine as on the pseudo-terminal
// (devices/validator/validator_engine.h) behind the data interface's bulk endpoints. What the
// engine answers to one OUT transfer is one IN transfer.
#include <memory>
#include <mutex>
#include <vector>

#include "devices/validator/validator_engine.h"
#include "platform/ce/usb_simulated.h"
#include "platform/clock.h"

namespace standin {

inline constexpr platform::ce::WORD kUsbValidatorProduct = 0x0001;

// With the model's byte_rate and a clock, each OUT transfer takes its bytes at that rate (on the
// clock); otherwise at once.
class UsbValidatorFunction final : public platform::ce::SimulatedFunction {
 public:
  explicit UsbValidatorFunction(ValidatorModel model = {}, const platform::Clock* clock = nullptr)
      : clock_(clock), engine_(std::move(model)) {}
  std::vector<std::vector<std::uint8_t>> Receive(std::span<const std::uint8_t> bytes) override;

  void SetModel(ValidatorModel model);
  Observations Observe() const;

 private:
  const platform::Clock* clock_;
  mutable std::mutex mutex_;
  ValidatorEngine engine_;
};

struct UsbValidator {
  std::shared_ptr<UsbValidatorFunction> function;
  std::shared_ptr<platform::ce::SimulatedUsbDevice> device;
};

// A validator with the usual layout (communication interface, then data interface) or the one given.
UsbValidator MakeUsbValidator(platform::ce::WORD vendor, ValidatorModel model = {},
                              std::vector<platform::ce::SimulatedInterface> interfaces = {
                                  platform::ce::CommunicationInterface(0), platform::ce::DataInterface(1)},
                              const platform::Clock* clock = nullptr);

}  // namespace standin
