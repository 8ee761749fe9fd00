#pragma once
// Real USB devices behind the USB function table, through libusb-1.0. One event thread serves
// every transfer; a second thread takes the hotplug events of the watched vendor and plugs each
// arriving device into the USB driver (platform/ce/usb_host.h) or unplugs it, so a driver's attach
// and its detach wait never run on the event thread. Claiming an interface detaches the kernel's
// driver (cdc_acm) for as long as the device is held.
// Threads: Start and the destructor from one thread; the backends from any thread.
#include <memory>

#include "platform/ce/ce_types.h"

namespace platform::ce {

class LibusbHost {
 public:
  // Starts watching for devices of the vendor (those attached already are plugged in at once);
  // nullptr when libusb cannot be started.
  static std::unique_ptr<LibusbHost> Start(WORD vendor);
  virtual ~LibusbHost() = default;
  // Devices of the vendor plugged in and accepted by a driver now.
  virtual int PluggedDevices() const = 0;
};

}  // namespace platform::ce
