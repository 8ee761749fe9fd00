#pragma once
// zavdownload: the USB stream driver for the validator on the handheld. It claims an attached
// validator, presents it as the stream device "ZAV1:" (prefix "ZAV") and passes bytes unchanged
// over its bulk endpoints. The device manager and the USB driver of platform/ce call these exports;
// programs reach the device with the file calls of platform/ce/device_manager.h.
//
// Ownership: contexts belong to the driver; every pointer argument stays the caller's. The
// registry value "ClientInfo" of the active key holds an id of a live context, never a pointer.
#include <cstdint>

#include "platform/ce/ce_types.h"
#include "platform/ce/usb_functions.h"

#define ZAV_EXPORT __attribute__((visibility("default")))

extern "C" {

ZAV_EXPORT std::uintptr_t ZAV_Init(const char16_t* active_key);
ZAV_EXPORT platform::ce::BOOL ZAV_Deinit(std::uintptr_t context);
ZAV_EXPORT std::uintptr_t ZAV_Open(std::uintptr_t context, platform::ce::DWORD access, platform::ce::DWORD share);
ZAV_EXPORT platform::ce::BOOL ZAV_Close(std::uintptr_t open_context);
ZAV_EXPORT platform::ce::DWORD ZAV_Read(std::uintptr_t open_context, void* buffer, platform::ce::DWORD count);
ZAV_EXPORT platform::ce::DWORD ZAV_Write(std::uintptr_t open_context, const void* buffer, platform::ce::DWORD count);
ZAV_EXPORT platform::ce::DWORD ZAV_Seek(std::uintptr_t open_context, long amount, platform::ce::DWORD type);
ZAV_EXPORT platform::ce::BOOL ZAV_IOControl(std::uintptr_t open_context, platform::ce::DWORD code, platform::ce::BYTE* in,
                                 platform::ce::DWORD in_length, platform::ce::BYTE* out,
                                 platform::ce::DWORD out_length, platform::ce::DWORD* actual);
ZAV_EXPORT void ZAV_PowerUp(std::uintptr_t context);
ZAV_EXPORT void ZAV_PowerDown(std::uintptr_t context);
ZAV_EXPORT platform::ce::BOOL DllEntry(void* instance, platform::ce::DWORD reason, void* reserved);

ZAV_EXPORT platform::ce::BOOL USBInstallDriver(const char16_t* dll_name);
ZAV_EXPORT platform::ce::BOOL USBUnInstallDriver();
ZAV_EXPORT platform::ce::BOOL USBDeviceAttach(platform::ce::UsbHandle device, const platform::ce::UsbFuncs* functions,
                                   const platform::ce::UsbInterface* interface, const char16_t* unique_id,
                                   platform::ce::BOOL* accept, const platform::ce::UsbDriverSettings* settings,
                                   platform::ce::DWORD reserved);
}

namespace zav::cedriver {

inline constexpr char16_t kClientId[] = u"Tamrel";
inline constexpr char16_t kDriverKey[] = u"Drivers\\USB\\ClientDrivers\\Tamrel";
inline constexpr char16_t kPortsKey[] = u"Tamrel\\Ports";
// The driver's own settings: "VendorId" (a number) under this key.
inline constexpr char16_t kSettingsKey[] = u"Tamrel";
inline constexpr platform::ce::DWORD kDefaultVendorId = 0xF055;

inline constexpr platform::ce::DWORD kIoctlParallelSetTimeouts = 0x160004;
inline constexpr platform::ce::DWORD kIoctlSerialSetTimeouts = 0x1B003C;
inline constexpr platform::ce::DWORD kIoctlParallelGetTimeouts = 0x160008;
inline constexpr platform::ce::DWORD kIoctlSerialGetTimeouts = 0x1B0040;
inline constexpr platform::ce::DWORD kIoctlParallelWrite = 0x160010;

}  // namespace zav::cedriver
