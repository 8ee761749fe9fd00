#pragma once
// The USB driver interface that a USB client driver sees: the device information records, the
// function table handed to its attach routine, the settings record of client registration, and
// the backend objects behind the opaque handles (a simulated device in tests, libusb for hardware).
// Transfers are asynchronous: the completion routine is called exactly once per issued transfer
// that completes, from any thread (possibly before the issuing call returns); CloseTransfer on a
// transfer that is still running cancels it and returns only when the buffer is no longer used.
// Threads: every member may be called from any thread; calls on one pipe may overlap.
#include <cstdint>

#include "platform/ce/ce_types.h"

namespace platform::ce {

struct UsbEndpointDescriptor {
  BYTE bLength = 7;
  BYTE bDescriptorType = 5;
  BYTE bEndpointAddress = 0;  // bit 7 set: IN
  BYTE bmAttributes = 0;      // & 3: 2 bulk, 3 interrupt
  WORD wMaxPacketSize = 64;
  BYTE bInterval = 0;
};

struct UsbEndpoint {
  DWORD dwCount = sizeof(UsbEndpoint);
  UsbEndpointDescriptor Descriptor;
};

struct UsbInterfaceDescriptor {
  BYTE bLength = 9;
  BYTE bDescriptorType = 4;
  BYTE bInterfaceNumber = 0;
  BYTE bAlternateSetting = 0;
  BYTE bNumEndpoints = 0;
  BYTE bInterfaceClass = 0;
  BYTE bInterfaceSubClass = 0;
  BYTE bInterfaceProtocol = 0;
  BYTE iInterface = 0;
};

// Every alternate setting is an entry of its own.
struct UsbInterface {
  DWORD dwCount = sizeof(UsbInterface);
  UsbInterfaceDescriptor Descriptor;
  const UsbEndpoint* lpEndpoints = nullptr;
};

struct UsbConfiguration {
  DWORD dwCount = sizeof(UsbConfiguration);
  DWORD dwNumInterfaces = 0;
  const UsbInterface* lpInterfaces = nullptr;
};

struct UsbDeviceInfo {
  DWORD dwCount = sizeof(UsbDeviceInfo);
  WORD idVendor = 0;
  WORD idProduct = 0;
  const UsbConfiguration* lpActiveConfig = nullptr;
};

// Client registration: ten words, 0xFFFFFFFF meaning any.
struct UsbDriverSettings {
  DWORD dwCount = sizeof(UsbDriverSettings);
  DWORD dwVendorId = 0xFFFFFFFF;
  DWORD dwProductId = 0xFFFFFFFF;
  DWORD dwReleaseNumber = 0xFFFFFFFF;
  DWORD dwDeviceClass = 0xFFFFFFFF;
  DWORD dwDeviceSubClass = 0xFFFFFFFF;
  DWORD dwDeviceProtocol = 0xFFFFFFFF;
  DWORD dwInterfaceClass = 0xFFFFFFFF;
  DWORD dwInterfaceSubClass = 0xFFFFFFFF;
  DWORD dwInterfaceProtocol = 0xFFFFFFFF;
};
static_assert(sizeof(UsbDriverSettings) == 40);

// Transfer flags.
inline constexpr DWORD kUsbInTransfer = 0x80;
inline constexpr DWORD kUsbShortTransferOk = 0x200;
inline constexpr DWORD kUsbSendToEndpoint = 0x4000;
inline constexpr WORD kUsbFeatureEndpointHalt = 0;

// USB errors of a transfer.
inline constexpr DWORD kUsbNoError = 0;
inline constexpr DWORD kUsbStallError = 4;
inline constexpr DWORD kUsbNotResponding = 5;
inline constexpr DWORD kUsbDataOverrun = 8;
inline constexpr DWORD kUsbDataUnderrun = 9;
inline constexpr DWORD kUsbCanceled = 0x101;

// The notification code of an unplugged device.
inline constexpr DWORD kUsbCloseDevice = 1;

// The objects behind the handles. A backend implements them.
class UsbTransferObject {
 public:
  virtual ~UsbTransferObject() = default;
  virtual bool IsComplete() = 0;
  virtual bool Status(DWORD* bytes, DWORD* usb_error) = 0;
};

using TransferNotifyRoutine = DWORD (*)(void* parameter);

class UsbPipeObject {
 public:
  virtual ~UsbPipeObject() = default;
  // nullptr (with the last error set) when the transfer cannot be issued.
  virtual UsbTransferObject* IssueBulk(TransferNotifyRoutine done, void* parameter, DWORD flags, DWORD length,
                                       void* buffer) = 0;
  virtual bool Reset() = 0;
};

class UsbDeviceBackend {
 public:
  virtual ~UsbDeviceBackend() = default;
  virtual const UsbDeviceInfo* Info() = 0;
  virtual UsbTransferObject* SetInterface(TransferNotifyRoutine done, void* parameter, DWORD flags, BYTE number,
                                          BYTE alternate) = 0;
  virtual UsbPipeObject* OpenPipe(const UsbEndpointDescriptor& endpoint) = 0;
  virtual void ClosePipe(UsbPipeObject* pipe) = 0;
  // Cancels a running transfer, waits until it no longer uses its buffer, and frees it.
  virtual void CloseTransfer(UsbTransferObject* transfer) = 0;
  virtual bool IsDefaultPipeHalted(bool* halted) = 0;
  virtual bool ResetDefaultPipe() = 0;
  virtual UsbTransferObject* Feature(TransferNotifyRoutine done, void* parameter, DWORD flags, WORD feature,
                                     BYTE index, bool set) = 0;
};

struct UsbDeviceTag;
struct UsbPipeTag;
struct UsbTransferTag;
using UsbHandle = UsbDeviceTag*;
using UsbPipe = UsbPipeTag*;
using UsbTransfer = UsbTransferTag*;

using DeviceNotifyRoutine = BOOL (*)(void* context, DWORD code, DWORD* p1, DWORD* p2, DWORD* p3, DWORD* p4);

// The function table. A null transfer or pipe result means failure (the last error tells why).
struct UsbFuncs {
  DWORD dwCount = sizeof(UsbFuncs);
  const UsbDeviceInfo* (*GetDeviceInfo)(UsbHandle device) = nullptr;
  UsbTransfer (*SetInterface)(UsbHandle device, TransferNotifyRoutine done, void* parameter, DWORD flags,
                              BYTE number, BYTE alternate) = nullptr;
  UsbPipe (*OpenPipe)(UsbHandle device, const UsbEndpointDescriptor* endpoint) = nullptr;
  BOOL (*ClosePipe)(UsbPipe pipe) = nullptr;
  BOOL (*ResetPipe)(UsbPipe pipe) = nullptr;
  BOOL (*IsDefaultPipeHalted)(UsbHandle device, BOOL* halted) = nullptr;
  BOOL (*ResetDefaultPipe)(UsbHandle device) = nullptr;
  UsbTransfer (*IssueBulkTransfer)(UsbPipe pipe, TransferNotifyRoutine done, void* parameter, DWORD flags,
                                   DWORD length, void* buffer, DWORD physical_address) = nullptr;
  BOOL (*GetTransferStatus)(UsbTransfer transfer, DWORD* bytes, DWORD* usb_error) = nullptr;
  BOOL (*IsTransferComplete)(UsbTransfer transfer) = nullptr;
  BOOL (*CloseTransfer)(UsbTransfer transfer) = nullptr;
  UsbTransfer (*ClearFeature)(UsbHandle device, TransferNotifyRoutine done, void* parameter, DWORD flags,
                              WORD feature, BYTE index) = nullptr;
  UsbTransfer (*SetFeature)(UsbHandle device, TransferNotifyRoutine done, void* parameter, DWORD flags,
                            WORD feature, BYTE index) = nullptr;
  BOOL (*RegisterNotificationRoutine)(UsbHandle device, DeviceNotifyRoutine routine, void* context) = nullptr;
};

// The exports a USB client driver offers.
using UsbInstallDriverProc = BOOL (*)(const char16_t* dll_name);
using UsbUnInstallDriverProc = BOOL (*)();
using UsbDeviceAttachProc = BOOL (*)(UsbHandle device, const UsbFuncs* functions, const UsbInterface* interface,
                                     const char16_t* unique_id, BOOL* accept, const UsbDriverSettings* settings,
                                     DWORD reserved);

}  // namespace platform::ce
