// The stream entry points that the device manager calls for "ZAV1:".
#include <algorithm>
#include <cstring>

#include "platform/ce/registry.h"
#include "validator/cedriver/registry_values.h"
#include "validator/cedriver/transfers.h"
#include "validator/cedriver/zavdownload.h"

namespace zav::cedriver {

using namespace platform::ce;

namespace {

constexpr DWORD kChunk = 4096;
constexpr DWORD kFailedCount = 0xFFFFFFFF;
// Five DWORDs of four bytes each, exactly the size of the timeouts array in the context.
constexpr DWORD kTimeoutBytes = 20;

// The context for I/O: live, open and not detached; else the last error 6 and nullptr.
UsbDeviceContext* IoContext(std::uintptr_t handle) {
  // The lock is released on return because std::mutex is not recursive and Transfer and the
  // timeout calls take it again.
  auto* context = ValidContext(handle);
  if (context != nullptr) {
    const std::lock_guard lock(context->lock);
    if ((context->flags & kFlagOpen) != 0 && (context->flags & kFlagDetached) == 0) return context;
  }
  SetLastError(kErrorInvalidHandle);
  return nullptr;
}

// Follows the id that attach gave the context: activation stores it as ClientInfo under the active
// key, and the table maps it back.
UsbDeviceContext* GetDeviceContextFromRegistry(const char16_t* active_key) {
  if (active_key == nullptr) return nullptr;
  const auto id = RegQueryDword(active_key, u"ClientInfo");
  return id ? ContextById(*id) : nullptr;
}

// One bulk transfer on the pipe under the lock, with the stall recovery when it fails.
DWORD Transfer(UsbDeviceContext& context, PipeSlot& slot, DWORD flags, void* buffer, DWORD length, DWORD* bytes) {
  // Held for the whole transfer, including the wait. Reads and writes on one device therefore run
  // one after the other, and the event of a slot serves a single transfer at a time.
  const std::lock_guard lock(context.lock);
  DWORD usb_error = 0;
  const DWORD result = RunBulkTransfer(context.functions, slot.pipe, SignalTransferDone, slot.event.get(), flags,
                                       buffer, 0, length, bytes, kTransferWaitMs, &usb_error);
  // A transfer can run to its end and still carry a USB error; with no result code of its own,
  // that case is reported as a general failure.
  if (result != 0 || usb_error != 0) {
    ResetEndpointOnStall(&context, slot.pipe, slot.endpoint, usb_error);
    // Set after the recovery, so that nothing the recovery does can replace the error the caller
    // sees.
    SetLastError(result != 0 ? result : kErrorGenFailure);
    return result != 0 ? result : kErrorGenFailure;
  }
  return 0;
}

// Splits the data into pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808.
// The first failure ends the loop, and the return value counts the pieces before it, so a failure
// in the second piece returns 4096. A null buffer writes nothing and returns 0.
DWORD WriteChunks(UsbDeviceContext& context, const void* buffer, DWORD count) {
  DWORD written = 0;
  auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
  while (bytes != nullptr && written < count) {
    const DWORD length = std::min(count - written, kChunk);
    DWORD done = 0;
    if (Transfer(context, context.bulk_out, 0, bytes + written, length, &done) != 0) break;
    written += length;
  }
  return written;
}

BOOL SetTimeouts(UsbDeviceContext& context, const BYTE* in, DWORD in_length) {
  // A longer input is accepted, and bytes beyond the first 20 are ignored.
  if (in == nullptr || in_length < kTimeoutBytes) {
    SetLastError(kErrorInvalidParameter);
    return kFalse;
  }
  const std::lock_guard lock(context.lock);
  std::memcpy(context.timeouts.data(), in, kTimeoutBytes);
  return kTrue;
}

BOOL GetTimeouts(UsbDeviceContext& context, BYTE* out, DWORD out_length, DWORD* actual) {
  if (out == nullptr || out_length < kTimeoutBytes) {
    SetLastError(kErrorInvalidParameter);
    if (actual != nullptr) *actual = 0;
    return kFalse;
  }
  const std::lock_guard lock(context.lock);
  std::memcpy(out, context.timeouts.data(), kTimeoutBytes);
  if (actual != nullptr) *actual = kTimeoutBytes;
  return kTrue;
}

}  // namespace
}  // namespace zav::cedriver

using namespace zav::cedriver;
using namespace platform::ce;

extern "C" {

std::uintptr_t ZAV_Init(const char16_t* active_key) {
  UsbDeviceContext* context = GetDeviceContextFromRegistry(active_key);
  if (context == nullptr) return 0;
  const std::lock_guard lock(context->lock);
  // A filled active_key marks a context already set up. A repeated call gets the same handle and
  // claims no second port value.
  if (!context->active_key.empty()) return reinterpret_cast<std::uintptr_t>(context);
  context->active_key = active_key;
  context->port_value_name.clear();
  if (!RegisterPort(context->active_key, context->port_value_name)) return 0;
  return reinterpret_cast<std::uintptr_t>(context);
}

// Gives back only the port value; the context stays live until DestroyDeviceContext frees it.
BOOL ZAV_Deinit(std::uintptr_t handle) {
  auto* context = ValidContext(handle);
  if (context == nullptr) return kFalse;
  const std::lock_guard lock(context->lock);
  const bool removed = UnregisterPort(context->port_value_name);
  context->port_value_name.clear();
  return removed ? kTrue : kFalse;
}

std::uintptr_t ZAV_Open(std::uintptr_t handle, DWORD, DWORD) {
  auto* context = ValidContext(handle);
  if (context == nullptr) {
    SetLastError(kErrorFileNotFound);
    return 0;
  }
  const std::lock_guard lock(context->lock);
  // Allows one open at a time and none after a detach.
  if ((context->flags & (kFlagOpen | kFlagDetached)) != 0) {
    SetLastError(kErrorAccessDenied);
    return 0;
  }
  context->flags |= kFlagOpen;
  // Drops a signal left by an earlier close; otherwise a detach during this open would not wait
  // for its close.
  context->close_event->Reset();
  return handle;
}

// Does not ask for the open flag, which a detach has already cleared by the time it waits for this
// call.
BOOL ZAV_Close(std::uintptr_t handle) {
  auto* context = ValidContext(handle);
  if (context == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kFalse;
  }
  {
    const std::lock_guard lock(context->lock);
    context->flags = static_cast<BYTE>(context->flags & ~kFlagOpen);
  }
  // Signalled after the flag is cleared and the lock released, so the waiting detach finds the
  // context closed.
  context->close_event->Set();
  return kTrue;
}

DWORD ZAV_Write(std::uintptr_t handle, const void* buffer, DWORD count) {
  UsbDeviceContext* context = IoContext(handle);
  // An unusable handle gives 0xFFFFFFFF, while a transfer failure gives the count written so far,
  // possibly 0.
  if (context == nullptr) return kFailedCount;
  return WriteChunks(*context, buffer, count);
}

DWORD ZAV_Read(std::uintptr_t handle, void* buffer, DWORD count) {
  UsbDeviceContext* context = IoContext(handle);
  if (context == nullptr) return 0;
  if (buffer == nullptr || count == 0) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  DWORD bytes = 0;
  // Short transfers are allowed, so a 3-byte reply to a 64-byte read succeeds and returns 3.
  if (Transfer(*context, context->bulk_in, kUsbInTransfer | kUsbShortTransferOk, buffer, count, &bytes) != 0) {
    return 0;
  }
  return bytes;
}

// The stream has no position to move.
DWORD ZAV_Seek(std::uintptr_t, long, DWORD) { return kFailedCount; }

BOOL ZAV_IOControl(std::uintptr_t handle, DWORD code, BYTE* in, DWORD in_length, BYTE* out, DWORD out_length,
                   DWORD* actual) {
  UsbDeviceContext* context = IoContext(handle);
  if (context == nullptr) return kFalse;
  switch (code) {
    case kIoctlParallelSetTimeouts:
    case kIoctlSerialSetTimeouts:
      return SetTimeouts(*context, in, in_length);
    case kIoctlParallelGetTimeouts:
    case kIoctlSerialGetTimeouts:
      return GetTimeouts(*context, out, out_length, actual);
    // This request carries its data in the output buffer, and the input buffer is not used. It
    // returns true even after a partial write, so the real count is in actual.
    case kIoctlParallelWrite: {
      const DWORD written = WriteChunks(*context, out, out_length);
      if (actual != nullptr) *actual = written;
      return kTrue;
    }
    default:
      SetLastError(kErrorNotSupported);
      return kFalse;
  }
}

void ZAV_PowerUp(std::uintptr_t) {}
void ZAV_PowerDown(std::uintptr_t) {}

}  // extern "C"
