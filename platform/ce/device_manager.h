#pragma once
// The device manager: activates stream drivers and lets programs reach them by device name
// ("ZAV1:") with the file calls.
//
// ActivateDeviceEx reads "Prefix" and "Dll" of HKLM\key, loads the driver (driver_library.h),
// resolves PREFIX_Init ... PREFIX_PowerDown, takes the lowest free index 1-9 for the prefix, writes
// the active key "Drivers\Active\NN" ("Name" = "ZAV1:", "Key" = key, "ClientInfo" = client_info)
// and calls Init with the active key's path. DeactivateDevice removes the name (new opens then fail
// with 2), calls Deinit and deletes the active key; handles still open then fail with 6 without
// reaching the driver, and closing them still succeeds.
//
// ReadFile and WriteFile fail only when the driver returns (DWORD)-1; any other count is success.
// Threads: every call from any thread; the manager calls the driver without holding its own lock,
// and the driver serialises itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ce/ce_types.h"

namespace platform::ce {

HANDLE ActivateDeviceEx(std::u16string_view key, DWORD client_info);
BOOL DeactivateDevice(HANDLE device);

// The names of the active devices, for tests and tools.
std::vector<std::u16string> ActiveDeviceNames();

HANDLE CreateFile(std::u16string_view name, DWORD access, DWORD share);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* transferred);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* transferred);
BOOL DeviceIoControl(HANDLE file, DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                     DWORD* actual);
DWORD SetFilePointer(HANDLE file, long distance, DWORD method);
BOOL CloseHandle(HANDLE file);

inline constexpr DWORD kGenericRead = 0x80000000;
inline constexpr DWORD kGenericWrite = 0x40000000;

}  // namespace platform::ce
