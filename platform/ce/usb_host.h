#pragma once
// The USB driver: client registration, and the arrival and removal of devices.
//
// Client registration lives in a table of our own, HKLM\ZavUsbHost\Clients\<id> (the key a client
// driver itself writes, Drivers\USB\ClientDrivers\<id>, is never created here). A device that
// arrives is offered to every registered client whose settings match its vendor and product (0xFFFFFFFF
// matches any) and that names a driver: USBDeviceAttach runs on a worker thread for each
// interface... once per device with no interface given; the first client that accepts owns it. An
// unplugged device's notification routine runs with code 1 on a thread of its own, which may block
// for as long as the client likes.
// Threads: every call from any thread.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ce/ce_types.h"
#include "platform/ce/usb_functions.h"

namespace platform::ce {

BOOL RegisterClientDriverID(const char16_t* id);
BOOL UnRegisterClientDriverID(const char16_t* id);
BOOL RegisterClientSettings(const char16_t* dll_name, const char16_t* id, const char16_t* reserved,
                            const UsbDriverSettings* settings);
BOOL UnRegisterClientSettings(const char16_t* id, const char16_t* reserved, const UsbDriverSettings* settings);
// True when the client id is registered and has settings with a driver.
bool IsClientRegistered(std::u16string_view id);
// The settings the client id registered with a driver, or nullopt.
std::optional<UsbDriverSettings> RegisteredClientSettings(std::u16string_view id);
// True when some registered client would be offered a device of this vendor and product (a backend
// opens only such devices). Read anew on every call, so a client registered again with other
// settings holds from the next device on.
bool IsDeviceWanted(WORD vendor, WORD product);

// The table handed to client drivers.
const UsbFuncs* UsbFunctionTable();

using UsbDeviceId = std::uint64_t;

// A device arrives: returns its id when a client accepted it, else 0 (the backend is then dropped).
UsbDeviceId PlugUsbDevice(std::shared_ptr<UsbDeviceBackend> backend);
// The device leaves: its notification routine runs on a thread of its own (when one is
// registered). The future is ready once that routine has returned. Unknown ids give a ready future.
std::shared_future<void> UnplugUsbDevice(UsbDeviceId device);

}  // namespace platform::ce
