#pragma once
// Real USB devices behind the USB function table, through libusb-1.0. One event thread serves
// every transfer; a second thread takes the hotplug events of the wanted devices and plugs each
// arriving device into the USB driver (platform/ce/usb_host.h) or unplugs it, so a driver's attach
// and its detach wait never run on the event thread. Claiming an interface detaches the kernel's
// driver (cdc_acm) for as long as the device is held.
// Threads: Start and the destructor from one thread; the backends from any thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/ce/ce_types.h"

namespace platform::ce {

// One line for the user: a wanted device that cannot be opened or claimed, and why.
using UsbReport = std::function<void(const std::string& line)>;

// The line for a wanted device that libusb could not open (error: a libusb_error code).
std::string UsbOpenFailureText(WORD vendor, WORD product, int bus, int address, int error);
// The line for an interface of an opened device that could not be claimed.
std::string UsbClaimFailureText(WORD vendor, WORD product, int bus, int address, int interface_number,
                                int error);

class LibusbHost {
 public:
  // Starts watching for the devices that a registered client driver wants (usb_host.h
  // IsDeviceWanted, asked at each arrival; those attached already are plugged in at once). A wanted
  // device that cannot be opened or claimed is reported, never skipped in silence. nullptr when
  // libusb cannot be started.
  static std::unique_ptr<LibusbHost> Start(UsbReport report);
  virtual ~LibusbHost() = default;
  // Devices plugged in and accepted by a driver now.
  virtual int PluggedDevices() const = 0;
  // Arrivals handled so far, of wanted devices or not.
  virtual int ArrivalsHandled() const = 0;
};

}  // namespace platform::ce
