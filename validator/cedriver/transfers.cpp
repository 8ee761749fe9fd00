/*
 * Runs USB transfers through the function table the caller passes in, turning asynchronous ones
 * into blocking calls. A transfer is issued with a notify routine and an event; the routine sets
 * the event, and the waiting side wakes, asks for the byte count and USB error, and closes the
 * transfer. The order matters: reset the event, issue, wait, query, close. Stall recovery uses the
 * same path to clear an endpoint's halt once its pipe is reset.
 */
#include "validator/cedriver/transfers.h"

namespace zav::cedriver {

using namespace platform::ce;

namespace {

// Waits for an issued transfer on its event and closes it (closing cancels a running transfer
// and waits until its buffer is free). Step 4 and 5 of a transfer.
DWORD AwaitTransfer(const UsbFuncs* functions, UsbTransfer transfer, TransferNotifyRoutine done, Event* event,
                    DWORD wait_ms, DWORD* bytes, DWORD* usb_error) {
  DWORD result = 0;
  if (event != nullptr && done != nullptr) {
    // A wait of 0 means no waiting: the transfer stays open, and its handle, cast to a DWORD,
    // takes the place of the error code.
    if (wait_ms == 0) {
      *usb_error = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(transfer));
      return 0;
    }
    const DWORD waited = event->Wait(wait_ms);
    if (waited == kWaitObject0) {
      QueryTransferResult(functions, transfer, bytes, usb_error);
    } else if (waited == kWaitTimeout) {
      // The byte count is still asked for after a timeout, but the result stays 1460 whatever USB
      // error the query finds.
      QueryTransferResult(functions, transfer, bytes, usb_error);
      result = kErrorTimeout;
    } else {
      result = kErrorGenFailure;
    }
  } else {
    QueryTransferResult(functions, transfer, bytes, usb_error);
  }
  // Closing comes last because the query needs the open handle.
  ReleaseTransfer(functions, transfer);
  return result;
}

DWORD Finish(DWORD result, DWORD usb_error) {
  // A failed wait outranks the USB error: 1460 with USB error 4 stays 1460, while 0 with USB error
  // 4 becomes 31.
  if (result == 0 && usb_error != 0) result = kErrorGenFailure;
  if (result != 0) SetLastError(result);
  return result;
}

}  // namespace

// Passed as the notify routine, so its argument is the event pointer handed over when the transfer
// was issued.
DWORD SignalTransferDone(void* event) {
  if (event == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  static_cast<Event*>(event)->Set();
  return 1;
}

void QueryTransferResult(const UsbFuncs* functions, UsbTransfer transfer, DWORD* bytes, DWORD* usb_error) {
  if (!functions->GetTransferStatus(transfer, bytes, usb_error)) *usb_error = kQueryFailedUsbError;
}

void ReleaseTransfer(const UsbFuncs* functions, UsbTransfer transfer) { functions->CloseTransfer(transfer); }

DWORD RunBulkTransfer(const UsbFuncs* functions, UsbPipe pipe, TransferNotifyRoutine done, Event* event, DWORD flags,
                      void* buffer, DWORD physical_address, DWORD length, DWORD* bytes, DWORD wait_ms,
                      DWORD* usb_error) {
  if (functions == nullptr || pipe == nullptr || bytes == nullptr || usb_error == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return kErrorInvalidParameter;
  }
  *bytes = 0;
  *usb_error = 0;
  // Must precede the issue. A signal left from an earlier transfer would end the wait at once, and
  // a reset after the issue could wipe out this transfer's own signal.
  if (event != nullptr && done != nullptr && wait_ms != 0) event->Reset();
  const UsbTransfer transfer =
      functions->IssueBulkTransfer(pipe, done, event, flags, length, buffer, physical_address);
  // The last error can be 0 although no transfer came back; 31 then keeps the failure from looking
  // like success.
  if (transfer == nullptr) return Finish(GetLastError() != 0 ? GetLastError() : kErrorGenFailure, 0);
  const DWORD result = AwaitTransfer(functions, transfer, done, event, wait_ms, bytes, usb_error);
  // Here usb_error holds the handle, which Finish would take for a USB error and turn into 31.
  if (event != nullptr && done != nullptr && wait_ms == 0) return 0;
  return Finish(result, *usb_error);
}

DWORD SetOrClearFeature(const UsbFuncs* functions, UsbHandle device, TransferNotifyRoutine done, Event* event,
                        DWORD flags, WORD feature, BYTE index, DWORD wait_ms, bool set) {
  if (functions == nullptr || device == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return kErrorInvalidParameter;
  }
  if (event != nullptr && done != nullptr && wait_ms != 0) event->Reset();
  const auto request = set ? functions->SetFeature : functions->ClearFeature;
  const UsbTransfer transfer = request(device, done, event, flags, feature, index);
  if (transfer == nullptr) return Finish(GetLastError() != 0 ? GetLastError() : kErrorGenFailure, 0);
  DWORD bytes = 0;
  DWORD usb_error = 0;
  const DWORD result = AwaitTransfer(functions, transfer, done, event, wait_ms, &bytes, &usb_error);
  if (event != nullptr && done != nullptr && wait_ms == 0) return 0;
  return Finish(result, usb_error);
}

DWORD ResetEndpointOnStall(UsbDeviceContext* context, UsbPipe pipe, BYTE endpoint, DWORD usb_error) {
  if (context == nullptr || context->signature != kSignature) return kErrorInvalidParameter;
  if (usb_error != kUsbStallError) return 0;
  if (pipe == nullptr) return RecoverDefaultPipe(context->functions, context->usb_device);
  // The pipe is reset before the device is asked to clear its halt; if the reset fails, no request
  // is sent.
  if (!context->functions->ResetPipe(pipe)) return kErrorGenFailure;
  return SetOrClearFeature(context->functions, context->usb_device, SignalTransferDone, context->control_event.get(),
                           kUsbSendToEndpoint, kUsbFeatureEndpointHalt, endpoint, kFeatureWaitMs, false);
}

DWORD RecoverDefaultPipe(const UsbFuncs* functions, UsbHandle device) {
  BOOL halted = kFalse;
  if (!functions->IsDefaultPipeHalted(device, &halted)) return GetLastError();
  if (halted && !functions->ResetDefaultPipe(device)) return kErrorGenFailure;
  return 0;
}

}  // namespace zav::cedriver
