#pragma once
// The transfer routines: one transfer issued and awaited on its own event, the standard feature
// requests, and the recovery of a stalled pipe. A result is 0 (done), 87 (bad argument), 1460 (the
// wait timed out), 31 (the wait failed or the transfer ended with a USB error), or the last error
// of a transfer that could not be issued; a non-zero result is also the thread's last error.
#include "validator/cedriver/device_context.h"

namespace zav::cedriver {

inline constexpr DWORD kTransferWaitMs = 5000;
inline constexpr DWORD kFeatureWaitMs = 1000;
inline constexpr DWORD kQueryFailedUsbError = 257;

DWORD SignalTransferDone(void* event);

// Asks for the transfer's bytes and USB error; when the question fails, the USB error is 257.
void QueryTransferResult(const platform::ce::UsbFuncs* functions, platform::ce::UsbTransfer transfer, DWORD* bytes,
                         DWORD* usb_error);
void ReleaseTransfer(const platform::ce::UsbFuncs* functions, platform::ce::UsbTransfer transfer);

DWORD RunBulkTransfer(const platform::ce::UsbFuncs* functions, platform::ce::UsbPipe pipe,
                      platform::ce::TransferNotifyRoutine done, platform::ce::Event* event, DWORD flags, void* buffer,
                      DWORD physical_address, DWORD length, DWORD* bytes, DWORD wait_ms, DWORD* usb_error);

DWORD SetOrClearFeature(const platform::ce::UsbFuncs* functions, platform::ce::UsbHandle device,
                        platform::ce::TransferNotifyRoutine done, platform::ce::Event* event, DWORD flags,
                        WORD feature, BYTE index, DWORD wait_ms, bool set);

// Nothing for a USB error other than 4 (stall). Otherwise resets the pipe (the default pipe when
// pipe is null) and clears the endpoint's halt; a reset that fails gives 31.
DWORD ResetEndpointOnStall(UsbDeviceContext* context, platform::ce::UsbPipe pipe, BYTE endpoint, DWORD usb_error);
DWORD RecoverDefaultPipe(const platform::ce::UsbFuncs* functions, platform::ce::UsbHandle device);

}  // namespace zav::cedriver
