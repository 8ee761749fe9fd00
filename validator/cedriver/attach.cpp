// Installation, attach and detach of the validator.
#include <thread>

#include "platform/ce/device_manager.h"
#include "platform/ce/usb_host.h"
#include "validator/cedriver/registry_values.h"
#include "validator/cedriver/transfers.h"
#include "validator/cedriver/zavdownload.h"

namespace zav::cedriver {

using namespace platform::ce;

namespace {

// ZAV_Close signals close_event while it is still using the context, so the context must not be
// freed the moment the wait ends.
constexpr DWORD kDetachSettleMs = 1000;

// In the USB communications device class, 2/2/1 is the abstract control model with AT commands;
// class 10 below is its data interface.
bool is_communication(const UsbInterfaceDescriptor& d) {
  return d.bInterfaceClass == 2 && d.bInterfaceSubClass == 2 && d.bInterfaceProtocol == 1;
}
bool is_data(const UsbInterfaceDescriptor& d) {
  return d.bInterfaceClass == 10 && d.bInterfaceSubClass == 0 && d.bInterfaceProtocol == 0;
}

// Bit 7 of the address is the direction, so 0x81 is IN and 0x02 is OUT. The low two bits of the
// attributes give the transfer type, 2 for bulk and 3 for interrupt.
bool is_in(const UsbEndpointDescriptor& e) { return (e.bEndpointAddress & 0x80) != 0; }
bool is_bulk(const UsbEndpointDescriptor& e) { return (e.bmAttributes & 3) == 2; }
bool is_interrupt(const UsbEndpointDescriptor& e) { return (e.bmAttributes & 3) == 3; }

// The registry value takes precedence over the built-in id and is read on each call. Install and
// uninstall both use it, so they describe the same registration only while the value stays
// unchanged.
DWORD vendor_id() { return RegQueryDword(kSettingsKey, u"VendorId").value_or(kDefaultVendorId); }

UsbDriverSettings driver_settings() {
  UsbDriverSettings settings;
  settings.dwVendorId = vendor_id();
  return settings;
}

// The event is created only after the pipe has opened, so a non-null pipe means that the whole
// slot is filled.
bool open_pipe(UsbDeviceContext& context, const UsbEndpointDescriptor& endpoint, PipeSlot& slot) {
  slot.pipe = context.functions->OpenPipe(context.usb_device, &endpoint);
  if (slot.pipe == nullptr) return false;
  slot.event = std::make_unique<Event>(true, false);
  slot.endpoint = endpoint.bEndpointAddress;
  return true;
}

// Opens the pipes of one endpoint that the interface's class calls for; false stops the walk.
bool open_endpoint(UsbDeviceContext& context, BYTE interface_class, const UsbEndpointDescriptor& endpoint) {
  // Takes the first interrupt IN endpoint; further ones are passed over without ending the walk.
  if (interface_class == 2 && is_interrupt(endpoint) && is_in(endpoint) && context.interrupt_in.pipe == nullptr) {
    return open_pipe(context, endpoint, context.interrupt_in);
  }
  if (interface_class == 10 && is_bulk(endpoint)) {
    // Sorted by direction, and the null check keeps the first endpoint of each: a second bulk IN
    // leaves bulk_in as it is.
    PipeSlot& slot = is_in(endpoint) ? context.bulk_in : context.bulk_out;
    if (slot.pipe == nullptr) return open_pipe(context, endpoint, slot);
  }
  return true;
}

// Accepts a slot that was never opened, which lets a half-finished attach be cleaned up by the
// same code as a complete one.
void close_slot(const UsbFuncs* functions, PipeSlot& slot) {
  if (slot.pipe != nullptr) functions->ClosePipe(slot.pipe);
  slot.pipe = nullptr;
  slot.event.reset();
}

}  // namespace

// The last matching interface wins: with communication as interface 0 and data as interface 1, the
// data interface is returned. The result points into the device's own descriptors and must not be
// freed.
const UsbInterface* FindDataInterface(UsbHandle device, const UsbFuncs* functions) {
  const UsbDeviceInfo* info = functions->GetDeviceInfo(device);
  if (info == nullptr || info->lpActiveConfig == nullptr) return nullptr;
  const UsbConfiguration& configuration = *info->lpActiveConfig;
  const UsbInterface* found = nullptr;
  for (DWORD i = 0; i < configuration.dwNumInterfaces; ++i) {
    const UsbInterface& candidate = configuration.lpInterfaces[i];
    if (is_communication(candidate.Descriptor) || is_data(candidate.Descriptor)) found = &candidate;
  }
  return found;
}

bool OpenDevicePipes(UsbDeviceContext& context, const UsbInterface& interface) {
  const auto& d = interface.Descriptor;
  const UsbTransfer selection = context.functions->SetInterface(context.usb_device, nullptr, nullptr, 0,
                                                                d.bInterfaceNumber, d.bAlternateSetting);
  if (selection == nullptr) return false;
  for (BYTE i = 0; i < d.bNumEndpoints; ++i) {
    if (!open_endpoint(context, d.bInterfaceClass, interface.lpEndpoints[i].Descriptor)) break;
  }
  context.functions->CloseTransfer(selection);
  // One pipe decides success: bulk IN for the data class, interrupt IN otherwise. Pipes already
  // opened stay in the context on failure, and DestroyDeviceContext closes them.
  return d.bInterfaceClass == 10 ? context.bulk_in.pipe != nullptr : context.interrupt_in.pipe != nullptr;
}

// Does nothing while the device is open. The lock lives inside the context, so it has to be
// released before the delete.
void DestroyDeviceContext(UsbDeviceContext* context) {
  if (context == nullptr || context->signature != kSignature) return;
  {
    const std::lock_guard lock(context->lock);
    if ((context->flags & kFlagOpen) != 0) return;
  }
  // Leaves the table first, so that no entry point can look the context up while its pipes are
  // being closed.
  RemoveLiveContext(context);
  close_slot(context->functions, context->bulk_in);
  close_slot(context->functions, context->bulk_out);
  close_slot(context->functions, context->interrupt_in);
  context->signature = 0;
  delete context;
}

BOOL DeviceNotify(void* raw, DWORD code, DWORD*, DWORD*, DWORD*, DWORD*) {
  auto* context = ValidContext(reinterpret_cast<std::uintptr_t>(raw));
  if (context == nullptr || code != kUsbCloseDevice) return kFalse;
  bool was_open = false;
  {
    const std::lock_guard lock(context->lock);
    was_open = (context->flags & kFlagOpen) != 0;
    // Clearing open and setting detached in one locked step makes new opens and new transfers fail
    // from here on. The earlier state is kept in was_open, because DestroyDeviceContext refuses a
    // context still marked open.
    context->flags = static_cast<BYTE>((context->flags & ~kFlagOpen) | kFlagDetached);
  }
  if (was_open) {
    // Waits without the lock, since ZAV_Close needs it before it can signal this event.
    context->close_event->Wait(kInfinite);
    Sleep(kDetachSettleMs);
  }
  // Deactivation makes the device manager call ZAV_Deinit, which still needs a live context, so
  // the context is destroyed only afterwards.
  DeactivateDevice(context->stream_device);
  DestroyDeviceContext(context);
  return kTrue;
}

}  // namespace zav::cedriver

using namespace zav::cedriver;
using namespace platform::ce;

extern "C" {

BOOL USBInstallDriver(const char16_t* dll_name) {
  const UsbDriverSettings settings = driver_settings();
  if (!RegisterClientDriverID(kClientId)) return kFalse;
  if (!RegisterClientSettings(dll_name, kClientId, nullptr, &settings)) return kFalse;
  // The last, nameless entry ends the table. The prefix is what the device manager puts before the
  // entry point names, as in ZAV_Init, and before the device number, as in "ZAV1:".
  std::vector<RegistryEntry> table{StringEntry(u"Dll", u"zavdownload.dll"), StringEntry(u"Prefix", u"ZAV"),
                                   RegistryEntry{}};
  return WriteRegistryValues(kDriverKey, table, true, true) ? kTrue : kFalse;
}

BOOL USBUnInstallDriver() {
  const UsbDriverSettings settings = driver_settings();
  // Both removals run before the results are combined, so a failure of the first does not skip the
  // second.
  const BOOL settings_removed = UnRegisterClientSettings(kClientId, nullptr, &settings);
  const BOOL id_removed = UnRegisterClientDriverID(kClientId);
  return settings_removed && id_removed ? kTrue : kFalse;
}

BOOL USBDeviceAttach(UsbHandle device, const UsbFuncs* functions, const UsbInterface*, const char16_t*,
                     BOOL* accept, const UsbDriverSettings*, DWORD) {
  if (accept != nullptr) *accept = kFalse;
  if (functions == nullptr) return kFalse;
  const UsbInterface* interface = FindDataInterface(device, functions);
  if (interface == nullptr) return kFalse;
  auto* context = new UsbDeviceContext;
  context->signature = kSignature;
  context->usb_device = device;
  context->functions = functions;
  context->interface_number = interface->Descriptor.bInterfaceNumber;
  context->alternate_setting = interface->Descriptor.bAlternateSetting;
  context->control_event = std::make_unique<Event>(true, false);
  context->close_event = std::make_unique<Event>(false, false);
  // Has to precede activation: this gives the context its id, which ActivateDeviceEx passes on and
  // ZAV_Init uses to find the context again.
  AddLiveContext(context);
  bool ok = OpenDevicePipes(*context, *interface);
  if (ok) {
    context->stream_device = ActivateDeviceEx(kDriverKey, context->id);
    ok = context->stream_device != nullptr;
  }
  if (ok) ok = functions->RegisterNotificationRoutine(device, DeviceNotify, context) != kFalse;
  if (!ok) {
    // Undone in reverse: the stream device goes first, while its context is still live, then the
    // context with its pipes.
    if (context->stream_device != nullptr) DeactivateDevice(context->stream_device);
    DestroyDeviceContext(context);
    return kFalse;
  }
  if (accept != nullptr) *accept = kTrue;
  return kTrue;
}

BOOL DllEntry(void*, DWORD, void*) { return kTrue; }

}  // extern "C"
