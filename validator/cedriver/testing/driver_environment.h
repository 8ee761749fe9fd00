#pragma once
// A test's handheld: a private Windows directory (so a private registry), a manual clock for every
// wait of the layer and the driver, zavdownload installed from the build folder, and the simulated
// validator plugged in on request. Devices still plugged are unplugged at the end.
#include <vector>

#include "devices/validator/usb/usb_validator.h"
#include "platform/ce/driver_library.h"
#include "platform/ce/kernel.h"
#include "platform/ce/usb_host.h"
#include "platform/clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"

namespace zav::cedriver::testing {

inline constexpr platform::ce::WORD kTestVendor = 0xF055;

class DriverEnvironment {
 public:
  DriverEnvironment() {
    platform::ce::SetKernelClock(&clock);
    platform::ce::SetDriverFolder(ZAV_DRIVER_FOLDER);
  }
  ~DriverEnvironment() {
    for (const auto id : plugged_) platform::ce::UnplugUsbDevice(id).wait();
    platform::ce::SetKernelClock(nullptr);
  }
  DriverEnvironment(const DriverEnvironment&) = delete;
  DriverEnvironment& operator=(const DriverEnvironment&) = delete;

  bool Install() {
    auto* install = reinterpret_cast<platform::ce::UsbInstallDriverProc>(
        platform::ce::DriverSymbol(u"zavdownload.dll", "USBInstallDriver"));
    return install != nullptr && install(u"zavdownload.dll");
  }

  // Plugs a new simulated validator; its id, or 0 when no driver took it.
  platform::ce::UsbDeviceId Plug(
      standin::ValidatorModel model = {},
      std::vector<platform::ce::SimulatedInterface> interfaces = {platform::ce::CommunicationInterface(0),
                                                                  platform::ce::DataInterface(1)},
      platform::ce::WORD vendor = kTestVendor) {
    validator = standin::MakeUsbValidator(vendor, std::move(model), std::move(interfaces));
    const auto id = platform::ce::PlugUsbDevice(validator.device);
    if (id != 0) plugged_.push_back(id);
    return id;
  }

  std::shared_future<void> Unplug(platform::ce::UsbDeviceId id) {
    std::erase(plugged_, id);
    return platform::ce::UnplugUsbDevice(id);
  }

  platform::testing::TempFolder folder;
  platform::testing::ScopedEnv windir{"WINDIR", folder.path().string()};
  platform::ManualClock clock;
  standin::UsbValidator validator;

 private:
  std::vector<platform::ce::UsbDeviceId> plugged_;
};

}  // namespace zav::cedriver::testing
